#pragma once
// Writing glTF: a skinned, animated model given as plain arrays becomes the JSON document, its one
// binary buffer and the GLB container. Knows glTF and nothing of where the arrays came from.
//
// The layout: a root node turns the model half about X and scales it to metres; each bone is an
// outer node (translation, scale) holding an inner joint node (rotation), since a bone is
// parent * T * S * Rz * Ry * Rx and a glTF node T * R * S; one skin; per mesh one glTF mesh of
// the given primitives; per clip one animation of one key per tick for every bone.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/clip_sampling.h"
#include "export/primitives.h"

namespace gltf {

struct Bone {
  BoneLocal rest;
  int parent = -1;  // an earlier bone, or -1 for the root node
};

struct Image {
  uint32_t texture = 0;  // texture number, what the primitives name
  std::vector<uint8_t> png;
  bool translucent = false;  // some texel is not opaque: the material blends
};

struct MeshPrimitivesOf {
  uint32_t mesh = 0;  // the model's mesh number, for the names
  std::vector<Primitive> primitives;
};

// Per bone, one value per key: translation and scale 3 floats, rotation 4.
struct BoneTrack {
  std::vector<float> translation, rotation, scale;
};

struct Clip {
  std::string name;
  int set = -1;  // the animation set (0..3) and animation the clip was sampled from, for the extras
  int animation = 0;
  std::vector<float> times;  // seconds
  std::vector<BoneTrack> bones;
};

struct Scene {
  double unitsPerMetre = 1.0;
  std::vector<Bone> bones;
  // Per bone, column-major; empty: the meshes are not skinned and hang under the root node.
  std::vector<std::array<float, 16>> inverseBind;
  int influenceSets = 1;  // JOINTS_n / WEIGHTS_n sets of every skinned primitive
  std::vector<Image> images;
  std::vector<MeshPrimitivesOf> meshes;
  std::vector<Clip> clips;
  bool step = false;  // STEP interpolation instead of LINEAR
  // The asset's extras: what the import needs to find its way back (see exportGltf). The nodes,
  // meshes, primitives, images and clips carry their own numbers in theirs.
  nlohmann::json extras;
};

// The node of bone b's translation and scale, and of its rotation (the joint).
inline constexpr int outerNode(uint32_t b) { return 1 + 2 * static_cast<int>(b); }
inline constexpr int innerNode(uint32_t b) { return 2 + 2 * static_cast<int>(b); }

// The whole file as a GLB.
std::vector<uint8_t> writeGlb(const Scene& scene);

// A file of a glTF written as separate files, named as it sits beside the others.
struct File {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The same document as writeGlb's as JSON ("STEM.gltf", first), the buffer "STEM.bin" (left out
// when there is no data) and every image as "STEM-texture-N.png", N the texture number.
std::vector<File> writeGltf(const Scene& scene, const std::string& stem);

}  // namespace gltf
