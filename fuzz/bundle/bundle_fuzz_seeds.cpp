// Writes the seed corpus of the Bundle reader's fuzz entry, made with our own writers: a tar stream
// of two members and the same members as a Bundle file.
#include "fuzz/seed_files.h"
#include "formats/bundle/bundle.h"
#include "sample/demo_image.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];
  fs::create_directories(root);

  std::vector<uint8_t> model = makeDemoContent(4, 700), anim = makeDemoContent(5, 100);
  std::vector<uint8_t> stream(5 * 512 + 1024 + 512, 0);
  uint8_t* cursor = addBundleMember(stream.data(), model.data(), 700, "model.zvm");
  cursor = addBundleMember(cursor, anim.data(), 100, "2.zva");
  stream.resize(static_cast<size_t>(cursor - stream.data()) + 512);
  writeSeed(root / "tar", stream);
  fs::path gz = root / "gzip";
  writeBundle(gz.string(), {BundleMember{model.data(), 700}, {}, BundleMember{anim.data(), 100}, {}, {}});
  return readAll(gz).empty() ? 1 : 0;
}
