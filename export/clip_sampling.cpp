/*
 * Replays one animation, or the bind pose, tick by tick and hands each pose to a callback. An
 * AnimationState is started and stepped; computePose turns it into bone matrices and skinned
 * vertices, and boneLocals reads the same state for the local values, so both describe one tick.
 * The pose tables are reused from tick to tick, so a visitor must copy what it wants to keep.
 */
#include "export/clip_sampling.h"

#include <cmath>
#include <memory>

#include "formats/anim/animation.h"
#include "formats/bytes/units.h"
#include "pose/pose.h"
#include "session/session.h"

namespace {

// Rz * Ry * Rx as a unit quaternion (x, y, z, w).
std::array<double, 4> eulerQuaternion(double rx, double ry, double rz) {
  // Each factor is a half-angle quaternion, multiplied out by hand. With rz = pi/2 alone, cz = sz
  // = 0.7071 and the result is (0, 0, 0.7071, 0.7071).
  const double cx = std::cos(rx / 2), sx = std::sin(rx / 2);
  const double cy = std::cos(ry / 2), sy = std::sin(ry / 2);
  const double cz = std::cos(rz / 2), sz = std::sin(rz / 2);
  return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
          cx * cy * cz + sx * sy * sz};
}

// The values the pose pass builds bone b from: the channels of the playing animation for the
// bones it drives, else the rest values; turned into units as the pass does, then floats.
BoneLocal boneLocal(const Model& model, const AnimationState& state, uint32_t b) {
  double r[3], t[3], s[3];
  // Bones at or past animatedBoneCount keep their rest values even while an animation plays.
  const bool animated = state.frameCounter != 0 && b < state.animatedBoneCount;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    if (animated) {
      r[axis] = channelRotationRadians(channelValue(state, b, zva::kRotationX + axis));
      t[axis] = channelTranslation(channelValue(state, b, zva::kTranslationX + axis));
      s[axis] = channelScale(channelValue(state, b, zva::kScaleX + axis));
    } else {
      r[axis] = model.bones[b].rotation[axis];
      t[axis] = model.bones[b].translation[axis];
      s[axis] = model.bones[b].scale[axis];
    }
  }
  BoneLocal p;
  for (int k = 0; k < 3; ++k) {
    p.t[k] = static_cast<float>(t[k]);
    p.s[k] = static_cast<float>(s[k]);
  }
  // The angles as the pose pass takes them: rounded to float first.
  const auto q = eulerQuaternion(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]));
  for (int k = 0; k < 4; ++k) p.q[k] = static_cast<float>(q[k]);
  return p;
}

std::vector<BoneLocal> boneLocals(const Model& model, const AnimationState& state) {
  std::vector<BoneLocal> locals(model.boneCount);
  for (uint32_t b = 0; b < model.boneCount; ++b) locals[b] = boneLocal(model, state, b);
  return locals;
}

}  // namespace

std::vector<BoneLocal> restLocals(const Model& model) {
  // No animation is started on this state, so boneLocal takes the rest branch for each bone.
  const auto state = std::make_unique<AnimationState>();
  return boneLocals(model, *state);
}

uint32_t sampleClip(const Model& model, const ClipChoice& choice, bool withNormals,
                    const std::function<void(const TickPose&)>& visit) {
  const auto state = std::make_unique<AnimationState>();
  const bool bindPose = choice.set.empty();
  // The bind pose skips the selection, so choice.animation has no effect with an empty set.
  if (!bindPose && !startAnimation(*state, choice.set, model, choice.animation)) return 0;
  const auto pose = std::make_unique<PoseTables>();
  // The start and its lead: every step once.
  const uint32_t ticks = bindPose ? 1 : static_cast<uint32_t>(animationCycle(*state).leadTicks + 1);
  PosedModel posed;
  TickPose out;
  for (uint32_t k = 0; k < ticks; ++k) {
    // Stepping comes before posing and not on tick 0, so the first pose is the selection itself:
    // 10 ticks take 9 steps.
    if (k > 0) stepAnimation(*state);
    computePose(*pose, posed, model, *state, withNormals ? PoseParts::PositionsAndNormals : PoseParts::PositionsOnly);
    const std::vector<BoneLocal> locals = boneLocals(model, *state);
    out.tick = k;
    // Points into this iteration's vector, which is gone once the visit has returned.
    out.bones = locals;
    out.boneMatrices = std::span<const Matrix4>(pose->poseMatrices.data(), model.boneCount);
    // The spans are appended per mesh; without clearing, tick 1 would still carry tick 0's entries
    // in front.
    out.positions.clear();
    out.normals.clear();
    for (const PosedMesh& mesh : posed.meshes) {
      out.positions.emplace_back(mesh.vertices);
      if (withNormals) out.normals.emplace_back(mesh.normals);
    }
    visit(out);
  }
  return ticks;
}

bool offeredSet(const Model& model, std::span<const uint8_t> set, int s, int& animationCount, std::string& why) {
  why.clear();
  // An absent set returns with why empty, which is how addClips knows to report nothing.
  if (set.data() == nullptr) return false;
  const std::string member = setMemberName(s);
  AnimationSet checked;
  if (const auto refusal = readOfferedSet(model, set, member, checked)) {
    why = notOfferedLine(*refusal, member, set.size(), true);
    return false;
  }
  animationCount = checked.animationCount;
  return true;
}
