// The set reader against hostile sets: every truncation, counts and offsets flipped to all ones.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/anim/anim_test_util.h"

namespace {

// Two animations with every kind of channel, the second one longer than a kind table word.
std::vector<uint8_t> sampleSet() {
  // In the last track 0xBF is no hold but the second byte of the code that 0xFF opens: 63 + 191 *
  // 64 = 12287, which is -4097 as a signed 14-bit number.
  AnimationDesc first = animationOf(12, 2, {keyed({0xC4, 0x01, 0x05, 0x82, 0x7F}), constant(3),
                                            kind(ChannelKind::One), keyed({0xFF, 0xBF, 0x01})});
  // Five bones give 45 channels of two bits each, 90 bits of kinds against the 64 in one word.
  AnimationDesc second = animationOf(30, 5, {});
  for (size_t k = 0; k < second.channels.size(); ++k) {
    // The keyed channels are 0, 3 and so on up to 42. Staying below 64 keeps k a one-byte positive
    // code.
    second.channels[k] = k % 3 == 0 ? keyed({static_cast<uint8_t>(k), 0x81, 0x40}) : constant(7);
  }
  return setOf({first, second});
}

void put32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) {
  // Lowest byte first, so 0x1000 is stored as 00 10 00 00. There is no bounds check: four bytes
  // must exist at the offset.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Selecting and stepping every animation, in a copy of exactly `size` bytes so that
// AddressSanitizer sees any read past them.
void selectAndStepAll(const std::vector<uint8_t>& bytes, size_t size, uint32_t modelBones) {
  auto copy = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size > 0) std::memcpy(copy.get(), bytes.data(), size);
  const std::span<const uint8_t> set(copy.get(), size);
  const Model model = modelWithBones(modelBones);
  auto state = freshState();
  // The sample set has two animations, so index 2 also tries a selection out of range.
  for (int index = 0; index < 3; ++index) {
    selectAnimation(*state, set, model, index);
    state->frameCounter = 1;
    // Forty ticks outlast both the 12 and the 30 frames, so the restart of a cycle is run as well.
    for (int tick = 0; tick < 40; ++tick) stepAnimation(*state);
  }
}

TEST(AnimSet, ReadsTheWriterOutput) {
  const auto bytes = sampleSet();
  AnimationSet set;
  ASSERT_FALSE(readAnimationSet(bytes, "2.zva", set));
  ASSERT_EQ(set.animationCount, 2);
  EXPECT_EQ(set.animations[0].frameCount, 12);
  EXPECT_EQ(set.animations[0].boneCount, 2);
  EXPECT_EQ(set.animations[1].frameCount, 30);
  EXPECT_EQ(set.animations[1].boneCount, 5);
}

TEST(AnimSet, EveryTruncationFailsCleanlyOrDecodesInside) {
  const auto bytes = sampleSet();
  for (size_t size = 0; size < bytes.size(); ++size) {
    auto copy = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
    if (size > 0) std::memcpy(copy.get(), bytes.data(), size);
    AnimationSet set;
    auto error = readAnimationSet({copy.get(), size}, "2.zva", set);
    // The last track's codes may run off the end (it then stops); anything else is refused.
    if (!error) {
      // Success is accepted only when at most four bytes are missing.
      EXPECT_GE(size, bytes.size() - 4) << size;
    } else {
      EXPECT_FALSE(formatAnimSetError(*error).empty());
    }
    // Runs for refused sizes too, since selecting has to cope with a bad set by itself. Five bones
    // match the larger animation, so none of its channels are skipped.
    selectAndStepAll(bytes, size, 5);
  }
}

TEST(AnimSet, FlippedCountsAndOffsetsAreRefused) {
  const auto good = sampleSet();
  AnimationSet set;
  ASSERT_FALSE(readAnimationSet(good, "2.zva", set));
  const uint64_t header = set.headerOffset;
  const uint64_t entries = set.entryTableOffset;
  // This refers into set, which the loop below fills again. The cases copy the offsets they need
  // beforehand, so don't use it after that.
  const AnimationInfo& second = set.animations[1];
  struct Case {
    const char* name;
    uint64_t at;
    int width;  // 2 or 4 bytes of all ones
    const char* table;
  };
  // The table named is where the damage shows, not where the word lies: a count of 65535 sits in
  // the set header but makes the entry table too long. Adding 16 steps over entry 0. The track
  // length case relies on channel 0 of the second animation being keyed, so that its stream opens
  // with a length word.
  const std::vector<Case> cases = {
      {"set header offset", zva::kSetHeaderOffsetAt, 4, "set header"},
      {"animation count", header + zva::kAnimationCountAt, 2, "entry table"},
      {"entry table offset", header + zva::kEntryTableOffsetAt, 4, "entry table"},
      {"animation offset", entries + 16 + zva::kEntryAnimationOffsetAt, 4, "animation 1 header"},
      {"bone count", second.headerOffset + zva::kBoneCountAt, 2, "animation 1 kind table"},
      {"kind table offset", second.headerOffset + zva::kKindTableOffsetAt, 4,
       "animation 1 kind table"},
      {"value stream offset", second.headerOffset + zva::kValueStreamOffsetAt, 4,
       "animation 1 value stream"},
      {"track length", second.valueStreamOffset, 2, "animation 1 value stream"},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    if (c.width == 4) {
      put32(bytes, c.at, 0xFFFFFFFF);
    } else {
      bytes[c.at] = 0xFF;
      bytes[c.at + 1] = 0xFF;
    }
    auto error = readAnimationSet(bytes, "2.zva", set);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->table, c.table) << c.name << ": " << formatAnimSetError(*error);
    EXPECT_EQ(error->file, "2.zva");
    selectAndStepAll(bytes, bytes.size(), 5);
    // A model of 5 bones would hide a flipped bone count of 65535, as the smaller number is
    // animated. With 512 bones far more channels are asked for.
    selectAndStepAll(bytes, bytes.size(), 512);
  }
}

TEST(AnimSet, ErrorTextNamesFileTableAndOffset) {
  auto bytes = sampleSet();
  // The sample has to stay shorter than 0x1000 bytes for this offset to lie past its end.
  put32(bytes, zva::kSetHeaderOffsetAt, 0x1000);
  AnimationSet set;
  auto error = readAnimationSet(bytes, "4.zva", set);
  ASSERT_TRUE(error);
  EXPECT_EQ(formatAnimSetError(*error),
            "4.zva: set header: header of 20 bytes past the end (" + std::to_string(bytes.size()) +
                " bytes) at offset 0x1000");
}

TEST(AnimSet, BadSetSelectsNothing) {
  auto bytes = sampleSet();
  const Model model = modelWithBones(5);
  auto state = freshState();
  // A good selection comes first, so the -1 and 0 below show that a failed one clears the earlier
  // state.
  selectAnimation(*state, bytes, model, 1);
  ASSERT_EQ(state->frameCount, 30);
  // Adding the 20-byte header to this offset in 32 bits would wrap round to 4 and seem to fit.
  put32(bytes, zva::kSetHeaderOffsetAt, 0xFFFFFFF0);
  selectAnimation(*state, bytes, model, 0);
  EXPECT_EQ(state->frameCount, -1);
  EXPECT_EQ(state->animationCount, 0);
  // A set of 16 bytes or fewer has no header to read.
  selectAnimation(*state, std::span<const uint8_t>(bytes.data(), 15), model, 0);
  EXPECT_EQ(state->frameCount, -1);
}

TEST(AnimSet, SkeletonBeyondTheSlotTableIsRefused) {
  // 1112 bones need 10008 channel slots.
  const auto bytes = setOf({animationOf(2, 1112, {})});
  AnimationSet set;
  // A limit of 2000 lets all 1112 bones count. At nine slots each, 1111 bones (9999 slots) would
  // be the most to fit.
  auto error = readAnimationSet(bytes, "1.zva", set, 2000);
  ASSERT_TRUE(error);
  EXPECT_NE(error->what.find("10000 channel slots"), std::string::npos) << error->what;
  EXPECT_FALSE(readAnimationSet(bytes, "1.zva", set));  // clamped to 512 bones: fits
}

}  // namespace
