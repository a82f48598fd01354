// The mesh section's two skin tables: entries that bind vertices and normals of one mesh to a
// bone, in the wide or the packed form, and the default binding of what no entry names.

#include <string>

#include "viewer/model/model.h"
#include "viewer/model/model_format.h"
#include "viewer/model/model_sections.h"

namespace mf = model_format;

namespace {

// Makes this bone the record's only influence, so the last entry to set a record wins over those
// before it.
void setInfluence(SkinRecord& record, uint32_t bone, double x, double y, double z, double w) {
  // A set discards what earlier entries gave the record; slots past the count are never read.
  record.influenceCount = 1;
  // The record now has a binding from the file, so the mark left by bindDefault no longer applies.
  record.defaultBound = 0;
  record.boneIndex[0] = static_cast<int32_t>(bone);
  record.offsetX[0] = x;
  record.offsetY[0] = y;
  record.offsetZ[0] = z;
  record.weight[0] = w;
}

// Adds behind the influences already present; on an untouched record it fills slot 0. The count is
// raised last, and a full record is refused before a slot is written, so it keeps what it had.
bool appendInfluence(LoadContext& ctx, SkinRecord& record, uint32_t bone, double x, double y, double z, double w,
                     const std::string& where, uint64_t offset) {
  const int32_t k = record.influenceCount;
  if (k >= MaxInfluences) return ctx.fail(where, "more than 50 influences on one record", offset);
  record.boneIndex[k] = static_cast<int32_t>(bone);
  record.offsetX[k] = x;
  record.offsetY[k] = y;
  record.offsetZ[k] = z;
  record.weight[k] = w;
  record.influenceCount = k + 1;
  return true;
}

// The size of skins is the mesh's vertex or normal count, so the vector must have its final size
// before the tables are read. The check has to come before skins[index] is touched.
bool checkRecordIndex(LoadContext& ctx, const std::vector<SkinRecord>& skins, uint32_t index, bool normalsTable,
                      const std::string& where, uint64_t offset) {
  if (index < skins.size()) return true;
  return ctx.fail(where,
                  std::string(normalsTable ? "normal " : "vertex ") + std::to_string(index) + " out of range (" +
                      std::to_string(skins.size()) + (normalsTable ? " normals)" : " vertices)"),
                  offset);
}

// The rigid section, the same in both forms: every record is set with the full weight.
bool readRigidSection(LoadContext& ctx, std::vector<SkinRecord>& skins, uint32_t bone, uint64_t& pos,
                      bool normalsTable, const std::string& where) {
  if (!ctx.need(pos, mf::kRigidHeaderSize, where + " rigid section")) return false;
  const uint32_t count = u16At(ctx.file, pos + mf::kRigidCountAt);
  pos += mf::kRigidHeaderSize;
  // One test covers the whole block of records, so the reads in the loop need none of their own.
  // The product is formed in 64 bits so that it cannot wrap.
  if (!ctx.need(pos, uint64_t{mf::kRigidRecordSize} * count, where + " rigid section")) return false;
  for (uint32_t i = 0; i < count; ++i, pos += mf::kRigidRecordSize) {
    const uint32_t index = u16At(ctx.file, pos + mf::kRigidIndexAt);
    if (!checkRecordIndex(ctx, skins, index, normalsTable, where + " rigid section", pos + mf::kRigidIndexAt))
      return false;
    // The coordinates are taken as plain signed 16-bit numbers, without scaling.
    setInfluence(skins[index], bone, s16At(ctx.file, pos + mf::kPointXAt), s16At(ctx.file, pos + mf::kPointYAt),
                 s16At(ctx.file, pos + mf::kPointZAt), mf::kFullWeight);
  }
  // pos now stands behind the last record, where the caller's next section begins.
  return true;
}

// Reads one counted section and moves pos past it. With append false each record replaces the
// earlier influences of the vertex or normal it names; with append true it adds one, and can fail
// at the influence limit.
bool readWideSection(LoadContext& ctx, std::vector<SkinRecord>& skins, uint32_t bone, uint64_t& pos,
                     bool normalsTable, bool append, const std::string& where) {
  if (!ctx.need(pos, mf::kWideHeaderSize, where)) return false;
  const uint32_t count = u16At(ctx.file, pos + mf::kWideCountAt);
  pos += mf::kWideHeaderSize;
  if (!ctx.need(pos, uint64_t{mf::kWideRecordSize} * count, where)) return false;
  for (uint32_t i = 0; i < count; ++i, pos += mf::kWideRecordSize) {
    // Vertex and normal tables keep the index and the weight at different places in the record, so
    // both offsets depend on normalsTable.
    const uint64_t indexAt = pos + (normalsTable ? mf::kWideNormalIndexAt : mf::kWideVertexIndexAt);
    const uint32_t index = u16At(ctx.file, indexAt);
    // Used as stored, on the same scale as kFullWeight, whereas the packed form has to scale its
    // byte up to it.
    const double weight = u16At(ctx.file, pos + (normalsTable ? mf::kWideNormalWeightAt : mf::kWideVertexWeightAt));
    if (!checkRecordIndex(ctx, skins, index, normalsTable, where, indexAt)) return false;
    const double x = s16At(ctx.file, pos + mf::kPointXAt), y = s16At(ctx.file, pos + mf::kPointYAt),
                 z = s16At(ctx.file, pos + mf::kPointZAt);
    if (!append) {
      setInfluence(skins[index], bone, x, y, z, weight);
    } else if (!appendInfluence(ctx, skins[index], bone, x, y, z, weight, where, pos)) {
      return false;
    }
  }
  return true;
}

// Runs of packed records until a run header with count 0 or 0xFFFF. Each run takes at least
// its 4-byte header and must lie in the file, so the loop ends.
bool readRuns(LoadContext& ctx, std::vector<SkinRecord>& skins, uint32_t bone, uint64_t& pos, bool normalsTable,
              bool append, const std::string& where) {
  for (;;) {
    if (!ctx.need(pos, mf::kRunHeaderSize, where)) return false;
    const uint32_t count = u16At(ctx.file, pos + mf::kRunCountAt);
    // Only the low byte of this field counts. It is shared by the whole run, so one run reaches at
    // most 256 different indexes.
    const uint32_t high = u16At(ctx.file, pos + mf::kRunHighIndexAt) & 0xFFu;
    pos += mf::kRunHeaderSize;
    // pos has already passed the end header, so the next section starts right there. A count of
    // 0xFFFF is an end mark and not a run length, which is why this test precedes the size check.
    if (count == mf::kRunEndZero || count == mf::kRunEndAll) return true;
    if (!ctx.need(pos, uint64_t{mf::kRunRecordSize} * count, where)) return false;
    for (uint32_t i = 0; i < count; ++i, pos += mf::kRunRecordSize) {
      // A high part of 2 and a low byte of 5 name index 517.
      const uint32_t index = high * 256 + u8At(ctx.file, pos + mf::kRunLowIndexAt);
      if (!checkRecordIndex(ctx, skins, index, normalsTable, where, pos + mf::kRunLowIndexAt)) return false;
      // Maps the byte range onto the full weight: 255 gives kFullWeight exactly and 51 gives a
      // fifth of it.
      const double weight = u8At(ctx.file, pos + mf::kRunWeightAt) * mf::kFullWeight / 255.0;
      const double x = s16At(ctx.file, pos + mf::kPointXAt), y = s16At(ctx.file, pos + mf::kPointYAt),
                   z = s16At(ctx.file, pos + mf::kPointZAt);
      if (!append) {
        setInfluence(skins[index], bone, x, y, z, weight);
      } else if (!appendInfluence(ctx, skins[index], bone, x, y, z, weight, where, pos)) {
        return false;
      }
    }
  }
}

}  // namespace

// The three sections follow one another without stored offsets, so each reader leaves pos where
// the next one starts. The && chain keeps that order and stops at the first failure, because pos
// would then be meaningless.
bool readWideSkinBlock(LoadContext& ctx, std::vector<SkinRecord>& skins, uint32_t bone, uint64_t block,
                       bool normalsTable, const std::string& where) {
  uint64_t pos = block;
  return readRigidSection(ctx, skins, bone, pos, normalsTable, where) &&
         readWideSection(ctx, skins, bone, pos, normalsTable, false, where + " first influences") &&
         readWideSection(ctx, skins, bone, pos, normalsTable, true, where + " added influences");
}

bool readPackedSkinBlock(LoadContext& ctx, std::vector<SkinRecord>& skins, uint32_t bone, uint64_t block,
                         bool normalsTable, const std::string& where) {
  // First influences: a vertex collects one from every entry that names it, a normal keeps the
  // last entry's.
  uint64_t pos = block;
  // The argument !normalsTable is the append flag: true for vertices, false for normals. A vertex
  // named in the rigid section and again in the runs therefore keeps both influences, while a
  // normal keeps only the one from the runs.
  return readRigidSection(ctx, skins, bone, pos, normalsTable, where) &&
         readRuns(ctx, skins, bone, pos, normalsTable, !normalsTable, where + " first influences") &&
         readRuns(ctx, skins, bone, pos, normalsTable, true, where + " added influences");
}

// Entries are applied in file order, which matters because a later one can replace what an earlier
// one set. On failure the entries before the bad one have already changed the model's records.
bool readSkinTable(LoadContext& ctx, Model& model, uint64_t table, bool normalsTable) {
  if (model.skinEntryCount == 0) return true;
  const char* tableName = normalsTable ? "normal skin entry " : "vertex skin entry ";
  if (!ctx.need(table, uint64_t{mf::kSkinEntrySize} * model.skinEntryCount,
                normalsTable ? "normal skin table" : "vertex skin table")) {
    return false;
  }
  const uint64_t section = model.header[mf::kWordMeshSection];
  for (uint32_t i = 0; i < model.skinEntryCount; ++i) {
    const uint64_t at = table + uint64_t{mf::kSkinEntrySize} * i;
    const std::string where = tableName + std::to_string(i);
    const uint32_t bone = u16At(ctx.file, at + mf::kSkinBoneAt);
    const uint32_t mesh = u16At(ctx.file, at + mf::kSkinMeshAt);
    const bool wide = u16At(ctx.file, at + mf::kSkinWideAt) != 0;
    // Data offsets count from the start of the mesh section, not from the table. The sum is 64
    // bits wide, so a large offset stays large and is caught by the readers' range checks.
    const uint64_t block = section + u32At(ctx.file, at + mf::kSkinDataAt);
    // The limit is the size of the pose tables, not the number of bones in this model.
    if (bone >= kPoseTableSize) {
      return ctx.fail(where, "bone " + std::to_string(bone) + " beyond the pose tables (512)", at + mf::kSkinBoneAt);
    }
    if (mesh >= model.meshCount) {
      return ctx.fail(where,
                      "mesh " + std::to_string(mesh) + " out of range (" + std::to_string(model.meshCount) + " meshes)",
                      at + mf::kSkinMeshAt);
    }
    // The mesh number was checked just above, so this lookup stays in range.
    auto& skins = normalsTable ? model.meshes[mesh].normalSkins : model.meshes[mesh].vertexSkins;
    const bool ok = wide ? readWideSkinBlock(ctx, skins, bone, block, normalsTable, where)
                         : readPackedSkinBlock(ctx, skins, bone, block, normalsTable, where);
    if (!ok) return false;
  }
  return true;
}

// Has to run after the skin tables: it fills only records without an influence, and run earlier it
// would leave a default that appended influences are added to. points must hold at least as many
// elements as skins, since both are indexed by j.
void bindDefault(std::vector<SkinRecord>& skins, const std::vector<Vec3d>& points, uint32_t bone) {
  for (size_t j = 0; j < skins.size(); ++j) {
    SkinRecord& record = skins[j];
    if (record.influenceCount != 0) continue;
    record.influenceCount = 1;
    record.boneIndex[0] = static_cast<int32_t>(bone);
    record.offsetX[0] = points[j][0];
    record.offsetY[0] = points[j][1];
    record.offsetZ[0] = points[j][2];
    // Lets later code tell this binding from one given by the file.
    record.defaultBound = 1;
  }
}
