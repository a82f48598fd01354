// Writes the import fuzzer's seeds into the folder given: the exports of the smallest sample
// Bundles, one with its animations.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "export/gltf_export.h"
#include "sample/sample.h"

// Goes through the sample groups in order and turns the first two whose directory is wep, model
// and sets together, into numbered GLB files.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::filesystem::create_directories(argv[1]);
  size_t written = 0;
  for (size_t i = 0; i < sample::sampleGroupCount() && written < 2; ++i) {
    sample::SampleGroup group;
    std::string error;
    if (!sample::makeSampleGroup(i, group, error)) return 1;
    if (group.plan.directory != "wep") continue;
    Model model;
    if (loadModel(model, group.members[0].data(), group.members[0].size())) return 1;
    AnimSetMembers sets{};
    // Member 0 is the model loaded above, so set k comes from member k + 1: sets 0 to 3 are
    // members 1 to 4.
    for (size_t k = 0; k < 4; ++k) sets[k] = group.members[k + 1];
    std::vector<uint8_t> glb;
    ExportReport report;
    exportGltf(model, sets, {}, glb, report);
    std::ofstream out(std::filesystem::path(argv[1]) / ("seed" + std::to_string(written++) + ".glb"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
    if (!out) return 1;
  }
  // With fewer than two wep groups the loop runs out early, and the run fails though a seed may be
  // on disk.
  return written == 2 ? 0 : 1;
}
