// What an archive image holds, as the dump driver sees it: the six model folders, their groups
// under the names the dumper gives their Bundles ("pc/0001.zvb"), and each group's five entries
// with where they lie and how they are stored. Read through the dumper's own reader
// (formats/archive/archive.h), so a listing and a dump never disagree about an entry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/archive/archive.h"
#include "formats/archive/archive_format.h"

// How an entry's bytes are kept.
enum class EntryStorage {
  kEmpty,     // flagged empty: no member
  kPlain,     // stored as the member is
  kPacked,    // a packed entry; `packingType` says which
};

struct ListedEntry {
  const char* member = "";     // "model.zvm", "1.zva" ... "4.zva"
  int64_t absolute = 0;        // file-table entry number
  EntryStorage storage = EntryStorage::kEmpty;
  int packingType = -1;        // a packed entry's type byte (0, 1, 2 or a damaged value); -1 if unread
  uint32_t sector = 0;         // first sector
  uint32_t sectors = 0;        // sectors up to the next entry's (0 when that one starts first)
  int64_t storedBytes = 0;     // stored length
  int64_t size = 0;            // member size in the dump (0: absent)
  uint32_t spareBytes = 0;     // unused bytes counted in the last sector (the top byte times 8)
  bool borrowed = false;       // past the folder's end: the first entries of the next folder
  std::string problem;         // non-empty: the dumper leaves this member out
};

struct ListedGroup {
  std::string name;            // "pc/0001.zvb"
  int folder = 0;
  int number = 0;              // ordinal in the folder: offset / 5
  std::array<ListedEntry, kGroupEntryCount> entries;
  bool written = false;        // the dumper writes a Bundle for it (some member has bytes)
};

struct ListedFolder {
  int folder = 0;
  const char* directory = "";
  int64_t firstEntry = 0;      // as the dumper takes it (-1 counts as 0)
  int64_t count = 0;           // next folder's value less this one's, as stored; may be 0 or less
  std::vector<ListedGroup> groups;
};

struct ImageListing {
  uint64_t imageSize = 0;
  std::vector<ListedFolder> folders;  // the six model folders, in the dumper's order
  uint32_t otherFolders = 0;          // folders with entries the dumper leaves out
  uint64_t otherFolderEntries = 0;    // their entries, together
  int64_t sizeTableBytes = 0;         // the unpacked-size table's length (0: missing)
  int64_t lastFolderEnd = 0;          // first entry past every folder's entries
};

// Lists an archive opened with openArchive (its current folder changes). Reads only each packed
// entry's type byte, and not even that without readPackingTypes (packingType stays -1): a reader
// that pays for every read (the web page's, from a File) then reads the tables alone.
ImageListing listImage(Archive& archive, bool readPackingTypes = true);

// "pc/0001.zvb" for a folder's group, or "" for a folder the dumper does not write.
std::string groupName(int folder, int number);

const char* storageName(EntryStorage storage);
