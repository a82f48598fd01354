#pragma once
// Snapping an editor's values to the base's. Blender's round trip of an unedited file hands back
// values a little off those the import reads from the export itself; with a base, a value read
// within a few times that noise of what the import reads from the base's own export is the base's
// value, so that an unedited save gives the base back.
//
// Two phases with their own values: a BaseSnap is made from what the import read from the base's
// own export (its bones and points before rounding), then snaps the values read from the editor's
// file, in place, before the model step rounds them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "import/mesh_points.h"
#include "import/skeleton_import.h"

class BaseSnap {
 public:
  // Records the base's values: per bone, and per mesh by the recorded vertex and normal numbers
  // (the first point of each number).
  BaseSnap(const ImportSkeleton& skeleton, const std::vector<MeshPoints>& meshes);

  // Takes the base's value for each bone and point within the noise of it: a bone of the same
  // number and parent, a point of the same mesh and recorded number with the same bones. Returns
  // how many values were taken.
  size_t snap(ImportSkeleton& skeleton, std::vector<MeshPoints>& meshes) const;

 private:
  bool snapBone(size_t b, RestBone& bone) const;
  bool snapPoint(const std::map<int64_t, Point>& table, bool normal, bool anywhere, Point& p) const;

  std::vector<RestBone> bones_;
  std::vector<std::map<int64_t, Point>> vertices_, normals_;  // per mesh, by recorded number
};
