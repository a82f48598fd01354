#pragma once
// Layout constants of the model file, shared by the reader (load_model.cpp and its sections) and
// the writer (model_writer.cpp). Offsets of the header words and record fields are in bytes: kXxxAt
// is a field's offset inside its record, kXxxSize a record's size, kWordXxx a header word's index.

#include <cstdint>

namespace model_format {

// File header: 26 u32 words.
inline constexpr uint32_t kHeaderWords = 26;
inline constexpr uint32_t kHeaderSize = 4 * kHeaderWords;
inline constexpr uint32_t kWordMeshSection = 4;
inline constexpr uint32_t kWordTextureSection = 6;
inline constexpr uint32_t kWordAuxEntries = 8;      // count in word 9
inline constexpr uint32_t kWordAuxBlock = 12;       // presence in word 13
inline constexpr uint32_t kWordAuxWordsA = 14;      // count in word 15
inline constexpr uint32_t kWordAuxWordsB = 16;      // count in word 17
inline constexpr uint32_t kWordAuxWordsC = 18;      // count in word 19
inline constexpr uint32_t kWordAuxFloats = 22;      // size in bytes in word 23

// Mesh section header (offsets from the section start S; all section offsets count from S).
inline constexpr uint32_t kMeshSectionHeaderSize = 72;
inline constexpr uint32_t kMeshCountAt = 6;
inline constexpr uint32_t kSkinEntryCountAt = 8;
inline constexpr uint32_t kBoneCountAt = 10;
inline constexpr uint32_t kMeshTableAt = 16;
inline constexpr uint32_t kVertexSkinTableAt = 20;
inline constexpr uint32_t kBoneTableAt = 28;
inline constexpr uint32_t kNormalSkinTableAt = 36;

// Mesh table entry.
inline constexpr uint32_t kMeshEntrySize = 40;
inline constexpr uint32_t kMeshDefaultBoneAt = 0;
inline constexpr uint32_t kMeshVertexCountAt = 4;
inline constexpr uint32_t kMeshGroupCountAt = 6;
inline constexpr uint32_t kMeshVertexOffsetAt = 8;
inline constexpr uint32_t kMeshNormalOffsetAt = 12;
inline constexpr uint32_t kMeshGroupTableAt = 16;
inline constexpr uint32_t kMeshNormalCountAt = 22;

inline constexpr uint32_t kPointSize = 6;  // x, y, z as s16 (vertices and normals)
inline constexpr uint32_t kPointXAt = 0;
inline constexpr uint32_t kPointYAt = 2;
inline constexpr uint32_t kPointZAt = 4;

// Primitive group entry.
inline constexpr uint32_t kGroupEntrySize = 12;
inline constexpr uint32_t kGroupFlagsAt = 0;
inline constexpr uint32_t kGroupTextureAt = 2;
inline constexpr uint32_t kGroupCountAt = 4;
inline constexpr uint32_t kGroupDataAt = 8;
inline constexpr uint32_t kKindMask = 3;
inline constexpr uint32_t kKindList = 2;
inline constexpr uint32_t kKindStrips = 3;

// Corners and strip packets.
inline constexpr uint32_t kCornerSize = 8;
inline constexpr uint32_t kCornerVertexAt = 0;  // u16
inline constexpr uint32_t kCornerNormalAt = 2;  // u16
inline constexpr uint32_t kCornerUAt = 4;       // u16, sign-magnitude 4 fraction bits
inline constexpr uint32_t kCornerVAt = 6;       // u16, as u
inline constexpr uint32_t kBackReference = 0x8000;
inline constexpr uint32_t kPacketHeaderSize = 4;  // then one length byte per strip
inline constexpr uint32_t kPacketSizeAt = 0;        // u8, in 16-byte units
inline constexpr uint32_t kPacketStripCountAt = 2;  // u8
inline constexpr uint32_t kPacketUnit = 16;

// Skin table entry and its data blocks.
inline constexpr uint32_t kSkinEntrySize = 12;
inline constexpr uint32_t kSkinBoneAt = 0;
inline constexpr uint32_t kSkinMeshAt = 2;
inline constexpr uint32_t kSkinWideAt = 6;
inline constexpr uint32_t kSkinDataAt = 8;
// Every skin record starts with the offset x, y, z as s16 at kPointXAt, kPointYAt, kPointZAt.
inline constexpr uint32_t kRigidHeaderSize = 4;  // count (u16), 2 filler bytes
inline constexpr uint32_t kRigidCountAt = 0;
inline constexpr uint32_t kRigidRecordSize = 8;
inline constexpr uint32_t kRigidIndexAt = 6;  // u16
inline constexpr uint32_t kWideHeaderSize = 2;
inline constexpr uint32_t kWideCountAt = 0;  // u16
inline constexpr uint32_t kWideRecordSize = 10;
// Vertex records hold the index before the weight, normal records the weight before the index.
inline constexpr uint32_t kWideVertexIndexAt = 6;   // u16
inline constexpr uint32_t kWideVertexWeightAt = 8;  // u16, 1/10000
inline constexpr uint32_t kWideNormalWeightAt = 6;  // u16, 1/10000
inline constexpr uint32_t kWideNormalIndexAt = 8;   // u16
inline constexpr uint32_t kRunHeaderSize = 4;
inline constexpr uint32_t kRunCountAt = 0;      // u16; 0 or 0xFFFF ends the runs
inline constexpr uint32_t kRunHighIndexAt = 2;  // u16, its low byte is the index's high byte
inline constexpr uint32_t kRunRecordSize = 8;
inline constexpr uint32_t kRunWeightAt = 6;    // u8, 1/255
inline constexpr uint32_t kRunLowIndexAt = 7;  // u8
inline constexpr uint32_t kRunEndZero = 0;
inline constexpr uint32_t kRunEndAll = 0xFFFF;
inline constexpr double kFullWeight = 10000.0;

// Bone entry: parent, then three s16 rotations, three s16 translations, three u16 4.12 scales.
inline constexpr uint32_t kBoneEntrySize = 20;
inline constexpr uint32_t kBoneParentAt = 0;        // u16
inline constexpr uint32_t kBoneRotationAt = 2;      // 3 x s16, hundredths of a degree
inline constexpr uint32_t kBoneTranslationAt = 8;   // 3 x s16
inline constexpr uint32_t kBoneScaleAt = 14;        // 3 x u16, 4096 = 1.0
// The bone values' units are in formats/bytes/units.h.

// Texture section.
inline constexpr uint32_t kTextureHeaderSize = 32;
inline constexpr uint32_t kTextureCountAt = 4;
inline constexpr uint32_t kPaletteCountAt = 8;
inline constexpr uint32_t kImageCountAt = 12;
inline constexpr uint32_t kTextureEntrySize = 16;
inline constexpr uint32_t kTextureImageAt = 4;
inline constexpr uint32_t kTexturePaletteAt = 5;
inline constexpr uint32_t kTextureWidthAt = 8;
inline constexpr uint32_t kTextureHeightAt = 10;
inline constexpr uint32_t kPaletteSkipBase = 4;  // bytes passed over after the entries: 4 + 8 per palette
inline constexpr uint32_t kPaletteSkipEach = 8;
inline constexpr uint32_t kBlockLeadIn = 32;
inline constexpr uint32_t kPaletteSize = 1024;
inline constexpr uint32_t kPaletteGap = 96;  // after a palette's data, before the next block
inline constexpr uint32_t kImageHeaderSize = 16;
inline constexpr uint32_t kImageWidthAt = 8;
inline constexpr uint32_t kImageHeightAt = 10;
inline constexpr uint32_t kOpaqueAlpha = 128;

// Auxiliary tables.
inline constexpr uint32_t kAuxEntrySize = 16;
inline constexpr uint32_t kAuxEntryBytes = 2;     // two u8 values first
inline constexpr uint32_t kAuxEntryWordsAt = 2;   // then seven u16 values
inline constexpr uint32_t kAuxEntryWords = 7;
inline constexpr uint32_t kAuxBlockHeaderSize = 12;  // 6 x u16
inline constexpr uint32_t kAuxBlockValues = 6;
inline constexpr uint32_t kAuxBlockCountValue = 3;   // the value that counts the s16 list after the header

// Stored palette entry j holds display entry permutePaletteEntry(j): bits 3 and 4 exchanged.
// The exchange is its own inverse, so the writer uses it too.
constexpr uint32_t permutePaletteEntry(uint32_t i) {
  return (i & ~0x18u) | ((i & 0x08u) << 1) | ((i & 0x10u) >> 1);
}

}  // namespace model_format
