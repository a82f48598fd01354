// Writes the seed inputs of model_load_fuzz into the directory given: small models made with
// the writer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/model/rich_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_fuzz_seeds DIR\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  ModelDescription small = richModel();
  // Small images keep the seeds short, so the fuzzer mutates the tables rather than pixels.
  small.images = {patternImage(4, 2, 1), patternImage(0, 5, 2), patternImage(3, 3, 9)};
  small.textures = {{0, 0, 4, 2}, {2, 1, 3, 3}, {0, 1, 2, 2}};
  ModelDescription noTextures = small;
  noTextures.palettes.clear();
  noTextures.images.clear();
  noTextures.textures.clear();
  int n = 0;
  for (const ModelDescription& d : {small, noTextures, ModelDescription{}}) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!writeModel(d, bytes, error)) {
      std::fprintf(stderr, "model_fuzz_seeds: %s\n", error.c_str());
      return 1;
    }
    std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
