// Animation sets and channel tracks.
//
// An animation set is read in place: nothing is copied, the state below points into the set's
// bytes, which must outlive it. Every read is checked against the set's size: a set whose header,
// entry table, animation headers, kind tables, constants or track length words do not fit is
// refused by readAnimationSet and never selected by selectAnimation. A track record may reach
// past the end (its length is only an advance): a keyed track whose codes run off the end of the
// set stops changing there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/anim/anim_format.h"
#include "formats/model/model.h"

using zva::ChannelKind;

// The fixed table of channel slots: nine per bone.
inline constexpr uint32_t kChannelSlotCount = 10000;

// What failed in a set, where: "2.zva: animation 3 value stream: channel 40 track past the end
// (412 bytes) at offset 0x1a0".
struct AnimSetError {
  std::string file;
  std::string table;
  uint64_t offset = 0;
  std::string what;
};
std::string formatAnimSetError(const AnimSetError& error);

// One animation as the set describes it. Offsets count from the set's first byte.
struct AnimationInfo {
  uint32_t headerOffset = 0;
  uint16_t frameCount = 0;
  uint16_t boneCount = 0;
  uint64_t kindTableOffset = 0;
  uint64_t valueStreamOffset = 0;
};

struct AnimationSet {
  std::span<const uint8_t> bytes;
  uint32_t headerOffset = 0;
  uint16_t animationCount = 0;
  uint32_t entryTableOffset = 0;
  std::vector<AnimationInfo> animations;
};

// Reads the set header and entry table and checks every animation: its header, its kind table and
// its value stream for min(its bone count, boneLimit) bones, the bones a Model of boneLimit bones
// decodes. With the default limit (the largest skeleton there is) a set that passes is safe to
// select for any Model. Returns the error, or nothing and fills set.
std::optional<AnimSetError> readAnimationSet(std::span<const uint8_t> bytes, std::string_view name,
                                             AnimationSet& set, uint32_t boneLimit = kPoseTableSize);

// Decoder state of one channel. Keyed slots use every field; the others only value.
struct ChannelSlot {
  ChannelSlot* next = nullptr;  // keyedTracks link
  int16_t hold = 0;             // steps of a hold still to come
  const uint8_t* cursor = nullptr;
  int16_t delta = 0;
  int16_t accumulator = 0;
  uint16_t value = 0;
};

// The state of one playing animation (the viewer's session holds one; tests and tools make their
// own). Holds no memory beyond the fixed slot table; 320 KB, so keep it static or on the heap.
struct AnimationState {
  int32_t frameCount = -1;  // -1: no animation
  int32_t frameCounter = 0; // 0: not playing
  int32_t animationCount = 0;
  uint32_t animatedBoneCount = 0;
  const Model* animationModel = nullptr;
  const uint8_t* selectedAnimation = nullptr;
  std::span<const uint8_t> selectedSet;  // bounds of every cursor
  ChannelSlot* keyedTracks = nullptr;
  std::array<ChannelSlot, kChannelSlotCount> channels{};
};

// Selects animation index of the set (empty span = no set) for model: sets animationCount from the
// set header, then decodes the animation and takes its first step, or clears the selection
// (frameCount -1) when there is no set, the index is out of range (negative included) or the set's
// bytes do not hold what the selection reads (animationCount is then 0 for a bad header).
void selectAnimation(AnimationState& state, std::span<const uint8_t> setData, const Model& model,
                     int index);

// Builds the channel slots of the animation whose header is at `animation` inside
// state.selectedSet and takes the first step. Returns false, leaving no animation selected
// (frameCount -1, no bones animated), when the header, kind table or value stream leaves the set.
bool decodeAnimation(AnimationState& state, const uint8_t* animation);

// Steps every keyed track `steps` times. A code that would run past the set ends the track: its
// delta becomes 0 and it reads nothing more.
void advanceTracks(AnimationState& state, int steps);

// Copies each keyed track's accumulator into its value.
void refreshChannelValues(AnimationState& state);

// One animation tick: advance, or restart after the last step (N - 1 ticks a cycle after the
// first), then refresh the values and count the tick. Does nothing while not playing.
void stepAnimation(AnimationState& state);

// A number of ticks, at most `ticks`, after which stepAnimation leaves state exactly as `ticks`
// ticks would: from counter c of an N-frame animation the first restart comes with tick
// max(1, N - c + 1), and each restart decodes the animation afresh, so from then on the state
// repeats every max(1, N - 1) ticks. While nothing plays one tick stands for any number.
int64_t equivalentTicks(const AnimationState& state, int64_t ticks);

// The value of channel c of bone (slot 9 * bone + c); bone below animatedBoneCount.
inline uint16_t channelValue(const AnimationState& state, uint32_t bone, uint32_t c) {
  return state.channels[zva::kChannelsPerBone * bone + c].value;
}
