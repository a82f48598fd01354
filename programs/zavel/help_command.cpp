// `zavel help [COMMAND]`: zavel's usage, or one command's --help text.

#include <memory>
#include <string>

#include "cli/command_line.h"
#include "programs/zavel/command.h"
#include "programs/zavel/command_table.h"

namespace {

// Prints another command's help without running that command: run looks COMMAND up, lets it
// declare itself into a CommandLine of its own, and prints the help text that CommandLine builds.
class HelpCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"[COMMAND]"});
    cli.description("Shows zavel's usage, or with COMMAND the text zavel COMMAND --help shows.\n");
    cli.exitStatus("Exit status: 0 on success; 2 on a usage error.\n");
    cli.everyWordAPath();
  }

  int run(const CommandLine& cli) override {
    if (cli.paths().size() > 1) return cli.usageError("help takes one COMMAND");
    if (cli.paths().empty()) return printHelp(zavelUsage().c_str());
    const std::string& name = cli.paths()[0];
    const std::unique_ptr<Command> command = makeCommand(name);
    if (command == nullptr) return cli.usageError("no command " + name);
    // A separate CommandLine keeps COMMAND's declarations apart from those of help itself, which
    // cli still holds for its usage errors.
    CommandLine asked(name);
    command->declare(asked);
    return printHelp(asked.help().c_str());
  }
};

}  // namespace

std::unique_ptr<Command> helpCommand() { return std::make_unique<HelpCommand>(); }
