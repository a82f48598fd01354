// Layout of an animation set (".zva"), shared by the reader (animation.cpp) and the writer
// (anim_writer.cpp). All values little-endian; offsets named "from the set" count from
// the member's first byte, those named "from the animation" from the first byte of its header.
// As in the other format headers, kXxxAt is a field's offset inside its record, kXxxSize a size.
#pragma once

#include <cstdint>

namespace zva {

// File: only the word at 12 is read; it locates the set header.
inline constexpr uint32_t kSetHeaderOffsetAt = 12;  // u32, from the set
inline constexpr uint32_t kFilePreambleSize = 16;

// Set header: bytes 8-9 hold a 16-bit value nobody reads; 0-7 and 12-15 are unused.
inline constexpr uint32_t kAnimationCountAt = 10;    // u16
inline constexpr uint32_t kEntryTableOffsetAt = 16;  // u32, from the set
inline constexpr uint32_t kSetHeaderSize = 20;

// Entry table: one 16-byte entry per animation; only its last word is read.
inline constexpr uint32_t kEntrySize = 16;
inline constexpr uint32_t kEntryAnimationOffsetAt = 12;  // u32, from the set

// Animation header; bytes 4-7 are unused.
inline constexpr uint32_t kFrameCountAt = 0;          // u16
inline constexpr uint32_t kBoneCountAt = 2;           // u16
inline constexpr uint32_t kKindTableOffsetAt = 8;     // u32, from the animation
inline constexpr uint32_t kValueStreamOffsetAt = 12;  // u32, from the animation
inline constexpr uint32_t kAnimationHeaderSize = 16;

// Channels: nine per bone, k = 9 * bone + c.
inline constexpr uint32_t kChannelsPerBone = 9;
inline constexpr uint32_t kRotationX = 0, kRotationY = 1, kRotationZ = 2;
inline constexpr uint32_t kTranslationX = 3, kTranslationY = 4, kTranslationZ = 5;
inline constexpr uint32_t kScaleX = 6, kScaleY = 7, kScaleZ = 8;

// Kind table: 2 bits per channel, read as 64-bit words of 32 kinds, lowest bits first.
inline constexpr uint32_t kKindBits = 2;
inline constexpr uint32_t kKindsPerWord = 32;
inline constexpr uint32_t kKindWordSize = 8;

enum class ChannelKind : uint8_t { Zero = 0, One = 1, Constant = 2, Keyed = 3 };
inline constexpr uint16_t kOneValue = 0x1000;  // 4.12 fixed point 1.0

// A keyed track record: u16 length (counting itself), then key codes. The next value stream item
// starts at the length rounded down to even.
inline constexpr uint32_t kTrackLengthSize = 2;

// Key codes, by their first byte.
inline constexpr uint8_t kHoldCode = 0x80;     // 0x80-0xBF: keep the delta for 1 + (b & 0x3F) steps
inline constexpr uint8_t kWideCode = 0xC0;     // 0xC0-0xFF: two bytes, 6 low bits + signed 8-bit * 64
inline constexpr uint8_t kCodePayloadMask = 0x3F;
inline constexpr int kShortDeltaMin = -64, kShortDeltaMax = 63;
inline constexpr int kWideDeltaMin = -8192, kWideDeltaMax = 8191;
inline constexpr int kMaxHoldSteps = 64;  // steps one hold byte covers, its own included

}  // namespace zva
