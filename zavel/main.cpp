// zavel: the command-line inspector. Exit status 0 on success, 1 when a file cannot be read or
// fails the loaders' checks (one line on standard error), 2 on a usage error.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "sample/sample.h"
#include "zavel/info.h"
#include "zavel/pictures.h"

namespace {

// Picks the command from the first argument and turns its outcome into the exit status. Only info
// is parsed here: runInfo collects options and FILE, loads the input, then prints it as JSON or
// text. The other commands get the arguments after their name and return their own status. Results
// go to standard output, and info's errors and usage messages to standard error.
constexpr const char* kUsage =
    "usage: zavel info [--json] FILE\n"
    "       zavel info --json --pose SET ANIM TICKS FILE\n"
    "       zavel sample IMAGE\n"
    "       zavel render FILE OUT.png [--size WxH] [--pose SET ANIM TICKS] [--show LIST] [--no-textures]\n"
    "                    [--camera viewer|fit] [--turn YAW PITCH]\n"
    "       zavel thumbnail IN OUT SIZE\n"
    "       zavel gallery DIR OUTDIR [--jobs N]\n"
    "  FILE is a model file (.zvm), a Bundle (.zvb) or an animation set (.zva)\n"
    "  --pose plays animation ANIM of set SET (0 to 3; -1 is the bind pose) for TICKS ticks\n"
    "  sample writes the built-in sample archive image to IMAGE\n"
    "  render draws FILE as the viewer shows it into a PNG, with no display needed\n"
    "  thumbnail writes a square PNG of SIZE pixels for file managers\n"
    "  gallery draws every model file and Bundle under DIR into OUTDIR/index.html\n";

// Returns the status so that callers can write return usage(...). problem is only read during the
// call, which lets them pass c_str() of a temporary string.
int usage(const char* problem) {
  std::fprintf(stderr, "zavel: %s\n%s", problem, kUsage);
  return 2;
}

int runInfo(int argc, char** argv) {
  InfoOptions options;
  std::string path;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--pose") {
      // SET may be -1, so the three values are taken here, before the option test below.
      if (argc - i <= 3) return usage("--pose takes SET ANIM TICKS");
      // With "zavel info --json --pose 0 2 10" argc is 7 and i is 3, so 4 arguments remain, --pose
      // included, and the values sit at i + 1 to i + 3.
      std::string problem;
      if (!parsePoseArguments(argv[i + 1], argv[i + 2], argv[i + 3], options, problem)) return usage(problem.c_str());
      // Stops on the last value; the loop's own increment then moves past it.
      i += 3;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(("unknown option " + std::string(arg)).c_str());
    } else if (!path.empty()) {
      return usage("info takes one FILE");
    } else {
      path = arg;
    }
  }
  if (path.empty()) return usage("info needs a FILE");
  // Tested after the loop because --json may follow --pose.
  if (options.pose && !options.json) return usage("--pose needs --json");
  // Decided before loading, so a wrong ending is a usage error with status 2, while a file that
  // fails to load gives 1.
  if (fileKind(path) == FileKind::Other) return usage((path + ": FILE must end in .zvm, .zvb or .zva").c_str());

  InfoInput input;
  std::string error;
  if (!loadInfoInput(path, input, error)) {
    std::fprintf(stderr, "zavel: %s\n", error.c_str());
    return 1;
  }
  if (options.json) {
    // Built completely before printing, so a failure leaves standard output empty and not holding
    // half an object.
    nlohmann::json out;
    if (!infoJson(input, options, out, error)) {
      std::fprintf(stderr, "zavel: %s\n", error.c_str());
      return 1;
    }
    std::cout << out.dump() << "\n";
  } else if (!printInfo(std::cout, input, options, error)) {
    std::fprintf(stderr, "zavel: %s\n", error.c_str());
    return 1;
  }
  std::cout.flush();
  // The stream is tested after the flush because a buffered write, to a full disk for example, may
  // fail only then.
  return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    // Help that was asked for goes to standard output with status 0, unlike the same text after a
    // usage error.
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "info") return runInfo(argc, argv);
  // Skips the program name and the command, so the called function sees only its own arguments.
  if (command == "sample") return sample::sampleCommand("zavel sample", argc - 2, argv + 2);
  if (command == "render") return renderCommand(argc - 2, argv + 2);
  if (command == "thumbnail") return thumbnailCommand(argc - 2, argv + 2);
  if (command == "gallery") return galleryCommand(argc - 2, argv + 2);
  return usage(("unknown command " + std::string(command)).c_str());
}
