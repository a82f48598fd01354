/*
 * Opens an archive image from a byte source, describes its entries by their place in a folder, and
 * reads or unpacks their content. openArchive fills the tables in Archive and must succeed first;
 * selectFolder then sets firstEntry, which describeEntry adds to the index it is given. entrySize
 * and readEntry both build on describeEntry, so a size and the read that follows agree only while
 * the same folder stays selected. Trouble with an entry travels as a problem text, trouble with
 * the unpacked-size table as a warning.
 */
#include "formats/archive/archive.h"

#include "formats/archive/archive_format.h"
#include "formats/bytes/portable.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// A token stream turns at most 4 input bytes into 65535 output bytes (a long fill), so no
// packed entry can honestly claim more than this many unpacked bytes per stored byte. Checking
// it bounds every allocation by the image size.
constexpr int64_t kMaxExpansion = 16384;

bool readAt(ByteSource* image, uint64_t offset, uint8_t* destination, size_t byteCount) {
  return image->read(offset, {destination, byteCount});
}

// Strips the flag and slack bits: 0x01400118 gives sector 0x118.
uint32_t sectorOf(uint32_t entry) { return entry & kEntrySectorMask; }

// Stored length of a file-table entry: up to the next entry's sector, less the unused 8-byte
// units counted in the top byte. Only the next entry's sector bits count.
int64_t storedLength(const Archive& archive, int64_t absolute) {
  // Reads two neighbouring entries, so `absolute` + 1 must lie inside the table; the callers check
  // that first. With entry 0x01000118 and next sector 0x11a the length is 2 * 2048 - 1 * 8 = 4088.
  // The result is signed because a next sector below the entry's own makes it negative, which the
  // callers reject.
  uint32_t entry = archive.fileTable[toSize(absolute)];
  uint32_t next = archive.fileTable[toSize(absolute + 1)];
  return (int64_t{sectorOf(next)} - sectorOf(entry)) * kSectorSize -
         int64_t{entry >> kEntrySlackShift} * kEntrySlackUnit;
}

bool insideImage(const Archive& archive, uint64_t offset, int64_t byteCount) {
  // Compares the count with the room left after `offset` instead of adding the two, so a huge
  // offset cannot wrap round and pass.
  return byteCount >= 0 && offset <= archive.imageSize &&
         static_cast<uint64_t>(byteCount) <= archive.imageSize - offset;
}

void loadSizeTable(Archive& archive) {
  // The length comes from the entry 15 places into folder 1, the sectors from file-table entry
  // 15 itself; the two are the same entry when folder 1 starts at entry 0.
  selectFolder(archive, kSizeTableFolder);
  int64_t lengthEntry = int64_t{archive.firstEntry} + kSizeTableEntry;
  // firstEntry can be negative, as any index value but -1 is taken as it stands, and storedLength
  // needs the following entry too, so both ends are tested.
  if (lengthEntry < 0 || lengthEntry + 1 >= kFileTableEntryCount) {
    warn(archive, "unpacked-size table: entry %lld lies outside the file table; "
         "compressed entries will be skipped", static_cast<long long>(lengthEntry));
    return;
  }
  int64_t length = storedLength(archive, lengthEntry);
  uint64_t offset = uint64_t{sectorOf(archive.fileTable[kSizeTableEntry])} * kSectorSize;
  // This also turns away a negative length, which must happen before the resize below converts it
  // to an unsigned size.
  if (!insideImage(archive, offset, length)) {
    warn(archive, "unpacked-size table: %lld bytes at offset 0x%llx lie outside the image "
         "(%llu bytes); compressed entries will be skipped", static_cast<long long>(length),
         static_cast<unsigned long long>(offset), static_cast<unsigned long long>(archive.imageSize));
    return;
  }
  archive.sizeTable.resize(static_cast<size_t>(length));
  if (!readAt(archive.image, offset, archive.sizeTable.data(), archive.sizeTable.size())) {
    warn(archive, "unpacked-size table: cannot read %lld bytes at offset 0x%llx",
         static_cast<long long>(length), static_cast<unsigned long long>(offset));
    // An empty table is how the rest of the code knows there are no sizes: describeEntry then
    // finds no record for a compressed entry and reports it, while plain entries stay readable.
    archive.sizeTable.clear();
  }
}

}  // namespace

// Loads the tables in the order they depend on each other: the unpacked-size table comes last
// because finding it takes both the file table and the folder index. Its failure does not change
// the return value. Folder 1 is left selected afterwards, so a caller has to select its own folder
// before describing entries.
std::string openArchive(Archive& archive, ByteSource& source) {
  ByteSource* image = &source;
  const std::string& path = source.name();
  archive.image = image;
  archive.path = path;
  archive.imageSize = source.size();
  // 0xac000 + 150000 = 854512 bytes; the folder index ends last, so this one test covers the file
  // table as well.
  const uint64_t needed = kFolderIndexOffset + kFolderIndexBytes;
  if (archive.imageSize < needed) {
    return path + ": image of " + std::to_string(archive.imageSize) +
           " bytes is too short to hold the file table and folder index (needs " +
           std::to_string(needed) + " bytes)";
  }

  std::vector<uint8_t> bytes(kFileTableBytes);
  if (!readAt(image, kFileTableOffset, bytes.data(), bytes.size())) {
    return path + ": cannot read the file table at offset 0x8c000";
  }
  archive.fileTable.resize(kFileTableEntryCount);
  for (uint32_t i = 0; i < kFileTableEntryCount; ++i) {
    const uint8_t* p = &bytes[i * 4];
    // The top byte is widened to unsigned before its shift, since a value of 128 or more moved up
    // 24 bits would not fit a signed int.
    archive.fileTable[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
  }

  bytes.resize(kFolderIndexBytes);
  if (!readAt(image, kFolderIndexOffset, bytes.data(), bytes.size())) {
    return path + ": cannot read the folder index at offset 0xac000";
  }
  archive.folderIndex.resize(kFolderIndexCount);
  for (uint32_t i = 0; i < kFolderIndexCount; ++i) {
    // The cast brings back the sign: bytes ff ff become -1, the value selectFolder treats
    // specially.
    archive.folderIndex[i] = static_cast<int16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
  }

  loadSizeTable(archive);
  return {};
}

// Changes state shared by the later describeEntry, entrySize and readEntry calls. `folder` indexes
// the folder index unchecked, so it must be from 0 to kFolderIndexCount - 1.
void selectFolder(Archive& archive, int folder) {
  archive.currentFolder = folder;
  int16_t value = archive.folderIndex[folder];
  archive.firstEntry = value == -1 ? 0 : value;
}

// Tests run from cheap to dependent: the entry number, the flags, the following entry, the stored
// length, the size, then the image range. The first one that fails fills `problem` and ends the
// work, so the fields after that point keep their defaults.
EntryInfo describeEntry(const Archive& archive, int64_t index) {
  EntryInfo info;
  info.absolute = int64_t{archive.firstEntry} + index;
  if (info.absolute < 0 || info.absolute >= kFileTableEntryCount) {
    info.problem = "lies outside the file table";
    return info;
  }
  uint32_t entry = archive.fileTable[toSize(info.absolute)];
  info.empty = (entry & kEntryEmpty) != 0;
  info.compressed = (entry & kEntryCompressed) != 0;
  // Comes before the test for a following entry, so an empty entry in the last slot is simply
  // empty and not a problem.
  if (info.empty) return info;
  if (info.absolute + 1 >= kFileTableEntryCount) {
    info.problem = "is the last file-table entry, so its length is unknown";
    return info;
  }
  info.offset = uint64_t{sectorOf(entry)} * kSectorSize;
  info.storedBytes = storedLength(archive, info.absolute);
  char text[160];
  if (info.storedBytes < 0) {
    std::snprintf(text, sizeof text, "stored length %lld is negative (sector %u, next sector %u)",
                  static_cast<long long>(info.storedBytes), sectorOf(entry),
                  sectorOf(archive.fileTable[toSize(info.absolute + 1)]));
    info.problem = text;
    return info;
  }
  if (!info.compressed) {
    info.size = info.storedBytes;
  } else {
    uint64_t at = static_cast<uint64_t>(info.absolute) * kSizeTableRecordBytes;
    // Records are numbered like file-table entries, not by folder: entry 40 uses bytes 120 to 122
    // and needs a table of at least 123 bytes.
    if (at + kSizeTableRecordBytes > archive.sizeTable.size()) {
      std::snprintf(text, sizeof text, "has no unpacked size (the table holds %zu entries)",
                    archive.sizeTable.size() / kSizeTableRecordBytes);
      info.problem = text;
      return info;
    }
    const uint8_t* p = &archive.sizeTable[toSize(at)];
    // The record is little-endian: bytes 02 01 00 are 258 units, or 2064 bytes.
    info.size = int64_t{p[0] | (p[1] << 8) | (p[2] << 16)} * kUnpackedSizeUnit;
    // The size sets how much a caller allocates for the destination, so it is held against the
    // stored length first. No stored bytes allow no unpacked bytes. The product cannot overflow:
    // 22 sector bits and 2048-byte sectors keep storedBytes below 2^33, and the factor is 2^14.
    if (info.size > info.storedBytes * kMaxExpansion) {
      std::snprintf(text, sizeof text, "unpacked size %lld cannot come from %lld packed bytes",
                    static_cast<long long>(info.size), static_cast<long long>(info.storedBytes));
      info.problem = text;
      return info;
    }
  }
  if (info.size > 0 && !insideImage(archive, info.offset, info.storedBytes)) {
    std::snprintf(text, sizeof text, "%lld bytes at offset 0x%llx lie outside the image (%llu bytes)",
                  static_cast<long long>(info.storedBytes),
                  static_cast<unsigned long long>(info.offset),
                  static_cast<unsigned long long>(archive.imageSize));
    info.problem = text;
  }
  return info;
}

int64_t entrySize(const Archive& archive, int64_t index) {
  EntryInfo info = describeEntry(archive, index);
  // An entry with a problem may already carry a size, which is hidden here so that nobody
  // allocates for it.
  return info.problem.empty() ? info.size : 0;
}

ReadResult readEntry(Archive& archive, int64_t index, std::span<uint8_t> destination, std::string& progress) {
  ReadResult result;
  EntryInfo info = describeEntry(archive, index);
  // An empty entry is a success with memberBytes 0, and the destination is left untouched.
  if (info.empty) return result;
  if (!info.problem.empty()) {
    result.problem = info.problem;
    return result;
  }
  char text[160];
  if (!info.compressed) {
    // A short destination gets only the start of the entry; a long one keeps its tail as it was,
    // and memberBytes tells where the content stops.
    size_t count = std::min<size_t>(destination.size(), static_cast<size_t>(info.storedBytes));
    if (!readAt(archive.image, info.offset, destination.data(), count)) {
      std::snprintf(text, sizeof text, "cannot read %zu bytes at offset 0x%llx", count,
                    static_cast<unsigned long long>(info.offset));
      result.problem = text;
      return result;
    }
    result.memberBytes = count;
    return result;
  }
  std::vector<uint8_t> packed(static_cast<size_t>(info.storedBytes));
  if (!readAt(archive.image, info.offset, packed.data(), packed.size())) {
    std::snprintf(text, sizeof text, "cannot read %zu packed bytes at offset 0x%llx",
                  packed.size(), static_cast<unsigned long long>(info.offset));
    result.problem = text;
    return result;
  }
  // Taken before unpacking, so the type byte is reported whatever the outcome; it stays -1 when
  // nothing is stored.
  if (!packed.empty()) result.packingType = packed[0];
  result.unpack = unpackData1Sub1(destination, packed, progress);
  switch (result.unpack.status) {
    case UnpackStatus::kOk:
    // A bad type adds no problem text here; it shows in result.unpack.status and packingType.
    case UnpackStatus::kBadType:
      result.memberBytes = destination.size();
      break;
    // The destination was filled, so its whole length counts as member, with a warning that goes
    // along with it.
    case UnpackStatus::kOutputFull:
      result.memberBytes = destination.size();
      std::snprintf(text, sizeof text, "%s (unpacked size %zu, packed offset %zu)",
                    unpackStatusText(result.unpack.status), destination.size(),
                    result.unpack.inputOffset);
      result.problem = text;
      break;
    // Only the bytes unpacked before the input ran out count as member.
    case UnpackStatus::kInputShort:
      result.memberBytes = result.unpack.outputBytes;
      std::snprintf(text, sizeof text, "%s (%zu packed bytes, %zu of %zu bytes unpacked)",
                    unpackStatusText(result.unpack.status), packed.size(),
                    result.unpack.outputBytes, destination.size());
      result.problem = text;
      break;
  }
  return result;
}

namespace {

// "zaveldumper: IMAGE: " and the formatted text, with its line end.
std::string lineOf(const Archive& archive, const char* format, va_list args) {
  va_list copy;
  // The measuring pass uses up the list it is given, so it works on a copy and leaves `args` for
  // the pass that writes.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
  // The extra byte is the terminating null, which lands on the string's own terminator. If
  // measuring failed, the text is empty and only that null is written.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return "zaveldumper: " + archive.path + ": " + text + "\n";
}

}  // namespace

std::string warningLine(const Archive& archive, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = lineOf(archive, format, args);
  va_end(args);
  return line;
}

void warn(Archive& archive, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = lineOf(archive, format, args);
  va_end(args);
  if (archive.warningSink) {
    archive.warningSink(line);
  } else {
    // Lines gather here while no sink is set; with a sink they are not kept.
    archive.warnings.push_back(std::move(line));
  }
}

// Runs describeEntry over the groups of each dumped folder and judges folder by folder. It moves
// the folder selection as it goes, so callers must select again afterwards.
std::string notAnArchiveImage(Archive& archive) {
  // Only the entries the run would read count: those of the model folders' groups. A sound image
  // has every one of them inside it; bytes of another kind give tables of nonsense, whose entries
  // lie outside the image or the file table in every folder. A folder with over nine in ten such
  // entries is nonsense; one sound folder is enough for a damaged image, which gives what it holds.
  // Tables of zeros (or of any one value) give folders without a single group: nothing an image
  // would hold.
  uint64_t readable = 0, unreadable = 0;
  int folders = 0, nonsense = 0;
  bool anyGroup = false;
  for (const DumpedFolder& dumped : kDumpedFolders) {
    selectFolder(archive, dumped.folder);
    if (dumped.folder + 1 >= static_cast<int>(archive.folderIndex.size())) continue;
    // A folder ends where the next one begins. A negative count runs no loop and does not count as
    // a group.
    const int64_t count = int64_t{archive.folderIndex[dumped.folder + 1]} - archive.folderIndex[dumped.folder];
    if (count > 0) anyGroup = true;
    uint64_t good = 0, bad = 0;
    // Steps by whole groups, so a count of 7 looks at 10 entries.
    for (int64_t g = 0; g < count; g += kGroupEntryCount) {
      for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
        const EntryInfo info = describeEntry(archive, g + k);
        if (!info.problem.empty()) {
          // Entries that are empty or of size 0 add to neither side, as they say nothing about the
          // image.
          ++bad;
        } else if (!info.empty && info.size > 0) {
          ++good;
        }
      }
    }
    if (good + bad == 0) continue;
    ++folders;
    // Nine bad entries to one good still pass, ten to one do not; with no good entry a single bad
    // one is enough.
    if (bad > 9 * good) ++nonsense;
    readable += good;
    unreadable += bad;
  }
  if (!anyGroup) return archive.path + ": does not look like an archive image: its model folders hold no group";
  // No folder with a countable entry means no evidence against the image, so it is accepted.
  if (folders == 0 || nonsense < folders) return {};
  return archive.path + ": does not look like an archive image: " + std::to_string(unreadable) + " of the " +
         std::to_string(readable + unreadable) + " entries of its model folders lie outside its " +
         std::to_string(archive.imageSize) + " bytes or its tables";
}
