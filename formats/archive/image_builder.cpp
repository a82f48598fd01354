/*
 * Builds a whole archive image in memory from a layout of entries and folder index values, the
 * counterpart of the reader in archive.cpp. The entry makers and modelFolderLayout prepare the
 * layout; buildImage then works out the size table, gives each entry its sectors, and writes
 * content, file table and folder index. An entry's position in the layout is its file-table
 * number, which ties the tables together.
 */
#include "formats/archive/image_builder.h"

#include "formats/archive/packer.h"
#include "formats/archive/archive_format.h"
#include "formats/bytes/portable.h"

#include <algorithm>
#include <cstring>

namespace {

// 2049 rounded to 2048 gives 4096; 0 stays 0.
uint64_t roundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

void putU32(std::vector<uint8_t>& image, uint64_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[toSize(offset) + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One 24-bit count of 8-byte units per file-table entry, the end marker included.
std::vector<uint8_t> sizeTable(const ImageLayout& layout) {
  // Entries that are not packed still get a zero record, as the reader finds a record by entry
  // number. A packed entry of 20 bytes is written as 3 units, so the reader sees 24.
  std::vector<uint8_t> table;
  for (size_t i = 0; i <= layout.entries.size(); ++i) {
    uint32_t units = 0;
    if (i < layout.entries.size() && layout.entries[i].kind == EntryKind::kPacked) {
      units = static_cast<uint32_t>(roundUp(layout.entries[i].unpackedSize, kUnpackedSizeUnit) /
                                    kUnpackedSizeUnit);
    }
    for (int b = 0; b < 3; ++b) table.push_back(static_cast<uint8_t>(units >> (8 * b)));
  }
  return table;
}

}  // namespace

ImageEntry emptyEntry() { return {}; }

ImageEntry plainEntry(std::vector<uint8_t> content) {
  return {EntryKind::kPlain, std::move(content), 0};
}

ImageEntry packedEntry(std::span<const uint8_t> content, uint8_t type) {
  // The unpacked length is kept beside the packed bytes because sizeTable needs it later.
  return {EntryKind::kPacked, packEntry(content, type), static_cast<uint32_t>(content.size())};
}

ImageLayout modelFolderLayout(const std::array<std::vector<ImageEntry>, 6>& folders) {
  ImageLayout layout;
  // Entries 0 to 14 are fillers that put the size table at entry 15, so the model entries start at
  // 16.
  layout.entries.resize(kSizeTableEntry);
  layout.entries.push_back({EntryKind::kSizeTable, {}, 0});
  const int16_t firstModelEntry = static_cast<int16_t>(layout.entries.size());
  layout.folderIndex.assign(kDumpedFolders.front().folder, firstModelEntry);
  layout.folderIndex[0] = 0;
  // With folder 1 at entry 0, the reader's two ways to entry 15 meet in the same entry.
  layout.folderIndex[kSizeTableFolder] = 0;
  for (const std::vector<ImageEntry>& folder : folders) {
    // Pushed values become folders 28 to 33 in order, so `folders` must follow kDumpedFolders. Ten
    // entries in the first give index values 16 and then 26.
    layout.folderIndex.push_back(static_cast<int16_t>(layout.entries.size()));
    layout.entries.insert(layout.entries.end(), folder.begin(), folder.end());
  }
  // Closes the last folder, whose length is read from the value after it.
  layout.folderIndex.push_back(static_cast<int16_t>(layout.entries.size()));
  return layout;
}

std::vector<uint8_t> buildImage(const ImageLayout& layout, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error != nullptr) *error = text;
    return std::vector<uint8_t>{};
  };
  if (error != nullptr) error->clear();
  // One file-table entry is kept for the end marker.
  if (layout.entries.size() >= kFileTableEntryCount) {
    return fail("image layout: " + std::to_string(layout.entries.size()) +
                " entries do not fit the file table with its end marker");
  }
  if (layout.folderIndex.size() > kFolderIndexCount) {
    return fail("image layout: more folder index values than the index holds");
  }
  // Its length depends only on the number of entries, so it is known before any sector is given
  // out.
  const std::vector<uint8_t> table = sizeTable(layout);

  // Sectors first, so the image is allocated once.
  const uint64_t firstSector = roundUp(kFolderIndexOffset + kFolderIndexBytes, kSectorSize) / kSectorSize;
  std::vector<uint64_t> sectors;
  uint64_t sector = firstSector;
  // Content starts at sector 418, the first one past the folder index. An empty entry takes no
  // sector and shares its number with the next entry, which keeps the length of the entry before
  // it right.
  for (const ImageEntry& entry : layout.entries) {
    sectors.push_back(sector);
    size_t byteCount = entry.kind == EntryKind::kSizeTable ? table.size() : entry.bytes.size();
    if (entry.kind != EntryKind::kEmpty) sector += roundUp(byteCount, kSectorSize) / kSectorSize;
  }
  // `sector` is now the end marker's value, which has to fit the field too.
  if (sector > kEntrySectorMask) {
    return fail("image layout: " + std::to_string(sector) + " sectors exceed the 22-bit sector field");
  }

  std::vector<uint8_t> image(toSize(sector * kSectorSize), 0);
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    const ImageEntry& entry = layout.entries[i];
    const std::vector<uint8_t>& bytes = entry.kind == EntryKind::kSizeTable ? table : entry.bytes;
    uint32_t word = static_cast<uint32_t>(sectors[i]);
    if (entry.kind == EntryKind::kEmpty) {
      word |= kEntryEmpty;
    } else {
      if (!bytes.empty()) std::memcpy(&image[toSize(sectors[i] * kSectorSize)], bytes.data(), bytes.size());
      // Unused space of the last sector, in whole 8-byte units (always below 256).
      uint64_t padded = roundUp(bytes.size(), kEntrySlackUnit);
      // 3000 bytes fill two sectors and leave (4096 - 3000) / 8 = 137 units; the reader gets 4096
      // - 1096 = 3000 back. A length that is no multiple of 8 reads back rounded up, 3001 as 3008.
      uint64_t slack = (roundUp(bytes.size(), kSectorSize) - padded) / kEntrySlackUnit;
      word |= static_cast<uint32_t>(slack) << kEntrySlackShift;
      if (entry.kind == EntryKind::kPacked) word |= kEntryCompressed;
    }
    putU32(image, kFileTableOffset + 4 * i, word);
  }
  // Gives the last real entry a next sector to measure its length against.
  putU32(image, kFileTableOffset + 4 * layout.entries.size(), static_cast<uint32_t>(sector) | kEntryEmpty);

  int16_t last = 0;
  for (uint32_t f = 0; f < kFolderIndexCount; ++f) {
    // Past the layout's values the last one repeats, so the folders there have no entries.
    if (f < layout.folderIndex.size()) last = layout.folderIndex[f];
    uint16_t value = static_cast<uint16_t>(last);
    image[kFolderIndexOffset + 2 * f] = static_cast<uint8_t>(value & 0xff);
    image[kFolderIndexOffset + 2 * f + 1] = static_cast<uint8_t>(value >> 8);
  }
  return image;
}
