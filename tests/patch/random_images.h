#pragma once
// Random archive images made with the image builder, in the shapes the patcher must keep: several
// model folders of any length (so a folder's last group runs into the next folder), groups with
// no member at all (gaps in the dumper's numbering), empty entries, plain entries and packed ones
// of all three types, and sometimes a folder after the model folders that the dumper leaves out.

#include <cstdint>
#include <random>
#include <vector>

#include "formats/archive/archive_format.h"
#include "formats/archive/image_builder.h"
#include "sample/demo_image.h"

namespace patch_test {

struct RandomImage {
  ImageLayout layout;
  std::vector<uint8_t> bytes;
  int64_t lastFolderEnd = 0;  // first entry past every folder

  // The file-table entry of member k of the group at `offset` in dumped folder `folder`.
  int64_t entryOf(int folder, int64_t offset, uint32_t k) const { return layout.folderIndex[folder] + offset + k; }
};

inline uint32_t draw(std::mt19937& random, uint32_t below) { return static_cast<uint32_t>(random() % below); }

inline std::vector<uint8_t> randomContent(std::mt19937& random, size_t size) {
  if (draw(random, 3) == 0) {
    std::vector<uint8_t> noise(size);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    return noise;
  }
  return makeDemoContent(draw(random, 1u << 30), size);
}

inline ImageEntry randomEntry(std::mt19937& random) {
  const uint32_t kind = draw(random, 10);
  if (kind < 2) return emptyEntry();
  // Odd sizes too: the builder pads them, the dump then holds the zero bytes.
  const size_t size = draw(random, 7000) + (draw(random, 4) == 0 ? 0 : 8);
  std::vector<uint8_t> content = randomContent(random, size);
  if (kind < 4) return plainEntry(std::move(content));
  return packedEntry(content, static_cast<uint8_t>(kind % 3));
}

inline RandomImage randomImage(uint32_t seed) {
  std::mt19937 random(seed);
  RandomImage image;
  ImageLayout& layout = image.layout;
  layout.entries.resize(kSizeTableEntry);
  layout.entries.push_back({EntryKind::kSizeTable, {}, 0});
  const int16_t first = static_cast<int16_t>(layout.entries.size());
  layout.folderIndex.assign(kDumpedFolders.front().folder, first);
  layout.folderIndex[0] = 0;
  layout.folderIndex[kSizeTableFolder] = 0;
  // The six model folders, then maybe one the dumper does not write.
  const int folders = draw(random, 2) == 0 ? 7 : 6;
  for (int f = 0; f < folders; ++f) {
    layout.folderIndex.push_back(static_cast<int16_t>(layout.entries.size()));
    const uint32_t count = draw(random, 14);
    const bool hollowGroup = draw(random, 3) == 0;  // one group of five empty entries
    for (uint32_t i = 0; i < count; ++i) {
      layout.entries.push_back(hollowGroup && i >= 5 && i < 10 ? emptyEntry() : randomEntry(random));
    }
  }
  layout.folderIndex.push_back(static_cast<int16_t>(layout.entries.size()));
  image.lastFolderEnd = static_cast<int64_t>(layout.entries.size());
  image.bytes = buildImage(layout);
  return image;
}

}  // namespace patch_test
