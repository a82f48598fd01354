// Set reading, selection and stepping on arbitrary bytes. Input: u16 Model bone count (mod 513),
// s8 animation index, u8 tick count, then the set.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "formats/anim/animation.h"
#include "pose/pose.h"

namespace {

Model& modelWithBones(uint32_t bones) {
  static Model model;
  model.boneCount = bones;
  model.bones.assign(bones, Bone{});
  for (uint32_t b = 1; b < bones; ++b) model.bones[b].parent = b / 2;
  if (model.meshes.empty()) {
    Mesh mesh;
    mesh.vertexCount = mesh.normalCount = 3;
    for (int j = 0; j < 3; ++j) {
      std::vector<Influence> influences;
      for (int i = 0; i <= j; ++i) influences.push_back({1.0f, 0.0f, 0.0f, 100 * i, 3000});
      mesh.vertexSkins.add(influences);
    }
    mesh.normalSkins = mesh.vertexSkins;
    mesh.vertices.resize(3);
    mesh.normals.resize(3);
    model.meshes.push_back(mesh);
    model.meshCount = 1;
  }
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static auto state = std::make_unique<AnimationState>();
  static auto pose = std::make_unique<PoseTables>();
  static PosedModel posed;
  const uint32_t bones = (data[0] | data[1] << 8) % (kPoseTableSize + 1);
  const int index = static_cast<int8_t>(data[2]);
  const int ticks = data[3];
  const std::span<const uint8_t> set(data + 4, size - 4);
  Model& model = modelWithBones(bones);

  AnimationSet read;
  const bool good = !readAnimationSet(set, "fuzz.zva", read, bones);
  selectAnimation(*state, set, model, index);
  // A set the reader accepts must select every animation it lists.
  if (good && index >= 0 && index < read.animationCount &&
      state->frameCount != read.animations[index].frameCount) {
    std::abort();
  }
  // A failed selection keeps the last bone count, as the viewer does; a new one fits the Model.
  if (state->frameCount != -1 && state->animatedBoneCount > bones) std::abort();
  state->frameCounter = 1;
  for (int t = 0; t < ticks; ++t) stepAnimation(*state);
  computePose(*pose, posed, model, *state);
  return 0;
}
