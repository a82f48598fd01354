#include "patch/replacement_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "formats/anim/animation.h"
#include "formats/bundle/bundle_format.h"
#include "input/input_file.h"
#include "session/session.h"

namespace {

// The members held as a Bundle read in memory: one buffer, the model and set spans into it.
InputFile heldBundle(const GroupReplacement& replacement) {
  InputFile input;
  input.path = replacement.source;
  input.kind = FileKind::Bundle;
  input.modelName = replacement.source + ": " + kBundleMemberNames[0];
  size_t total = 0;
  for (const auto& member : replacement.members) total += member ? member->size() : 0;
  input.buffer = std::make_unique<uint8_t[]>(total == 0 ? 1 : total);
  input.size = total;
  size_t at = 0;
  for (size_t k = 0; k < replacement.members.size(); ++k) {
    const auto& member = replacement.members[k];
    if (!member) continue;
    uint8_t* place = input.buffer.get() + at;
    if (!member->empty()) std::memcpy(place, member->data(), member->size());
    if (k == 0) {
      input.modelData = place;
      input.modelSize = member->size();
    } else {
      input.sets[k - 1] = std::span<const uint8_t>(place, member->size());
    }
    at += member->size();
  }
  return input;
}

// Why the posed model is not fit to draw: the first skinned position that is no finite number.
std::optional<std::string> unfinitePosition(const PosedModel& posed) {
  for (size_t m = 0; m < posed.meshes.size(); ++m) {
    const std::vector<Vec3d>& vertices = posed.meshes[m].vertices;
    for (size_t v = 0; v < vertices.size(); ++v) {
      if (!std::isfinite(vertices[v][0]) || !std::isfinite(vertices[v][1]) || !std::isfinite(vertices[v][2])) {
        return "mesh " + std::to_string(m) + " vertex " + std::to_string(v) + " has no finite position";
      }
    }
  }
  return std::nullopt;
}

// The channel values the pose pass reads: the pose is a function of them (and the model) alone.
std::vector<uint16_t> channelValues(const AnimationState& state) {
  std::vector<uint16_t> values(size_t{state.animatedBoneCount} * 9);
  for (size_t i = 0; i < values.size(); ++i) values[i] = state.channels[i].value;
  return values;
}

// Plays every animation of the offered set over all its frames (the counter runs 1 to N, then
// restarts: N ticks see each frame and the restart once). Empty when each pose is finite. Entries
// naming one animation header play alike, and a tick that leaves every channel value as it was
// gives the pose before it: neither is posed again, so a set's count and frame words cannot
// multiply the work past what its bytes can make differ.
std::string playEverything(Session& session, int set, const AnimationSet& checked) {
  chooseSet(session, set);
  const int animations = session.animationState.animationCount;
  std::set<uint32_t> played;
  for (int a = 0; a < animations; ++a) {
    if (static_cast<size_t>(a) < checked.animations.size() &&
        !played.insert(checked.animations[static_cast<size_t>(a)].headerOffset).second) {
      continue;
    }
    chooseAnimation(session, a);
    AnimationState& state = session.animationState;
    if (state.frameCount < 0) return "animation " + std::to_string(a) + " cannot be selected";
    const int64_t frames = std::max<int64_t>(state.frameCount, 1);
    std::vector<uint16_t> posedValues;
    for (int64_t t = 0;; ++t) {
      if (std::vector<uint16_t> values = channelValues(state); t == 0 || values != posedValues) {
        posePass(session);
        if (auto problem = unfinitePosition(session.posed)) {
          return "animation " + std::to_string(a) + " at tick " + std::to_string(t) + ": " + *problem;
        }
        posedValues = std::move(values);
      }
      if (t == frames || !animationPlays(state)) break;
      stepAnimation(state);
    }
  }
  return {};
}

}  // namespace

std::vector<MemberFailure> checkReplacementPlays(const GroupReplacement& replacement) {
  std::vector<MemberFailure> failures;
  if (!replacement.members[0]) {
    failures.push_back({0, replacement.source + ": holds no " + kBundleMemberNames[0]});
    return failures;
  }
  std::string error;
  std::unique_ptr<Session> session = openSession(heldBundle(replacement), error);
  if (session == nullptr) {
    failures.push_back({0, error});
    return failures;
  }
  if (auto problem = unfinitePosition(session->posed)) {
    failures.push_back({0, session->input.modelName + ": the rest pose: " + *problem});
    return failures;
  }
  for (int set = 0; set < kAnimSetCount; ++set) {
    const std::span<const uint8_t> bytes = session->setBytes(set);
    if (bytes.empty()) continue;
    const std::string memberName = replacement.source + ": " + setMemberName(set);
    AnimationSet checked;
    if (const auto refusal = readOfferedSet(session->model, bytes, memberName, checked)) {
      // Too small to hold a header: the viewer offers nothing of it, and nothing plays.
      if (refusal->error) failures.push_back({static_cast<uint32_t>(set + 1), formatAnimSetError(*refusal->error)});
      continue;
    }
    if (std::string problem = playEverything(*session, set, checked); !problem.empty()) {
      failures.push_back({static_cast<uint32_t>(set + 1), memberName + ": " + problem});
    }
  }
  return failures;
}
