// zavel: the command-line inspector. Exit status 0 on success, 1 when a file cannot be read or
// fails the loaders' checks (one line on standard error), 2 on a usage error. --help and --version
// answer on standard output, for the program and for each command.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "programs/zavel/command.h"
#include "programs/zavel/command_table.h"

namespace {

int usage(const std::string& problem) {
  std::fprintf(stderr, "zavel: %s\n%s", problem.c_str(), zavelUsage().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command");
  const std::string_view name = argv[1];
  int status = 0;
  if (answerInfoOption(name, "zavel", zavelUsage().c_str(), status)) return status;
  if (name == "-h") return printHelp(zavelUsage().c_str());
  const std::unique_ptr<Command> command = makeCommand(name);
  if (command == nullptr) return usage("unknown command " + std::string(name));

  CommandLine cli{std::string(name)};
  command->declare(cli);
  const std::vector<std::string> args(argv + 2, argv + argc);
  // `zavel COMMAND --help` and `--version` alone after a command answer for that command.
  if (args.size() == 1) {
    const InfoOption option = infoOption(args[0]);
    if (option == InfoOption::Help) return printHelp(cli.help().c_str());
    if (option == InfoOption::Version) return printVersion(cli.versionName().c_str());
  }
  status = cli.parse(args);
  return status >= 0 ? status : command->run(cli);
}
