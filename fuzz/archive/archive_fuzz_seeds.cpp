// Writes the seed corpora of the archive image's fuzz entries, made with our own writers:
// DIR/unpack and DIR/image.
#include "fuzz/archive/fuzz_input.h"
#include "fuzz/seed_files.h"
#include "sample/demo_image.h"
#include "formats/archive/packer.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// Writes one packed entry for each pack type, then a whole image cut down to the parts the image
// entry rebuilds, and reads that last file back to set the exit code.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];
  for (const char* dir : {"unpack", "image"}) fs::create_directories(root / dir);

  for (uint8_t type : {kPackStored, kPackType1, kPackType2}) {
    std::vector<uint8_t> content = makeDemoContent(type + 1, 600);
    // Low byte first this is 150, which the unpack entry multiplies by 4: room for exactly the 600
    // bytes packed here.
    std::vector<uint8_t> seed = {150, 0};
    std::vector<uint8_t> packed = packEntry(content, type);
    seed.insert(seed.end(), packed.begin(), packed.end());
    writeSeed(root / "unpack" / ("type" + std::to_string(type)), seed);
  }

  std::array<std::vector<ImageEntry>, 6> folders;
  folders[0] = {packedEntry(makeDemoContent(6, 400), kPackType1), plainEntry(makeDemoContent(7, 64)),
                emptyEntry(), packedEntry(makeDemoContent(8, 300), kPackType2),
                packedEntry(makeDemoContent(9, 80), kPackStored), plainEntry(makeDemoContent(10, 16))};
  folders[1] = {packedEntry(makeDemoContent(11, 200), kPackType2)};
  std::vector<uint8_t> image = buildImage(modelFolderLayout(folders));
  // The pieces go in the order fuzzImage takes them: 256 file-table bytes, 80 index bytes, then
  // everything from kFuzzEntriesOffset on. Image bytes between these ranges are dropped, and
  // fuzzImage fills them with zeros.
  std::vector<uint8_t> seed(image.begin() + kFileTableOffset, image.begin() + kFileTableOffset + kFuzzFileTableBytes);
  seed.insert(seed.end(), image.begin() + kFolderIndexOffset,
              image.begin() + kFolderIndexOffset + kFuzzFolderIndexBytes);
  seed.insert(seed.end(), image.begin() + kFuzzEntriesOffset, image.end());
  writeSeed(root / "image" / "folders", seed);
  return readAll(root / "image" / "folders").empty() ? 1 : 0;
}
