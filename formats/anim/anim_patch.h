#pragma once
// An edited animation set written into the bytes of the set it was made from, animation by
// animation, so that what the edit does not change stays as it was: the preamble, the set header,
// the entries' unread words, and every animation the edit leaves alone, wherever and however it
// lies.
//
// Three sets take part, as for the model patch: the original (laid out by any tool), and two sets
// in the writer's layout, the edited one and the reference (the same path's result without the
// edit). An animation whose bytes the edited set and the reference agree on is the original's. One
// they differ on is appended to the original, whole: an animation's kind table and value stream
// are placed from its own header, so its bytes read the same anywhere; its entry's offset word is
// turned to it. The original's bytes of that animation stay where they were, unread by that entry
// (another entry may still name them).
//
// The edit does not fit when the three hold different numbers of animations, when a set does not
// read, or when an animation left alone would play differently in the grown set: a keyed track
// whose codes run to the original's end stops changing there, but reads on into what is appended.
// Each such animation is played in both sets, every channel at every frame of a cycle.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct AnimSetPatch {
  std::vector<uint8_t> bytes;  // the original's bytes with the changed animations; empty when it does not fit
  uint32_t changedAnimations = 0;
  std::string misfit;  // why the edit does not fit, one line; empty when it fits
  bool fits() const { return misfit.empty(); }
};

AnimSetPatch patchAnimationSet(std::span<const uint8_t> original, std::span<const uint8_t> edited,
                               std::span<const uint8_t> reference);
