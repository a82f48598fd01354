// `zavel sample [--force] IMAGE`: the command line and text zavelsample has, shared with it.

#include <cstdio>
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

  // Only the exact word --force is an option: every other word is a path, as zavelsample reads it.
  int run(const CommandLine& cli) override {
    sample::SampleRequest request;
    std::vector<std::string> paths;
    for (const std::string& word : cli.paths()) {
      if (word == "--force") {
        request.force = true;
      } else {
        paths.push_back(word);
      }
    }
    if (paths.size() != 1) {
      std::fputs(sample::sampleUsageError(kProgram).c_str(), stderr);
      return 2;
    }
    request.image = paths[0];
    return sample::runSample(kProgram, request);
  }
};

}  // namespace

std::unique_ptr<Command> sampleCommand() { return std::make_unique<SampleCommand>(); }
