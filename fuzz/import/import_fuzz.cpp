// libFuzzer entry for the glTF import: any bytes either import or give a one-line refusal, and
// what imports is a model file the loader takes and sets the animation reader takes.
#include <cstdlib>

#include "formats/anim/animation.h"
#include "formats/model/model.h"
#include "import/gltf_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ImportResult r = importGltf({data, size}, "", {});
  if (!r.error.empty()) {
    if (r.error.find('\n') != std::string::npos || !r.members.model.empty()) std::abort();
    return 0;
  }
  Model model;
  if (loadModel(model, r.members.model.data(), r.members.model.size())) std::abort();
  for (const auto& set : r.members.sets) {
    AnimationSet read;
    if (set && readAnimationSet(*set, "set", read, model.boneCount)) std::abort();
  }
  return 0;
}
