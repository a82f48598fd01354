#pragma once
// The section readers behind loadModel, exposed for the tests. Each returns false after
// recording the first failure in the context; nothing else is reported.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/model/model.h"
#include "formats/bytes/value_readers.h"

// The bytes of one model file, the first failure, and the work budgets that keep hostile files
// from multiplying their size. Tables may share bytes in a crafted file; a well-formed file
// stores every vertex, normal, corner and packet once, so it never exceeds these.
struct LoadContext {
  ByteSpan file;
  std::optional<LoadError> error;
  uint64_t pointBudget = 0;   // vertices + normals left: file size / 6
  uint64_t cornerBudget = 0;  // corners left: file size / 8
  uint64_t packetBudget = 0;  // strip packets left: file size / 4
  uint64_t textureByteBudget = 0;

  explicit LoadContext(ByteSpan bytes);

  // Records the first failure; always false so callers can `return ctx.fail(...)`.
  bool fail(std::string where, std::string what, uint64_t offset);
  // True when n bytes at pos lie in the file; otherwise records "<n> bytes run past the end".
  bool need(uint64_t pos, uint64_t n, const std::string& where) {
    return inside(file, pos, n) || failNeed(pos, n, where);
  }
  bool failNeed(uint64_t pos, uint64_t n, const std::string& where);  // need's failure
  // Takes n from a budget, or fails with what the budget limits.
  bool spend(uint64_t& budget, uint64_t n, const std::string& where, const char* what, uint64_t offset);
};

// Total RGBA bytes the textures of one model may take: they are not backed by file bytes, and
// a texture may be larger than its image.
inline constexpr uint64_t kMaxTextureBytes = 64ull << 20;

bool readMeshSection(LoadContext& ctx, Model& model);
bool readBones(LoadContext& ctx, Model& model);
bool readTextureSection(LoadContext& ctx, Model& model);
bool readAuxTables(LoadContext& ctx, Model& model);

// How a skin record gives its weight.
enum class WeightForm : uint8_t {
  kFull,        // a rigid record: the full weight
  kWideVertex,  // the wide form's weight word, where the vertex table has it
  kWideNormal,  // the same, where the normal table has it
  kPacked,      // the packed form's weight byte, in 255ths
};

// One skin record of the file as an influence of one of the mesh's records: its bytes are read
// again only when the record keeps it.
struct LoggedInfluence {
  uint32_t record = 0;    // the vertex or normal it goes to
  uint32_t position = 0;  // of the skin record in the file
  uint16_t bone = 0;
  WeightForm weightForm = WeightForm::kFull;
};

// The influences one mesh's skin records receive while a skin table is read, in table order,
// and how many of them the records hold.
struct SkinLog {
  std::vector<LoggedInfluence> entries;
  uint64_t held = 0;  // the sum of the records' influence counts
};

// Applies every entry of one skin table (at file position table) to the meshes' skin records:
// their counts grow in the records, the influences go to logs[mesh].
bool readSkinTable(LoadContext& ctx, Model& model, std::vector<SkinLog>& logs, uint64_t table, bool normalsTable);
// Apply one data block to the records of one mesh.
bool readWideSkinBlock(LoadContext& ctx, SkinTable& skins, SkinLog& log, uint32_t bone, uint64_t block,
                       bool normalsTable, const std::string& where);
bool readPackedSkinBlock(LoadContext& ctx, SkinTable& skins, SkinLog& log, uint32_t bone, uint64_t block,
                         bool normalsTable, const std::string& where);

// Lays out the influences of every record from the log (each record keeps the last ones logged
// for it) and binds every record that no skin entry named to bone, with its own point as the
// offset (the record's weight stays unset).
void finishSkinTable(ByteSpan file, SkinTable& skins, const SkinLog& log, const std::vector<Vec3d>& points,
                     uint32_t bone);

// Triangles the mesh's groups yield; strips of fewer than 3 corners yield none.
uint32_t countTriangles(const Mesh& mesh);
// Fills mesh.triangles (sized by countTriangles), names running from firstName.
void buildTriangles(Mesh& mesh, uint32_t firstName);

// 1024 stored palette bytes into display order; alpha unchanged.
void copyPalette(const uint8_t* source, uint8_t* destination);
// The texel each entry of a palette (display order) gives: its colour, and its alpha 0..128 made
// 0..255 (stored values above 128 clamp to 255 instead of wrapping).
std::array<uint8_t, 1024> texelsOfPalette(const Palette& palette);
