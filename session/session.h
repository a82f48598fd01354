#pragma once
// One open model file or Bundle and the animation played on it, without a window. The viewer's
// view, the pictures drawn offscreen and `zavel info --pose` all drive a Session, so they open,
// choose, tick and replay alike; the conventions they share are written here once: the tick
// period, the names of the set members, the rule by which a set is offered, and where the camera
// of the start stands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/anim/animation.h"
#include "formats/model/model.h"
#include "input/input_file.h"
#include "pose/pose.h"

// The viewer's animation period: one tick is one animation step and one pose pass.
inline constexpr int kTickMilliseconds = 40;

// Set k (0 to 3) is the Bundle member "k+1.zva".
inline constexpr int kAnimSetCount = 4;
const char* setMemberName(int set);

// The names the viewer's list gives the bind pose (set -1) and the sets; the export's clips and the
// gallery's previews are named by them too.
inline constexpr const char* kBindPoseName = "bind pose";
inline constexpr std::array<const char*, kAnimSetCount> kAnimationSetNames = {"generic", "battle", "water generic",
                                                                             "water battle"};

// The offering rule: a set is offered when it has more than kSmallestOfferedSetSize bytes (fewer
// cannot hold a set header) and passes the animation reader's checks for the bones the model
// decodes. readOfferedSet gives nothing and fills `checked` when the set is offered, else why not:
// too small (no error text), or the reader's refusal naming the set as memberName ("x.zvb: 2.zva").
inline constexpr size_t kSmallestOfferedSetSize = 16;
struct SetRefusal {
  bool tooSmall = false;
  std::optional<AnimSetError> error;
};
std::optional<SetRefusal> readOfferedSet(const Model& model, std::span<const uint8_t> set,
                                         std::string_view memberName, AnimationSet& checked);
bool offerAnimSet(const Model& model, std::span<const uint8_t> set);
// Why a present set is not offered, in one line without the file's name: "16 bytes or fewer", or
// the reader's refusal ("animation 4 kind table: ... at offset 0x328"). The viewer and zavel both
// say it in these words.
std::string setRefusalReason(const SetRefusal& refusal);
// The same as one line naming the set as memberName: the reader's refusal, or "MEMBER: N bytes, too
// small to hold animations (the viewer does not offer it)". With markRefusal the reader's refusal
// ends in " (the viewer does not offer the set)" too, for a list of what was left out, where a
// damaged set is no failure of the whole file.
std::string notOfferedLine(const SetRefusal& refusal, std::string_view memberName, size_t setSize, bool markRefusal);

// The selection rule: selects animation `animation` of set (its bytes; none when empty) for model
// and starts it at frame counter 1, showing its first step, when the set has animations (else the
// counter is 0 and nothing plays). True when the animation plays (animationPlays).
bool startAnimation(AnimationState& state, std::span<const uint8_t> set, const Model& model, int animation);

// What the ticks after the start show for an animation of N steps: the first leadTicks (N - 1)
// the steps 2 to N, then cycles of cycleTicks (N - 1) the steps 1 to N - 1, stepAnimation
// restarting it after step N. With N of 1 or less every tick restarts: no lead, cycles of one.
struct AnimationCycle {
  int64_t leadTicks = 0;
  int64_t cycleTicks = 1;
};
AnimationCycle animationCycle(const AnimationState& started);

// The skin weights display: a corner's grey (0 to 255) by how many influences its vertex's skin
// record has, lighter for fewer.
inline constexpr uint8_t skinWeightGrey(uint32_t influences) {
  return static_cast<uint8_t>(((48u * influences) & 0xF0u) ^ 0xFFu);
}

// The camera of the start: a scene of kStartupSceneRadius about the origin, framing a sphere of
// kStartupFitRadius about it, looking along -Z. The view and the pictures' "viewer" camera share it.
inline constexpr double kStartupSceneRadius = 50000.0;
inline constexpr double kStartupFitRadius = 20000.0;

// The file's bytes and the Model loaded from them, owned together; the animation state, the pose
// tables and the posed output of the last pose pass; and the choice being played. Made only by
// openSession and never moved: the animation state points into the bytes and into itself.
struct Session {
  InputFile input;  // owns the bytes; the set members are spans into them
  Model model;      // as loaded: the pose pass writes into posed
  AnimationState animationState;
  PoseTables poseTables;
  PosedModel posed;
  int currentAnimSet = -1;   // -1 "bind pose", 0..3 the members "1.zva" to "4.zva"
  int currentAnimation = 0;  // the animation's number within currentAnimSet
  int64_t ticks = 0;         // ticks played since the animation was chosen

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& path() const { return input.path; }
  // Whether set (0 to 3) is a member of the file, even of no bytes.
  bool hasSet(int set) const { return input.sets[static_cast<size_t>(set)].data() != nullptr; }
  // The bytes of set (0 to 3); empty when absent or of no bytes.
  std::span<const uint8_t> setBytes(int set) const;
};

// Reads path (a bare model file or a Bundle) into a new session with the rest pose computed and
// nothing chosen. On a failure returns null and sets error to one line naming the file and what
// failed.
std::unique_ptr<Session> openSession(const std::string& path, std::string& error);
// The same for bytes already read (a Bundle's members held in memory): the session takes them.
std::unique_ptr<Session> openSession(InputFile&& input, std::string& error);

// The choice as the viewer's controls make it, the ticks counted from it. chooseSet takes set (-1
// the bind pose) with its animation 0; chooseAnimation takes another animation of the chosen set
// (nothing on the bind pose). Either selects the animation and starts it at frame counter 1 when
// the set has animations; else nothing plays. Neither runs the pose pass.
void chooseSet(Session& session, int set);
void chooseAnimation(Session& session, int animation);

// The choice of something the viewer offers, checked: a present set, offered by the rule above,
// and an animation number in the set's range. False with a message naming the file and member.
bool chooseOffered(Session& session, int set, int animation, std::string& error);

// Whether a tick advances the animation (an animation is selected and plays).
bool animationPlays(const AnimationState& state);

// One tick: the animation advances one step (counted in ticks while it plays), then the pose.
void tick(Session& session);

// `ticks` ticks, played as their equivalent within the first cycles (equivalentTicks): the same
// state and pose, so any number ends at once. No tick, no pose pass.
void advanceTicks(Session& session, int64_t ticks);

// The state after `ticks` ticks from the current choice: the choice is made again and the ticks
// replayed, so an earlier tick gets exactly the pose it had. One pose pass at the end.
void replayToTick(Session& session, int64_t ticks);

// The pose pass for the session's current animation state.
void posePass(Session& session);

// The bounding sphere of the posed model in world coordinates (the model is drawn turned half
// about X: model (x, y, z) is world (x, -y, -z)): centred on the box around every vertex, reaching
// the farthest one. False for a model without vertices.
bool posedBoundingSphere(const PosedModel& posed, std::array<double, 3>& centre, double& radius);
