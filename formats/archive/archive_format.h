// Layout constants of the archive image and of its packed entries, shared by the reader side
// (the dump driver and the decompressor) and the writer side (the packer and image builder).
#pragma once

#include <array>
#include <cstdint>

// Image -----------------------------------------------------------------------------------
inline constexpr uint32_t kSectorSize = 2048;

// File table: 32768 little-endian 32-bit entries at sector 280.
inline constexpr uint64_t kFileTableOffset = 0x8c000;
inline constexpr uint32_t kFileTableBytes = 0x20000;
inline constexpr uint32_t kFileTableEntryCount = kFileTableBytes / 4;
inline constexpr uint32_t kEntrySectorMask = 0x3fffff;  // bits 0-21: first sector
inline constexpr uint32_t kEntryCompressed = 0x400000;  // bit 22: stored bytes are a packed entry
inline constexpr uint32_t kEntryEmpty = 0x800000;       // bit 23: no content
inline constexpr uint32_t kEntrySlackShift = 24;        // bits 24-31: 8-byte units unused at the end
inline constexpr uint32_t kEntrySlackUnit = 8;

// Folder index: signed 16-bit first-entry numbers right after the file table.
inline constexpr uint64_t kFolderIndexOffset = 0xac000;
inline constexpr uint32_t kFolderIndexBytes = 150000;
inline constexpr uint32_t kFolderIndexCount = kFolderIndexBytes / 2;

// The unpacked-size table is stored, unpacked, as entry 15 of folder 1: 24-bit counts of
// 8-byte units, one per file-table entry.
inline constexpr uint32_t kSizeTableFolder = 1;
inline constexpr uint32_t kSizeTableEntry = 15;
inline constexpr uint32_t kSizeTableRecordBytes = 3;
inline constexpr uint32_t kUnpackedSizeUnit = 8;

// A model group: the model file and its four animation sets.
inline constexpr uint32_t kGroupEntryCount = 5;

struct DumpedFolder {
  int folder;
  const char* directory;
};
inline constexpr std::array<DumpedFolder, 6> kDumpedFolders = {{
    {28, "pc"}, {29, "mon"}, {30, "npc"}, {31, "sum"}, {32, "wep"}, {33, "obj"}}};

// Packed entry ----------------------------------------------------------------------------
// type (1 byte), count (4 bytes; type 0: stored bytes that follow, types 1 and 2: unused), body.
inline constexpr uint32_t kPackedHeaderBytes = 5;
inline constexpr uint8_t kPackStored = 0;
inline constexpr uint8_t kPackType1 = 1;
inline constexpr uint8_t kPackType2 = 2;

// Token stream control bytes.
inline constexpr uint8_t kTokenEnd = 0;
inline constexpr uint8_t kMaxLiteralRun = 125;   // 1-125: that many literal bytes follow
inline constexpr uint8_t kTokenShortFill = 126;  // n, v: n + 4 copies of v
inline constexpr uint8_t kTokenLongFill = 127;   // lo, hi, v: lo + 256 hi copies of v
inline constexpr uint8_t kTokenBackReference = 128;  // 128-255 with one more byte
inline constexpr uint32_t kShortFillBias = 4;
inline constexpr uint32_t kMaxShortFill = 255 + kShortFillBias;
inline constexpr uint32_t kMaxLongFill = 0xffff;
inline constexpr uint32_t kMinMatchLength = 3;

// How a back-reference's control byte splits into length and distance bits; types 1 and 2
// trade length bits for a longer reach.
struct TokenLayout {
  uint32_t distanceMask;  // high distance bits in the control byte
  uint32_t lengthShift;
  uint32_t lengthMask;
  uint32_t maxDistance;
  uint32_t maxLength;
};
inline constexpr TokenLayout kType1Layout = {0x07, 3, 0x0f, 2048, 18};
inline constexpr TokenLayout kType2Layout = {0x0f, 4, 0x07, 4096, 10};
