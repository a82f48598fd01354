#include "formats/anim/anim_patch.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/anim/animation.h"
#include "formats/bytes/portable.h"

namespace {

// Each animation's bytes in a set the writer laid out: from its header to the next header, or to
// the end of the set for the last (the writer puts them one after another, in entry order).
std::vector<std::span<const uint8_t>> animationBlocks(const AnimationSet& set) {
  std::vector<uint32_t> starts;
  for (const AnimationInfo& a : set.animations) starts.push_back(a.headerOffset);
  std::sort(starts.begin(), starts.end());
  std::vector<std::span<const uint8_t>> blocks;
  for (const AnimationInfo& a : set.animations) {
    const auto next = std::upper_bound(starts.begin(), starts.end(), a.headerOffset);
    const size_t end = next == starts.end() ? set.bytes.size() : *next;
    blocks.push_back(set.bytes.subspan(a.headerOffset, end - a.headerOffset));
  }
  return blocks;
}

// Whether the word at `at` lies where animation `a` of the original may be read: its header, its
// kind table, or anywhere from its value stream on (a stream's end is where its codes stop, which
// only playing it tells).
bool readBy(const AnimationInfo& a, uint64_t at) {
  const uint64_t kinds = (uint64_t{zva::kChannelsPerBone} * std::min<uint32_t>(a.boneCount, kPoseTableSize) +
                          zva::kKindsPerWord - 1) / zva::kKindsPerWord * zva::kKindWordSize;
  const auto within = [&](uint64_t from, uint64_t size) { return at + 4 > from && at < from + size; };
  return within(a.headerOffset, zva::kAnimationHeaderSize) || within(a.kindTableOffset, kinds) || at + 4 > a.valueStreamOffset;
}

// Where an animation plays differently in two sets: the frame (from 1) and the channel.
struct Difference {
  int frame = 0;
  uint32_t channel = 0;
};

// Plays the animation whose header is at `header` in the set each state holds, every channel at
// every frame of one cycle: the decode's first step, then the N - 1 steps after it (a restart decodes
// afresh, so later cycles repeat the first). An animation that decodes in one set only differs at
// its first frame.
std::optional<Difference> firstDifference(AnimationState& was, AnimationState& now, uint32_t header) {
  const bool wasDecoded = decodeAnimation(was, was.selectedSet.data() + header);
  if (wasDecoded != decodeAnimation(now, now.selectedSet.data() + header)) return Difference{1, 0};
  if (!wasDecoded) return std::nullopt;
  const int frames = std::max<int>(1, was.frameCount);
  const uint32_t channels = zva::kChannelsPerBone * was.animatedBoneCount;
  for (uint32_t k = 0; k < channels; ++k) {
    if (was.channels[k].value != now.channels[k].value) return Difference{1, k};
  }
  // Only keyed tracks change after the first step; both lists hold the same channels in the same
  // order, as both sets hold the same kind table.
  for (int frame = 2; frame <= frames; ++frame) {
    advanceTracks(was, 1);
    advanceTracks(now, 1);
    refreshChannelValues(was);
    refreshChannelValues(now);
    for (const ChannelSlot *a = was.keyedTracks, *b = now.keyedTracks; a != nullptr && b != nullptr;
         a = a->next, b = b->next) {
      if (a->value != b->value) return Difference{frame, static_cast<uint32_t>(a - was.channels.data())};
    }
  }
  return std::nullopt;
}

// The animation counts that differ, each number once: "3 animations in the base, 2 in the edit".
// The reference is named only where it is not the base's count, which it nearly always is.
std::string countMisfit(uint32_t base, uint32_t edit, uint32_t reference) {
  std::vector<std::pair<uint32_t, std::string>> counts = {{base, "the base"}};
  if (edit == base) {
    counts[0].second += " and the edit";
  } else {
    counts.emplace_back(edit, "the edit");
  }
  if (reference != base) {
    const std::string name = "the import of the base's own export";
    if (reference == edit) {
      counts.back().second += " and " + name;
    } else {
      counts.emplace_back(reference, name);
    }
  }
  std::string line;
  for (const auto& [count, names] : counts) {
    line += (line.empty() ? std::to_string(count) + " animations in " : ", " + std::to_string(count) + " in ") + names;
  }
  return line;
}

}  // namespace

AnimSetPatch patchAnimationSet(std::span<const uint8_t> original, std::span<const uint8_t> edited,
                               std::span<const uint8_t> reference) {
  AnimSetPatch out;
  AnimationSet o, e, r;
  // Each set that does not read is named with the reader's own table and offset.
  for (auto [bytes, name, set] : {std::tuple{original, "the base's set", &o}, std::tuple{edited, "the edit's set", &e},
                                  std::tuple{reference, "the import of the base's own export", &r}}) {
    if (const std::optional<AnimSetError> error = readAnimationSet(bytes, name, *set)) {
      out.misfit = formatAnimSetError(*error);
      return out;
    }
  }
  if (o.animationCount != e.animationCount || r.animationCount != e.animationCount) {
    out.misfit = countMisfit(o.animationCount, e.animationCount, r.animationCount);
    return out;
  }
  const std::vector<std::span<const uint8_t>> edits = animationBlocks(e), refs = animationBlocks(r);
  std::vector<bool> changed(edits.size());
  for (size_t a = 0; a < edits.size(); ++a) changed[a] = !std::equal(edits[a].begin(), edits[a].end(), refs[a].begin(), refs[a].end());
  // An entry word to turn must not be a byte an animation that stays reads.
  for (size_t a = 0; a < edits.size(); ++a) {
    if (!changed[a]) continue;
    const uint64_t word = uint64_t{o.entryTableOffset} + uint64_t{zva::kEntrySize} * a + zva::kEntryAnimationOffsetAt;
    for (size_t b = 0; b < edits.size(); ++b) {
      if (!changed[b] && readBy(o.animations[b], word)) {
        out.misfit = "animation " + std::to_string(a) + "'s entry lies on bytes animation " + std::to_string(b) + " reads";
        return out;
      }
    }
  }
  out.bytes.assign(original.begin(), original.end());
  for (size_t a = 0; a < edits.size(); ++a) {
    if (!changed[a]) continue;
    // Headers sit on multiples of 4, as the writer places them.
    out.bytes.resize((out.bytes.size() + 3) / 4 * 4, 0);
    const uint64_t at = out.bytes.size();
    if (at + edits[a].size() > std::numeric_limits<uint32_t>::max()) {
      out = {};
      out.misfit = "the set would grow past 4 GiB";
      return out;
    }
    out.bytes.insert(out.bytes.end(), edits[a].begin(), edits[a].end());
    const uint64_t word = uint64_t{o.entryTableOffset} + uint64_t{zva::kEntrySize} * a + zva::kEntryAnimationOffsetAt;
    for (int k = 0; k < 4; ++k) out.bytes[toSize(word + k)] = static_cast<uint8_t>(at >> (8 * k));
    ++out.changedAnimations;
  }
  // What the entries now name must read as the edit's animations where it changed them, and as
  // the original's elsewhere.
  AnimationSet patched;
  bool same = !readAnimationSet(out.bytes, "the patched set", patched) && patched.animationCount == e.animationCount;
  for (size_t a = 0; same && a < edits.size(); ++a) {
    const AnimationInfo& p = patched.animations[a];
    const AnimationInfo& x = changed[a] ? e.animations[a] : o.animations[a];
    same = p.frameCount == x.frameCount && p.boneCount == x.boneCount &&
           p.kindTableOffset - p.headerOffset == x.kindTableOffset - x.headerOffset &&
           p.valueStreamOffset - p.headerOffset == x.valueStreamOffset - x.headerOffset &&
           (changed[a] || p.headerOffset == x.headerOffset);
  }
  if (!same) {
    out = {};
    out.misfit = "the original's entry table shares bytes with what the edit changes";
    return out;
  }
  if (out.bytes.size() == original.size()) return out;
  // An animation left alone reads the same bytes in both sets up to the original's end, but a
  // keyed track that runs to that end stops there in the original and reads on into what was
  // appended in the patched set. Each is played in both, for a Model of every bone it has.
  Model everyBone;
  everyBone.boneCount = kPoseTableSize;
  const auto was = std::make_unique<AnimationState>(), now = std::make_unique<AnimationState>();
  was->animationModel = now->animationModel = &everyBone;
  was->selectedSet = original;
  now->selectedSet = out.bytes;
  std::set<uint32_t> played;  // entries may share an animation
  for (size_t a = 0; a < edits.size(); ++a) {
    const uint32_t header = o.animations[a].headerOffset;
    if (changed[a] || !played.insert(header).second) continue;
    if (const std::optional<Difference> difference = firstDifference(*was, *now, header)) {
      out = {};
      out.misfit = "animation " + std::to_string(a) + ", left alone, would play differently: channel " +
                   std::to_string(difference->channel) + " at frame " + std::to_string(difference->frame) +
                   " reads past the original's end";
      return out;
    }
  }
  return out;
}
