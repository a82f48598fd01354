// `zavel compare A B [--json]`: two model files or Bundles side by side.

#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compare/compare.h"
#include "programs/zavel/command.h"
#include "programs/zavel/model_input.h"

namespace {

// Lines of one kind shown in the text report; --json lists them all.
constexpr size_t kLinesPerKind = 20;

// declare() ties the options to the fields, parsing writes through those ties, and run() reads the
// result, so the object must stay alive from declare() until parsing is over.
class CompareCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"{options} A B"});
    cli.overview(
        "  compare tells where two model files or Bundles (A and B, any mix) differ: triangles, texture\n"
        "    coordinates and texels, bones, and the pose at every tick of every offered animation\n");
    cli.description(
        "Compares two model files or Bundles and names each difference once, by its cause:\n"
        "  triangles   as sets of corner positions, whatever the mesh and group order and whether\n"
        "              lists or strips hold them; corners agree within 0.5 units. A vertex whose\n"
        "              move explains a triangle's is named instead of the triangle.\n"
        "  texels      the texture coordinates of matched corners, within 0.01 texels, and the\n"
        "              texels of the textures they use, exactly.\n"
        "  bones       the parent of each bone and its rest rotation (within 0.1 degrees),\n"
        "              translation (0.5 units) and scale (0.001).\n"
        "  animations  the sets offered on either side, their animations and ticks, and at every\n"
        "              tick each bone's rotation, translation and scale within the same tolerances.\n"
        "  pose        at every tick where the bones agree (the bind pose included), each vertex\n"
        "              of a matched triangle posed within --pose-tolerance units (default 1).\n");
    // "--pose-tolerance D" has 18 characters, so 4 spaces follow it; a label of 22 or more would
    // push its description to the next line.
    cli.optionColumn(22);
    // Without the option tolerances_.posed keeps the value CompareTolerances starts with, so the
    // default told in these texts must be kept in step with that type.
    cli.number("--pose-tolerance", "D", "posed vertices agree within D units (default 1)", 0.0,
               std::numeric_limits<double>::max(), tolerances_.posed, "--pose-tolerance takes a number of units, 0 or more");
    cli.flag("--json", "the differences as JSON on standard output", json_);
    cli.exitStatus(
        "Exit status: 0 when A and B agree within the tolerances; 1 when they differ (the differences on\n"
        "standard output) or a file cannot be read; 2 on a usage error.\n");
  }

  int run(const CommandLine& cli) override {
    const std::vector<std::string>& paths = cli.paths();
    if (paths.size() != 2) return cli.usageError("compare takes two files, A and B");
    for (const std::string& path : paths) {
      // Judges the name alone, before either file is opened: a missing file with a fitting ending
      // passes here and fails in loading, with status 1 instead of 2.
      if (!holdsModel(fileKind(path))) {
        return cli.usageError(path + ": A and B must end in .zvm or .zvb");
      }
    }
    ModelInput a, b;
    std::string error;
    if (!loadModelInput(paths[0], a, error) || !loadModelInput(paths[1], b, error)) {
      std::fprintf(stderr, "zavel compare: %s\n", error.c_str());
      return 1;
    }
    const std::vector<Difference> differences =
        compareModels({&a.model, a.file.sets}, {&b.model, b.file.sets}, tolerances_);
    // Comes before the check for no differences, so files that agree give a JSON document too.
    if (json_) {
      std::cout << differencesJson(paths[0], paths[1], differences).dump() << "\n";
    } else if (differences.empty()) {
      std::cout << paths[0] << " and " << paths[1] << " agree\n";
    } else {
      std::cout << paths[0] << " (A) and " << paths[1] << " (B) differ:\n";
      std::map<std::string, size_t> shown, left;
      for (const Difference& d : differences) {
        // Counts run per kind and go on past the limit: of 23 lines of one kind, those counted 0
        // to 19 are printed and left gets 3.
        if (shown[d.kind]++ < kLinesPerKind) {
          std::cout << "  " << d.text << "\n";
        } else {
          ++left[d.kind];
        }
      }
      for (const auto& [kind, count] : left) std::cout << "  ... and " << count << " more of kind " << kind << "\n";
    }
    std::cout.flush();
    // Buffered output may fail only when flushed, so the stream is tested after it; a report that
    // could not be written gives 1 even when the files agree.
    if (!std::cout) return 1;
    return differences.empty() ? 0 : 1;
  }

 private:
  CompareTolerances tolerances_;
  bool json_ = false;
};

}  // namespace

// The class stays local to the file; the command table reaches it through this function alone.
std::unique_ptr<Command> compareCommand() { return std::make_unique<CompareCommand>(); }
