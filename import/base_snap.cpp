#include "import/base_snap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "formats/bytes/units.h"
#include "pose/pose.h"

namespace {

// Blender's round trip of an unedited file, measured on every sample Bundle through the add-on
// (File > Import, then File > Export), hands back values a little off those the import reads from
// the export itself:
// - a bone's rest rotation turned by up to 0.0103 degrees and its translation moved by up to 0.22
//   units: Blender makes a bone's matrix from its head, tail and roll, and snaps a direction
//   within 2.5e-4 of the armature's -Y axis, along which the export's bones lie, onto that axis;
//   scales come back exact;
// - bind positions moved by up to 0.009 units; weights exact;
// - normals turned by up to 0.046 degrees (a custom normal is two 16-bit angles in a frame made of
//   its corner's edges), except at a corner of a triangle with two corners at one place: an edge of
//   no length gives no frame, and Blender hands back a direction of its own making (anything up to
//   a half turn off), which no edit in Blender can set either.
// Rounding to the file's units would not do: noise of 0.0103 degrees crosses half of the rotation
// unit (0.01 degrees), and a rest value rounded to a neighbour moves every vertex bound through it.
// The thresholds lie far below any edit a modder makes: a tenth of a degree on a bone, a unit (0.1
// mm at the game's scale) on a vertex, a file unit on a weight (1 / 10000), a degree on a normal.
// Angles in the file's degree (formats/bytes/units.h).
constexpr double kRestRotationNoise = 0.05 * kDegreesToRadians;  // radians between the rotations
constexpr double kRestTranslationNoise = 1.0;                    // units, each axis
constexpr double kRestScaleNoise = 1e-4;                         // each axis; the file's unit is 1 / 4096
constexpr double kPositionNoise = 0.1;                           // units, each axis
constexpr double kWeightNoise = 0.5e-4;                          // each bone's share; the file's unit is 1e-4
constexpr double kNormalNoise = 0.25 * kDegreesToRadians;        // radians

gltf::Mat eulerMatrix(const std::array<double, 3>& angle) {
  const double cx = std::cos(angle[0]), sx = std::sin(angle[0]), cy = std::cos(angle[1]), sy = std::sin(angle[1]);
  const double cz = std::cos(angle[2]), sz = std::sin(angle[2]);
  return {cz * cy, sz * cy, -sy, 0, cz * sy * sx - sz * cx, sz * sy * sx + cz * cx, cy * sx, 0,
          cz * sy * cx + sz * sx, sz * sy * cx - cz * sx, cy * cx, 0, 0, 0, 0, 1};
}

// The angle of the turn from one rotation to another, each given as Euler angles (R = Rz Ry Rx):
// from the distance of their matrices, exact for small angles where acos of the trace is not.
double turnBetween(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const gltf::Mat ra = eulerMatrix(a), rb = eulerMatrix(b);
  double sum = 0;
  for (size_t e = 0; e < 16; ++e) sum += (ra[e] - rb[e]) * (ra[e] - rb[e]);
  return 2 * std::asin(std::min(1.0, std::sqrt(sum) / (2 * std::numbers::sqrt2)));
}

double directionBetween(const Vec3d& a, const Vec3d& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return 2 * std::asin(std::min(1.0, std::sqrt(dx * dx + dy * dy + dz * dz) / 2));  // unit vectors
}

}  // namespace

BaseSnap::BaseSnap(const ImportSkeleton& skeleton, const std::vector<MeshPoints>& meshes)
    : bones_(skeleton.rest), vertices_(meshes.size()), normals_(meshes.size()) {
  for (size_t m = 0; m < meshes.size(); ++m) {
    for (const PrimitivePoints& p : meshes[m].primitives) {
      for (const Point& v : p.vertices) {
        if (v.identity >= 0) vertices_[m].try_emplace(v.identity, v);
      }
      for (const Point& n : p.normals) {
        if (n.identity >= 0) normals_[m].try_emplace(n.identity, n);
      }
    }
  }
}

size_t BaseSnap::snap(ImportSkeleton& skeleton, std::vector<MeshPoints>& meshes) const {
  size_t taken = 0;
  for (size_t b = 0; b < skeleton.rest.size(); ++b) taken += snapBone(b, skeleton.rest[b]) ? 1 : 0;
  for (size_t m = 0; m < meshes.size() && m < vertices_.size(); ++m) {
    for (PrimitivePoints& p : meshes[m].primitives) {
      for (size_t i = 0; i < p.vertices.size(); ++i) {
        if (snapPoint(vertices_[m], false, false, p.vertices[i])) {
          ++taken;
          // A normal is carried by its vertex's influences: judged with those the vertex took.
          p.normals[i].skin = p.vertices[i].skin;
        }
        taken += snapPoint(normals_[m], true, p.freeNormal[i], p.normals[i]) ? 1 : 0;
      }
    }
  }
  return taken;
}

bool BaseSnap::snapBone(size_t b, RestBone& bone) const {
  if (b >= bones_.size() || bones_[b].bone.parent != bone.bone.parent) return false;
  const Decomposed& was = bones_[b].read;
  const Decomposed& d = bone.read;
  for (size_t i = 0; i < 3; ++i) {
    if (!(std::fabs(d.t[i] - was.t[i]) <= kRestTranslationNoise) || !(std::fabs(d.s[i] - was.s[i]) <= kRestScaleNoise)) return false;
  }
  if (!(turnBetween(d.angle, was.angle) <= kRestRotationNoise)) return false;
  bone.bone = bones_[b].bone;
  return true;
}

// `anywhere`: a normal whose direction Blender could not hold.
bool BaseSnap::snapPoint(const std::map<int64_t, Point>& table, bool normal, bool anywhere, Point& p) const {
  if (p.identity < 0) return false;
  const auto it = table.find(p.identity);
  if (it == table.end()) return false;
  const Point& was = it->second;
  if (was.skin.list.size() != p.skin.list.size()) return false;
  for (size_t k = 0; k < was.skin.list.size(); ++k) {
    if (was.skin.list[k].first != p.skin.list[k].first || !(std::fabs(was.skin.list[k].second - p.skin.list[k].second) <= kWeightNoise)) return false;
  }
  if (normal) {
    if (!anywhere && !(directionBetween(was.value, p.value) <= kNormalNoise)) return false;
  } else {
    for (size_t i = 0; i < 3; ++i) {
      if (!(std::fabs(was.value[i] - p.value[i]) <= kPositionNoise)) return false;
    }
  }
  p.value = was.value;
  p.skin = was.skin;
  return true;
}
