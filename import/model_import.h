#pragma once
// The import's model step: from the skeleton and the meshes' points (snapped or not) to the model
// file's description. Bones as rounded; every image with its palette and the textures
// (import/texture_import.h); per mesh the points welded into the vertex and normal lists, the
// triangles grouped by texture as lists or strip packets, and skin records whose offsets the pose
// pass skins back to the stored values (import/weld.h).

#include <vector>

#include "formats/model/model_writer.h"
#include "import/import_scene.h"
#include "import/mesh_points.h"
#include "import/skeleton_import.h"

struct ModelChoices {
  bool quantize = false;  // reduce images past the palette instead of refusing them
  bool strips = false;    // strip packets instead of triangle lists
};

// Refuses what the file cannot hold: a value past 16 bits, a mesh of more than 32768 vertices or
// normals, more than 65535 groups or skin entries, and what the textures step refuses.
ModelDescription buildModel(const ImportScene& scene, const ImportSkeleton& skeleton, const RestPose& rest,
                            const std::vector<MeshPoints>& meshes, const ModelChoices& choices);
