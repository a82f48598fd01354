// libFuzzer entry for loadModel: any bytes either load or give an error, and a loaded model
// keeps the promises the later passes index by without checks.
#include <cstdlib>

#include "formats/model/model.h"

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
    for (const SkinTable* skins : {&mesh.vertexSkins, &mesh.normalSkins}) {
      uint64_t next = 0;  // the records' influences follow one another without a gap
      for (const SkinRecord& r : skins->records) {
        if (r.influenceCount < 1 || r.influenceCount > MaxInfluences || r.first != next) std::abort();
        next += static_cast<uint64_t>(r.influenceCount);
        if (next > skins->influences.size()) std::abort();
        for (const Influence& i : skins->influencesOf(r)) {
          if (i.boneIndex < 0 || static_cast<uint32_t>(i.boneIndex) >= kPoseTableSize) std::abort();
        }
      }
      if (next != skins->influences.size()) std::abort();
    }
  }
  for (const Texture& t : model.textures) {
    if (t.imageIndex >= model.images.size() || t.paletteIndex >= model.palettes.size()) std::abort();
    if (t.pixels.size() != size_t{4} * t.width * t.height) std::abort();
  }
  return 0;
}
