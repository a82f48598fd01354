// zavelsample [--force] IMAGE: writes the built-in sample archive image. Exit status 0 on success,
// 2 on a usage error, 1 when the image exists (without --force) or cannot be made or written.
#include <cstdio>
#include <vector>

#include "cli/command_line.h"
#include "output/process.h"
#include "sample/sample.h"

int main(int argc, char** argv) {
  prepareStandardStreams();
  constexpr const char* kProgram = "zavelsample";
  int status = 0;
  if (argc == 2 && answerInfoOption(argv[1], kProgram, sample::sampleHelp(kProgram).c_str(), status)) return status;
  bool force = false;
  const std::vector<const char*> paths = wordsWithout("--force", argc - 1, argv + 1, force);
  if (paths.size() != 1) {
    std::fputs(sample::sampleUsageError(kProgram).c_str(), stderr);
    return 2;
  }
  return sample::runSample(kProgram, {paths[0], force});
}
