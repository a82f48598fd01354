#include "import/set_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "export/clip_sampling.h"
#include "export/gltf_export.h"
#include "formats/anim/anim_format.h"
#include "formats/anim/anim_writer.h"
#include "formats/bytes/units.h"
#include "import/refusal.h"
#include "pose/pose.h"

namespace {


struct ClipPlan {
  int set = 0;
  int64_t animation = INT64_MAX;
  size_t clip = 0;
};

// Where each clip goes: the set and animation numbers the export recorded, or its name
// "<set name> <number>"; clips of neither go to the first set after the others.
std::vector<ClipPlan> planClips(const ImportScene& s) {
  std::vector<ClipPlan> plans;
  for (size_t a = 0; a < s.clips.size(); ++a) {
    const SceneClip& clip = s.clips[a];
    ClipPlan plan{0, INT64_MAX, a};
    const auto& set = clip.recordedSet;
    const auto& number = clip.recordedAnimation;
    if (set && number && *set >= 0 && *set < 4 && *number >= 0) {
      plan.set = static_cast<int>(*set);
      plan.animation = *number;
    } else {
      for (int k = 0; k < 4; ++k) {
        const std::string prefix = std::string(kAnimationSetNames[static_cast<size_t>(k)]) + " ";
        const std::string& clipName = clip.name;
        if (clipName.rfind(prefix, 0) == 0 && clipName.size() > prefix.size() && clipName.size() - prefix.size() < 7 &&
            std::all_of(clipName.begin() + static_cast<std::ptrdiff_t>(prefix.size()), clipName.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          plan.set = k;
          plan.animation = std::stoll(clipName.substr(prefix.size()));
        }
      }
    }
    plans.push_back(plan);
  }
  std::stable_sort(plans.begin(), plans.end(), [](const ClipPlan& a, const ClipPlan& b) {
    return a.set != b.set ? a.set < b.set : a.animation < b.animation;
  });
  return plans;
}

// A track's value at time t: LINEAR (spherical for rotations), STEP or CUBICSPLINE's values;
// times within a hundredth of a tick of a key take the key itself.
std::vector<double> sampleAt(const SceneTrack& track, double t) {
  const int components = track.path == TrackPath::Rotation ? 4 : 3;
  const std::vector<double>& times = track.times;
  const std::vector<double>& values = track.values;
  const bool cubic = track.interpolation == Interpolation::CubicSpline;
  const size_t stride = static_cast<size_t>(components) * (cubic ? 3 : 1);
  const size_t offset = cubic ? static_cast<size_t>(components) : 0;
  auto key = [&](size_t k) {
    return std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(k * stride + offset),
                               values.begin() + static_cast<std::ptrdiff_t>(k * stride + offset + static_cast<size_t>(components)));
  };
  const double near = kSecondsPerTick / 100.0;
  const auto after = std::lower_bound(times.begin(), times.end(), t - near);
  if (after == times.end()) return key(times.size() - 1);
  const auto k = static_cast<size_t>(after - times.begin());
  if (std::fabs(*after - t) <= near || k == 0) return key(k);
  if (track.interpolation == Interpolation::Step) return key(k - 1);
  const double u = (t - times[k - 1]) / (times[k] - times[k - 1]);
  std::vector<double> a = key(k - 1), b = key(k);
  if (components == 4) {
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += a[static_cast<size_t>(i)] * b[static_cast<size_t>(i)];
    if (dot < 0) {
      for (double& x : b) x = -x;
      dot = -dot;
    }
    double wa = 1 - u, wb = u;
    if (dot < 0.9995) {
      const double theta = std::acos(std::min(dot, 1.0));
      wa = std::sin((1 - u) * theta) / std::sin(theta);
      wb = std::sin(u * theta) / std::sin(theta);
    }
    std::vector<double> q(4);
    double len = 0;
    for (size_t i = 0; i < 4; ++i) {
      q[i] = wa * a[i] + wb * b[i];
      len += q[i] * q[i];
    }
    len = std::sqrt(len);
    for (double& x : q) x = len > 0 ? x / len : x;
    return q;
  }
  for (size_t i = 0; i < a.size(); ++i) a[i] += u * (b[i] - a[i]);
  return a;
}

// The other Euler triple of the same rotation.
std::array<double, 3> otherTriple(const std::array<double, 3>& angle) {
  return {angle[0] + std::numbers::pi, std::numbers::pi - angle[1], angle[2] + std::numbers::pi};
}

// Whether a tick's values (angles unwrapped as keyed) round to the same keys as the rest's, with
// either Euler triple of the rest's rotation.
bool keysAtRest(const Decomposed& rest, const std::array<double, 3>& angles, const Decomposed& keyed) {
  auto sameTurn = [&](const std::array<double, 3>& restAngles) {
    for (size_t i = 0; i < 3; ++i) {
      const double turn = 2 * std::numbers::pi;
      const double diff = std::remainder(angles[i] - restAngles[i], turn);
      if (std::nearbyint(channelRotationCode(diff)) != 0) return false;
    }
    return true;
  };
  if (!sameTurn(rest.angle) && !sameTurn(otherTriple(rest.angle))) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (std::nearbyint(channelTranslationCode(rest.t[i])) != std::nearbyint(channelTranslationCode(keyed.t[i]))) return false;
    if (std::nearbyint(fixed12Code(rest.s[i])) != std::nearbyint(fixed12Code(keyed.s[i]))) return false;
  }
  return true;
}

// Two Euler triples give each rotation; the one nearer the previous tick's, each angle by whole
// turns nearest it. Turns are counted in radians: the file's angle unit does not divide one.
std::array<double, 3> nearestTriple(const std::array<double, 3>& angle, const std::array<double, 3>& previous) {
  std::array<double, 3> best{};
  double bestCost = INFINITY;
  for (const auto& angles : {angle, otherTriple(angle)}) {
    std::array<double, 3> c{};
    double cost = 0;
    for (size_t i = 0; i < 3; ++i) {
      c[i] = angles[i] + 2 * std::numbers::pi * std::nearbyint((previous[i] - angles[i]) / (2 * std::numbers::pi));
      cost += std::fabs(c[i] - previous[i]);
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = c;
    }
  }
  return best;
}

// Keys that fall between the viewer's ticks. Where they lie a steady frame apart, the clip was
// saved at another frame rate (an editor's default of 24 frames a second puts the export's ticks
// on frames 0.96 apart, then samples whole frames): sampling it at every tick would lose a tick or
// shift the keys, so it is refused, naming the rate and the setting. Keys at no steady rate are
// a timing of the clip's own: sampled at every tick, with a note.
void checkKeyTimes(const SceneClip& clip, const std::string& name, std::vector<std::string>& notes) {
  const double near = kSecondsPerTick / 100.0;
  bool offTick = false;
  double spacing = INFINITY;
  for (const SceneTrack& t : clip.tracks) {
    for (size_t k = 0; k < t.times.size(); ++k) {
      const double ticks = t.times[k] / kSecondsPerTick;
      if (std::fabs(ticks - std::nearbyint(ticks)) * kSecondsPerTick > near) offTick = true;
      if (k > 0 && t.times[k] - t.times[k - 1] > near) spacing = std::min(spacing, t.times[k] - t.times[k - 1]);
    }
  }
  if (!offTick) return;
  // One key alone (or keys at one time) has no rate.
  const double rate = 1 / spacing;
  bool steady = std::isfinite(spacing);
  for (const SceneTrack& t : clip.tracks) {
    for (double time : t.times) {
      if (std::fabs(time * rate - std::nearbyint(time * rate)) > 0.01) steady = false;
    }
  }
  if (steady) {
    char saved[32];
    std::snprintf(saved, sizeof saved, "%.4g", rate);
    refuse(name + ": keys at " + saved + " a second, not on the viewer's 25 ticks a second: most likely saved at " + saved +
           " frames a second; set Blender's Output Properties > Frame Rate to 25 before its glTF import");
  }
  notes.push_back(name + ": keys between the viewer's 40 ms ticks, at no steady frame rate: sampled at every tick");
}

// A clip's ticks: one per viewer tick up to its last key, within the format's and the import's limits.
uint32_t tickCount(const ImportScene& s, const SceneClip& clip, const std::string& name) {
  double end = 0;
  for (const SceneTrack& t : clip.tracks) end = std::max(end, t.times.back());
  const double ticksAtEnd = std::nearbyint(end / kSecondsPerTick);
  if (ticksAtEnd + 1 > 65535) refuse(name + ": " + std::to_string(ticksAtEnd + 1) + " ticks, past the file's 65535");
  const auto ticks = static_cast<uint32_t>(ticksAtEnd) + 1;
  // Far beyond any clip of the game's (tens of ticks of tens of nodes), and within memory and time.
  constexpr uint64_t kMostBoneTicks = uint64_t{1} << 22;
  const size_t nodes = s.nodes.size();
  if (uint64_t{ticks} * std::max<size_t>(nodes, 1) > kMostBoneTicks) {
    refuse(name + ": " + std::to_string(ticks) + " ticks of " + std::to_string(nodes) + " nodes, past the " +
           std::to_string(kMostBoneTicks) + " node ticks the import samples");
  }
  return ticks;
}

// Per bone and channel, the value at each tick in the channel's codes, unrounded, angles unwound
// through whole turns from tick to tick; and which bones move.
struct SampledClip {
  uint32_t ticks = 0;
  std::vector<std::array<std::vector<double>, zva::kChannelsPerBone>> values;
  std::vector<bool> moved;
};

SampledClip sampleClipValues(const ImportScene& s, const ImportSkeleton& skeleton, const RestPose& rest, const gltf::Mat& unroot,
                             const SceneClip& clip, const std::string& name) {
  SampledClip out;
  out.ticks = tickCount(s, clip, name);
  const size_t bones = skeleton.jointNode.size();
  out.values.resize(bones);
  out.moved.assign(bones, false);
  // Each bone's rest local matrix, as the pose pass would use it past the animated bones.
  std::vector<gltf::Mat> restLocal(bones);
  for (size_t b = 0; b < bones; ++b) restLocal[b] = b == 0 ? rest.matrix[b] : gltf::multiply(rest.inverse[skeleton.parent[b]], rest.matrix[b]);
  const std::vector<NodeTransform> restNodes = restTransforms(s);
  std::vector<std::array<double, 3>> angle(bones, {0, 0, 0});  // the previous tick's, in radians
  for (uint32_t tick = 0; tick < out.ticks; ++tick) {
    std::vector<NodeTransform> local = restNodes;
    const double time = tick * kSecondsPerTick;
    for (const SceneTrack& t : clip.tracks) {
      const std::vector<double> v = sampleAt(t, time);
      NodeTransform& n = local[static_cast<size_t>(t.node)];
      n.matrix.reset();
      if (t.path == TrackPath::Rotation) std::copy_n(v.begin(), 4, n.q.begin());
      else if (t.path == TrackPath::Translation) std::copy_n(v.begin(), 3, n.t.begin());
      else std::copy_n(v.begin(), 3, n.s.begin());
    }
    const std::vector<gltf::Mat> w = worldMatrices(s, local);
    std::vector<gltf::Mat> model(bones);
    for (size_t b = 0; b < bones; ++b) {
      gltf::Mat l;
      if (!boneLocal(skeleton, w, unroot, b, model, l)) {
        refuse(name + ": bone " + std::to_string(skeleton.parent[b]) + " at tick " + std::to_string(tick) + ": a scale of 0");
      }
      const std::string what = name + ": bone " + std::to_string(b) + " at tick " + std::to_string(tick);
      const Decomposed d = decompose(l, what);
      const std::array<double, 3> best = nearestTriple(d.angle, angle[b]);
      angle[b] = best;
      auto& channels = out.values[b];
      for (int i = 0; i < 3; ++i) {
        const auto k = static_cast<size_t>(i);
        channels[zva::kRotationX + i].push_back(channelRotationCode(best[k]));
        channels[zva::kTranslationX + i].push_back(fitShort(channelTranslationCode(d.t[k]), what + " translation"));
        channels[zva::kScaleX + i].push_back(fixed12Code(d.s[k]));
      }
      if (out.moved[b]) continue;
      // Does the pose differ from the rest? Noise in an editor's matrices can pass the tolerance:
      // a bone whose keys round to its rest's own values is not moved.
      bool differs = false;
      for (int e = 0; e < 16; ++e) {
        if (std::fabs(restLocal[b][e] - l[e]) > 1e-4 * std::max(1.0, std::fabs(restLocal[b][e]))) differs = true;
      }
      if (differs) out.moved[b] = !keysAtRest(decompose(restLocal[b], what + " rest"), best, d);
    }
  }
  return out;
}

// The sampled values as the format's channels. Bones past the last moved one are left out.
AnimationDesc encodeAnimation(const SampledClip& clip, const std::string& name) {
  size_t animated = clip.values.size();
  while (animated > 0 && !clip.moved[animated - 1]) --animated;
  AnimationDesc desc;
  desc.frameCount = static_cast<uint16_t>(clip.ticks);
  desc.boneCount = static_cast<uint16_t>(animated);
  for (size_t b = 0; b < animated; ++b) {
    for (uint32_t c = 0; c < zva::kChannelsPerBone; ++c) {
      EncodedChannel channel = encodeChannel(c, clip.values[b][c]);
      if (!channel.refusal.empty()) refuse(name + ": bone " + std::to_string(b) + " channel " + std::to_string(c) + " " + channel.refusal);
      desc.channels.push_back(std::move(channel.channel));
    }
  }
  return desc;
}

}  // namespace

std::array<std::optional<std::vector<uint8_t>>, 4> buildSets(const ImportScene& s, const ImportSkeleton& skeleton,
                                                            const RestPose& rest, const gltf::Mat& unroot,
                                                            std::vector<std::string>& notes) {
  std::array<std::optional<std::vector<uint8_t>>, 4> sets;
  if (s.clips.empty()) return sets;
  if (skeleton.jointNode.empty()) {
    notes.push_back(std::to_string(s.clips.size()) + " clips left out: the model has no skeleton to move");
    return sets;
  }
  std::array<AnimationSetDesc, 4> descs;
  for (const ClipPlan& plan : planClips(s)) {
    const SceneClip& clip = s.clips[plan.clip];
    const std::string name = clipLabel(plan.clip, clip.name);
    checkKeyTimes(clip, name, notes);
    descs[static_cast<size_t>(plan.set)].animations.push_back(encodeAnimation(sampleClipValues(s, skeleton, rest, unroot, clip, name), name));
  }
  for (size_t k = 0; k < 4; ++k) {
    if (descs[k].animations.size() > 65535) refuse(std::to_string(k + 1) + ".zva: past 65535 animations");
    if (!descs[k].animations.empty()) sets[k] = writeAnimationSet(descs[k]);
  }
  return sets;
}
