#pragma once
// The import's plain scene: what an input file holds that the import reads, as plain values. One
// reader per input format fills it (import/gltf_scene.h for glTF); the steps that build the model
// and the sets read only this. Its conventions are glTF's, which the export writes: 4 x 4
// matrices column-major, node transforms T * R * S with unit quaternions (x, y, z, w), a root that
// turns the model's frame half about X and scales its units to metres, counter-clockwise front
// faces, texel positions as fractions of the texture, key times in seconds.
//
// Every index in it has been checked against what it indexes (nodes, the skin's joints, meshes,
// textures, images, vertices), except the influences' joint numbers, which are values of the
// mesh and checked where the skin is built. Numbers the export recorded beside the elements are
// given as found; the steps that use them check them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/matrix4d.h"

// One node's local transform: a matrix, or a translation, rotation and scale.
struct NodeTransform {
  std::array<double, 3> t{0, 0, 0};
  std::array<double, 4> q{0, 0, 0, 1};
  std::array<double, 3> s{1, 1, 1};
  std::optional<gltf::Mat> matrix;
  gltf::Mat local() const { return matrix ? *matrix : gltf::trs(t, q, s); }
};

struct SceneNode {
  int parent = -1;   // -1 at a root
  NodeTransform rest;
  int mesh = -1;     // the mesh it draws, or -1
  bool skinned = false;  // its mesh is drawn through the skin
  std::optional<int64_t> boneNumber;  // recorded
};

// The one skin the meshes are drawn through.
struct SceneSkin {
  std::vector<int> joints;  // nodes, each at most once
  // As many as the file holds (one per joint, the identity, when it holds none): a skin with
  // fewer than its joints is refused where the joints are counted.
  std::vector<gltf::Mat> inverseBinds;
};

struct ScenePrimitive {
  std::vector<double> positions;  // 3 per vertex
  std::vector<double> normals;    // 3 per vertex, or none
  int texture = -1;               // the texture its material draws with, or -1
  std::vector<double> texcoords;  // 2 per vertex, or none; read only with a texture
  // Per set of four influences, 4 per vertex; read only on a mesh a skinned node draws.
  std::vector<std::vector<double>> joints;
  std::vector<std::vector<double>> weights;
  std::optional<std::vector<int64_t>> vertexNumbers, normalNumbers;  // recorded, one per vertex
  std::vector<uint32_t> triangles;  // 3 per triangle, each index below the vertex count
};

// How messages name primitive `primitive` of mesh `mesh` of the file.
inline std::string primitiveLabel(size_t mesh, size_t primitive) {
  return "mesh " + std::to_string(mesh) + " primitive " + std::to_string(primitive);
}

struct SceneMesh {
  std::optional<int64_t> recordedNumber;
  std::vector<ScenePrimitive> primitives;  // read only when a node draws the mesh
};

struct SceneImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes per texel, rows top down
  std::string name;
  std::optional<int64_t> recordedTexture;
};

enum class TrackPath { Translation, Rotation, Scale };
enum class Interpolation { Linear, Step, CubicSpline };

// One animated property of one node.
struct SceneTrack {
  int node = 0;
  TrackPath path = TrackPath::Translation;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<double> times;   // seconds, rising from 0, at least one
  // Per key 4 components (rotations) or 3; a cubic spline's key holds in-tangent, value, out-tangent.
  std::vector<double> values;
};

// How messages name clip `index` of the file.
inline std::string clipLabel(size_t index, const std::string& name) {
  return "clip " + std::to_string(index) + (name.empty() ? "" : " (" + name + ")");
}

struct SceneClip {
  std::string name;
  std::optional<int64_t> recordedSet, recordedAnimation;
  std::vector<SceneTrack> tracks;  // read only when the skin has joints: nothing else moves
};

struct SourceStamp {
  std::string name;
  std::string crc32;  // eight lowercase hex digits, as recorded
};

// What the export recorded about the whole file.
struct SceneRecords {
  std::optional<double> unitsPerMetre;
  std::optional<std::vector<SourceStamp>> sources;
  std::optional<int64_t> influences, onlySet;
};

struct ImportScene {
  std::vector<SceneNode> nodes;
  std::vector<int> order;  // every node after its parent
  std::optional<SceneSkin> skin;
  std::vector<SceneMesh> meshes;
  std::vector<SceneImage> images;
  std::vector<int> textureImages;  // per texture, its image
  std::vector<SceneClip> clips;
  SceneRecords recorded;
};

// The world matrix of every node for these local transforms (one per node).
std::vector<gltf::Mat> worldMatrices(const ImportScene& scene, std::span<const NodeTransform> local);

// The nodes' rest transforms, one per node.
std::vector<NodeTransform> restTransforms(const ImportScene& scene);
