// `zavel sample [--force] IMAGE`: the command line and text zavelsample has, shared with it.

#include <memory>
#include <string>
#include <vector>

#include "programs/zavel/command.h"
#include "sample/sample.h"

namespace {

constexpr const char* kProgram = "zavel sample";

class SampleCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"[--force] IMAGE"});
    cli.overview("  sample writes the built-in sample archive image to IMAGE\n");
    cli.helpText(sample::sampleHelp(kProgram));
    cli.versionName(kProgram);
    cli.everyWordAPath();
  }

  int run(const CommandLine& cli) override {
    std::vector<std::string> words = cli.paths();
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    return sample::sampleCommand(kProgram, static_cast<int>(args.size()), args.data());
  }
};

}  // namespace

std::unique_ptr<Command> sampleCommand() { return std::make_unique<SampleCommand>(); }
