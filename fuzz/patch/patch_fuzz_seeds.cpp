// Writes the patch fuzz entry's seed corpus into DIR: small images made with the image builder
// and Bundles made with the Bundle writer, laid out as the entry reads its input.
#include "formats/archive/packer.h"
#include "formats/bundle/bundle.h"
#include "fuzz/archive/fuzz_input.h"
#include "sample/demo_image.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// Takes exactly one argument, the corpus folder, and returns 2 otherwise. Nine seeds come out,
// seed0 to seed8: three model sizes times three flag bytes, all with the same image part.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];
  fs::create_directories(root);

  // Folder 0 mixes packed, plain and empty entries and folder 1 holds a single packed one; the
  // other four of the six stay empty.
  std::array<std::vector<ImageEntry>, 6> folders;
  folders[0] = {packedEntry(makeDemoContent(6, 400), kPackType1), plainEntry(makeDemoContent(7, 64)),
                emptyEntry(), packedEntry(makeDemoContent(8, 300), kPackType2),
                packedEntry(makeDemoContent(9, 80), kPackStored), plainEntry(makeDemoContent(10, 16)),
                packedEntry(makeDemoContent(12, 96), kPackType2)};
  folders[1] = {packedEntry(makeDemoContent(11, 200), kPackType2)};
  const std::vector<uint8_t> image = buildImage(modelFolderLayout(folders));
  // A seed carries three pieces of the image, joined in this order: a fixed-size slice at the file
  // table, one at the folder index, and the rest from kFuzzEntriesOffset on.
  std::vector<uint8_t> imagePart(image.begin() + kFileTableOffset, image.begin() + kFileTableOffset + kFuzzFileTableBytes);
  imagePart.insert(imagePart.end(), image.begin() + kFolderIndexOffset, image.begin() + kFolderIndexOffset + kFuzzFolderIndexBytes);
  imagePart.insert(imagePart.end(), image.begin() + kFuzzEntriesOffset, image.end());

  // The Bundle goes through a file because writeBundle takes a path; the file is removed at the
  // end so that it does not stay among the seeds.
  const fs::path bundlePath = root / "bundle.tmp";
  int seed = 0;
  for (size_t modelBytes : {400, 900, 3000}) {
    const std::vector<uint8_t> model = makeDemoContent(20, modelBytes), anim = makeDemoContent(21, 70);
    writeBundle(bundlePath.string(), {BundleMember{model.data(), static_cast<uint32_t>(model.size())},
                                      BundleMember{anim.data(), 70}, {}, {}, {}});
    std::ifstream in(bundlePath, std::ios::binary);
    const std::vector<uint8_t> bundle{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (uint8_t flags : {uint8_t{0}, uint8_t{1}, uint8_t{0x11}}) {
      // Three bytes lead each seed: the flags, then the Bundle's length, low byte first, so 1000
      // becomes 0xE8, 0x03. The image part needs no length, as it runs to the end.
      std::vector<uint8_t> input = {flags, static_cast<uint8_t>(bundle.size()), static_cast<uint8_t>(bundle.size() >> 8)};
      input.insert(input.end(), bundle.begin(), bundle.end());
      input.insert(input.end(), imagePart.begin(), imagePart.end());
      std::ofstream out(root / ("seed" + std::to_string(seed++)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
  }
  fs::remove(bundlePath);
  return 0;
}
