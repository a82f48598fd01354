/*
 * Turns an archive image into Bundles on disk. runDumper opens the image, openArchive loads its
 * tables into an Archive, and dumpFolder then walks one model folder at a time, sizing entries
 * with describeEntry, fetching them with readEntry and handing groups to writeBundle. The Archive
 * is shared state: selectFolder sets the folder that entry indexes are relative to, so it has to
 * run before an entry is described or read. Damaged entries are counted and warned about while the
 * run goes on, and runSummary turns the counts into the closing line.
 */
#include "tool/archive.h"

#include "bundle/bundle.h"
#include "bundle/bundle_format.h"
#include "cli/command_line.h"
#include "tool/archive_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace {

// A token stream turns at most 4 input bytes into 65535 output bytes (a long fill), so no
// packed entry can honestly claim more than this many unpacked bytes per stored byte. Checking
// it bounds every allocation by the image size.
constexpr int64_t kMaxExpansion = 16384;

// Writes one complete line per call, prefix and newline included, so formats passed in carry no
// newline. A null warnings stream silences the messages but not the counting done by noteProblem.
void warn(const Archive& archive, const char* format, ...) {
  if (archive.warnings == nullptr) return;
  std::fprintf(archive.warnings, "zaveldumper: %s: ", archive.path.c_str());
  va_list args;
  va_start(args, format);
  std::vfprintf(archive.warnings, format, args);
  va_end(args);
  std::fputc('\n', archive.warnings);
}

// A short read counts as failure, so true means the destination is completely filled. The
// zero-byte case returns before the stream is touched, which lets callers pass the data pointer of
// an empty vector.
bool readAt(std::FILE* image, uint64_t offset, void* destination, size_t byteCount) {
  if (byteCount == 0) return true;
  if (fseeko(image, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(destination, 1, byteCount, image) == byteCount;
}

// Leaves only the sector number, so that flag and slack bits cannot distort a subtraction or an
// offset.
uint32_t sectorOf(uint32_t entry) { return entry & kEntrySectorMask; }

// Stored length of a file-table entry: up to the next entry's sector, less the unused 8-byte
// units counted in the top byte. Only the next entry's sector bits count.
int64_t storedLength(const Archive& archive, int64_t absolute) {
  // Reads the entry after this one too, so the caller must have checked that absolute + 1 is still
  // inside the table.
  uint32_t entry = archive.fileTable[absolute];
  uint32_t next = archive.fileTable[absolute + 1];
  // Sectors 10 and 13 with a slack count of 2 give three sectors less 16 bytes. The arithmetic is
  // signed and 64 bits wide, so a next sector below this one yields a negative length that callers
  // can detect instead of a huge one.
  return (int64_t{sectorOf(next)} - sectorOf(entry)) * kSectorSize -
         int64_t{entry >> kEntrySlackShift} * kEntrySlackUnit;
}

// Compares against the space left after offset rather than adding offset and length, which could
// wrap. In an image of 1000 bytes, offset 900 accepts 100 bytes and refuses 101; an offset equal
// to the image size accepts only zero bytes.
bool insideImage(const Archive& archive, uint64_t offset, int64_t byteCount) {
  return byteCount >= 0 && offset <= archive.imageSize &&
         static_cast<uint64_t>(byteCount) <= archive.imageSize - offset;
}

// Needs the file table and folder index already loaded, and leaves kSizeTableFolder selected. A
// failure is not fatal: the size table stays empty, so describeEntry reports a problem for
// compressed entries while uncompressed ones remain readable.
void loadSizeTable(Archive& archive) {
  // The length comes from the entry 15 places into folder 1, the sectors from file-table entry
  // 15 itself; the two are the same entry when folder 1 starts at entry 0.
  selectFolder(archive, kSizeTableFolder);
  int64_t lengthEntry = int64_t{archive.firstEntry} + kSizeTableEntry;
  // The + 1 is there because storedLength also reads the following entry. The lower bound matters
  // because firstEntry comes from a signed 16-bit value.
  if (lengthEntry < 0 || lengthEntry + 1 >= kFileTableEntryCount) {
    warn(archive, "unpacked-size table: entry %lld lies outside the file table; "
         "compressed entries will be skipped", static_cast<long long>(lengthEntry));
    return;
  }
  int64_t length = storedLength(archive, lengthEntry);
  uint64_t offset = uint64_t{sectorOf(archive.fileTable[kSizeTableEntry])} * kSectorSize;
  if (!insideImage(archive, offset, length)) {
    warn(archive, "unpacked-size table: %lld bytes at offset 0x%llx lie outside the image "
         "(%llu bytes); compressed entries will be skipped", static_cast<long long>(length),
         static_cast<unsigned long long>(offset), static_cast<unsigned long long>(archive.imageSize));
    return;
  }
  // The length has just been checked against the image, so a damaged table entry cannot ask for
  // more memory than the image has bytes.
  archive.sizeTable.resize(static_cast<size_t>(length));
  if (!readAt(archive.image, offset, archive.sizeTable.data(), archive.sizeTable.size())) {
    warn(archive, "unpacked-size table: cannot read %lld bytes at offset 0x%llx",
         static_cast<long long>(length), static_cast<unsigned long long>(offset));
    // A partly read table would pass for real sizes, so it is dropped whole.
    archive.sizeTable.clear();
  }
}

// Gives both numbers of an entry: its place in the selected folder and its place in the whole file
// table.
std::string describeForWarning(const Archive& archive, int64_t index, const EntryInfo& info) {
  char text[96];
  std::snprintf(text, sizeof text, "folder %d entry %lld (file-table entry %lld)",
                archive.currentFolder, static_cast<long long>(index),
                static_cast<long long>(info.absolute));
  return text;
}

// Counts an entry the run could not take whole. A member left out weighs more than one cut short;
// among equals the first is the one the summary names.
void noteProblem(Archive& archive, const std::string& what, bool leftOut) {
  if (leftOut) {
    ++archive.entriesSkipped;
    // The first entry left out replaces the text of an earlier cut one; later ones only raise the
    // count. After a cut, a skip and another skip, the summary names the first skip.
    if (archive.entriesSkipped == 1) archive.worstProblem = what;
  } else {
    ++archive.entriesCut;
    if (archive.worstProblem.empty()) archive.worstProblem = what;
  }
}

// Only a count of exactly 1 takes the singular, so zero reads "0 Bundles".
std::string counted(uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The exit statuses described here are the ones runDumper returns, so the two have to change
// together.
constexpr const char* kDumperHelp =
    "usage: zaveldumper ARCHIVE_IMAGE\n"
    "Writes every model group of the archive image's six model folders as a Bundle (a gzip file\n"
    "holding model.zvm and the animation sets 1.zva to 4.zva) into the folders pc, mon, npc, sum,\n"
    "wep and obj of the working directory, named 0000.zvb, 0001.zvb, ... by the group's place in\n"
    "its folder.\n"
    "\n"
    "Standard output carries only the decompressor's progress (\"Unpack type N\", \"Unpack done\").\n"
    "Problems with the image or the output go to standard error, and so does one summary line at\n"
    "the end: Bundles written, groups empty, entries skipped or cut, and the worst problem.\n"
    "\n"
    "Exit status: 0 when every Bundle was written; 1 for an unknown packing type, an image too short\n"
    "for its tables or a Bundle that could not be written; 255 (-1) for a wrong argument count or an\n"
    "image that cannot be opened.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

// Returns an empty string on success and otherwise a message starting with the path. The stream is
// kept in the archive but not closed here, so it must stay open as long as the archive is read.
std::string openArchive(Archive& archive, std::FILE* image, const std::string& path) {
  archive.image = image;
  archive.path = path;
  if (fseeko(image, 0, SEEK_END) != 0) return path + ": cannot seek in the image";
  off_t end = ftello(image);
  if (end < 0) return path + ": cannot tell the image size";
  archive.imageSize = static_cast<uint64_t>(end);
  // The folder index starts behind the file table (0xac000 against 0x8c000), so its end is the one
  // the image has to reach.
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
    // Little-endian: bytes 01 02 03 84 become 0x84030201. The top byte is widened to unsigned
    // first, since shifting it as an int would run into the sign bit from 0x80 on.
    archive.fileTable[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
  }

  bytes.resize(kFolderIndexBytes);
  if (!readAt(image, kFolderIndexOffset, bytes.data(), bytes.size())) {
    return path + ": cannot read the folder index at offset 0xac000";
  }
  archive.folderIndex.resize(kFolderIndexCount);
  for (uint32_t i = 0; i < kFolderIndexCount; ++i) {
    // The cast restores the sign, so bytes FF FF become -1, the value selectFolder looks for.
    archive.folderIndex[i] = static_cast<int16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
  }

  // Comes last because it uses both tables read above. Its failures only produce warnings, so the
  // archive still opens.
  loadSizeTable(archive);
  return {};
}

// Every entry index used afterwards counts from the firstEntry set here, until the next call. The
// folder number is used unchecked and must be a valid position in folderIndex. A start of -1 is
// taken as entry 0.
void selectFolder(Archive& archive, int folder) {
  archive.currentFolder = folder;
  int16_t value = archive.folderIndex[folder];
  archive.firstEntry = value == -1 ? 0 : value;
}

// Works from the loaded tables alone, without reading the image. An empty problem text means the
// entry passed the tests that apply to it; otherwise the tests stop at the first failure, and
// fields filled in later keep their initial values.
EntryInfo describeEntry(const Archive& archive, int64_t index) {
  EntryInfo info;
  info.absolute = int64_t{archive.firstEntry} + index;
  if (info.absolute < 0 || info.absolute >= kFileTableEntryCount) {
    info.problem = "lies outside the file table";
    return info;
  }
  uint32_t entry = archive.fileTable[info.absolute];
  info.empty = (entry & kEntryEmpty) != 0;
  info.compressed = (entry & kEntryCompressed) != 0;
  // Returns before the length tests, so an empty entry is no problem even in the last place of the
  // table.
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
                  sectorOf(archive.fileTable[info.absolute + 1]));
    info.problem = text;
    return info;
  }
  if (!info.compressed) {
    info.size = info.storedBytes;
  } else {
    // The size table is indexed by the entry's place in the whole file table, not by its place in
    // the folder.
    uint64_t at = static_cast<uint64_t>(info.absolute) * kSizeTableRecordBytes;
    if (at + kSizeTableRecordBytes > archive.sizeTable.size()) {
      std::snprintf(text, sizeof text, "has no unpacked size (the table holds %zu entries)",
                    archive.sizeTable.size() / kSizeTableRecordBytes);
      info.problem = text;
      return info;
    }
    const uint8_t* p = &archive.sizeTable[at];
    // Three little-endian bytes count units: 10 01 00 is 0x110, or 272 units of kUnpackedSizeUnit
    // bytes.
    info.size = int64_t{p[0] | (p[1] << 8) | (p[2] << 16)} * kUnpackedSizeUnit;
    // 65535 / 4 is just under 16384, hence the factor. Ten packed bytes may claim up to 163840
    // unpacked bytes, and zero packed bytes may claim none.
    if (info.size > info.storedBytes * kMaxExpansion) {
      std::snprintf(text, sizeof text, "unpacked size %lld cannot come from %lld packed bytes",
                    static_cast<long long>(info.size), static_cast<long long>(info.storedBytes));
      info.problem = text;
      return info;
    }
  }
  // An entry that unpacks to nothing needs no bytes from the image, so its offset is not held
  // against it.
  if (info.size > 0 && !insideImage(archive, info.offset, info.storedBytes)) {
    std::snprintf(text, sizeof text, "%lld bytes at offset 0x%llx lie outside the image (%llu bytes)",
                  static_cast<long long>(info.storedBytes),
                  static_cast<unsigned long long>(info.offset),
                  static_cast<unsigned long long>(archive.imageSize));
    info.problem = text;
  }
  return info;
}

// A zero-length entry and an unusable one look alike here; describeEntry tells them apart.
int64_t entrySize(const Archive& archive, int64_t index) {
  EntryInfo info = describeEntry(archive, index);
  return info.problem.empty() ? info.size : 0;
}

// The caller sizes the destination, normally from describeEntry. On return memberBytes says how
// much of it to use, and problem may be set even then: a member cut short has both.
ReadResult readEntry(Archive& archive, int64_t index, std::span<uint8_t> destination) {
  ReadResult result;
  EntryInfo info = describeEntry(archive, index);
  if (info.empty) return result;
  if (!info.problem.empty()) {
    result.problem = info.problem;
    return result;
  }
  char text[160];
  if (!info.compressed) {
    // Takes the smaller of the two lengths, so neither the destination nor the stored entry is
    // overrun.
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
  // Kept for dumpFolder's message about an unknown packing type.
  if (!packed.empty()) result.packingType = packed[0];
  result.unpack = unpackData1Sub1(destination, packed);
  switch (result.unpack.status) {
    // The full size is also reported for a bad type, so a caller has to look at the status before
    // trusting memberBytes, as dumpFolder does.
    case UnpackStatus::kOk:
    case UnpackStatus::kBadType:
      result.memberBytes = destination.size();
      break;
    case UnpackStatus::kOutputFull:
      result.memberBytes = destination.size();
      std::snprintf(text, sizeof text, "%s (unpacked size %zu, packed offset %zu)",
                    unpackStatusText(result.unpack.status), destination.size(),
                    result.unpack.inputOffset);
      result.problem = text;
      break;
    // Only the bytes really unpacked count. If there are none, dumpFolder leaves the member out
    // instead of storing a cut one.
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

// A result other than kDone ends the whole run, not just this folder. kDone does not mean that
// each Bundle was written: single failures are recorded in archive.failed and bundlesFailed.
DumpStatus dumpFolder(Archive& archive, int folder, const char* directory) {
  selectFolder(archive, folder);
  // An existing directory is fine. Any other failure is said here, as the Bundles' own messages
  // would only tell that the folder is missing.
  if (::mkdir(directory, 0777) != 0 && errno != EEXIST) {
    warn(archive, "%s: cannot create the folder: %s", directory, std::strerror(errno));
  }
  // A folder's length is known only from the start of the next one, so the last index value starts
  // no folder that can be dumped.
  if (folder + 1 >= static_cast<int>(archive.folderIndex.size())) return DumpStatus::kDone;
  // Starts of 100 and 112 give 12 entries and so three groups, at g = 0, 5 and 10; the third has
  // two entries of its own and takes three from behind the folder. A count of zero or less gives
  // no groups.
  const int64_t count = int64_t{archive.folderIndex[folder + 1]} - archive.folderIndex[folder];

  // The last group of a folder whose count is not a multiple of five takes its missing members
  // from the entries after the folder; numbers of groups without members are not reused.
  for (int64_t g = 0; g < count; g += kGroupEntryCount) {
    // The buffers own the bytes that members merely points to, so they have to outlive the
    // writeBundle call below.
    std::array<std::vector<uint8_t>, kGroupEntryCount> buffers;
    std::array<BundleMember, kGroupEntryCount> members{};
    bool any = false;
    for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
      EntryInfo info = describeEntry(archive, g + k);
      if (!info.problem.empty()) {
        const std::string what = describeForWarning(archive, g + k, info) + ": " + info.problem;
        warn(archive, "%s; member %s left out", what.c_str(), kBundleMemberNames[k]);
        noteProblem(archive, what, true);
        continue;
      }
      if (info.empty || info.size <= 0) continue;
      // Zero-filled, so bytes the decompressor does not reach have a fixed value.
      buffers[k].assign(static_cast<size_t>(info.size), 0);
      ReadResult read = readEntry(archive, g + k, buffers[k]);
      // Tested before anything else in the result. The group in progress is dropped unwritten,
      // while Bundles written earlier stay on disk.
      if (read.unpack.status == UnpackStatus::kBadType) {
        // The decompressor's own line is on standard output; this one says where.
        warn(archive, "%s: unknown packing type %d: the dump stops here",
             describeForWarning(archive, g + k, info).c_str(), read.packingType);
        return DumpStatus::kBadType;
      }
      const bool leftOut = read.memberBytes == 0;
      if (!read.problem.empty()) {
        const std::string what = describeForWarning(archive, g + k, info) + ": " + read.problem;
        if (leftOut) {
          warn(archive, "%s; member %s left out", what.c_str(), kBundleMemberNames[k]);
        } else {
          warn(archive, "%s", what.c_str());
        }
        noteProblem(archive, what, leftOut);
      }
      // A member that was cut but has some bytes passes this test and goes into the Bundle at its
      // shorter length.
      if (leftOut && !read.problem.empty()) continue;
      members[k] = {buffers[k].data(), static_cast<uint32_t>(read.memberBytes)};
      any = true;
    }
    if (!any) {
      ++archive.groupsEmpty;
      continue;
    }
    char name[64];
    // The number comes from the group's place, so g = 10 is 0002.zvb even if group 0001 was empty
    // and left a gap.
    std::snprintf(name, sizeof name, "%s/%04d.zvb", directory, static_cast<int>(g / kGroupEntryCount));
    OutputError error = writeBundle(name, members);
    if (!error.failed()) {
      ++archive.bundlesWritten;
      continue;
    }
    warn(archive, "%s", error.message.c_str());
    archive.failed = true;
    // Has to be worked out before bundlesFailed is raised, or it would never be true. It refers to
    // the first Bundle of the whole run, not of this folder.
    const bool first = archive.bundlesWritten == 0 && archive.bundlesFailed == 0;
    ++archive.bundlesFailed;
    if (error.outOfSpace()) return DumpStatus::kOutOfSpace;
    // If not even the first file can be created, the later ones are unlikely to fare better. Other
    // failures let the loop go on to the next group.
    if (first && error.atCreate) return DumpStatus::kFirstCannotBeCreated;
  }
  return DumpStatus::kDone;
}

// Produces text such as "done: 3 Bundles written, 1 group empty, 0 entries skipped, 2 cut". Failed
// Bundles are mentioned only when there are some.
std::string runSummary(const Archive& archive, bool stopped) {
  std::string text = std::string(stopped ? "stopped: " : "done: ") +
                     counted(archive.bundlesWritten, "Bundle", "Bundles") + " written";
  if (archive.bundlesFailed > 0) text += ", " + counted(archive.bundlesFailed, "Bundle", "Bundles") + " not written";
  text += ", " + counted(archive.groupsEmpty, "group", "groups") + " empty, " +
          counted(archive.entriesSkipped, "entry", "entries") + " skipped, " + std::to_string(archive.entriesCut) +
          " cut";
  if (!archive.worstProblem.empty()) {
    // The remark about nothing to write is reserved for a run that finished with no Bundle
    // attempted and no problem noted.
    text += "; worst: " + archive.worstProblem;
  } else if (archive.bundlesWritten == 0 && archive.bundlesFailed == 0 && !stopped) {
    text += "; the image's model folders hold nothing to write";
  }
  return text;
}

// Returns -1, seen by a shell as 255, before an image is open, and 1 for failures after that.
int runDumper(int argc, char** argv) {
  int status = 0;
  if (argc == 2 && answerInfoOption(argv[1], "zaveldumper", kDumperHelp, status)) return status;
  if (argc != 2) {
    std::fputs("zaveldumper: usage: zaveldumper ARCHIVE_IMAGE (zaveldumper --help tells more)\n", stderr);
    return -1;
  }
  const char* path = argv[1];
  // fopen opens a directory for reading, whose reads then fail with a puzzling reason.
  struct stat pathInfo {};
  // A failing stat is passed over, because fopen then fails as well and reports the reason.
  if (::stat(path, &pathInfo) == 0 && S_ISDIR(pathInfo.st_mode)) {
    std::fprintf(stderr, "zaveldumper: %s: is a directory, not an archive image\n", path);
    return -1;
  }
  std::FILE* image = std::fopen(path, "rb");
  if (image == nullptr) {
    std::fprintf(stderr, "zaveldumper: %s: cannot open: %s\n", path, std::strerror(errno));
    return -1;
  }
  // Closes the image on each return below. The archive only borrows the stream.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(image, std::fclose);

  Archive archive;
  std::string error = openArchive(archive, image, path);
  if (!error.empty()) {
    std::fprintf(stderr, "zaveldumper: %s\n", error.c_str());
    return 1;
  }
  DumpStatus dump = DumpStatus::kDone;
  for (const DumpedFolder& dumped : kDumpedFolders) {
    dump = dumpFolder(archive, dumped.folder, dumped.directory);
    if (dump != DumpStatus::kDone) break;
  }
  switch (dump) {
    case DumpStatus::kOutOfSpace:
      warn(archive, "no room left for output: the dump stops here with %u Bundle%s complete",
           archive.bundlesWritten, archive.bundlesWritten == 1 ? "" : "s");
      break;
    case DumpStatus::kFirstCannotBeCreated:
      warn(archive, "the first Bundle cannot be created, so the dump stops here (is the working "
           "directory writable?)");
      break;
    // Nothing to add for a bad type: dumpFolder has already warned with the entry's place.
    case DumpStatus::kDone:
    case DumpStatus::kBadType:
      break;
  }
  // The progress lines come first, so the summary ends what a terminal shows.
  std::fflush(stdout);
  std::fprintf(stderr, "zaveldumper: %s: %s\n", path, runSummary(archive, dump != DumpStatus::kDone).c_str());
  if (dump != DumpStatus::kDone) return 1;
  // Entries skipped or cut do not change the exit status; a Bundle that could not be written does.
  return archive.failed ? 1 : 0;
}
