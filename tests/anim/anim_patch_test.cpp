// An edited set patched into the original's bytes: the changed animation appended whole, its entry
// turned to it, every other byte the original's; what does not fit says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "formats/anim/anim_patch.h"
#include "tests/anim/anim_test_util.h"

namespace {

// Checks that patching an edited animation set into an original changes only what the edit
// touched. Sets are built from descriptions that differ in a single key code, then go through
// patchAnimationSet together with a reference, and the result is parsed again and compared with
// the original by bytes and by played channel values. The reference is the writer's own output for
// the unedited animations, so the original may carry stray bytes that the reference lacks. Misfits
// are checked by their exact text or its start.
std::vector<AnimationDesc> threeAnimations(uint8_t code) {
  return {animationOf(4, 2, {keyed({0x01, 0x81})}), animationOf(6, 2, {constant(7), keyed({code, 0x02, 0x83})}),
          animationOf(3, 1, {kind(ChannelKind::One)})};
}

// The writer's set with every byte no reader reads set, as another tool may leave them.
std::vector<uint8_t> originalSet() {
  std::vector<uint8_t> set = setOf(threeAnimations(0x05));
  AnimationSet parsed;
  // The parse supplies the header and entry table offsets that the fills below need. An empty
  // result means success, hence EXPECT_FALSE.
  EXPECT_FALSE(readAnimationSet(set, "original", parsed));
  for (size_t i = 0; i < zva::kSetHeaderOffsetAt; ++i) set[i] = 0xEE;
  for (size_t i = 0; i < zva::kAnimationCountAt; ++i) set[parsed.headerOffset + i] = 0xDD;
  for (size_t a = 0; a < parsed.animations.size(); ++a) {
    // Each fill stops just before a field the reader uses, so the set still parses to the same
    // animations.
    for (size_t i = 0; i < zva::kEntryAnimationOffsetAt; ++i) set[parsed.entryTableOffset + zva::kEntrySize * a + i] = 0xCC;
  }
  return set;
}

TEST(AnimSetPatch, AChangedAnimationIsAppendedAndEveryOtherByteStays) {
  const std::vector<uint8_t> original = originalSet();
  const std::vector<uint8_t> reference = setOf(threeAnimations(0x05));
  const std::vector<uint8_t> edited = setOf(threeAnimations(0x3F));
  // edited and reference differ only in animation 1's first key code, 0x3F against 0x05, while
  // original differs from reference in its filler bytes too. A count of 1 therefore shows that the
  // filler is not taken for an edit.
  const AnimSetPatch patch = patchAnimationSet(original, edited, reference);
  ASSERT_TRUE(patch.fits()) << patch.misfit;
  EXPECT_EQ(patch.changedAnimations, 1u);

  AnimationSet o, e, p;
  ASSERT_FALSE(readAnimationSet(original, "original", o));
  ASSERT_FALSE(readAnimationSet(edited, "edited", e));
  ASSERT_FALSE(readAnimationSet(patch.bytes, "patched", p));
  // File position of the animation offset inside entry 1, the one four-byte word of the original
  // that may change.
  const size_t word = o.entryTableOffset + zva::kEntrySize * 1 + zva::kEntryAnimationOffsetAt;
  // Fatal on failure, because the loop below indexes the patched bytes up to the original's size.
  ASSERT_GT(patch.bytes.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i) {
    if (i < word || i >= word + 4) {
      EXPECT_EQ(patch.bytes[i], original[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(p.animations[0].headerOffset, o.animations[0].headerOffset);
  EXPECT_EQ(p.animations[2].headerOffset, o.animations[2].headerOffset);
  // Animation 1 is the edit's, byte for byte from its header to the next.
  const size_t length = e.animations[2].headerOffset - e.animations[1].headerOffset;
  // Keeps the comparison below from running past the patched bytes.
  ASSERT_GE(patch.bytes.size(), p.animations[1].headerOffset + length);
  // The block has to match even though it now sits at another position, so nothing inside it may
  // be rewritten for the move.
  EXPECT_TRUE(std::equal(edited.begin() + e.animations[1].headerOffset, edited.begin() + e.animations[2].headerOffset,
                         patch.bytes.begin() + p.animations[1].headerOffset));
}

// Every channel of animation `index` at every frame of a cycle, as the viewer plays it: the
// selection's first step, then N - 1 ticks.
std::vector<uint16_t> played(std::span<const uint8_t> set, int index, uint32_t bones) {
  const Model model = modelWithBones(bones);
  const auto state = freshState();
  selectAnimation(*state, set, model, index);
  // A counter of 0 means bind pose, in which stepAnimation moves nothing.
  state->frameCounter = 1;
  std::vector<uint16_t> values;
  // The lower bound of 1 records the selection's first step even when the frame count is 0 or -1.
  for (int frame = 1; frame <= std::max(1, state->frameCount); ++frame) {
    if (frame > 1) stepAnimation(*state);
    for (uint32_t k = 0; k < zva::kChannelsPerBone * state->animatedBoneCount; ++k) {
      values.push_back(state->channels[k].value);
    }
  }
  return values;
}

// The changed animation goes after the set's last byte, where a track of the last animation, left
// alone, may run: held at the end in the original, it must not read the appended bytes as codes.
TEST(AnimSetPatch, AnAnimationLeftAlonePlaysAsBefore) {
  // Frames used up by the codes decide each case. The lone 0x01 serves frame 1 and its padding
  // byte frame 2, so frame 3 of 6 reads past the end. In the second, 0x81 holds for two steps and
  // covers frames 2 and 3. In the third, 0x87 holds for eight and covers frames 2 to 9.
  struct Case {
    const char* name;
    AnimationDesc last;
    const char* says;
  } cases[] = {
      {"a track whose codes end before its frames do", animationOf(6, 1, {keyed({0x01})}),
       "animation 2, left alone, would play differently: channel 0 at frame 3 reads past the original's end"},
      {"a track whose codes end with its frames", animationOf(3, 1, {keyed({0x01, 0x81})}), ""},
      {"a track held to the end by a hold", animationOf(9, 1, {constant(3), keyed({0x7F, 0x87})}), ""},
  };
  for (const Case& c : cases) {
    const auto animations = [&](uint8_t code) {
      std::vector<AnimationDesc> three = threeAnimations(code);
      three.back() = c.last;
      return three;
    };
    const std::vector<uint8_t> original = setOf(animations(0x05));
    // The original is plain writer output here, so it can serve as its own reference.
    const AnimSetPatch patch = patchAnimationSet(original, setOf(animations(0x3F)), original);
    EXPECT_EQ(patch.misfit, c.says) << c.name;
    if (!patch.fits()) continue;
    // Animation 1 is left out because it is meant to play differently. Two model bones are enough
    // for every channel of the animations played.
    for (int a : {0, 2}) EXPECT_EQ(played(patch.bytes, a, 2), played(original, a, 2)) << c.name << ", animation " << a;
  }
}

TEST(AnimSetPatch, WhatDoesNotFitSaysWhy) {
  const std::vector<uint8_t> original = originalSet();
  const std::vector<uint8_t> three = setOf(threeAnimations(0x05)), edit = setOf(threeAnimations(0x3F));
  std::vector<AnimationDesc> twoAnimations = threeAnimations(0x05);
  twoAnimations.pop_back();
  const std::vector<uint8_t> two = setOf(twoAnimations);
  std::vector<AnimationDesc> fourAnimations = threeAnimations(0x05);
  fourAnimations.push_back(fourAnimations.back());
  const std::vector<uint8_t> four = setOf(fourAnimations);
  // Twenty bytes pass the 16-byte minimum but cannot hold the 20-byte set header behind the
  // opening bytes.
  const std::vector<uint8_t> cut(original.begin(), original.begin() + 20);
  struct Case {
    const char* name;
    std::vector<uint8_t> original, edited, reference;
    std::string says;
  } cases[] = {
      {"an animation removed", original, two, three, "3 animations in the base, 2 in the edit"},
      {"a reference of another count", original, three, two,
       "3 animations in the base and the edit, 2 in the import of the base's own export"},
      {"an edit of the reference's count", original, two, two,
       "3 animations in the base, 2 in the edit and the import of the base's own export"},
      {"three counts", original, two, four,
       "3 animations in the base, 2 in the edit, 4 in the import of the base's own export"},
      {"a base that does not read", cut, edit, three, "the base's set: "},
      {"an edit that does not read", original, cut, three, "the edit's set: "},
      {"a reference that does not read", original, edit, cut, "the import of the base's own export: "},
  };
  for (const Case& c : cases) {
    const AnimSetPatch patch = patchAnimationSet(c.original, c.edited, c.reference);
    // A trailing ": " marks text that is only the start of the message. The reader's own error
    // follows it and is checked just for naming an offset.
    if (c.says.ends_with(": ")) {
      EXPECT_EQ(patch.misfit.substr(0, c.says.size()), c.says) << c.name;
      EXPECT_NE(patch.misfit.find(" at offset 0x"), std::string::npos) << c.name << ": " << patch.misfit;
    } else {
      EXPECT_EQ(patch.misfit, c.says) << c.name;
    }
    // A misfit must leave no partly patched bytes behind.
    EXPECT_TRUE(patch.bytes.empty()) << c.name;
  }
}

}  // namespace
