#pragma once
// Building primitives: a mesh's triangles as flat vertex arrays, one primitive per texture, each
// distinct corner (vertex, normal, texel position) one vertex, wound counter-clockwise. Plain data
// in, plain data out; nothing here knows the file format that stores it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/model/model.h"

// Influences per vertex that a primitive can carry: two sets of four.
inline constexpr int kMaxExportInfluences = 8;

// The joints and weights that carry one vertex, the weights summing to one.
struct Carry {
  int count = 0;
  std::array<uint16_t, kMaxExportInfluences> joints{};
  std::array<float, kMaxExportInfluences> weights{};
};

// What makes two corners one vertex. Texel positions compare bit for bit, so corners that the
// file stores differently stay apart even where the numbers are equal (0 and -0).
struct CornerKey {
  uint32_t vertex = 0;
  uint32_t normal = 0;
  uint64_t u = 0;  // bits of the double; 0 for an untextured corner
  uint64_t v = 0;
  bool operator==(const CornerKey&) const = default;
};

struct CornerKeyHash {
  size_t operator()(const CornerKey& key) const;
};

// Corner k (0..2) of t; textured says whether its texel position counts.
CornerKey cornerKey(const Triangle& t, int k, bool textured);

// A texture as the primitives see it: its size in texels, 0 x 0 when its triangles draw untextured.
struct TextureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// One mesh and what its vertices become.
struct PrimitiveSource {
  std::span<const Triangle> triangles;
  std::span<const Vec3d> positions;  // per vertex: what the primitive's positions hold
  std::span<const Vec3d> facePoints; // per vertex: where face normals are taken from
  std::span<const Vec3d> normals;    // per normal
  bool turnNormals = false;          // turn normals half about X, (x, y, z) to (x, -y, -z)
  std::span<const Carry> carry;      // per vertex; empty for a mesh without joints
  int influenceSlots = 0;            // joints and weights per vertex, a multiple of 4
  std::span<const TextureSize> textures;
};

struct Primitive {
  int texture = -1;  // texture number, -1 untextured
  std::vector<uint32_t> vertex;  // the mesh vertex of each primitive vertex
  std::vector<uint32_t> normal;  // the mesh normal of each primitive vertex
  std::vector<float> positions;  // 3 per vertex
  std::vector<float> normals;    // 3 per vertex, unit length
  std::vector<float> texcoords;  // 2 per vertex (texel / size), textured only
  std::vector<uint16_t> joints;  // influenceSlots per vertex, unused slots 0
  std::vector<float> weights;    // influenceSlots per vertex, unused slots 0
  std::vector<uint32_t> indices; // 3 per triangle
};

struct MeshPrimitives {
  std::vector<Primitive> primitives;  // in order of first use
  uint32_t zeroNormals = 0;  // corners whose normal has no direction, given their face's normal
};

// The viewer's front faces are clockwise, glTF's counter-clockwise: corners are taken in the
// order 0, 2, 1. Triangles of every texture number that names no drawable texture share one
// untextured primitive.
MeshPrimitives buildPrimitives(const PrimitiveSource& source);
