// The archive image: its file table, folder index and unpacked-size table, and the entries they
// describe. The dump driver (dump/dump.h) reads the model groups through these functions.
//
// The image is read through a byte source (byte_source.h), a range at a time, and is not trusted:
// every entry's sectors are checked against the image size and the tables before anything is
// allocated or read, an entry that cannot be read is left out of its Bundle with a warning, and
// the run goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "formats/archive/byte_source.h"
#include "formats/archive/unpack.h"

struct Archive {
  ByteSource* image = nullptr;       // the caller's, alive as long as the archive is read
  std::string path;                  // for messages
  uint64_t imageSize = 0;
  std::vector<uint32_t> fileTable;   // kFileTableEntryCount entries
  std::vector<int16_t> folderIndex;  // kFolderIndexCount values
  std::vector<uint8_t> sizeTable;    // 3 bytes per file-table entry
  int32_t firstEntry = 0;            // of the folder chosen by selectFolder
  int currentFolder = 0;
  // The tables' warnings and a dump run's, a line each with its line end: handed to `warningSink`
  // as they come when there is one, else kept in `warnings` for the caller.
  std::function<void(const std::string&)> warningSink;
  std::vector<std::string> warnings;
};

// Where an entry's bytes lie and how big its member is, or why it cannot be read.
struct EntryInfo {
  int64_t absolute = 0;      // file-table entry number
  bool empty = false;
  bool compressed = false;
  uint64_t offset = 0;       // byte offset of the stored bytes in the image
  int64_t storedBytes = 0;   // (next entry's sector - own sector) * 2048 - slack
  int64_t size = 0;          // entry byte size: 0 empty, unpacked size, or stored length
  std::string problem;       // non-empty: the entry cannot be read
};

// Reads the file table, the folder index and the unpacked-size table through `image`, which
// messages name by its name(). Returns an error text when the image is too short for the file
// table and folder index or they cannot be read; a missing or misplaced unpacked-size table is
// only a warning (compressed entries are then skipped).
std::string openArchive(Archive& archive, ByteSource& image);

// Empty when the open image may be one, else the one line that says it does not look like an
// archive image and why: its model folders hold no group at all, or in every model folder with
// entries over nine in ten of them lie outside it or its tables. Every program that reads an image
// asks this of it, in these words.
std::string notAnArchiveImage(Archive& archive);

// Makes `folder` current; its first entry is its folder index value, or 0 for -1.
void selectFolder(Archive& archive, int folder);

// Describes the entry `index` places after the current folder's first entry.
EntryInfo describeEntry(const Archive& archive, int64_t index);

// The entry byte size (0 for an empty or unreadable entry).
int64_t entrySize(const Archive& archive, int64_t index);

struct ReadResult {
  UnpackResult unpack;    // for compressed entries
  size_t memberBytes = 0;  // bytes of the destination that hold the member
  int packingType = -1;    // a compressed entry's type byte
  std::string problem;     // non-empty: a warning for the caller
};

// Fills `destination` (entrySize bytes) with the entry's content, unpacking a compressed one. The
// decompressor's progress lines are added to the end of `progress`.
ReadResult readEntry(Archive& archive, int64_t index, std::span<uint8_t> destination, std::string& progress);

// "zaveldumper: IMAGE: " and the formatted text, as one line; for the warnings of the run.
std::string warningLine(const Archive& archive, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Hands a warning line to the archive's sink, or keeps it.
void warn(Archive& archive, const char* format, ...) __attribute__((format(printf, 2, 3)));
