// The bone table of the mesh section and the auxiliary tables the header points to.

#include <string>

#include "formats/bytes/units.h"
#include "formats/model/model.h"
#include "formats/model/model_format.h"
#include "formats/model/model_sections.h"

namespace mf = model_format;

// Fills model.bones from the file, one entry per bone, and needs model.header, boneCount and
// boneTableOffset set beforehand. With no bones it succeeds without looking at the offset. When it
// returns false partway, model.bones already has its full size but only the entries before the bad
// one are filled.
bool readBones(LoadContext& ctx, Model& model) {
  if (model.boneCount == 0) return true;
  // The bone table offset counts from the start of the mesh section, whereas the auxiliary tables
  // below use their header offsets as file positions directly.
  const uint64_t table = uint64_t{model.header[mf::kWordMeshSection]} + model.boneTableOffset;
  // This check comes before the resize, so a huge boneCount is refused before it can size the
  // array.
  if (!ctx.need(table, uint64_t{mf::kBoneEntrySize} * model.boneCount, "bone table")) return false;
  model.bones.resize(model.boneCount);
  for (uint32_t b = 0; b < model.boneCount; ++b) {
    const uint64_t at = table + uint64_t{mf::kBoneEntrySize} * b;
    Bone& bone = model.bones[b];
    const uint16_t parent = u16At(ctx.file, at + mf::kBoneParentAt);
    // The pose pass never reads the root's parent; any other parent indexes the pose tables.
    // Parents at or past boneCount are kept: the pose pass defines what they give.
    if (b != 0 && parent >= kPoseTableSize) {
      return ctx.fail("bone " + std::to_string(b), "parent " + std::to_string(parent) + " beyond the pose tables (512)",
                      at);
    }
    // Bone 0 keeps its stored parent unchecked, so it may be 512 or more here; code that indexes
    // by parent must skip the root.
    bone.parent = parent;
    for (uint32_t k = 0; k < 3; ++k) {
      const int16_t rotation = s16At(ctx.file, at + mf::kBoneRotationAt + 2 * k);
      const int16_t translation = s16At(ctx.file, at + mf::kBoneTranslationAt + 2 * k);
      const uint16_t scale = u16At(ctx.file, at + mf::kBoneScaleAt + 2 * k);
      bone.rotation[k] = restRotationRadians(rotation);
      bone.translation[k] = restTranslation(translation);
      bone.scale[k] = restScale(scale);
    }
  }
  return true;
}

namespace {

bool readWordList(LoadContext& ctx, uint64_t pos, uint32_t count, const char* where,
                  std::optional<std::vector<uint32_t>>& out) {
  if (count == 0) return true;
  // The product is taken in 64 bits: in 32 bits a count of 0x40000000 would wrap to 0 bytes and
  // pass the check.
  if (!ctx.need(pos, 4ull * count, where)) return false;
  out.emplace(count);
  for (uint32_t i = 0; i < count; ++i) readU32(ctx.file, pos + 4ull * i, (*out)[i]);
  return true;
}

}  // namespace

// Each table is described by two neighbouring header words, the offset and then the count. An
// absent table leaves its optional empty.
bool readAuxTables(LoadContext& ctx, Model& model) {
  const auto& h = model.header;
  // A table whose count (or presence word) is 0 is absent: its offset is not looked at.
  if (const uint32_t count = h[mf::kWordAuxEntries + 1]; count != 0) {
    const uint64_t pos = h[mf::kWordAuxEntries];
    if (!ctx.need(pos, uint64_t{mf::kAuxEntrySize} * count, "auxiliary entry table")) return false;
    model.auxEntries.emplace(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = pos + uint64_t{mf::kAuxEntrySize} * i;
      // The byte fields and the 16-bit fields are widened into one array, bytes first.
      auto& values = (*model.auxEntries)[i].values;
      for (uint32_t k = 0; k < mf::kAuxEntryBytes; ++k) values[k] = u8At(ctx.file, at + k);
      for (uint32_t k = 0; k < mf::kAuxEntryWords; ++k)
        values[mf::kAuxEntryBytes + k] = u16At(ctx.file, at + mf::kAuxEntryWordsAt + 2 * k);
    }
  }
  if (h[mf::kWordAuxBlock + 1] != 0) {
    const uint64_t pos = h[mf::kWordAuxBlock];
    if (!ctx.need(pos, mf::kAuxBlockHeaderSize, "auxiliary block")) return false;
    for (uint32_t k = 0; k < mf::kAuxBlockValues; ++k) model.auxHeader[k] = u16At(ctx.file, pos + 2 * k);
    // The list length comes from the block's own header, so the header must be checked and read
    // before the list can be. A length of 0 still gives a present, empty list.
    const uint32_t count = model.auxHeader[mf::kAuxBlockCountValue];
    if (!ctx.need(pos + mf::kAuxBlockHeaderSize, 2ull * count, "auxiliary block list")) return false;
    model.auxShorts.emplace(count);
    for (uint32_t i = 0; i < count; ++i) readS16(ctx.file, pos + mf::kAuxBlockHeaderSize + 2ull * i, (*model.auxShorts)[i]);
  }
  if (!readWordList(ctx, h[mf::kWordAuxWordsA], h[mf::kWordAuxWordsA + 1], "auxiliary word list A", model.auxWordsA) ||
      !readWordList(ctx, h[mf::kWordAuxWordsB], h[mf::kWordAuxWordsB + 1], "auxiliary word list B", model.auxWordsB) ||
      !readWordList(ctx, h[mf::kWordAuxWordsC], h[mf::kWordAuxWordsC + 1], "auxiliary word list C", model.auxWordsC)) {
    return false;
  }
  // This header word counts bytes, not elements: 10 gives 2 floats, and 3 gives a list that is
  // present but empty.
  if (const uint32_t bytes = h[mf::kWordAuxFloats + 1]; bytes != 0) {
    // The list holds bytes / 4 floats; a remainder of 1 to 3 bytes is not read.
    const uint32_t count = bytes / 4;
    const uint64_t pos = h[mf::kWordAuxFloats];
    if (!ctx.need(pos, 4ull * count, "auxiliary float list")) return false;
    model.auxFloats.emplace(count);
    for (uint32_t i = 0; i < count; ++i) readF32(ctx.file, pos + 4ull * i, (*model.auxFloats)[i]);
  }
  return true;
}
