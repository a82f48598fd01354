// zavel: the command-line inspector. Exit status 0 on success, 1 when a file cannot be read or
// fails the loaders' checks (one line on standard error), 2 on a usage error. --help (-h) and
// --version answer on standard output, for the program and, anywhere after one, for each command.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "output/process.h"
#include "programs/zavel/command.h"
#include "programs/zavel/command_table.h"

namespace {

int usage(const std::string& problem) {
  std::fprintf(stderr, "zavel: %s\n%s", problem.c_str(), zavelUsage().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  prepareStandardStreams();
  if (argc < 2) return usage("no command");
  const std::string_view name = argv[1];
  int status = 0;
  if (answerInfoOption(name, "zavel", zavelUsage().c_str(), status)) return status;
  const std::unique_ptr<Command> command = makeCommand(name);
  if (command == nullptr) return usage("unknown command " + std::string(name));

  CommandLine cli{std::string(name)};
  command->declare(cli);
  const std::vector<std::string> args(argv + 2, argv + argc);
  status = cli.parse(args);
  return status >= 0 ? status : command->run(cli);
}
