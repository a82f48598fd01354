// Writes animation sets (".zva"), the counterpart of the reader in animation.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/anim/anim_format.h"

// One channel of an animation. Keyed channels carry their key codes as bytes (see encodeChannel);
// the record's 16-bit length limits them to 65533 bytes.
struct ChannelDesc {
  zva::ChannelKind kind = zva::ChannelKind::Zero;
  uint16_t constant = 0;
  std::vector<uint8_t> codes;
  // The record's length field; by default 2 + the codes, rounded up to even with a zero byte.
  // A given length writes the codes alone, unpadded: a shorter or odd length lets the next value
  // stream item overwrite the last codes, and on the last item the set ends at the stream's
  // advance (the length rounded down to even) or after the codes, whichever is further, so an
  // odd record may end the set on the advance with its last byte outside.
  std::optional<uint16_t> recordLength;
};

struct AnimationDesc {
  uint16_t frameCount = 0;
  uint16_t boneCount = 0;
  // Channel k = 9 * bone + c; normally 9 * boneCount of them. The kind table covers exactly these,
  // so fewer channels than the bone count asks for make a set whose further bones are missing.
  std::vector<ChannelDesc> channels;
};

struct AnimationSetDesc {
  std::vector<AnimationDesc> animations;
};

// Lays out preamble, set header, entry table, then per animation its header, kind table and value
// stream, each header at a multiple of 4.
std::vector<uint8_t> writeAnimationSet(const AnimationSetDesc& set);

// Key codes that give these per-step deltas: repeats of the current delta become holds, deltas in
// -64..63 one-byte codes, deltas in -8192..8191 two-byte codes. Nothing when a delta is out of
// range.
std::optional<std::vector<uint8_t>> encodeDeltas(std::span<const int> deltas);

// A channel as the set holds it (see encodeChannel), or what it cannot hold.
struct EncodedChannel {
  ChannelDesc channel;
  // Empty when held; otherwise a phrase that follows the channel's name: "at tick 3: a change of
  // 9000 in one tick, past the format's largest step (8191)".
  std::string refusal;
};

// Channel c's value at each tick (c counts from the animation's first channel, nine a bone), in
// the channel's codes, unrounded: a constant kind when every tick rounds to one value, else a
// keyed track of the per-tick changes. The reader's accumulator holds 16 bits, so a rotation that
// runs past them (a bone spinning on) has each such key moved by whole turns into the range, to
// the in-range value whose change from the previous key is smallest as the accumulator wraps; a
// turn is 2 pi, not 4096 codes (the file's degree is 3.14 / 180), so the key still plays its own
// angle. Refused: a translation or scale past its field, a change past the largest step (8191),
// key codes past a track's 65533 bytes.
EncodedChannel encodeChannel(uint32_t c, std::span<const double> codes);
