/*
 * Reads animation sets in place and plays their channels. walkAnimation is the shared,
 * bounds-checked pass over one animation: readAnimationSet runs it over all entries to validate,
 * and decodeAnimation runs it to fill the channel slots and link the keyed ones into a list.
 * advanceTracks then moves the accumulators of that list and refreshChannelValues publishes them,
 * in that order. stepAnimation drives both once a tick and decodes again to restart. Selecting an
 * animation does not touch frameCounter, so starting playback is up to the caller.
 */
#include "formats/anim/animation.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "formats/bytes/portable.h"
#include "formats/model/model.h"

namespace {

// The one checked view of a set's bytes: `fits` first, then the loads, which assume it.
bool fits(std::span<const uint8_t> bytes, uint64_t offset, uint64_t length) {
  // Subtracts instead of adding, so a huge offset or length cannot wrap round and pass. In a
  // 100-byte set, 16 bytes at offset 90 fail because only 10 are left, while zero bytes at offset
  // 100 fit.
  return offset <= bytes.size() && length <= bytes.size() - offset;
}
uint16_t loadU16(std::span<const uint8_t> bytes, uint64_t offset) {
  const size_t at = toSize(offset);
  // Put together byte by byte, low byte first, so the offset needs no alignment and the host's
  // byte order does not matter.
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
uint32_t loadU32(std::span<const uint8_t> bytes, uint64_t offset) {
  // The halves are widened before the shift: a uint16_t would be promoted to int, and a high half
  // of 0x8000 or more would not fit it after shifting by 16.
  return static_cast<uint32_t>(loadU16(bytes, offset)) |
         static_cast<uint32_t>(loadU16(bytes, offset + 2)) << 16;
}
uint64_t loadU64(std::span<const uint8_t> bytes, uint64_t offset) {
  return static_cast<uint64_t>(loadU32(bytes, offset)) |
         static_cast<uint64_t>(loadU32(bytes, offset + 4)) << 32;
}

// Where and why a walk stopped. readAnimationSet adds the file name and animation number to it,
// while decodeAnimation only needs to know that there was one.
struct Fault {
  std::string table;
  uint64_t offset = 0;
  std::string what;
};

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Walks the header, kind table and value stream of the animation at `animation` for `boneLimit`
// bones at most, calling visit(k, kind, itemOffset) for every channel. Checks every read against
// the set; the value stream is only required where a channel reads it. Fills info.
template <class Visit>
std::optional<Fault> walkAnimation(std::span<const uint8_t> bytes, uint64_t animation,
                                   uint32_t boneLimit, AnimationInfo& info, Visit&& visit) {
  if (!fits(bytes, animation, zva::kAnimationHeaderSize)) {
    return Fault{"header", animation,
                 "header of 16 bytes past the end (" + std::to_string(bytes.size()) + " bytes)"};
  }
  info.headerOffset = static_cast<uint32_t>(animation);
  info.frameCount = loadU16(bytes, animation + zva::kFrameCountAt);
  info.boneCount = loadU16(bytes, animation + zva::kBoneCountAt);
  // Both offsets are relative to the animation's header. The sums are made in 64 bits, so two
  // large 32-bit values cannot wrap back into the set.
  info.kindTableOffset = animation + loadU32(bytes, animation + zva::kKindTableOffsetAt);
  info.valueStreamOffset = animation + loadU32(bytes, animation + zva::kValueStreamOffsetAt);

  const uint32_t bones = std::min<uint32_t>(info.boneCount, boneLimit);
  const uint32_t channelCount = zva::kChannelsPerBone * bones;
  // Guards the slot table that decodeAnimation indexes by channel: 1111 bones need 9999 slots and
  // fit, 1112 need 10008 and do not.
  if (channelCount > kChannelSlotCount) {
    return Fault{"header", animation + zva::kBoneCountAt,
                 std::to_string(bones) + " bones exceed the " + std::to_string(kChannelSlotCount) +
                     " channel slots"};
  }
  // With no bones to decode, the kind table and value stream offsets are not checked, as nothing
  // will be read through them.
  if (channelCount == 0) return std::nullopt;

  const uint64_t wordCount = (channelCount + zva::kKindsPerWord - 1) / zva::kKindsPerWord;
  if (!fits(bytes, info.kindTableOffset, wordCount * zva::kKindWordSize)) {
    return Fault{"kind table", info.kindTableOffset,
                 std::to_string(wordCount) + " words for " + std::to_string(channelCount) +
                     " channels past the end (" + std::to_string(bytes.size()) + " bytes)"};
  }

  uint64_t item = info.valueStreamOffset;
  uint64_t word = 0;
  for (uint32_t k = 0; k < channelCount; ++k) {
    // A new word is loaded every 32 channels and used up from its low end, two bits a channel.
    if (k % zva::kKindsPerWord == 0) {
      word = loadU64(bytes, info.kindTableOffset + (k / zva::kKindsPerWord) * zva::kKindWordSize);
    }
    const auto kind = static_cast<ChannelKind>(word & 3);
    word >>= zva::kKindBits;
    if (kind == ChannelKind::Constant) {
      if (!fits(bytes, item, 2)) {
        return Fault{"value stream", item,
                     "channel " + std::to_string(k) + " constant past the end"};
      }
      // Called only after the bounds check, so the visitor may load the item without checking
      // again. If a later channel fails, the visitor has already seen the earlier ones.
      visit(k, kind, item);
      item += 2;
    } else if (kind == ChannelKind::Keyed) {
      if (!fits(bytes, item, zva::kTrackLengthSize)) {
        return Fault{"value stream", item,
                     "channel " + std::to_string(k) + " track length past the end"};
      }
      // Selection reads only the length word. The codes are read by the steps, which stop at
      // the set's end, and the record's extent is never read: the next item, L rounded down to
      // even further on, is checked where it is read.
      const uint16_t length = loadU16(bytes, item);
      visit(k, kind, item);
      // An odd length advances to the even offset below it: 5 moves on by 4. A length of 0 or 1
      // does not advance at all, and the next item is read from the same offset.
      item += length & ~1u;
    } else {
      visit(k, kind, item);
    }
  }
  return std::nullopt;
}

// Without a model the limit is 0, so an animation decodes with no channels.
uint32_t modelBoneCount(const AnimationState& state) {
  return state.animationModel ? state.animationModel->boneCount : 0;
}

// Drops the track list along with the selection, so nothing steps slots that a failed decode has
// half rewritten. The set, the model and animationCount stay as they are.
void clearSelection(AnimationState& state) {
  state.frameCount = -1;
  state.animatedBoneCount = 0;
  state.keyedTracks = nullptr;
  state.selectedAnimation = nullptr;
}

}  // namespace

std::string formatAnimSetError(const AnimSetError& error) {
  return error.file + ": " + error.table + ": " + error.what + " at offset " + hex(error.offset);
}

// Stops at the first fault. `set` then keeps what was read up to that point, so use it only when
// nothing is returned.
std::optional<AnimSetError> readAnimationSet(std::span<const uint8_t> bytes, std::string_view name,
                                             AnimationSet& set, uint32_t boneLimit) {
  set = AnimationSet{};
  set.bytes = bytes;
  const std::string file(name);
  if (!fits(bytes, 0, zva::kFilePreambleSize)) {
    return AnimSetError{file, "set", 0,
                        "too short for the set header offset (" + std::to_string(bytes.size()) +
                            " bytes)"};
  }
  set.headerOffset = loadU32(bytes, zva::kSetHeaderOffsetAt);
  if (!fits(bytes, set.headerOffset, zva::kSetHeaderSize)) {
    return AnimSetError{file, "set header", set.headerOffset,
                        "header of 20 bytes past the end (" + std::to_string(bytes.size()) +
                            " bytes)"};
  }
  set.animationCount = loadU16(bytes, set.headerOffset + zva::kAnimationCountAt);
  set.entryTableOffset = loadU32(bytes, set.headerOffset + zva::kEntryTableOffsetAt);
  // The whole table is checked once here, which is why the loop below loads entries without
  // further checks.
  if (!fits(bytes, set.entryTableOffset, uint64_t{zva::kEntrySize} * set.animationCount)) {
    return AnimSetError{file, "entry table", set.entryTableOffset,
                        std::to_string(set.animationCount) + " entries past the end (" +
                            std::to_string(bytes.size()) + " bytes)"};
  }
  set.animations.resize(set.animationCount);
  for (uint32_t a = 0; a < set.animationCount; ++a) {
    const uint64_t entry = set.entryTableOffset + uint64_t{zva::kEntrySize} * a;
    const uint32_t animation = loadU32(bytes, entry + zva::kEntryAnimationOffsetAt);
    // The visitor does nothing, as only the walk's own checks and `info` are wanted. Since
    // decoding uses the same walk, the two cannot disagree about what fits.
    auto fault = walkAnimation(bytes, animation, boneLimit, set.animations[a],
                               [](uint32_t, ChannelKind, uint64_t) {});
    if (fault) {
      return AnimSetError{file, "animation " + std::to_string(a) + " " + fault->table,
                          fault->offset, fault->what};
    }
  }
  return std::nullopt;
}

void selectAnimation(AnimationState& state, std::span<const uint8_t> setData, const Model& model,
                     int index) {
  // No set at all leaves animationCount as it was. This and the other early returns only set
  // frameCount to -1, so check that before relying on the remaining fields.
  if (setData.data() == nullptr) {
    state.frameCount = -1;
    return;
  }
  // A header that does not fit counts as a set without animations.
  if (!fits(setData, 0, zva::kFilePreambleSize)) {
    state.animationCount = 0;
    state.frameCount = -1;
    return;
  }
  const uint32_t header = loadU32(setData, zva::kSetHeaderOffsetAt);
  if (!fits(setData, header, zva::kSetHeaderSize)) {
    state.animationCount = 0;
    state.frameCount = -1;
    return;
  }
  state.animationCount = loadU16(setData, header + zva::kAnimationCountAt);
  if (index < 0 || index >= state.animationCount) {
    state.frameCount = -1;
    return;
  }
  // Only the chosen entry has to fit here, not the whole table as in readAnimationSet. The 64-bit
  // sum keeps a large table offset from wrapping.
  const uint64_t entry = uint64_t{loadU32(setData, header + zva::kEntryTableOffsetAt)} +
                         uint64_t{zva::kEntrySize} * static_cast<uint32_t>(index);
  if (!fits(setData, entry, zva::kEntrySize)) {
    state.frameCount = -1;
    return;
  }
  const uint32_t animation = loadU32(setData, entry + zva::kEntryAnimationOffsetAt);
  if (!fits(setData, animation, zva::kAnimationHeaderSize)) {
    state.frameCount = -1;
    return;
  }
  // Both must be set before the decode, which takes its bone limit from the model and its bounds
  // from the set.
  state.animationModel = &model;
  state.selectedSet = setData;
  if (decodeAnimation(state, setData.data() + animation)) {
    state.selectedAnimation = setData.data() + animation;
  }
}

bool decodeAnimation(AnimationState& state, const uint8_t* animation) {
  const std::span<const uint8_t> bytes = state.selectedSet;
  const std::less<const uint8_t*> before;
  // std::less orders pointers even when they belong to different arrays, which a plain < does not
  // promise. The null test also covers a restart with nothing selected. A pointer just past the
  // last byte gets through here and fails the header check in the walk.
  if (animation == nullptr || before(animation, bytes.data()) ||
      before(bytes.data() + bytes.size(), animation)) {
    clearSelection(state);
    return false;
  }
  const uint64_t offset = static_cast<uint64_t>(animation - bytes.data());
  // The Model's bone count clamps the animation; a Model holds at most kPoseTableSize bones, so
  // the clamp to the pose tables only matters for a Model built by hand.
  const uint32_t boneLimit = std::min(modelBoneCount(state), kPoseTableSize);
  ChannelSlot* keyed = nullptr;
  AnimationInfo info;
  auto fault = walkAnimation(bytes, offset, boneLimit, info,
                             [&](uint32_t k, ChannelKind kind, uint64_t item) {
                               // Slots that are not keyed get only a value. Their other fields may
                               // be left from an earlier animation, which does no harm because
                               // they are not linked into the list.
                               ChannelSlot& slot = state.channels[k];
                               switch (kind) {
                                 case ChannelKind::Zero: slot.value = 0; break;
                                 case ChannelKind::One: slot.value = zva::kOneValue; break;
                                 case ChannelKind::Constant: slot.value = loadU16(bytes, item); break;
                                 case ChannelKind::Keyed:
                                   slot.hold = 0;
                                   slot.delta = 0;
                                   slot.accumulator = 0;
                                   slot.cursor = bytes.data() + item + zva::kTrackLengthSize;
                                   // Each track is put in front, so keyed channels 3 and 7 are
                                   // linked as 7, then 3. The order has no effect on the result,
                                   // since a track reads and changes only its own slot.
                                   slot.next = keyed;
                                   keyed = &slot;
                                   break;
                               }
                             });
  // Some slots may already hold the new animation's values by now. The list built so far is
  // dropped with them and never reaches state.keyedTracks.
  if (fault) {
    clearSelection(state);
    return false;
  }
  state.animatedBoneCount = std::min<uint32_t>(info.boneCount, boneLimit);
  state.frameCount = info.frameCount;
  state.keyedTracks = keyed;
  // Tracks start at accumulator 0 with delta 0, before their first key. This step brings them to
  // it, and the refresh makes it visible.
  advanceTracks(state, 1);
  refreshChannelValues(state);
  return true;
}

void advanceTracks(AnimationState& state, int steps) {
  const uint8_t* const end = state.selectedSet.data() + state.selectedSet.size();
  for (ChannelSlot* slot = state.keyedTracks; slot != nullptr; slot = slot->next) {
    for (int step = 0; step < steps; ++step) {
      // A held step reads no byte but still adds the current delta below, so a hold continues a
      // steady movement and does not freeze the value.
      if (slot->hold > 0) {
        --slot->hold;
      } else if (slot->cursor < end) {
        const uint8_t b = *slot->cursor++;
        if (b < zva::kHoldCode) {
          // Seven bits, signed: 0x05 is 5, and 0x7F is 127 - 128 = -1.
          slot->delta = static_cast<int16_t>(b >= 0x40 ? b - 128 : b);
        } else if (b >= zva::kWideCode) {
          if (slot->cursor < end) {
            const auto high = static_cast<int8_t>(*slot->cursor++);
            // The second byte is signed and counts in 64s, which leaves the low six bits free for
            // the payload. A payload of 28 with 0xFE gives -128 | 28 = -100.
            slot->delta = static_cast<int16_t>((b & zva::kCodePayloadMask) | (high * 64));
          } else {
            slot->delta = 0;  // half a code at the end of the set: the track ends here
          }
        } else {
          // This byte is itself the first step of the hold, so a payload of 1 means two steps.
          // After a delta of 5 has played once, the value goes from 5 to 10 and 15.
          slot->hold = static_cast<int16_t>(b & zva::kCodePayloadMask);
        }
      } else {
        slot->delta = 0;  // the set's bytes are used up: the value stays where it is
      }
      // Added as unsigned values and cut to 16 bits, so passing the end wraps instead of
      // overflowing: 32767 plus 1 becomes -32768. The writer's wrappedStep counts on this.
      slot->accumulator = static_cast<int16_t>(static_cast<uint16_t>(slot->accumulator) +
                                               static_cast<uint16_t>(slot->delta));
    }
  }
}

void refreshChannelValues(AnimationState& state) {
  for (ChannelSlot* slot = state.keyedTracks; slot != nullptr; slot = slot->next) {
    // Channels of the other kinds are not in the list and keep the value decodeAnimation gave
    // them. A negative accumulator is stored as its 16-bit pattern, so -1 reads as 65535.
    slot->value = static_cast<uint16_t>(slot->accumulator);
  }
}

void stepAnimation(AnimationState& state) {
  if (state.frameCount == -1 || state.frameCounter == 0) return;
  // With 4 frames and the counter at 1, three ticks advance and leave it at 4, and the fourth
  // restarts. The counter is then 2, so later restarts come every third tick.
  if (state.frameCounter < state.frameCount) {
    advanceTracks(state, 1);
  } else {
    // Restart: the counter goes back to 1 and is raised to 2 below, so after the first pass a
    // cycle shows steps 1 to N - 1.
    decodeAnimation(state, state.selectedAnimation);
    state.frameCounter = 1;
  }
  refreshChannelValues(state);
  ++state.frameCounter;
}

// Keeps the ticks up to the first restart and cuts the rest down to a part of one cycle. For 4
// frames, counter 1 and 12 ticks, the restart comes with tick 4 and the period is 3, so the result
// is 4 + 8 % 3 = 6: both counts end two ticks after a restart.
int64_t equivalentTicks(const AnimationState& state, int64_t ticks) {
  if (ticks <= 0) return 0;
  if (state.frameCount == -1 || state.frameCounter == 0) return 1;
  // A counter already at or past the frame count restarts on the very next tick, hence the minimum
  // of 1.
  const int64_t firstRestart = std::max<int64_t>(1, int64_t{state.frameCount} - state.frameCounter + 1);
  if (ticks <= firstRestart) return ticks;
  // Animations of 0, 1 or 2 frames restart on every tick after the first restart. The minimum also
  // keeps the remainder below from dividing by zero.
  const int64_t period = std::max<int64_t>(1, int64_t{state.frameCount} - 1);
  return firstRestart + (ticks - firstRestart) % period;
}
