/*
 * Runs one open file from its bytes to a posed model. Opening loads the model and computes a first
 * pose; choosing a set or animation points the session's animation state at that set's bytes and
 * restarts the tick count; ticking steps the state and then poses the model from it. Choosing
 * alone leaves the posed output as it was, so a caller needs a pose pass, a tick or a replay
 * before reading it. The offering checks read a set into a separate AnimationSet and leave the
 * session untouched.
 */
#include "session/session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "formats/bundle/bundle_format.h"

const char* setMemberName(int set) { return kBundleMemberNames[static_cast<size_t>(set) + 1]; }

// The size test comes first, so 16 bytes are refused without calling the reader and 17 reach it.
// The two refusals differ by whether error is filled, which is what the text functions below test.
std::optional<SetRefusal> readOfferedSet(const Model& model, std::span<const uint8_t> set,
                                         std::string_view memberName, AnimationSet& checked) {
  if (set.size() <= kSmallestOfferedSetSize) return SetRefusal{true, std::nullopt};
  if (auto error = readAnimationSet(set, memberName, checked, model.boneCount)) return SetRefusal{false, std::move(error)};
  return std::nullopt;
}

bool offerAnimSet(const Model& model, std::span<const uint8_t> set) {
  AnimationSet checked;
  return !readOfferedSet(model, set, "", checked).has_value();
}

std::string setRefusalReason(const SetRefusal& refusal) {
  if (!refusal.error) return std::to_string(kSmallestOfferedSetSize) + " bytes or fewer";
  // The reader's one line starts with the name it was given and ": ".
  const std::string line = formatAnimSetError(*refusal.error);
  // For the name "x.zvb: 2.zva", 12 characters plus 2 are cut. The min keeps substr from throwing
  // if the line is shorter than that.
  return line.substr(std::min(line.size(), refusal.error->file.size() + 2));
}

std::string notOfferedLine(const SetRefusal& refusal, std::string_view memberName, size_t setSize, bool markRefusal) {
  if (refusal.error) {
    return formatAnimSetError(*refusal.error) + (markRefusal ? " (the viewer does not offer the set)" : "");
  }
  return std::string(memberName) + ": " + std::to_string(setSize) +
         " bytes, too small to hold animations (the viewer does not offer it)";
}

bool startAnimation(AnimationState& state, std::span<const uint8_t> set, const Model& model, int animation) {
  selectAnimation(state, set, model, animation);
  // The counter is set after selectAnimation because it depends on the animation count of the set
  // just selected.
  state.frameCounter = state.animationCount > 0 ? 1 : 0;
  return animationPlays(state);
}

AnimationCycle animationCycle(const AnimationState& started) {
  const int64_t frames = started.frameCount;
  // Five steps give a lead of 4 and cycles of 4. Counts below 2, including -1, take this branch,
  // so cycleTicks is never 0.
  if (frames < 2) return {0, 1};
  return {frames - 1, frames - 1};
}

std::span<const uint8_t> Session::setBytes(int set) const {
  const std::span<const uint8_t> bytes = input.sets[static_cast<size_t>(set)];
  // A member present with no bytes has a non-null pointer; returning a fresh span drops it, so it
  // looks the same as an absent set.
  if (bytes.empty()) return {};
  return bytes;
}

std::unique_ptr<Session> openSession(const std::string& path, std::string& error) {
  InputFile input;
  if (!readInputFile(path, input, error)) return nullptr;
  return openSession(std::move(input), error);
}

std::unique_ptr<Session> openSession(InputFile&& input, std::string& error) {
  auto session = std::make_unique<Session>();
  // The input moves into the heap session before the model is loaded, so whatever points into the
  // bytes or the session keeps a fixed address. From here on the path must be read from the
  // session, not from input.
  session->input = std::move(input);
  if (!holdsModel(session->input.kind)) {
    error = session->input.path + ": not a model file (.zvm) or Bundle (.zvb)";
    return nullptr;
  }
  if (!loadInputModel(session->input, session->model, error)) return nullptr;
  // Skinned positions and normals exist before the first tick.
  posePass(*session);
  return session;
}

namespace {

// Selects the current animation of the current set and starts it, when the set has any.
void selectChosen(Session& session) {
  // The set must be 0..3 here, since setBytes uses it as an index; callers deal with -1 first. The
  // result can be dropped because animationPlays reads the same answer from the state later.
  startAnimation(session.animationState, session.setBytes(session.currentAnimSet), session.model,
                 session.currentAnimation);
}

}  // namespace

void chooseSet(Session& session, int set) {
  session.currentAnimSet = set;
  session.currentAnimation = 0;
  session.ticks = 0;
  if (set == -1) {
    // Zeroing the counter is enough to stop play; the rest of the state still describes the
    // previous selection.
    session.animationState.frameCounter = 0;
    return;
  }
  selectChosen(session);
}

void chooseAnimation(Session& session, int animation) {
  if (session.currentAnimSet == -1) return;
  session.currentAnimation = animation;
  session.ticks = 0;
  selectChosen(session);
}

bool chooseOffered(Session& session, int set, int animation, std::string& error) {
  const std::string& path = session.path();
  const std::string member = set >= 0 && set < kAnimSetCount ? setMemberName(set) : "?";
  const std::string memberName = path + ": " + member;
  // The range tests must come before hasSet, which indexes the array unchecked. Every check
  // precedes the first assignment to the session, so a refused choice leaves the current one
  // playing.
  if (set < 0 || set >= kAnimSetCount || !session.hasSet(set)) {
    error = path + ": set " + std::to_string(set) + " (\"" + member + "\") is not there";
    return false;
  }
  const std::span<const uint8_t> bytes = session.input.sets[static_cast<size_t>(set)];
  AnimationSet checked;
  if (const auto refusal = readOfferedSet(session.model, bytes, memberName, checked)) {
    error = notOfferedLine(*refusal, memberName, bytes.size(), false);
    return false;
  }
  if (animation < 0 || animation >= checked.animationCount) {
    error = memberName + ": animation " + std::to_string(animation) + " out of range (" +
            std::to_string(checked.animationCount) + " animations)";
    return false;
  }
  session.currentAnimSet = set;
  session.currentAnimation = animation;
  session.ticks = 0;
  selectChosen(session);
  return true;
}

// Both tests are needed: the bind pose clears only the counter and may leave an old frameCount
// behind.
bool animationPlays(const AnimationState& state) { return state.frameCount != -1 && state.frameCounter != 0; }

void tick(Session& session) {
  // Tested before the step, so the tick counts by whether the animation was playing when it began.
  // The pose pass runs even when nothing plays.
  if (animationPlays(session.animationState)) ++session.ticks;
  stepAnimation(session.animationState);
  posePass(session);
}

void advanceTicks(Session& session, int64_t ticks) {
  // The session's tick count grows by at most this equivalent number, not by the number asked for.
  const int64_t played = equivalentTicks(session.animationState, ticks);
  for (int64_t t = 0; t < played; ++t) tick(session);
}

void replayToTick(Session& session, int64_t ticks) {
  if (session.currentAnimSet == -1) {
    session.ticks = 0;
    session.animationState.frameCounter = 0;
  } else {
    // Choosing again resets the tick count and returns to the first step, so zero ticks pose that
    // step. The loop below steps one by one, so its cost grows with ticks, and it ends early once
    // nothing plays.
    chooseAnimation(session, session.currentAnimation);
  }
  // The pose depends on the channel values alone: one pass at the end.
  for (int64_t t = 0; t < ticks && animationPlays(session.animationState); ++t) {
    stepAnimation(session.animationState);
    ++session.ticks;
  }
  posePass(session);
}

void posePass(Session& session) {
  computePose(session.poseTables, session.posed, session.model, session.animationState);
}

// Takes two passes, as the centre must be known before distances are measured. Model vertices (0,
// 0, 0) and (2, 4, 4) become world (0, 0, 0) and (2, -4, -4), giving centre (1, -2, -2) and radius
// 3. Without vertices, centre and radius keep the caller's values.
bool posedBoundingSphere(const PosedModel& posed, std::array<double, 3>& centre, double& radius) {
  std::array<double, 3> low;
  std::array<double, 3> high;
  low.fill(std::numeric_limits<double>::infinity());
  high.fill(-std::numeric_limits<double>::infinity());
  bool any = false;
  for (const PosedMesh& mesh : posed.meshes) {
    for (const Vec3d& v : mesh.vertices) {
      const std::array<double, 3> world = {v[0], -v[1], -v[2]};
      for (size_t k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], world[k]);
        high[k] = std::max(high[k], world[k]);
      }
      any = true;
    }
  }
  if (!any) return false;
  for (size_t k = 0; k < 3; ++k) centre[k] = (low[k] + high[k]) / 2;
  double farthest = 0.0;
  for (const PosedMesh& mesh : posed.meshes) {
    for (const Vec3d& v : mesh.vertices) {
      const double dx = v[0] - centre[0], dy = -v[1] - centre[1], dz = -v[2] - centre[2];
      // Squared distances are compared, so one square root at the end is enough.
      farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
    }
  }
  radius = std::sqrt(farthest);
  return true;
}
