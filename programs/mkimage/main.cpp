// zavelmkimage [--force] OUT [GROUPS [ENTRY_BYTES]]: writes a generated archive image for the demo
// and the benchmarks. Exit status 0 on success, 2 on a usage error, 1 when OUT exists (without
// --force) or the image cannot be built or written.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "output/process.h"
#include "sample/demo_image.h"

namespace {

constexpr const char* kProgram = "zavelmkimage";

// The limits and defaults quoted here are plain text: the limits are enforced by the parseNumber
// calls in main, and the defaults come from DemoImageOptions, so a change there needs one here
// too.
constexpr const char* kHelp =
    "usage: zavelmkimage [--force] OUT [GROUPS [ENTRY_BYTES]]\n"
    "Writes a generated archive image to OUT for trying zaveldumper out and for the benchmarks:\n"
    "GROUPS model groups (default 12, at most 6000) spread over the six model folders, entries of\n"
    "about ENTRY_BYTES bytes (default 24576, at most 64 MiB) of made-up content (not real models),\n"
    "packed with types 1 and 2 or stored plain. One summary line goes to standard output. OUT\n"
    "appears whole or not at all; a name starting with \"-\" is refused. A file already named\n"
    "OUT, whatever it holds, is replaced only with --force.\n"
    "\n"
    "Exit status: 0 when written, 1 when OUT exists (without --force) or the image cannot be built\n"
    "or written, 2 on a usage error.\n"
    "\n"
    "  --force    replace a file already named OUT\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

// Checks run from the command line outwards: word count, output name and numbers give status 2,
// and only then does an existing OUT or a failed write give 1. A usage error is therefore reported
// as such even when OUT exists.
int main(int argc, char** argv) {
  prepareStandardStreams();
  int status = 0;
  // Tried only when it is the sole argument; next to other words, --help gets no special treatment
  // here.
  if (argc == 2 && answerInfoOption(argv[1], kProgram, kHelp, status)) return status;
  bool force = false;
  const std::vector<const char*> words = wordsWithout("--force", argc - 1, argv + 1, force);
  if (words.empty() || words.size() > 3) {
    std::fprintf(stderr, "zavelmkimage: usage: zavelmkimage [--force] OUT [GROUPS [ENTRY_BYTES]] (zavelmkimage --help tells more)\n");
    return 2;
  }
  const std::string out = words[0];
  if (outputRefused(kProgram, out, OutputKind::ArchiveImage, {})) return 2;
  DemoImageOptions options;
  // A word left out keeps the default in options. The bounds are inclusive: 1u << 26 is 67108864,
  // the 64 MiB of the message, and 0 is accepted for ENTRY_BYTES but not for GROUPS.
  if ((words.size() > 1 && !parseNumber<uint32_t>(words[1], 1, 6000, options.groupCount)) ||
      (words.size() > 2 && !parseNumber<uint32_t>(words[2], 0, 1u << 26, options.entryBytes))) {
    std::fprintf(stderr, "zavelmkimage: GROUPS must be a whole number from 1 to 6000 and ENTRY_BYTES one from 0 to "
                         "67108864 (64 MiB)\n");
    return 2;
  }
  if (const std::string refusal = existingImageRefusal(out, force); !refusal.empty()) {
    std::fprintf(stderr, "zavelmkimage: %s\n", refusal.c_str());
    return 1;
  }
  std::string summary, error;
  if (!writeDemoImage(out, options, summary, error)) {
    std::fprintf(stderr, "zavelmkimage: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", summary.c_str());
  // The image is already written here, so a nonzero status from this call does not mean that OUT
  // is missing.
  return finishStandardOutput();
}
