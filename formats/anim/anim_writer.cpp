/*
 * Turns per-tick channel values into the bytes of an animation set. encodeChannel rounds a
 * channel's values, moves rotations into 16 bits and settles on a constant kind or a keyed track,
 * whose per-tick changes encodeDeltas packs into key codes. writeAnimationSet then lays out
 * finished descriptions, and it places whatever codes and lengths it is given without decoding
 * them. The kind order, the record advance and the code forms mirror what walkAnimation and
 * advanceTracks read in animation.cpp, so a change on one side needs the same change on the other.
 */
#include "formats/anim/anim_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "formats/bytes/byte_writer.h"
#include "formats/bytes/units.h"

namespace {

// Rounds up to a multiple of `to`, which must not be zero: 45 with 4 gives (45 + 3) / 4 * 4 = 48,
// and 48 stays 48.
uint64_t alignUp(uint64_t value, uint64_t to) { return (value + to - 1) / to * to; }

// Key codes of one track past this do not fit the record's 16-bit length, which counts itself.
constexpr size_t kMostTrackCodes = 0xFFFF - zva::kTrackLengthSize;

// The change from one accumulated value to the next, the short way round the 16-bit accumulator.
int64_t wrappedStep(int64_t change) { return ((change + 32768) % 65536 + 65536) % 65536 - 32768; }

}  // namespace

std::vector<uint8_t> writeAnimationSet(const AnimationSetDesc& set) {
  // A later write wins: a short record length lets the next item overlap a track's codes.
  ByteWriter out;
  const uint32_t header = zva::kFilePreambleSize;
  const uint32_t entryTable = header + zva::kSetHeaderSize;
  const auto count = static_cast<uint16_t>(set.animations.size());
  out.put32(zva::kSetHeaderOffsetAt, header);                    // set header offset
  out.put16(header + zva::kAnimationCountAt, count);             // animation count
  out.put32(header + zva::kEntryTableOffsetAt, entryTable);      // entry table offset
  uint64_t next = entryTable + uint64_t{zva::kEntrySize} * count;
  // Gives the header and entry table their full size, filled with zeros, so that words nothing
  // writes still exist, even in a set without animations.
  out.bytes.resize(toSize(next));

  for (uint32_t a = 0; a < count; ++a) {
    const AnimationDesc& anim = set.animations[a];
    const uint64_t animation = alignUp(next, 4);
    const auto channelCount = static_cast<uint32_t>(anim.channels.size());
    // Rounded up, so a part-filled last word is still written whole: 45 channels take (45 + 31) /
    // 32 = 2 words.
    const uint64_t wordCount = (channelCount + zva::kKindsPerWord - 1) / zva::kKindsPerWord;
    const uint32_t kindTable = zva::kAnimationHeaderSize;
    const auto valueStream = static_cast<uint32_t>(kindTable + wordCount * zva::kKindWordSize);

    out.put32(entryTable + uint64_t{zva::kEntrySize} * a + zva::kEntryAnimationOffsetAt,
              static_cast<uint32_t>(animation));                             // animation offset
    out.put16(animation + zva::kFrameCountAt, anim.frameCount);           // frame count
    out.put16(animation + zva::kBoneCountAt, anim.boneCount);             // bone count
    out.put32(animation + zva::kKindTableOffsetAt, kindTable);            // kind table offset
    out.put32(animation + zva::kValueStreamOffsetAt, valueStream);        // value stream offset

    for (uint64_t w = 0; w < wordCount; ++w) {                               // kinds, 32 a word
      uint64_t word = 0;
      for (uint32_t i = 0; i < zva::kKindsPerWord; ++i) {
        const uint64_t k = w * zva::kKindsPerWord + i;
        if (k < channelCount) {
          // The first channel of a word sits in its lowest bits, because the reader takes the low
          // two bits and shifts right. Channel 33 lands in word 1 at bits 2 and 3.
          word |= static_cast<uint64_t>(anim.channels[toSize(k)].kind) << (zva::kKindBits * i);
        }
      }
      out.put64(animation + kindTable + w * zva::kKindWordSize, word);
    }

    uint64_t item = animation + valueStream;
    // Kept apart from `item`, which moves by the record length and may stop short of the codes
    // just written. `end` is the furthest byte used, so the next animation starts clear of them.
    uint64_t end = item;
    for (const ChannelDesc& channel : anim.channels) {
      // Zero and One channels have no branch here: their kind alone gives the value, and they take
      // no bytes in the stream.
      if (channel.kind == zva::ChannelKind::Constant) {
        out.put16(item, channel.constant);                                   // constant
        item += 2;
      } else if (channel.kind == zva::ChannelKind::Keyed) {
        const uint64_t written = zva::kTrackLengthSize + channel.codes.size();
        // Three codes make 5 bytes with the length word, so the default record is 6 bytes long and
        // ends in a padding byte.
        const uint64_t natural = alignUp(written, 2);
        const uint16_t length = channel.recordLength.value_or(static_cast<uint16_t>(natural));
        out.put16(item, length);                                             // record length
        for (size_t i = 0; i < channel.codes.size(); ++i) {                  // key codes
          out.put8(item + zva::kTrackLengthSize + i, channel.codes[i]);
        }
        if (!channel.recordLength && natural > written) {
          out.put8(item + natural - 1, 0);                                   // padding
          end = std::max(end, item + natural);
        }
        end = std::max(end, item + written);
        // The same rounding down as in walkAnimation. With a given length of 5 and three codes the
        // next item starts at offset 4, on top of the third code.
        item += length & ~1u;
      }
      end = std::max(end, item);
    }
    next = std::max<uint64_t>(end, animation + valueStream);
    // A given length can be larger than the codes. The advance then covers bytes nobody wrote, and
    // this adds them as zeros if the set would end there.
    if (out.bytes.size() < next) out.bytes.resize(toSize(next));
  }
  return out.bytes;
}

// Works on runs of equal deltas. The deltas 5, 5, 5, 0 become a short code for 5, a hold of two
// steps and a short code for 0. The codes last exactly as many steps as there are deltas; no end
// mark follows.
std::optional<std::vector<uint8_t>> encodeDeltas(std::span<const int> deltas) {
  std::vector<uint8_t> codes;
  int current = 0;  // a fresh track starts with delta 0
  size_t i = 0;
  while (i < deltas.size()) {
    const int delta = deltas[i];
    if (delta < zva::kWideDeltaMin || delta > zva::kWideDeltaMax) return std::nullopt;
    size_t run = 1;
    while (i + run < deltas.size() && deltas[i + run] == delta) ++run;
    i += run;
    if (delta != current) {
      if (delta >= zva::kShortDeltaMin && delta <= zva::kShortDeltaMax) {
        codes.push_back(static_cast<uint8_t>(delta & 0x7F));
      } else {
        // The low six bits go in the first byte and the signed rest in the second: -100 is -2 * 64
        // + 28, so the payload is 28 and the second byte 0xFE.
        codes.push_back(static_cast<uint8_t>(zva::kWideCode | (delta & zva::kCodePayloadMask)));
        codes.push_back(static_cast<uint8_t>((delta >> 6) & 0xFF));  // floor(delta / 64)
      }
      current = delta;
      // The code that sets a delta also plays it once, so only the remaining steps need holds.
      --run;
    }
    while (run > 0) {  // the rest of the run: holds of up to 64 steps each
      const size_t steps = std::min<size_t>(run, zva::kMaxHoldSteps);
      // The hold byte itself takes a step, so its payload is one less than its length. A run of
      // 130 steps becomes holds of 64, 64 and 2.
      codes.push_back(static_cast<uint8_t>(zva::kHoldCode | (steps - 1)));
      run -= steps;
    }
  }
  return codes;
}

// Two passes: the first rounds and range-checks every tick into `held`, the second takes the
// differences. A refusal returns at once with the channel still at its default kind, so callers
// must look at `refusal` before using it.
EncodedChannel encodeChannel(uint32_t c, std::span<const double> codes) {
  EncodedChannel out;
  const uint32_t field = c % zva::kChannelsPerBone;
  const bool rotation = field <= zva::kRotationZ;
  const bool scale = field >= zva::kScaleX;
  const double low = scale ? 0 : -32768, high = scale ? 65535 : 32767;
  const double turn = 2 * std::numbers::pi / kChannelRotationUnit;
  auto at = [](size_t k) { return "at tick " + std::to_string(k) + ": "; };
  std::vector<int64_t> held;
  int64_t previous = 0;  // a fresh track's accumulator
  for (size_t k = 0; k < codes.size(); ++k) {
    const double v = codes[k];
    double r = std::nearbyint(v);
    if (!(r >= low && r <= high) && rotation && std::isfinite(v)) {
      // The whole turns that bring the key into range, the shortest change from the previous key.
      int64_t best = 0;
      int64_t bestStep = INT64_MAX;
      // Tries each count of whole turns that could bring the key into range. The outer counts may
      // still miss it, hence the test on `moved`; on equal steps the first candidate stays.
      for (double n = std::floor((v - high) / turn); n <= std::ceil((v - low) / turn); ++n) {
        const double moved = std::nearbyint(v - n * turn);
        if (!(moved >= low && moved <= high)) continue;
        const int64_t step = std::abs(wrappedStep(static_cast<int64_t>(moved) - previous));
        if (step < bestStep) {
          bestStep = step;
          best = static_cast<int64_t>(moved);
        }
      }
      r = static_cast<double>(best);
    }
    // Written as a negated test so that NaN, which fails every comparison, is refused as well.
    if (!(r >= low && r <= high)) {
      char value[32];
      std::snprintf(value, sizeof value, "%.0f", r);
      out.refusal = at(k) + value + " does not fit the channel's 16-bit range (" + std::to_string(static_cast<int64_t>(low)) +
                    " to " + std::to_string(static_cast<int64_t>(high)) + ")";
      return out;
    }
    held.push_back(static_cast<int64_t>(r));
    previous = held.back();
  }
  ChannelDesc& ch = out.channel;
  if (held.empty() || std::all_of(held.begin(), held.end(), [&](int64_t x) { return x == held[0]; })) {
    const auto value = static_cast<uint16_t>(held.empty() ? 0 : held[0] & 0xFFFF);
    ch.kind = value == 0 ? zva::ChannelKind::Zero : value == zva::kOneValue ? zva::ChannelKind::One : zva::ChannelKind::Constant;
    ch.constant = value;
    return out;
  }
  std::vector<int> deltas;
  previous = 0;
  for (size_t k = 0; k < held.size(); ++k) {
    // The first change is taken from 0, so a track whose first key is 9000 is refused at tick 0,
    // though a constant 9000 is fine. Wrapping lets a scale go from 0 to 65535 with a delta of -1.
    const int64_t delta = wrappedStep(held[k] - previous);
    if (delta < zva::kWideDeltaMin || delta > zva::kWideDeltaMax) {
      out.refusal = at(k) + "a change of " + std::to_string(delta) + " in one tick, past the format's largest step (" +
                    std::to_string(zva::kWideDeltaMax) + ")";
      return out;
    }
    deltas.push_back(static_cast<int>(delta));
    previous = held[k];
  }
  std::optional<std::vector<uint8_t>> keyCodes = encodeDeltas(deltas);
  if (!keyCodes || keyCodes->size() > kMostTrackCodes) {
    out.refusal = "has key codes past a track's " + std::to_string(kMostTrackCodes) + " bytes";
    return out;
  }
  ch.kind = zva::ChannelKind::Keyed;
  ch.codes = std::move(*keyCodes);
  return out;
}
