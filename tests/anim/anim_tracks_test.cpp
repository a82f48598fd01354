// Key codes, kind tables, frame counts and restarts of the channel tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/anim/anim_test_util.h"
#include "formats/bytes/units.h"
#include "pose/pose.h"

namespace {

// The values channel 0 takes in the first steps of a one-bone animation keyed with `codes`.
std::vector<int> trackValues(const std::vector<uint8_t>& codes, size_t steps) {
  const auto bytes = setOf({animationOf(1000, 1, {keyed(codes)})});
  const Model model = modelWithBones(1);
  auto state = freshState();
  selectAnimation(*state, bytes, model, 0);
  std::vector<int> values;
  for (size_t i = 0; i < steps; ++i) {
    if (i > 0) {
      advanceTracks(*state, 1);
      refreshChannelValues(*state);
    }
    values.push_back(static_cast<int16_t>(channelValue(*state, 0, 0)));
  }
  return values;
}

struct CodeCase {
  const char* name;
  std::vector<uint8_t> codes;
  std::vector<int> values;
};

TEST(AnimTracks, KeyCodesGiveTheirValues) {
  const std::vector<CodeCase> cases = {
      {"worked example", {0xC4, 0x01, 0x05, 0x82, 0x7F}, {68, 73, 78, 83, 88, 87}},
      {"one-byte positive", {0x3F, 0x00}, {63, 63}},
      {"one-byte negative", {0x40, 0x7F}, {-64, -65}},
      {"two-byte -1", {0xFF, 0xFF}, {-1}},
      {"two-byte -8192", {0xC0, 0x80}, {-8192}},
      {"two-byte 8191", {0xFF, 0x7F}, {8191}},
      {"hold 0x80 only its own step", {0x05, 0x80, 0x01}, {5, 10, 11}},
      {"hold 0x81 two steps", {0x05, 0x81, 0x01}, {5, 10, 15, 16}},
      {"first code a hold keeps 0", {0x82, 0x07}, {0, 0, 0, 7}},
      {"wrap at 32767", {0xFF, 0x7F, 0x82, 0x03, 0x01}, {8191, 16382, 24573, 32764, 32767, -32768}},
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(trackValues(c.codes, c.values.size()), c.values) << c.name;
  }
  // 0xBF: the delta applies in the hold's own step and the 63 after it.
  std::vector<int> held = trackValues({0x02, 0xBF, 0x7F}, 66);
  EXPECT_EQ(held[64], 130);
  EXPECT_EQ(held[65], 129);
}

TEST(AnimTracks, WorkedExampleRecordBytesAndStreamAdvance) {
  // One keyed channel then a constant: the record is 08 00 C4 01 05 82 7F 00 and the constant
  // follows 8 bytes after it.
  const auto bytes = setOf({animationOf(10, 1, {keyed({0xC4, 0x01, 0x05, 0x82, 0x7F}),
                                                constant(0x1234)})});
  AnimationSet set;
  ASSERT_FALSE(readAnimationSet(bytes, "1.zva", set));
  const uint64_t stream = set.animations[0].valueStreamOffset;
  const std::vector<uint8_t> record(bytes.begin() + static_cast<long>(stream),
                                    bytes.begin() + static_cast<long>(stream) + 10);
  EXPECT_EQ(record, (std::vector<uint8_t>{0x08, 0x00, 0xC4, 0x01, 0x05, 0x82, 0x7F, 0x00, 0x34,
                                          0x12}));
  const Model model = modelWithBones(1);
  auto state = freshState();
  selectAnimation(*state, bytes, model, 0);
  EXPECT_EQ(channelValue(*state, 0, 0), 68);
  EXPECT_EQ(channelValue(*state, 0, 1), 0x1234);
}

TEST(AnimTracks, OddRecordLengthMovesOnByEvenAndTrackReadsPastIt) {
  // L = 7: the constant starts 6 bytes after the record, on the track's last code byte, and the
  // track goes on reading codes there (0x34 = 52, 0x12 = 18).
  ChannelDesc track = keyed({0x01, 0x02, 0x03, 0x04, 0x05});
  track.recordLength = 7;
  const auto bytes = setOf({animationOf(10, 1, {track, constant(0x1234)})});
  const Model model = modelWithBones(1);
  auto state = freshState();
  selectAnimation(*state, bytes, model, 0);
  EXPECT_EQ(channelValue(*state, 0, 1), 0x1234);
  std::vector<int> values;
  for (int i = 0; i < 6; ++i) {
    values.push_back(channelValue(*state, 0, 0));
    advanceTracks(*state, 1);
    refreshChannelValues(*state);
  }
  EXPECT_EQ(values, (std::vector<int>{1, 3, 6, 10, 62, 80}));
}

// Records of odd length L: the value stream moves on by L - 1, so the record's last byte is the
// first of the next item, or lies past the set's end when the record is the last item. The set
// is read, and the tracks posed, as far as the bytes go; codes past the end give delta 0.
TEST(AnimTracks, OddRecordLengthsArePosedAsTheFormatReadsThem) {
  auto keyedOf = [](std::vector<uint8_t> codes, uint16_t length) {
    ChannelDesc channel = keyed(std::move(codes));
    channel.recordLength = length;
    return channel;
  };
  struct Case {
    const char* name;
    ChannelDesc tx, ty;          // translation channels of bone 0: 1 = 10 model units
    size_t setEndFromStream;     // where the set ends, counted from the value stream
    size_t cut;                  // bytes then taken off the end
    std::vector<int> txValues;  // steps 1, 2, ... as the selection and the ticks show them
    std::vector<int> tyValues;
  };
  const std::vector<Case> cases = {
      // L = 13: the set ends on the advance, 12 bytes into the record; its 10 codes are all read.
      {"odd last record ending at the set's end",
       keyedOf({0x01, 0x02, 0xC0, 0x01, 0x81, 0x7F, 0x03, 0x10, 0x20, 0x30}, 13),
       kind(ChannelKind::Zero), 12, 0, {1, 3, 67, 131, 195, 194, 197, 213, 245, 293}, {}},
      // L = 7: the next record's length word (08 00) holds the track's 5th and 6th codes, and the
      // track goes on through that record's codes 7F 81 02 02 ...
      {"odd record in the middle", keyedOf({0x01, 0x02, 0x03, 0x04}, 7),
       keyed({0x7F, 0x81, 0x02, 0x02, 0x02, 0x02}), 6 + 8, 0, {1, 3, 6, 10, 18, 18, 17, 16, 15},
       {-1, -2, -3, -1, 1, 3, 5}},
      // L = 9: the set ends on the advance, in the middle of the two-byte code C4 ..: from that
      // step on the delta is 0.
      {"codes needed past the end", keyedOf({0x05, 0x81, 0x10, 0x7E, 0x02, 0xC4}, 9),
       kind(ChannelKind::Zero), 8, 0, {5, 10, 15, 31, 29, 31, 31, 31, 31}, {}},
      // L = 41 as the last item, the set cut right after its four codes: nothing reads the
      // record's extent, so the set is read and the track stops after its codes.
      {"last record reaching past the end", keyedOf({0x04, 0x81, 0x7D, 0x00}, 41),
       kind(ChannelKind::Zero), 40, 40 - 6, {4, 8, 12, 9, 9, 9}, {}},
  };
  // One case; an assertion ends only its own case.
  auto play = [](const Case& c) {
    const ChannelDesc zero = kind(ChannelKind::Zero), one = kind(ChannelKind::One);
    const std::vector<ChannelDesc> channels = {zero, zero, zero, c.tx, c.ty, zero, one, one, one};
    std::vector<uint8_t> bytes = setOf({animationOf(100, 1, channels)});
    AnimationSet set;
    ASSERT_FALSE(readAnimationSet(bytes, "3.zva", set));
    const uint64_t stream = set.animations[0].valueStreamOffset;
    ASSERT_EQ(bytes.size(), stream + c.setEndFromStream);
    bytes.resize(bytes.size() - c.cut);
    // A copy of exactly the set's bytes, so that a read past them shows under AddressSanitizer.
    const auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    const std::span<const uint8_t> exact(copy.get(), bytes.size());
    const auto error = readAnimationSet(exact, "3.zva", set);
    ASSERT_FALSE(error) << formatAnimSetError(*error);

    Model model = modelWithBones(1);
    auto state = freshState();
    auto pose = std::make_unique<PoseTables>();
    PosedModel posed;
    selectAnimation(*state, exact, model, 0);
    ASSERT_EQ(state->frameCount, 100);
    state->frameCounter = 1;
    const size_t steps = std::max(c.txValues.size(), c.tyValues.size());
    for (size_t step = 0; step < steps; ++step) {
      if (step > 0) stepAnimation(*state);
      computePose(*pose, posed, model, *state);
      const auto tx = static_cast<int16_t>(channelValue(*state, 0, zva::kTranslationX));
      const auto ty = static_cast<int16_t>(channelValue(*state, 0, zva::kTranslationY));
      if (step < c.txValues.size()) {
        EXPECT_EQ(tx, c.txValues[step]) << "step " << step + 1;
      }
      if (step < c.tyValues.size()) {
        EXPECT_EQ(ty, c.tyValues[step]) << "step " << step + 1;
      }
      EXPECT_EQ(pose->jointPositions[0].x, static_cast<float>(tx * 10)) << "step " << step + 1;
      EXPECT_EQ(pose->jointPositions[0].y, static_cast<float>(ty * 10)) << "step " << step + 1;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(c);
  }
}

TEST(AnimTracks, KindTables) {
  const Model model = modelWithBones(4);
  {
    // Every kind One: 4096 everywhere and nothing consumed, so the value stream may be empty.
    AnimationDesc anim = animationOf(5, 4, {});
    for (auto& channel : anim.channels) channel = kind(ChannelKind::One);
    const auto bytes = setOf({anim});
    AnimationSet set;
    ASSERT_FALSE(readAnimationSet(bytes, "1.zva", set));
    EXPECT_EQ(bytes[set.animations[0].kindTableOffset], 0x55);
    EXPECT_EQ(set.animations[0].valueStreamOffset, bytes.size());
    auto state = freshState();
    selectAnimation(*state, bytes, model, 0);
    for (uint32_t b = 0; b < 4; ++b) {
      for (uint32_t c = 0; c < 9; ++c) EXPECT_EQ(channelValue(*state, b, c), 4096);
    }
  }
  {
    // First byte 0xE4: Zero, One, Constant, Keyed.
    const auto bytes = setOf({animationOf(5, 4, {kind(ChannelKind::Zero), kind(ChannelKind::One),
                                                 constant(77), keyed({0x09})})});
    AnimationSet set;
    ASSERT_FALSE(readAnimationSet(bytes, "1.zva", set));
    EXPECT_EQ(bytes[set.animations[0].kindTableOffset], 0xE4);
    auto state = freshState();
    state->channels[0].value = 999;
    selectAnimation(*state, bytes, model, 0);
    EXPECT_EQ(channelValue(*state, 0, 0), 0);
    EXPECT_EQ(channelValue(*state, 0, 1), 4096);
    EXPECT_EQ(channelValue(*state, 0, 2), 77);
    EXPECT_EQ(channelValue(*state, 0, 3), 9);
  }
  {
    // Channel 32 (bone 3, channel 5) takes its kind from the low bits of the ninth byte: the
    // second 64-bit word.
    std::vector<ChannelDesc> channels(33);
    channels[32] = constant(4321);
    const auto bytes = setOf({animationOf(5, 4, channels)});
    AnimationSet set;
    ASSERT_FALSE(readAnimationSet(bytes, "1.zva", set));
    const uint64_t table = set.animations[0].kindTableOffset;
    EXPECT_EQ(bytes[table + 8], 0x02);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[table + i], 0) << i;
    auto state = freshState();
    selectAnimation(*state, bytes, model, 0);
    EXPECT_EQ(channelValue(*state, 3, 5), 4321);
  }
}

// Channel 0 counts the steps: value n at step n.
std::vector<int> ticksOf(uint16_t frameCount, int ticks) {
  std::vector<int> deltas(70, 1);
  const auto codes = encodeDeltas(deltas);
  const auto bytes = setOf({animationOf(frameCount, 1, {keyed(*codes)})});
  const Model model = modelWithBones(1);
  auto state = freshState();
  selectAnimation(*state, bytes, model, 0);
  state->frameCounter = 1;
  std::vector<int> values{channelValue(*state, 0, 0)};
  for (int i = 0; i < ticks; ++i) {
    stepAnimation(*state);
    values.push_back(channelValue(*state, 0, 0));
  }
  return values;
}

TEST(AnimTracks, FrameCountsAndTheCycleAfterARestart) {
  struct Case {
    uint16_t frameCount;
    std::vector<int> values;  // right after the selection, then after each tick
  };
  const std::vector<Case> cases = {
      {0, {1, 1, 1, 1, 1}},
      {1, {1, 1, 1, 1, 1}},
      {2, {1, 2, 1, 1, 1, 1}},
      {3, {1, 2, 3, 1, 2, 1, 2, 1}},
      {5, {1, 2, 3, 4, 5, 1, 2, 3, 4, 1, 2, 3, 4, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ticksOf(c.frameCount, static_cast<int>(c.values.size()) - 1), c.values)
        << "frame count " << c.frameCount;
  }
}

TEST(AnimTracks, NothingMovesWhileNotPlaying) {
  const auto bytes = setOf({animationOf(10, 1, {keyed({0x05})})});
  const Model model = modelWithBones(1);
  auto state = freshState();
  selectAnimation(*state, bytes, model, 0);
  // frameCounter 0: bind pose.
  stepAnimation(*state);
  EXPECT_EQ(channelValue(*state, 0, 0), 5);
  EXPECT_EQ(state->frameCounter, 0);
  // No selection: frameCount -1.
  selectAnimation(*state, {}, model, 0);
  EXPECT_EQ(state->frameCount, -1);
  state->frameCounter = 1;
  stepAnimation(*state);
  EXPECT_EQ(state->frameCounter, 1);
}

TEST(AnimTracks, MoreAndFewerBonesThanTheSkeleton) {
  // Three bones on a two-bone Model: 18 channels decoded, the third bone's kinds and items are
  // not read, so they may be missing from the set.
  AnimationDesc anim = animationOf(4, 3, {});
  for (uint32_t k = 0; k < 27; ++k) anim.channels[k] = constant(static_cast<uint16_t>(100 + k));
  auto bytes = setOf({anim});
  bytes.resize(bytes.size() - 9 * 2);
  const Model two = modelWithBones(2);
  auto state = freshState();
  selectAnimation(*state, bytes, two, 0);
  EXPECT_EQ(state->animatedBoneCount, 2u);
  EXPECT_EQ(state->frameCount, 4);
  EXPECT_EQ(channelValue(*state, 1, 8), 117);
  AnimationSet set;
  EXPECT_FALSE(readAnimationSet(bytes, "1.zva", set, 2));
  EXPECT_TRUE(readAnimationSet(bytes, "1.zva", set));
  // Fewer bones than the Model: only those are animated.
  const Model five = modelWithBones(5);
  const auto whole = setOf({anim});
  selectAnimation(*state, whole, five, 0);
  EXPECT_EQ(state->animatedBoneCount, 3u);
}

TEST(AnimTracks, SelectionOutOfRange) {
  const auto bytes = setOf({animationOf(4, 1, {}), animationOf(6, 1, {})});
  const Model model = modelWithBones(1);
  auto state = freshState();
  selectAnimation(*state, bytes, model, 1);
  EXPECT_EQ(state->animationCount, 2);
  EXPECT_EQ(state->frameCount, 6);
  for (int index : {2, 100, -1}) {
    selectAnimation(*state, bytes, model, 0);
    selectAnimation(*state, bytes, model, index);
    EXPECT_EQ(state->frameCount, -1) << index;
    EXPECT_EQ(state->animationCount, 2) << index;
  }
}

TEST(AnimTracks, TrackRunningOffTheSetStopsChanging) {
  struct Case {
    const char* name;
    std::vector<uint8_t> codes;
    std::vector<int> values;
  };
  // Each track is the last item of the set, so its codes end where the set ends.
  const std::vector<Case> cases = {
      {"hold then the end", {0x05, 0x83}, {5, 10, 15, 20, 25, 25, 25}},
      {"half a two-byte code", {0x05, 0xC4}, {5, 5, 5}},
      {"padding then the end", {0x05}, {5, 5, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trackValues(c.codes, c.values.size()), c.values) << c.name;
  }
}

// Random sets decode to what the writer encoded, step by step.
TEST(AnimTracks, RandomRoundTrips) {
  std::mt19937 random(1234);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 60; ++round) {
    const int animationCount = pick(1, 3);
    std::vector<AnimationDesc> animations;
    // expected[a][k][step]: value of channel k at step (1-based steps stored from index 0).
    std::vector<std::vector<std::vector<uint16_t>>> expected;
    for (int a = 0; a < animationCount; ++a) {
      const auto frames = static_cast<uint16_t>(pick(0, 40));
      const auto bones = static_cast<uint16_t>(pick(0, 5));
      AnimationDesc anim = animationOf(frames, bones, {});
      std::vector<std::vector<uint16_t>> values(anim.channels.size());
      const int steps = std::max<int>(frames, 1);
      for (size_t k = 0; k < anim.channels.size(); ++k) {
        const auto kindNumber = static_cast<ChannelKind>(pick(0, 3));
        if (kindNumber == ChannelKind::Keyed) {
          std::vector<int> deltas;
          int16_t accumulator = 0;
          for (int s = 0; s < steps; ++s) {
            const int shape = pick(0, 3);
            int delta = shape == 0 ? pick(-64, 63)
                        : shape == 1 ? pick(-8192, 8191)
                        : shape == 2 && !deltas.empty() ? deltas.back()
                                                        : pick(-3, 3);
            deltas.push_back(delta);
            accumulator = static_cast<int16_t>(static_cast<uint16_t>(accumulator + delta));
            values[k].push_back(static_cast<uint16_t>(accumulator));
          }
          anim.channels[k] = keyed(*encodeDeltas(deltas));
        } else if (kindNumber == ChannelKind::Constant) {
          const auto value = static_cast<uint16_t>(pick(0, 65535));
          anim.channels[k] = constant(value);
          values[k].assign(steps, value);
        } else {
          anim.channels[k] = kind(kindNumber);
          values[k].assign(steps, kindNumber == ChannelKind::One ? 4096 : 0);
        }
      }
      animations.push_back(anim);
      expected.push_back(values);
    }
    const auto bytes = setOf(animations);
    AnimationSet set;
    ASSERT_FALSE(readAnimationSet(bytes, "r.zva", set));
    ASSERT_EQ(set.animationCount, animationCount);
    auto state = freshState();
    for (int a = 0; a < animationCount; ++a) {
      const AnimationDesc& anim = animations[a];
      EXPECT_EQ(set.animations[a].frameCount, anim.frameCount);
      EXPECT_EQ(set.animations[a].boneCount, anim.boneCount);
      const uint32_t modelBones = static_cast<uint32_t>(pick(0, 6));
      const Model model = modelWithBones(modelBones);
      selectAnimation(*state, bytes, model, a);
      state->frameCounter = 1;
      const uint32_t bones = std::min<uint32_t>(anim.boneCount, modelBones);
      ASSERT_EQ(state->animatedBoneCount, bones);
      // Steps 1 .. N, then the restart shows step 1 again.
      const int steps = std::max<int>(anim.frameCount, 1);
      for (int s = 0; s <= steps; ++s) {
        const int step = s < steps ? s : 0;
        for (uint32_t k = 0; k < 9 * bones; ++k) {
          ASSERT_EQ(channelValue(*state, k / 9, k % 9), expected[a][k][step])
              << "round " << round << " animation " << a << " channel " << k << " step " << step;
        }
        stepAnimation(*state);
      }
    }
  }
}

// A channel's values as the set holds them, played back by the reader: constants by kind, keyed
// changes, a rotation spinning past the 16-bit accumulator still playing its own angle at every
// tick, and what no field holds refused by name.
TEST(AnimTracks, ChannelEncoding) {
  const double turn = 2 * std::numbers::pi / kChannelRotationUnit;  // codes, not 4096
  auto spin = [&](double turns, size_t ticks) {
    std::vector<double> v;
    for (size_t k = 0; k < ticks; ++k) v.push_back(turns * turn * static_cast<double>(k) / static_cast<double>(ticks - 1) + 0.3);
    return v;
  };
  std::vector<double> long_(40000);
  for (size_t k = 0; k < long_.size(); ++k) long_[k] = k % 2 == 0 ? 0 : 100;
  struct Case {
    const char* name;
    uint32_t channel;
    std::vector<double> values;
    ChannelKind kind;
    const char* refusal;  // empty: held
  };
  const std::vector<Case> cases = {
      {"zero", 3, {0.2, -0.3, 0.0}, ChannelKind::Zero, ""},
      {"one", 15, {4096, 4095.6}, ChannelKind::One, ""},
      {"constant", 4, {-5, -5.2}, ChannelKind::Constant, ""},
      {"keyed", 14, {1, 70, 70, 8000, 8000, 8000, -100}, ChannelKind::Keyed, ""},
      {"ten turns", 0, spin(10, 33), ChannelKind::Keyed, ""},
      {"ten turns back", 11, spin(-10, 33), ChannelKind::Keyed, ""},
      {"a spin that starts past the range", 2, {40000, 40100, 40200}, ChannelKind::Keyed, ""},
      {"a translation past 16 bits", 5, {0, 40000}, ChannelKind::Zero, "at tick 1: 40000 does not fit the channel's 16-bit range (-32768 to 32767)"},
      {"a negative scale", 7, {-1}, ChannelKind::Zero, "at tick 0: -1 does not fit the channel's 16-bit range (0 to 65535)"},
      {"a step past the largest", 4, {0, 9000}, ChannelKind::Zero, "at tick 1: a change of 9000 in one tick, past the format's largest step (8191)"},
      {"codes past a track", 3, long_, ChannelKind::Zero, "has key codes past a track's 65533 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EncodedChannel e = encodeChannel(c.channel, c.values);
    EXPECT_EQ(e.refusal, c.refusal);
    if (!e.refusal.empty()) continue;
    ASSERT_EQ(e.channel.kind, c.kind);
    const uint32_t bones = c.channel / 9 + 1;
    std::vector<ChannelDesc> channels(c.channel + 1);
    channels[c.channel] = e.channel;
    const auto bytes = setOf({animationOf(static_cast<uint16_t>(c.values.size()), static_cast<uint16_t>(bones), channels)});
    const Model model = modelWithBones(bones);
    auto state = freshState();
    selectAnimation(*state, bytes, model, 0);
    for (size_t k = 0; k < c.values.size(); ++k) {
      if (k > 0) {
        advanceTracks(*state, 1);
        refreshChannelValues(*state);
      }
      const uint16_t value = channelValue(*state, c.channel / 9, c.channel % 9);
      if (c.channel % 9 < 3) {
        // The played angle, whole turns apart from the given one, within half a code.
        EXPECT_LE(std::fabs(std::remainder(static_cast<int16_t>(value) - c.values[k], turn)), 0.5) << "tick " << k;
      } else if (c.channel % 9 < 6) {
        EXPECT_EQ(static_cast<int16_t>(value), std::nearbyint(c.values[k])) << "tick " << k;
      } else {
        EXPECT_EQ(value, std::nearbyint(c.values[k])) << "tick " << k;
      }
    }
  }
}

}  // namespace
