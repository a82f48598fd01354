// The mesh section's two skin tables: entries that bind vertices and normals of one mesh to a
// bone, in the wide or the packed form, and the default binding of what no entry names.
//
// Entries may set a record (dropping what earlier entries gave it) or append to it, in any order,
// so a record's final influences are known only after the last entry. They are logged in table
// order, each as its record, bone and where its bytes lie; a record ends with the last
// influenceCount influences logged for it, and finishSkinTable reads those into one array of the
// exact size, record after record.

#include <array>
#include <string>

#include "formats/model/model.h"
#include "formats/model/model_format.h"
#include "formats/model/model_sections.h"

namespace mf = model_format;

namespace {

// Hands each logged influence that its record keeps to keep(influence, record, place), walking
// the log from its end: place counts from the record's last influence back. kept holds one
// counter per record, all 0.
template <typename Keep>
void forEachKept(const SkinLog& log, const std::vector<SkinRecord>& records, std::vector<int32_t>& kept, Keep keep) {
  for (size_t e = log.entries.size(); e-- > 0;) {
    const LoggedInfluence& entry = log.entries[e];
    if (kept[entry.record] < records[entry.record].influenceCount) keep(entry, kept[entry.record]++);
  }
}

// Drops the influences that later sets have overridden, keeping the order of the rest. Only a
// crafted file (entries setting the same records over and over) makes the log grow past twice
// what the records hold.
void compactLog(SkinLog& log, const std::vector<SkinRecord>& records) {
  std::vector<int32_t> kept(records.size(), 0);
  size_t out = log.entries.size();
  forEachKept(log, records, kept, [&](const LoggedInfluence& entry, int32_t) { log.entries[--out] = entry; });
  log.entries.erase(log.entries.begin(), log.entries.begin() + static_cast<std::ptrdiff_t>(out));
}

void logInfluence(SkinLog& log, const std::vector<SkinRecord>& records, const LoggedInfluence& entry) {
  log.entries.push_back(entry);
  if (log.entries.size() > 2 * log.held + 4096) compactLog(log, records);
}

void setInfluence(SkinTable& skins, SkinLog& log, const LoggedInfluence& entry) {
  // A set discards what earlier entries gave the record.
  SkinRecord& record = skins.records[entry.record];
  log.held = log.held + 1 - static_cast<uint64_t>(record.influenceCount);
  record.influenceCount = 1;
  logInfluence(log, skins.records, entry);
}

bool appendInfluence(LoadContext& ctx, SkinTable& skins, SkinLog& log, const LoggedInfluence& entry,
                     const std::string& where) {
  SkinRecord& record = skins.records[entry.record];
  if (record.influenceCount >= MaxInfluences) {
    return ctx.fail(where, "more than 50 influences on one record", entry.position);
  }
  ++record.influenceCount;
  ++log.held;
  logInfluence(log, skins.records, entry);
  return true;
}

LoggedInfluence logged(uint32_t index, uint64_t position, uint32_t bone, WeightForm form) {
  // The file is below 2 GiB and bones below 512, so both fit.
  return {index, static_cast<uint32_t>(position), static_cast<uint16_t>(bone), form};
}

bool failRecordIndex(LoadContext& ctx, const SkinTable& skins, uint32_t index, bool normalsTable,
                     const std::string& where, const char* suffix, uint64_t offset) {
  return ctx.fail(where + suffix,
                  std::string(normalsTable ? "normal " : "vertex ") + std::to_string(index) + " out of range (" +
                      std::to_string(skins.size()) + (normalsTable ? " normals)" : " vertices)"),
                  offset);
}

// `where` and `suffix` name the section; the text is put together only for a failure.
inline bool checkRecordIndex(LoadContext& ctx, const SkinTable& skins, uint32_t index, bool normalsTable,
                             const std::string& where, const char* suffix, uint64_t offset) {
  return index < skins.size() || failRecordIndex(ctx, skins, index, normalsTable, where, suffix, offset);
}

// The weights of the packed form's weight byte, worked out once: byte x 10000 / 255 in doubles.
const std::array<double, 256>& packedWeights() {
  static const std::array<double, 256> weights = [] {
    std::array<double, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) table[b] = b * mf::kFullWeight / 255.0;
    return table;
  }();
  return weights;
}

// The influence a logged skin record gives.
Influence influenceOf(ByteSpan file, const LoggedInfluence& entry) {
  Influence influence;
  influence.offsetX = s16At(file, entry.position + mf::kPointXAt);
  influence.offsetY = s16At(file, entry.position + mf::kPointYAt);
  influence.offsetZ = s16At(file, entry.position + mf::kPointZAt);
  switch (entry.weightForm) {
    case WeightForm::kFull:
      influence.weight = mf::kFullWeight;
      break;
    case WeightForm::kWideVertex:
      influence.weight = u16At(file, entry.position + mf::kWideVertexWeightAt);
      break;
    case WeightForm::kWideNormal:
      influence.weight = u16At(file, entry.position + mf::kWideNormalWeightAt);
      break;
    case WeightForm::kPacked:
      influence.weight = packedWeights()[u8At(file, entry.position + mf::kRunWeightAt)];
      break;
  }
  influence.boneIndex = entry.bone;
  return influence;
}

// The rigid section, the same in both forms: every record is set with the full weight.
bool readRigidSection(LoadContext& ctx, SkinTable& skins, SkinLog& log, uint32_t bone, uint64_t& pos,
                      bool normalsTable, const std::string& where) {
  constexpr const char* kSection = " rigid section";
  if (!ctx.need(pos, mf::kRigidHeaderSize, where + kSection)) return false;
  const uint32_t count = u16At(ctx.file, pos + mf::kRigidCountAt);
  pos += mf::kRigidHeaderSize;
  if (!ctx.need(pos, uint64_t{mf::kRigidRecordSize} * count, where + kSection)) return false;
  for (uint32_t i = 0; i < count; ++i, pos += mf::kRigidRecordSize) {
    const uint32_t index = u16At(ctx.file, pos + mf::kRigidIndexAt);
    if (!checkRecordIndex(ctx, skins, index, normalsTable, where, kSection, pos + mf::kRigidIndexAt)) return false;
    setInfluence(skins, log, logged(index, pos, bone, WeightForm::kFull));
  }
  return true;
}

bool readWideSection(LoadContext& ctx, SkinTable& skins, SkinLog& log, uint32_t bone, uint64_t& pos,
                     bool normalsTable, bool append, const std::string& where) {
  if (!ctx.need(pos, mf::kWideHeaderSize, where)) return false;
  const uint32_t count = u16At(ctx.file, pos + mf::kWideCountAt);
  pos += mf::kWideHeaderSize;
  if (!ctx.need(pos, uint64_t{mf::kWideRecordSize} * count, where)) return false;
  for (uint32_t i = 0; i < count; ++i, pos += mf::kWideRecordSize) {
    const uint64_t indexAt = pos + (normalsTable ? mf::kWideNormalIndexAt : mf::kWideVertexIndexAt);
    const uint32_t index = u16At(ctx.file, indexAt);
    if (!checkRecordIndex(ctx, skins, index, normalsTable, where, "", indexAt)) return false;
    const LoggedInfluence entry =
        logged(index, pos, bone, normalsTable ? WeightForm::kWideNormal : WeightForm::kWideVertex);
    if (!append) {
      setInfluence(skins, log, entry);
    } else if (!appendInfluence(ctx, skins, log, entry, where)) {
      return false;
    }
  }
  return true;
}

// Runs of packed records until a run header with count 0 or 0xFFFF. Each run takes at least
// its 4-byte header and must lie in the file, so the loop ends.
bool readRuns(LoadContext& ctx, SkinTable& skins, SkinLog& log, uint32_t bone, uint64_t& pos, bool normalsTable,
              bool append, const std::string& where) {
  for (;;) {
    if (!ctx.need(pos, mf::kRunHeaderSize, where)) return false;
    const uint32_t count = u16At(ctx.file, pos + mf::kRunCountAt);
    const uint32_t high = u16At(ctx.file, pos + mf::kRunHighIndexAt) & 0xFFu;
    pos += mf::kRunHeaderSize;
    if (count == mf::kRunEndZero || count == mf::kRunEndAll) return true;
    if (!ctx.need(pos, uint64_t{mf::kRunRecordSize} * count, where)) return false;
    for (uint32_t i = 0; i < count; ++i, pos += mf::kRunRecordSize) {
      const uint32_t index = high * 256 + u8At(ctx.file, pos + mf::kRunLowIndexAt);
      if (!checkRecordIndex(ctx, skins, index, normalsTable, where, "", pos + mf::kRunLowIndexAt)) return false;
      const LoggedInfluence entry = logged(index, pos, bone, WeightForm::kPacked);
      if (!append) {
        setInfluence(skins, log, entry);
      } else if (!appendInfluence(ctx, skins, log, entry, where)) {
        return false;
      }
    }
  }
}

}  // namespace

bool readWideSkinBlock(LoadContext& ctx, SkinTable& skins, SkinLog& log, uint32_t bone, uint64_t block,
                       bool normalsTable, const std::string& where) {
  uint64_t pos = block;
  return readRigidSection(ctx, skins, log, bone, pos, normalsTable, where) &&
         readWideSection(ctx, skins, log, bone, pos, normalsTable, false, where + " first influences") &&
         readWideSection(ctx, skins, log, bone, pos, normalsTable, true, where + " added influences");
}

bool readPackedSkinBlock(LoadContext& ctx, SkinTable& skins, SkinLog& log, uint32_t bone, uint64_t block,
                         bool normalsTable, const std::string& where) {
  // First influences: a vertex collects one from every entry that names it, a normal keeps the
  // last entry's.
  uint64_t pos = block;
  return readRigidSection(ctx, skins, log, bone, pos, normalsTable, where) &&
         readRuns(ctx, skins, log, bone, pos, normalsTable, !normalsTable, where + " first influences") &&
         readRuns(ctx, skins, log, bone, pos, normalsTable, true, where + " added influences");
}

bool readSkinTable(LoadContext& ctx, Model& model, std::vector<SkinLog>& logs, uint64_t table, bool normalsTable) {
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
    const uint64_t block = section + u32At(ctx.file, at + mf::kSkinDataAt);
    if (bone >= kPoseTableSize) {
      return ctx.fail(where, "bone " + std::to_string(bone) + " beyond the pose tables (512)", at + mf::kSkinBoneAt);
    }
    if (mesh >= model.meshCount) {
      return ctx.fail(where,
                      "mesh " + std::to_string(mesh) + " out of range (" + std::to_string(model.meshCount) + " meshes)",
                      at + mf::kSkinMeshAt);
    }
    SkinTable& skins = normalsTable ? model.meshes[mesh].normalSkins : model.meshes[mesh].vertexSkins;
    SkinLog& log = logs[mesh];
    const bool ok = wide ? readWideSkinBlock(ctx, skins, log, bone, block, normalsTable, where)
                         : readPackedSkinBlock(ctx, skins, log, bone, block, normalsTable, where);
    if (!ok) return false;
  }
  return true;
}

void finishSkinTable(ByteSpan file, SkinTable& skins, const SkinLog& log, const std::vector<Vec3d>& points,
                     uint32_t bone) {
  // What no entry named is bound to the default bone at its own point, its weight unset.
  uint32_t total = 0;
  for (SkinRecord& record : skins.records) {
    if (record.influenceCount == 0) {
      record.influenceCount = 1;
      record.defaultBound = 1;
    }
    record.first = total;
    total += static_cast<uint32_t>(record.influenceCount);
  }
  skins.influences.resize(total);
  for (size_t j = 0; j < skins.records.size(); ++j) {
    const SkinRecord& record = skins.records[j];
    if (record.defaultBound == 0) continue;
    Influence& influence = skins.influences[record.first];
    // Loaded points are 16-bit integers, which a float holds exactly.
    influence.offsetX = static_cast<float>(points[j][0]);
    influence.offsetY = static_cast<float>(points[j][1]);
    influence.offsetZ = static_cast<float>(points[j][2]);
    influence.boneIndex = static_cast<int32_t>(bone);
  }
  std::vector<int32_t> kept(skins.records.size(), 0);
  forEachKept(log, skins.records, kept, [&](const LoggedInfluence& entry, int32_t fromLast) {
    const SkinRecord& record = skins.records[entry.record];
    skins.influences[record.first + static_cast<uint32_t>(record.influenceCount - 1 - fromLast)] =
        influenceOf(file, entry);
  });
}
