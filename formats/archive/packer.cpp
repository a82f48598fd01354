/*
 * Packs bytes into the entry format: a five-byte header, then either the raw content or a token
 * stream. packTokens walks the content once and at each position weighs a fill against the longest
 * earlier match that findMatch gets from the hash chains. Bytes that suit neither wait as pending
 * literals until the next token or the end flushes them.
 */
#include "formats/archive/packer.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t kHashBits = 15;
constexpr uint32_t kChainWindow = 8192;  // power of two above both maximum distances
constexpr uint32_t kMaxChainSteps = 24;  // search depth: speed against ratio

// Hashes three bytes, the shortest match length, and keeps the top 15 bits as an index into
// `head`. Different bytes can collide, so findMatch compares the data itself.
uint32_t hash3(const uint8_t* p) {
  uint32_t v = p[0] | (p[1] << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Hash chains over the last kChainWindow positions.
struct Matcher {
  std::vector<int32_t> head = std::vector<int32_t>(size_t{1} << kHashBits, -1);
  std::vector<int32_t> previous = std::vector<int32_t>(kChainWindow, -1);

  void insert(std::span<const uint8_t> data, size_t pos) {
    if (data.size() - pos < kMinMatchLength) return;
    uint32_t h = hash3(&data[pos]);
    // The old head must be saved before it is replaced, or the chain is cut.
    previous[pos % kChainWindow] = head[h];
    head[h] = static_cast<int32_t>(pos);
  }
};

struct Match {
  size_t length = 0;
  size_t distance = 0;
};

// Longest match within the layout's reach; the chain positions strictly decrease and stop at the
// window edge, so the walk ends.
Match findMatch(const Matcher& matcher, std::span<const uint8_t> data, size_t pos,
                const TokenLayout& layout) {
  Match best;
  if (data.size() - pos < kMinMatchLength) return best;
  const size_t maxLength = std::min<size_t>(layout.maxLength, data.size() - pos);
  int32_t candidate = matcher.head[hash3(&data[pos])];
  int64_t last = static_cast<int64_t>(pos);
  // `previous` is reused every 8192 positions, so a stale link may name a newer position;
  // requiring `candidate` to stay below `last` stops the walk there.
  for (uint32_t step = 0; step < kMaxChainSteps && candidate >= 0 && candidate < last; ++step) {
    size_t distance = pos - static_cast<size_t>(candidate);
    // Distances only grow along the chain, so nothing further on can be in reach.
    if (distance > layout.maxDistance) break;
    size_t length = 0;
    while (length < maxLength && data[candidate + length] == data[pos + length]) ++length;
    // Only a strictly longer match wins, so the nearest of equals is kept.
    if (length > best.length) {
      best = {length, distance};
      if (length == maxLength) break;
    }
    last = candidate;
    candidate = matcher.previous[static_cast<size_t>(candidate) % kChainWindow];
  }
  if (best.length < kMinMatchLength) best = {};
  return best;
}

void flushLiterals(std::span<const uint8_t> data, size_t start, size_t end,
                   std::vector<uint8_t>& out) {
  while (start < end) {
    // 300 literals become runs of 125, 125 and 50. The count is never 0, which would read as the
    // end token.
    size_t count = std::min<size_t>(kMaxLiteralRun, end - start);
    out.push_back(static_cast<uint8_t>(count));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(start),
               data.begin() + static_cast<ptrdiff_t>(start + count));
    start += count;
  }
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

void packTokens(std::span<const uint8_t> content, const TokenLayout& layout,
                std::vector<uint8_t>& out) {
  Matcher matcher;
  size_t pos = 0;
  size_t literalStart = 0;
  while (pos < content.size()) {
    size_t run = 1;
    while (run < kMaxLongFill && pos + run < content.size() && content[pos + run] == content[pos]) {
      ++run;
    }
    Match match = findMatch(matcher, content, pos, layout);
    size_t advance = 0;
    // A fill takes 3 or 4 bytes and a match 2, so on equal length the match is used.
    if (run >= kShortFillBias && run > match.length) {
      flushLiterals(content, literalStart, pos, out);
      // A run of 10 is written as 126, 6, value; a run of 300 as 127, 0x2c, 0x01, value.
      if (run <= kMaxShortFill) {
        out.insert(out.end(), {kTokenShortFill, static_cast<uint8_t>(run - kShortFillBias),
                               content[pos]});
      } else {
        out.insert(out.end(), {kTokenLongFill, static_cast<uint8_t>(run & 0xff),
                               static_cast<uint8_t>(run >> 8), content[pos]});
      }
      advance = run;
    } else if (match.length >= kMinMatchLength) {
      flushLiterals(content, literalStart, pos, out);
      // Both fields are stored less their minimum. In type 1, distance 300 and length 5 give 299
      // and 2: control byte 0x80 | 2 << 3 | 1 = 0x91, then 0x2b.
      uint32_t distanceField = static_cast<uint32_t>(match.distance - 1);
      uint32_t lengthField = static_cast<uint32_t>(match.length - kMinMatchLength);
      out.push_back(static_cast<uint8_t>(kTokenBackReference |
                                         (lengthField << layout.lengthShift) |
                                         (distanceField >> 8)));
      out.push_back(static_cast<uint8_t>(distanceField & 0xff));
      advance = match.length;
    } else {
      // Inserted only after the search, so a position cannot match itself. literalStart stays put,
      // which lets literals gather.
      matcher.insert(content, pos);
      ++pos;
      continue;
    }
    // Positions inside the token are inserted too, so later matches can start there.
    for (size_t i = 0; i < advance; ++i) matcher.insert(content, pos + i);
    pos += advance;
    literalStart = pos;
  }
  flushLiterals(content, literalStart, pos, out);
  out.push_back(kTokenEnd);
}

// A type above 2 gives an empty vector, without even a header.
std::vector<uint8_t> packEntry(std::span<const uint8_t> content, uint8_t type) {
  std::vector<uint8_t> out;
  if (type > kPackType2) return out;
  // Room for content that stays literal: a count byte per 125 bytes is less than the 1/64 added
  // here.
  out.reserve(kPackedHeaderBytes + content.size() + content.size() / 64 + 8);
  out.push_back(type);
  putU32(out, static_cast<uint32_t>(content.size()));
  if (type == kPackStored) {
    out.insert(out.end(), content.begin(), content.end());
  } else {
    packTokens(content, type == kPackType1 ? kType1Layout : kType2Layout, out);
  }
  return out;
}
