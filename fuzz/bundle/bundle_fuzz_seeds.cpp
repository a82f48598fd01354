// Writes the seed corpus of the Bundle reader's fuzz entry, made with our own writers: a tar stream
// of two members and the same members as a Bundle file.
#include "formats/bundle/bundle.h"
#include "sample/demo_image.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void writeSeed(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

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
