/*
 * Turns an opened archive's tables into a listing of groups and entries. `listImage` tallies the
 * folders from the folder index, then walks the dumped ones in groups and has `listEntry` describe
 * each slot. Indices passed down count from the selected folder's first entry, so `selectFolder`
 * has to run before a folder's entries are described.
 */
#include "patch/image_listing.h"

#include "formats/bundle/bundle_format.h"
#include "formats/bytes/portable.h"

#include <algorithm>
#include <cstdio>

namespace {

uint32_t sectorOf(uint32_t word) { return word & kEntrySectorMask; }

// The byte read is 0 to 255, so -1 stays distinct: it means the offset lies past the image or the
// read failed.
int packingTypeAt(const Archive& archive, uint64_t offset) {
  uint8_t type = 0;
  if (offset >= archive.imageSize) return -1;
  if (!archive.image->read(offset, {&type, 1})) return -1;
  return type;
}

ListedEntry listEntry(Archive& archive, int64_t index, uint32_t k, bool readPackingType) {
  ListedEntry listed;
  listed.member = kBundleMemberNames[k];
  const EntryInfo info = describeEntry(archive, index);
  listed.absolute = info.absolute;
  listed.problem = info.problem;
  // Returns before the table is indexed: an entry number worked out from a folder's start can fall
  // outside it.
  if (info.absolute < 0 || info.absolute >= kFileTableEntryCount) return listed;
  const uint32_t word = archive.fileTable[toSize(info.absolute)];
  listed.sector = sectorOf(word);
  listed.spareBytes = (word >> kEntrySlackShift) * kEntrySlackUnit;
  if (info.absolute + 1 < kFileTableEntryCount) {
    const uint32_t next = sectorOf(archive.fileTable[toSize(info.absolute + 1)]);
    // Unsigned subtraction would wrap when the next entry starts earlier: sector 10 with next 14
    // gives 4, with next 7 gives 0.
    listed.sectors = next > listed.sector ? next - listed.sector : 0;
  }
  if (info.empty) return listed;
  listed.storage = info.compressed ? EntryStorage::kPacked : EntryStorage::kPlain;
  listed.storedBytes = info.storedBytes;
  // `size` stays 0 for an entry with a problem, so it cannot by itself mark its group as written.
  if (!info.problem.empty()) return listed;
  listed.size = info.size;
  if (readPackingType && info.compressed && info.storedBytes > 0) listed.packingType = packingTypeAt(archive, info.offset);
  return listed;
}

}  // namespace

std::string groupName(int folder, int number) {
  for (const DumpedFolder& dumped : kDumpedFolders) {
    if (dumped.folder != folder) continue;
    char name[64];
    std::snprintf(name, sizeof name, "%s/%04d.zvb", dumped.directory, number);
    return name;
  }
  return {};
}

const char* storageName(EntryStorage storage) {
  switch (storage) {
    case EntryStorage::kEmpty: return "empty";
    case EntryStorage::kPlain: return "plain";
    case EntryStorage::kPacked: return "packed";
  }
  return "?";
}

ImageListing listImage(Archive& archive, bool readPackingTypes) {
  ImageListing listing;
  listing.imageSize = archive.imageSize;
  listing.sizeTableBytes = static_cast<int64_t>(archive.sizeTable.size());
  const auto& index = archive.folderIndex;
  for (size_t f = 0; f + 1 < index.size(); ++f) {
    // A stored -1 starts at entry 0 but is subtracted as it stands: -1 followed by 10 gives a
    // count of 11.
    const int64_t first = index[f] == -1 ? 0 : index[f];
    const int64_t count = int64_t{index[f + 1]} - index[f];
    if (count <= 0) continue;
    listing.lastFolderEnd = std::max(listing.lastFolderEnd, first + count);
    const bool dumped = std::any_of(kDumpedFolders.begin(), kDumpedFolders.end(),
                                    [&](const DumpedFolder& d) { return d.folder == static_cast<int>(f); });
    if (!dumped) {
      ++listing.otherFolders;
      listing.otherFolderEntries += static_cast<uint64_t>(count);
    }
  }

  // The dumper's walk: groups of five from the folder's first entry while the offset is below
  // the count; the last group may run into the next folder.
  for (const DumpedFolder& dumped : kDumpedFolders) {
    ListedFolder folder;
    folder.folder = dumped.folder;
    folder.directory = dumped.directory;
    selectFolder(archive, dumped.folder);
    folder.firstEntry = archive.firstEntry;
    if (dumped.folder + 1 < static_cast<int>(index.size())) {
      folder.count = int64_t{index[dumped.folder + 1]} - index[dumped.folder];
    }
    // With a count of 12, `g` takes 0, 5 and 10; the third group covers offsets 10 to 14, of which
    // 12 to 14 are borrowed.
    for (int64_t g = 0; g < folder.count; g += kGroupEntryCount) {
      ListedGroup group;
      group.folder = dumped.folder;
      group.number = static_cast<int>(g / kGroupEntryCount);
      group.name = groupName(dumped.folder, group.number);
      for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
        group.entries[k] = listEntry(archive, g + k, k, readPackingTypes);
        group.entries[k].borrowed = g + k >= folder.count;
        if (group.entries[k].size > 0) group.written = true;
      }
      folder.groups.push_back(std::move(group));
    }
    listing.folders.push_back(std::move(folder));
  }
  return listing;
}
