// How the image fuzz entry turns its input into an archive image: the first 256 bytes become
// file-table entries 0 to 63, the next 80 bytes folder index values 0 to 39, and the rest the
// sectors after the tables. Shared by the entry and the seed writer.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/archive/archive_format.h"

inline constexpr size_t kFuzzFileTableBytes = 256;
inline constexpr size_t kFuzzFolderIndexBytes = 80;
inline constexpr uint64_t kFuzzEntriesOffset =
    (kFolderIndexOffset + kFolderIndexBytes + kSectorSize - 1) / kSectorSize * kSectorSize;

// Builds into `image`, reusing its storage between runs.
inline void fuzzImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image) {
  image.assign(kFuzzEntriesOffset, 0);
  size_t table = std::min(size, kFuzzFileTableBytes);
  if (table > 0) std::memcpy(&image[kFileTableOffset], data, table);
  size_t index = std::min(size - table, kFuzzFolderIndexBytes);
  if (index > 0) std::memcpy(&image[kFolderIndexOffset], data + table, index);
  image.insert(image.end(), data + table + index, data + size);
}
