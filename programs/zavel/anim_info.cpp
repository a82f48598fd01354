// The animation sets' part of `zavel info`: the sets of a Bundle (or a ".zva" file on its own),
// checked by the rule the viewer offers sets by, and the pose that `--pose` plays.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "formats/anim/animation.h"
#include "programs/zavel/info.h"
#include "session/session.h"

namespace {

// A present set and what the viewer's offering rule makes of it.
struct SetMember {
  int set = 0;
  std::string member;
  int32_t size = 0;
  const uint8_t* data = nullptr;
  std::string errorName;  // what an error message names: the file, and the member in a Bundle
  bool offered = false;
  bool tooSmall = false;  // 16 bytes or fewer: never offered, and not damaged either
  std::string refusal;    // why it is not offered, without the file's name
  std::string error;      // a damaged set: the reader's one line, naming the file
  AnimationSet read;      // an offered set as the reader read it
};

// Checks what the viewer decodes: with a Model, by the rule the viewer offers sets by (only its
// bones of each animation); a set file alone, for any Model.
void checkSet(const InfoInput& input, SetMember& member) {
  std::optional<SetRefusal> refusal;
  if (input.hasModel) {
    refusal = readOfferedSet(input.model, {member.data, static_cast<size_t>(member.size)}, member.errorName,
                             member.read);
  } else if (static_cast<size_t>(member.size) <= kSmallestOfferedSetSize) {
    refusal = SetRefusal{true, std::nullopt};
  } else if (auto error = readAnimationSet({member.data, static_cast<size_t>(member.size)}, member.errorName,
                                           member.read, kPoseTableSize)) {
    refusal = SetRefusal{false, std::move(error)};
  }
  member.offered = !refusal.has_value();
  if (member.offered) return;
  member.tooSmall = refusal->tooSmall;
  member.refusal = setRefusalReason(*refusal);
  if (refusal->error) member.error = formatAnimSetError(*refusal->error);
}

std::vector<SetMember> presentSets(const InfoInput& input) {
  std::vector<SetMember> sets;
  if (input.kind == 2) {
    static const uint8_t kNoBytes = 0;
    SetMember member;
    member.member = std::filesystem::path(input.path).filename().string();
    member.size = static_cast<int32_t>(input.file.size);
    member.data = input.file.buffer != nullptr ? input.file.buffer.get() : &kNoBytes;
    member.errorName = input.path;
    sets.push_back(std::move(member));
  } else if (input.kind == 3) {
    for (int k = 0; k < kAnimSetCount; ++k) {
      const std::span<const uint8_t> bytes = input.file.sets[static_cast<size_t>(k)];
      if (bytes.data() == nullptr) continue;
      SetMember member;
      member.set = k;
      member.member = setMemberName(k);
      member.size = static_cast<int32_t>(bytes.size());
      member.data = bytes.data();
      member.errorName = input.path + ": " + setMemberName(k);
      sets.push_back(std::move(member));
    }
  }
  for (SetMember& member : sets) checkSet(input, member);
  return sets;
}

nlohmann::json pointsJson(const std::vector<Vec3d>& values) {
  nlohmann::json out = nlohmann::json::array();
  for (const Vec3d& p : values) out.push_back({p[0], p[1], p[2]});
  return out;
}

// The viewer's run, on a session of the file: the pose pass that ends the view widget's
// construction, the controls' choice, then `ticks` ticks each followed by the pose pass.
bool addPose(nlohmann::json& out, const InfoInput& input, const InfoOptions& options, std::string& error) {
  if (!input.hasModel) {
    error = input.path + ": --pose needs a model file or a Bundle";
    return false;
  }
  const std::unique_ptr<Session> session = openSession(input.path, error);
  if (session == nullptr) return false;
  // Only what the viewer offers: a present set of more than 16 bytes, an animation number in the
  // spin box's range.
  if (options.poseSet >= 0 && !chooseOffered(*session, options.poseSet, options.poseAnimation, error)) return false;
  advanceTicks(*session, options.poseTicks);
  const AnimationState& state = session->animationState;

  const Model& model = session->model;
  const PosedModel& posed = session->posed;
  nlohmann::json& meshes = out["model"]["meshes"];
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    meshes[m]["vertices"] = pointsJson(posed.meshes[m].vertices);
    meshes[m]["normals"] = pointsJson(posed.meshes[m].normals);
  }
  nlohmann::json joints = nlohmann::json::array();
  for (uint32_t b = 0; b < model.boneCount; ++b) {
    const Vec3f& p = session->poseTables.jointPositions[b];
    joints.push_back({floatJson(p.x), floatJson(p.y), floatJson(p.z)});
  }
  out["pose"] = {{"set", options.poseSet},
                 {"animation", options.poseAnimation},
                 {"ticks", options.poseTicks},
                 {"frameCount", state.frameCount},
                 {"frameCounter", state.frameCounter},
                 {"jointPositions", std::move(joints)}};
  return true;
}

}  // namespace

bool addAnimationInfo(nlohmann::json& out, const InfoInput& input, const InfoOptions& options,
                      std::string& error) {
  const std::vector<SetMember> sets = presentSets(input);
  nlohmann::json list = nlohmann::json::array();
  for (const SetMember& member : sets) {
    nlohmann::json entry = {{"set", member.set},
                            {"member", member.member},
                            {"size", member.size},
                            {"offered", member.offered},
                            {"refusal", member.offered ? nlohmann::json(nullptr) : nlohmann::json(member.refusal)}};
    if (member.offered) {
      entry["animationCount"] = member.read.animationCount;
      nlohmann::json animations = nlohmann::json::array();
      for (const AnimationInfo& a : member.read.animations) {
        animations.push_back({{"frameCount", a.frameCount}, {"boneCount", a.boneCount}});
      }
      entry["animations"] = std::move(animations);
    }
    list.push_back(std::move(entry));
  }
  out["animationSets"] = std::move(list);
  if (options.pose) return addPose(out, input, options, error);
  return true;
}

bool printAnimationInfo(std::ostream& out, const InfoInput& input, const InfoOptions&, std::string&) {
  if (input.kind == 1) return true;
  const std::vector<SetMember> sets = presentSets(input);
  out << "animation sets: " << (sets.empty() ? "none" : std::to_string(sets.size())) << "\n";
  for (const SetMember& member : sets) {
    out << "  set " << member.set << "  " << member.member << "  " << member.size << " bytes";
    if (!member.offered) {
      out << (member.tooSmall ? ", not offered (" + member.refusal + ")" : ", not offered: " + member.refusal)
          << "\n";
      continue;
    }
    out << ", " << member.read.animationCount << " animations\n";
    for (size_t a = 0; a < member.read.animations.size(); ++a) {
      out << "    animation " << a << ": " << member.read.animations[a].frameCount << " frames, "
          << member.read.animations[a].boneCount << " bones\n";
    }
  }
  return true;
}

std::vector<std::string> damagedSetErrors(const InfoInput& input) {
  std::vector<std::string> errors;
  for (const SetMember& member : presentSets(input)) {
    if (!member.error.empty()) errors.push_back(member.error);
  }
  return errors;
}

bool checkAnimationSets(const InfoInput& input, std::string& error) {
  const std::vector<std::string> errors = damagedSetErrors(input);
  if (errors.empty()) return true;
  error = errors.front();
  return false;
}
