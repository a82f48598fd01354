#pragma once
// The in-memory model and its loader.
//
// loadModel turns the bytes of one model file (a ".zvm" file or a Bundle's "model.zvm" member)
// into a Model. Every read stays inside the given bytes and every index the later passes use
// without checks is checked here, once: mesh, vertex, normal, image and palette indices against
// their tables, bone indices (parents but the root's, skin bones, default bones) against the 512
// entries of the pose tables. A group's textureIndex is kept as stored. A file that fails is
// rejected with a LoadError naming the table and the byte offset. After loading, no record points
// into the file bytes. A Model holds what the file holds and nothing else: what is drawn and how,
// the pick and the GPU's texture names belong to whoever draws, and the posed positions to the
// pose pass's own output.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Influences of one skin record at most; an append beyond them rejects the file.
inline constexpr int MaxInfluences = 50;
// Entries of the pose tables: bone indices the pose pass reads must stay below this.
inline constexpr uint32_t kPoseTableSize = 512;

// One corner of a primitive: back-references resolved, u and v in texels.
struct Corner {
  uint32_t vertex = 0;
  uint32_t normal = 0;
  double u = 0.0;
  double v = 0.0;
};

// One triangle of a kind-2 group, its three corners in file order.
struct ListTriangle {
  std::array<Corner, 3> corners{};
};

// One strip packet of a kind-3 group.
struct StripPacket {
  uint32_t stripCount = 0;
  std::vector<uint32_t> stripLengths;      // corners per strip
  std::vector<std::vector<Corner>> strips; // the corners of each strip
};

struct PrimitiveGroup {
  uint32_t flags = 0;         // kind = flags & 3: 2 triangle list, 3 strip packets, 0 and 1 nothing
  uint32_t textureIndex = 0;  // into Model::textures; not checked here (the draw pass decides)
  uint32_t count = 0;         // after loading: triangles (kind 2) or packets (kind 3)
  uint32_t dataOffset = 0;
  // The group's items: listTriangles for kind 2, stripPackets for kind 3, neither otherwise.
  std::vector<ListTriangle> listTriangles;
  std::vector<StripPacket> stripPackets;
};

// One bone's hold on a vertex or normal. The offset is a float: the file stores it as 16-bit
// integers, and the pose pass works in floats.
struct Influence {
  float offsetX = 0.0f;  // point or direction in the bone's frame
  float offsetY = 0.0f;
  float offsetZ = 0.0f;
  int32_t boneIndex = 0;
  double weight = 0.0;  // 10000 = full weight
};

// The bone influences of one vertex or normal: influenceCount influences of its table, from
// `first` on.
struct SkinRecord {
  uint32_t first = 0;
  int32_t influenceCount = 0;
  // 1 when the record came from the default binding: its weight was never set (it reads 0).
  int defaultBound = 0;
};

// The skin records of a mesh's vertices (or normals) and their influences: one flat array holds
// the influences of every record, record after record, so a table is two allocations whatever
// its size, and the pose pass walks both in order.
struct SkinTable {
  std::vector<SkinRecord> records;
  std::vector<Influence> influences;

  size_t size() const { return records.size(); }
  bool empty() const { return records.empty(); }
  const SkinRecord& operator[](size_t j) const { return records[j]; }
  std::span<const Influence> influencesOf(const SkinRecord& record) const {
    return {influences.data() + record.first, static_cast<size_t>(record.influenceCount)};
  }
  std::span<const Influence> influencesOf(size_t j) const { return influencesOf(records[j]); }
  void clear() {
    records.clear();
    influences.clear();
  }
  // Adds a record holding `list` after the others.
  void add(std::span<const Influence> list, int defaultBound = 0) {
    records.push_back({static_cast<uint32_t>(influences.size()), static_cast<int32_t>(list.size()), defaultBound});
    influences.insert(influences.end(), list.begin(), list.end());
  }
};

struct Triangle {
  uint32_t name = 0;  // running number over the whole model, the pick name
  uint32_t textureIndex = 0;
  std::array<uint32_t, 3> vertex{};
  std::array<uint32_t, 3> normal{};
  std::array<double, 3> u{};  // texels
  std::array<double, 3> v{};
};

using Vec3d = std::array<double, 3>;

struct Mesh {
  uint32_t defaultBone = 0;  // bone of every vertex and normal that no skin entry names
  uint32_t vertexCount = 0;
  uint32_t groupCount = 0;
  uint32_t vertexOffset = 0;
  uint32_t normalOffset = 0;
  uint32_t groupTableOffset = 0;
  uint32_t normalCount = 0;
  std::vector<PrimitiveGroup> groups;
  // The file's values; the pose pass writes its skinned ones into its own output.
  std::vector<Vec3d> vertices;
  std::vector<Vec3d> normals;
  SkinTable vertexSkins;  // one record per vertex
  SkinTable normalSkins;  // one record per normal
  uint32_t triangleCount = 0;
  std::vector<Triangle> triangles;
};

struct Image {
  int16_t width = 0;
  int16_t height = 0;
  std::vector<uint8_t> pixels;  // width * height palette indices, row after row; empty if either is <= 0
};

struct Texture {
  uint32_t imageIndex = 0;    // < Model::imageCount
  uint32_t paletteIndex = 0;  // < Model::paletteCount
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height RGBA texels, alpha 0..255
};

struct Bone {
  uint32_t parent = 0;
  std::array<float, 3> rotation{};     // radians, about X, Y, Z
  std::array<float, 3> translation{};  // model units
  std::array<float, 3> scale{};        // 1.0 = unchanged
};

struct AuxEntry {
  std::array<uint32_t, 9> values{};  // byte, byte, then 7 u16, each zero-extended
};

using Palette = std::array<uint8_t, 1024>;  // 256 x (red, green, blue, alpha 0..128), display order

struct Model {
  std::array<uint32_t, 26> header{};
  uint32_t textureCount = 0;
  uint32_t paletteCount = 0;
  uint32_t imageCount = 0;
  std::vector<Palette> palettes;
  std::vector<Image> images;
  std::vector<Texture> textures;
  uint32_t meshCount = 0;
  uint32_t skinEntryCount = 0;
  uint32_t boneCount = 0;
  // Mesh section tables, counted from the section's first byte; needed only while loading.
  uint32_t meshTableOffset = 0;
  uint32_t vertexSkinTableOffset = 0;
  uint32_t boneTableOffset = 0;
  uint32_t normalSkinTableOffset = 0;
  std::vector<Bone> bones;
  std::vector<Mesh> meshes;
  // Auxiliary tables: nullopt when the header says the table is absent.
  std::optional<std::vector<AuxEntry>> auxEntries;
  std::array<uint32_t, 6> auxHeader{};
  std::optional<std::vector<int16_t>> auxShorts;
  std::optional<std::vector<uint32_t>> auxWordsA;
  std::optional<std::vector<uint32_t>> auxWordsB;
  std::optional<std::vector<uint32_t>> auxWordsC;
  std::optional<std::vector<float>> auxFloats;
};

// Whether a triangle with this texture index is drawn textured: the index names a texture of width
// and height above 0 (the loader gives it width * height texels). Any other is drawn untextured,
// and the export, the comparison and the patch take it as untextured too.
inline bool usableTexture(const Model& model, uint32_t index) {
  return index < model.textures.size() && model.textures[index].width > 0 && model.textures[index].height > 0;
}

// What made a file fail: the table or record, what was wrong, and the byte offset in the file.
struct LoadError {
  std::string where;  // e.g. "skin entry 3"
  std::string what;   // e.g. "mesh 7 out of range (5 meshes)"
  uint64_t offset = 0;
};

// "FILE: where: what at offset 0x1a40", one line.
std::string formatLoadError(std::string_view fileName, const LoadError& error);

// Fills model from the size bytes at data; nothing of the model points into them afterwards. A
// null data reads nothing and gives an empty model. On error the model is back at its default and
// the error says where the file failed.
std::optional<LoadError> loadModel(Model& model, const uint8_t* data, size_t size);

uint32_t getMeshCount(const Model& model);
uint32_t getBoneCount(const Model& model);
// Sum of triangleCount over all meshes.
int getTriangleTotal(const Model& model);
