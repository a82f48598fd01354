#pragma once
// The sample's construction kit: skeletons, skinned surfaces, textures and animations described
// in design space, then turned into the writers' descriptions.
//
// Design space has Y up and the model's front towards +Z, feet on Y = 0. The viewer turns a model
// half about X before drawing, so a file point is the design point with Y and Z negated; that
// turn is a rotation, so triangle winding and the bones' rotation order carry over unchanged.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/anim/anim_writer.h"
#include "formats/model/model_writer.h"

namespace sample {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
double length(Vec3 a);
Vec3 normalized(Vec3 a);

// A bone by its joint (head) and the end of its segment (tail), both in design space at rest.
// Only the root may carry a rest rotation; it turns the whole model for a three-quarter view.
struct BoneDef {
  int parent = 0;
  Vec3 head;
  Vec3 tail;
};

struct Skeleton {
  std::vector<BoneDef> bones;
  Vec3 rootRotation;  // degrees about X, Y, Z, design space
  int add(int parent, Vec3 head, Vec3 tail);
};

struct Influence {
  int bone = 0;
  double weight = 0;  // 0..1
};

struct Vertex {
  Vec3 position;
  Vec3 normal;
  std::vector<Influence> influences;
};

struct Corner {
  int vertex = 0;
  double u = 0;  // texels
  double v = 0;
};

// One primitive group: triangles (slot order, front faces clockwise as the viewer culls) stored
// as a triangle list, or strips stored as strip packets.
struct Group {
  int texture = 0;
  bool strips = false;
  std::vector<std::array<Corner, 3>> triangles;
  std::vector<std::vector<Corner>> stripList;
};

struct MeshBuild {
  int defaultBone = 0;
  bool packedSkin = false;  // packed skin blocks instead of wide ones
  // Vertices bound only to defaultBone get no skin entry: the loader places them at their stored
  // position in that bone's frame, which must then be the design position (a root at the origin).
  bool defaultBinding = false;
  std::vector<Vertex> vertices;
  std::vector<Group> groups;
};

// A cross-section knot of a tube: centre, radii along the section's two axes.
struct Knot {
  Vec3 centre;
  double radiusA = 0;
  double radiusB = 0;
};

struct TubeStyle {
  int segments = 10;          // around
  double ringSpacing = 700;   // along, between rings of one span at most
  Vec3 reference{0, 0, 1};    // the direction of the section's first axis (angle 0)
  double uRepeat = 1;         // texture widths around
  double vRepeat = 1;         // texture heights along
  double uShift = 0.5;        // angle 0 (the reference direction) lands at this fraction of u
  bool strips = true;
};

// Candidate bones of a surface for the proximity skinning, nearest segments weigh most.
using BoneSet = std::vector<int>;

// A closed tube through the knots; knots of radius 0 close it to a point.
void addTube(MeshBuild& mesh, const Skeleton& skeleton, const BoneSet& bones, int texture, int texW, int texH,
             const std::vector<Knot>& knots, const TubeStyle& style);
// Knots of a capsule through the points, with rounded ends.
std::vector<Knot> capsule(const std::vector<Vec3>& points, const std::vector<double>& radiiA,
                          const std::vector<double>& radiiB);
// Knots of an ellipsoid with the given centre and half axis, sections of radii a and b.
std::vector<Knot> ellipsoid(Vec3 centre, Vec3 halfAxis, double a, double b, int steps = 8);
// A box with flat faces (each a grid of quads) rigid on `bone` or skinned by proximity to `bones`.
void addBox(MeshBuild& mesh, const Skeleton& skeleton, const BoneSet& bones, int texture, int texW, int texH,
            Vec3 centre, Vec3 half, int divisions, bool strips);

// Textures as the model file holds them.
struct TextureSet {
  std::vector<WriterPalette> palettes;
  std::vector<WriterImage> images;
  std::vector<WriterTexture> textures;
};

// An animation in design terms: per step 1..frameCount and bone, the local rotation (degrees),
// the translation added to the bone's rest translation (design units) and the scale.
struct BonePose {
  Vec3 rotation;
  Vec3 offset;
  Vec3 scale{1, 1, 1};
};
struct AnimationPlan {
  std::string name;
  uint16_t frameCount = 0;
  uint16_t boneCount = 0;  // 0 = every bone
  // phase runs 0..1 over one cycle; step N shows phase 1, the same pose as step 1.
  std::function<BonePose(int bone, double phase)> pose;
};

struct ModelBuild {
  Skeleton skeleton;
  std::vector<MeshBuild> meshes;
  TextureSet textures;
};

// What a model description holds, counted from the build rather than read back.
struct ModelCounts {
  uint32_t meshCount = 0;
  uint32_t boneCount = 0;
  uint32_t triangleTotal = 0;
  uint32_t skinEntryCount = 0;
  uint32_t textureCount = 0;
  uint32_t imageCount = 0;
  uint32_t paletteCount = 0;
  uint32_t vertexTotal = 0;
  uint32_t listGroups = 0;
  uint32_t stripGroups = 0;
  uint32_t vertexBackReferences = 0;  // corners whose vertex word refers to an earlier corner
  uint32_t normalBackReferences = 0;
  uint32_t wideSkinEntries = 0;       // skin entries of each table in the wide form
  uint32_t packedSkinEntries = 0;
  uint32_t blendedVertices = 0;       // vertices of two or more influences
  uint32_t translucentEntries = 0;    // palette entries with 0 < alpha < 128
};

// Turns a build into the model writer's description. Fails (message in error) when a value does
// not fit its field.
bool describeModel(const ModelBuild& build, ModelDescription& out, ModelCounts& counts, std::string& error);
// Turns animation plans into an animation set; channels that never change become Zero, One or
// Constant, the others keyed tracks.
bool describeAnimationSet(const Skeleton& skeleton, const std::vector<AnimationPlan>& plans,
                          AnimationSetDesc& out, std::string& error);

// Small deterministic random numbers (xorshift), so every run draws the same sample.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 32);
  }
  double unit() { return next() / 4294967296.0; }
};

}  // namespace sample
