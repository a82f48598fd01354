#pragma once
// Sampling a clip: the pose the viewer shows at each tick of one animation (or the bind pose),
// in the model's frame and units, for anything that writes or checks a model's motion.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "formats/model/model.h"
#include "pose/matrix.h"
#include "session/session.h"

// One viewer tick, the time between two keys.
inline constexpr double kSecondsPerTick = kTickMilliseconds / 1000.0;

// One bone's local values as the pose pass builds it from them: translation (units), rotation
// Rz * Ry * Rx as a unit quaternion (x, y, z, w), scale; floats, as the pass rounds them.
struct BoneLocal {
  std::array<float, 3> t{};
  std::array<float, 4> q{0, 0, 0, 1};
  std::array<float, 3> s{1, 1, 1};
};

// What to sample: an animation of a set, or with an empty set the bind pose (one tick, the rest
// values, what the viewer shows before any set is chosen).
struct ClipChoice {
  std::span<const uint8_t> set;
  int animation = 0;
};

// The pose at one tick. The spans live only for the call that receives them.
struct TickPose {
  uint32_t tick = 0;  // 0 is the selection
  std::span<const BoneLocal> bones;
  std::span<const Matrix4> boneMatrices;         // per bone, the pose pass's world matrix
  std::vector<std::span<const Vec3d>> positions;  // per mesh, per vertex
  std::vector<std::span<const Vec3d>> normals;    // per mesh, per normal; empty without withNormals
};

// Calls visit for each tick of the choice, tick 0 first: the N-step animation gives N poses,
// step 1 to step N, pose k being the animation k ticks after the selection (the viewer poses on
// ticks only, so its later cycles show steps 1 to N - 1 and restart). Normals cost a third of the
// pass: skinned only when asked for. Returns the number of ticks, 0 when the animation cannot be
// selected (visit is then never called).
uint32_t sampleClip(const Model& model, const ClipChoice& choice, bool withNormals,
                    const std::function<void(const TickPose&)>& visit);

// The bones' rest values as the pose pass takes them.
std::vector<BoneLocal> restLocals(const Model& model);

// Set s (0..3) of model, whose bytes are `set`, as the viewer offers it: true with its animation
// count. False when the set is absent (why left empty) or present but not offered: too small, or
// failing the animation reader's checks for the model's bones (why says which).
bool offeredSet(const Model& model, std::span<const uint8_t> set, int s, int& animationCount, std::string& why);
