#pragma once
// The import's meshes as points in the model frame, before anything is rounded: per primitive
// vertex, where it lies at rest, its normal, the influences that carry both, the numbers the
// export recorded for them, and its texel position. A base may snap these (import/base_snap.h)
// before the model step welds and rounds them (import/model_import.h).

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "export/matrix4d.h"
#include "import/import_scene.h"
#include "import/skeleton_import.h"

// The bones that carry a point, each with its weight; the weights sum to one, lowest bone first.
struct Influences {
  std::vector<std::pair<uint16_t, double>> list;
};

struct Point {
  Vec3d value{};
  Influences skin;
  int64_t identity = -1;  // what the export recorded, or -1
};

struct PrimitivePoints {
  int texture = -1;  // the scene texture its texel positions are in, -1 when untextured
  std::span<const uint32_t> triangles;  // the scene primitive's, 3 per triangle
  std::vector<Point> vertices;  // per primitive vertex: the position
  std::vector<Point> normals;   // per primitive vertex: the unit normal (zero without one)
  // Per primitive vertex: a corner of a triangle with two corners at one place, where an editor
  // has no edge to hold the normal's direction by.
  std::vector<bool> freeNormal;
  std::vector<std::array<uint16_t, 2>> texels;  // per primitive vertex when textured: the file's fixed point
};

struct MeshPoints {
  int sceneMesh = 0;     // for messages
  bool skinned = false;  // has skin records
  std::vector<PrimitivePoints> primitives;
};

// The meshes the scene's nodes draw, in the mesh numbers the export recorded (then the others,
// as found); `unroot` takes the scene's world to the model frame. Refuses a vertex that names a
// joint the skin lacks, has no weight, or more influences than the file holds, and a texel
// position past the file's range.
std::vector<MeshPoints> readMeshPoints(const ImportScene& scene, const ImportSkeleton& skeleton, const gltf::Mat& unroot);
