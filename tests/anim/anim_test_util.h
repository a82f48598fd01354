// Shared fixtures of the animation tests: sets built with the writer, models with a bone count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/anim/animation.h"
#include "formats/anim/anim_writer.h"

inline ChannelDesc keyed(std::vector<uint8_t> codes) {
  ChannelDesc channel;
  channel.kind = ChannelKind::Keyed;
  channel.codes = std::move(codes);
  return channel;
}

inline ChannelDesc constant(uint16_t value) {
  ChannelDesc channel;
  channel.kind = ChannelKind::Constant;
  channel.constant = value;
  return channel;
}

inline ChannelDesc kind(ChannelKind k) {
  ChannelDesc channel;
  channel.kind = k;
  return channel;
}

// An animation of `bones` bones whose channels start with `first` and are Zero after that.
inline AnimationDesc animationOf(uint16_t frameCount, uint16_t bones,
                                 std::vector<ChannelDesc> first) {
  AnimationDesc anim;
  anim.frameCount = frameCount;
  anim.boneCount = bones;
  anim.channels = std::move(first);
  anim.channels.resize(zva::kChannelsPerBone * bones);
  return anim;
}

inline std::vector<uint8_t> setOf(std::vector<AnimationDesc> animations) {
  AnimationSetDesc set;
  set.animations = std::move(animations);
  return writeAnimationSet(set);
}

inline Model modelWithBones(uint32_t bones) {
  Model model;
  model.boneCount = bones;
  model.bones.resize(bones);
  return model;
}

inline std::unique_ptr<AnimationState> freshState() { return std::make_unique<AnimationState>(); }
