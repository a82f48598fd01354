// libFuzzer entry for loadModel: any bytes either load or give an error, and a loaded model
// keeps the promises the later passes index by without checks.
#include <cstdlib>

#include "viewer/model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Model model;
  if (loadModel(model, data, size)) return 0;
  if (model.boneCount > kPoseTableSize || model.bones.size() != model.boneCount) std::abort();
  for (size_t b = 1; b < model.bones.size(); ++b) {
    if (model.bones[b].parent >= kPoseTableSize) std::abort();
  }
  for (const Mesh& mesh : model.meshes) {
    if (mesh.triangles.size() != mesh.triangleCount) std::abort();
    for (const Triangle& t : mesh.triangles) {
      for (int k = 0; k < 3; ++k) {
        if (t.vertex[k] >= mesh.vertices.size() || t.normal[k] >= mesh.normals.size()) std::abort();
      }
    }
    for (const auto* skins : {&mesh.vertexSkins, &mesh.normalSkins}) {
      for (const SkinRecord& r : *skins) {
        if (r.influenceCount < 1 || r.influenceCount > MaxInfluences) std::abort();
        for (int i = 0; i < r.influenceCount; ++i) {
          if (r.boneIndex[i] < 0 || static_cast<uint32_t>(r.boneIndex[i]) >= kPoseTableSize) std::abort();
        }
      }
    }
  }
  for (const Texture& t : model.textures) {
    if (t.imageIndex >= model.images.size() || t.paletteIndex >= model.palettes.size()) std::abort();
    if (t.pixels.size() != size_t{4} * t.width * t.height) std::abort();
  }
  return 0;
}
