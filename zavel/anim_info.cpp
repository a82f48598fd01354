// The animation sets' part of `zavel info`: the sets of a Bundle (or a ".zva" file on its own),
// checked as the viewer reads them, and the pose that `--pose` plays.

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>

#include "viewer/anim/animation.h"
#include "viewer/anim/pose.h"
#include "zavel/info.h"

namespace {

// Lists the animation sets of an input, decodes each one large enough to be offered, and reports
// them as JSON or text, or plays one of them on a copy of the Model. Reporting starts from
// presentSets, which turns the input into SetMember records, and the decoding goes through
// readSet, so JSON, text, the check and the pose accept the same sets. Sets of
// kSmallestOfferedSize bytes or fewer are listed but not decoded. The records borrow their bytes
// from the input, which must outlive them. The first failure ends a call with false and a message
// in error.
constexpr int32_t kSmallestOfferedSize = kSmallestOfferedSetSize;

// Set k has its name at index k + 1, so set 0 reads entry 1. There is no range check here: callers
// pass 0 to 3.
const char* setMemberName(int set) { return kBundleMemberNames[static_cast<size_t>(set) + 1]; }

// The strings are the record's own, but data is a borrowed pointer and must not be freed or kept
// beyond the input.
struct SetMember {
  int set = 0;
  std::string member;
  int32_t size = 0;
  const uint8_t* data = nullptr;
  std::string errorName;  // what an error message names: the file, and the member in a Bundle
};

// A set file gives exactly one record, numbered set 0. A Bundle gives one for each filled slot, in
// set order, so slots 0 and 2 give two records that keep the numbers 0 and 2. A bare model file
// gives an empty list.
std::vector<SetMember> presentSets(const InfoInput& input) {
  std::vector<SetMember> sets;
  if (input.kind == 2) {
    // Stands in for the missing buffer of an empty file, so data is not null even when size is 0.
    // It is static because the record keeps its address after this function returns.
    static const uint8_t kNoBytes = 0;
    sets.push_back({0, std::filesystem::path(input.path).filename().string(),
                    static_cast<int32_t>(input.file.size),
                    input.file.buffer != nullptr ? input.file.buffer.get() : &kNoBytes, input.path});
  } else if (input.kind == 3) {
    for (int k = 0; k < 4; ++k) {
      if (input.model.animSetData[k] == nullptr) continue;
      sets.push_back({k, setMemberName(k), input.model.animSetSize[k], input.model.animSetData[k],
                      input.path + ": " + setMemberName(k)});
    }
  }
  return sets;
}

// Reads a set of more than 16 bytes, checking what the viewer decodes: with a Model, by the rule
// the viewer offers sets by (only its bones of each animation); a set file alone, for any Model.
bool readSet(const InfoInput& input, const SetMember& member, AnimationSet& set, std::string& error) {
  // Stays empty on success, whichever reader runs. With a Model the bytes are found through the
  // set number and not through member.data; without one there are no bones to narrow the check, so
  // kPoseTableSize is passed instead.
  std::optional<AnimSetError> failure;
  if (input.hasModel) {
    if (const auto refusal = readOfferedSet(input.model, member.set, member.errorName, set)) failure = refusal->error;
  } else {
    const std::span<const uint8_t> bytes(member.data, static_cast<size_t>(member.size));
    failure = readAnimationSet(bytes, member.errorName, set, kPoseTableSize);
  }
  if (failure) {
    error = formatAnimSetError(*failure);
    return false;
  }
  return true;
}

// Starts from an explicit array so that a mesh without points gives [] and not null.
nlohmann::json pointsJson(const std::vector<Vec3d>& values) {
  nlohmann::json out = nlohmann::json::array();
  for (const Vec3d& p : values) out.push_back({p[0], p[1], p[2]});
  return out;
}

// The whole text must be one decimal number: "12x" stops at the x, so ptr is not end and it is
// refused, as are empty text, a leading space and a plus sign. value can be written even when the
// result is false: "7" with a high of 3 stores 7, so callers must not use it then.
bool parseNumber(const char* text, int64_t low, int64_t high, int64_t& value) {
  const char* end = text + std::char_traits<char>::length(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end && ptr != text && value >= low && value <= high;
}

// The viewer's run: the pose pass that ends the view widget's construction, the spin box's
// selection, then `ticks` animation ticks each followed by the pose pass.
bool addPose(nlohmann::json& out, const InfoInput& input, const InfoOptions& options,
             const std::vector<SetMember>& sets, std::string& error) {
  if (!input.hasModel) {
    error = input.path + ": --pose needs a model file or a Bundle";
    return false;
  }
  // The input is const and must stay as loaded, while the posed vertices and normals are read back
  // from this copy after the last pass.
  Model model = input.model;
  auto state = std::make_unique<AnimationState>();
  auto pose = std::make_unique<PoseTables>();
  // With 0 ticks this is the only pass, so the vertices written below come from before any
  // selection, even when a set was named.
  computePose(*pose, model, *state);
  // For -1 the selection and its checks are skipped, but the ticks below still run, and the
  // animation number is only echoed in the output.
  if (options.poseSet >= 0) {
    // Only what the viewer offers: a present set of more than 16 bytes, an animation number in
    // the spin box's range.
    const SetMember* member = nullptr;
    for (const SetMember& m : sets) {
      if (m.set == options.poseSet) member = &m;
    }
    const std::string name = setMemberName(options.poseSet);
    if (member == nullptr) {
      error = input.path + ": set " + std::to_string(options.poseSet) + " (\"" + name + "\") is not there";
      return false;
    }
    // Must come before readSet, which expects a set above this size.
    if (member->size <= kSmallestOfferedSize) {
      error = member->errorName + ": " + std::to_string(member->size) +
              " bytes, too small to hold animations (the viewer does not offer it)";
      return false;
    }
    // Decoded only to check the bytes and get the animation count; selectAnimation below works on
    // the raw bytes, so it must not run before these checks pass.
    AnimationSet set;
    if (!readSet(input, *member, set, error)) return false;
    // Numbers count from 0, so a set of 5 animations takes 0 to 4. The argument parser only limits
    // the number to 65535.
    if (options.poseAnimation >= set.animationCount) {
      error = member->errorName + ": animation " + std::to_string(options.poseAnimation) +
              " out of range (" + std::to_string(set.animationCount) + " animations)";
      return false;
    }
    selectAnimation(*state, {member->data, static_cast<size_t>(member->size)}, model,
                    options.poseAnimation);
    // Assigned after the selection so that play starts from 1 whatever selectAnimation left there.
    // With 0 ticks this 1 is also the "frameCounter" reported.
    state->frameCounter = 1;
  }
  // Three ticks make three steps and, with the first pass above, four pose passes. All of them
  // share the same state, pose and model, so each pass starts from what the last one left.
  for (int64_t t = 0; t < options.poseTicks; ++t) {
    stepAnimation(*state);
    computePose(*pose, model, *state);
  }

  // Replaces the loaded points in entries that must already be there, in the order of
  // model.meshes. If "model" were not filled in yet, operator[] would create entries holding only
  // these two keys.
  nlohmann::json& meshes = out["model"]["meshes"];
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    meshes[m]["vertices"] = pointsJson(model.meshes[m].vertices);
    meshes[m]["normals"] = pointsJson(model.meshes[m].normals);
  }
  nlohmann::json joints = nlohmann::json::array();
  // Only the first boneCount entries of the table belong to this Model. A coordinate that is not
  // finite becomes null through floatJson.
  for (uint32_t b = 0; b < model.boneCount; ++b) {
    const Vec3f& p = pose->jointPositions[b];
    joints.push_back({floatJson(p.x), floatJson(p.y), floatJson(p.z)});
  }
  out["pose"] = {{"set", options.poseSet},
                 {"animation", options.poseAnimation},
                 {"ticks", options.poseTicks},
                 {"frameCount", state->frameCount},
                 {"frameCounter", state->frameCounter},
                 {"jointPositions", std::move(joints)}};
  return true;
}

}  // namespace

bool parsePoseArguments(const char* set, const char* animation, const char* ticks,
                        InfoOptions& options, std::string& error) {
  int64_t s = 0, a = 0, t = 0;
  if (!parseNumber(set, -1, 3, s)) {
    error = std::string("--pose SET must be -1 (bind pose) or 0 to 3, not ") + set;
    return false;
  }
  if (!parseNumber(animation, 0, 65535, a)) {
    error = std::string("--pose ANIM must be 0 to 65535, not ") + animation;
    return false;
  }
  if (!parseNumber(ticks, 0, INT32_MAX, t)) {
    error = std::string("--pose TICKS must be 0 or more, not ") + ticks;
    return false;
  }
  // Options are written only once all three arguments have passed, so a failure leaves them as
  // they were. The ranges above make both casts to int lossless.
  options.pose = true;
  options.poseSet = static_cast<int>(s);
  options.poseAnimation = static_cast<int>(a);
  options.poseTicks = t;
  return true;
}

// A set too small to decode keeps its entry but has no "animationCount" or "animations" key. The
// list is stored only after every set was read, so a failed read adds no "animationSets". The pose
// comes last and reuses the same records.
bool addAnimationInfo(nlohmann::json& out, const InfoInput& input, const InfoOptions& options,
                      std::string& error) {
  const std::vector<SetMember> sets = presentSets(input);
  nlohmann::json list = nlohmann::json::array();
  for (const SetMember& member : sets) {
    nlohmann::json entry = {{"set", member.set}, {"member", member.member}, {"size", member.size}};
    if (member.size > kSmallestOfferedSize) {
      AnimationSet set;
      if (!readSet(input, member, set, error)) return false;
      entry["animationCount"] = set.animationCount;
      nlohmann::json animations = nlohmann::json::array();
      for (const AnimationInfo& a : set.animations) {
        animations.push_back({{"frameCount", a.frameCount}, {"boneCount", a.boneCount}});
      }
      entry["animations"] = std::move(animations);
    }
    list.push_back(std::move(entry));
  }
  out["animationSets"] = std::move(list);
  if (options.pose) return addPose(out, input, options, sets, error);
  return true;
}

bool printAnimationInfo(std::ostream& out, const InfoInput& input, const InfoOptions&,
                        std::string& error) {
  // A bare model file prints nothing here; "none" is for a Bundle without sets.
  if (input.kind == 1) return true;
  const std::vector<SetMember> sets = presentSets(input);
  out << "animation sets: " << (sets.empty() ? "none" : std::to_string(sets.size())) << "\n";
  for (const SetMember& member : sets) {
    out << "  set " << member.set << "  " << member.member << "  " << member.size << " bytes";
    // The message spells out 16, so it has to change along with the constant.
    if (member.size <= kSmallestOfferedSize) {
      out << ", not offered (16 bytes or fewer)\n";
      continue;
    }
    AnimationSet set;
    // The start of this set's line is already written by now, so a failure here leaves it
    // unfinished. Running checkAnimationSets first finds the same failure before any output.
    if (!readSet(input, member, set, error)) return false;
    out << ", " << set.animationCount << " animations\n";
    for (size_t a = 0; a < set.animations.size(); ++a) {
      out << "    animation " << a << ": " << set.animations[a].frameCount << " frames, "
          << set.animations[a].boneCount << " bones\n";
    }
  }
  return true;
}

// Uses the same size rule and the same reader as the two reports, and drops what it decodes. A set
// too small to decode passes.
bool checkAnimationSets(const InfoInput& input, std::string& error) {
  for (const SetMember& member : presentSets(input)) {
    AnimationSet set;
    if (member.size > kSmallestOfferedSize && !readSet(input, member, set, error)) return false;
  }
  return true;
}
