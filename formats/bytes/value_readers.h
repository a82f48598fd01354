#pragma once
// The one bounds-checked byte reader of the file formats: little-endian values at any byte
// position of a span. Each reader returns false, leaving its result alone, when the value would
// not lie wholly inside the bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/bytes/portable.h"

using ByteSpan = std::span<const uint8_t>;

// True when n bytes at pos lie inside data (overflow-proof form).
inline bool inside(ByteSpan data, uint64_t pos, uint64_t n) {
  return pos <= data.size() && n <= data.size() - pos;
}

inline bool readU8(ByteSpan data, uint64_t pos, uint8_t& value) {
  if (!inside(data, pos, 1)) return false;
  value = data[toSize(pos)];
  return true;
}

inline bool readU16(ByteSpan data, uint64_t pos, uint16_t& value) {
  if (!inside(data, pos, 2)) return false;
  const size_t at = toSize(pos);
  value = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
  return true;
}

inline bool readS16(ByteSpan data, uint64_t pos, int16_t& value) {
  uint16_t raw = 0;
  if (!readU16(data, pos, raw)) return false;
  value = static_cast<int16_t>(raw);
  return true;
}

inline bool readU32(ByteSpan data, uint64_t pos, uint32_t& value) {
  if (!inside(data, pos, 4)) return false;
  const size_t at = toSize(pos);
  value = static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
          (static_cast<uint32_t>(data[at + 2]) << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
  return true;
}

inline bool readF32(ByteSpan data, uint64_t pos, float& value) {
  uint32_t raw = 0;
  if (!readU32(data, pos, raw)) return false;
  value = bitCast<float>(raw);
  return true;
}

// Reads inside a record whose extent has already been checked (with `inside` or a reader's `need`):
// the same values, without a result to test. Outside the bytes they give 0.
inline uint8_t u8At(ByteSpan data, uint64_t pos) {
  uint8_t v = 0;
  readU8(data, pos, v);
  return v;
}
inline uint16_t u16At(ByteSpan data, uint64_t pos) {
  uint16_t v = 0;
  readU16(data, pos, v);
  return v;
}
inline int16_t s16At(ByteSpan data, uint64_t pos) {
  int16_t v = 0;
  readS16(data, pos, v);
  return v;
}
inline uint32_t u32At(ByteSpan data, uint64_t pos) {
  uint32_t v = 0;
  readU32(data, pos, v);
  return v;
}

// The first position q >= p with q mod 128 = 96, positions counted from the file's first byte:
// palette and image blocks start there, so their data (after a 32-byte lead-in) is on the grid.
inline uint64_t alignToBlock(uint64_t p) { return p + ((96 - p % 128) + 128) % 128; }

// p when p - base is a multiple of 8, else the next such position (the filler of a strip packet).
inline uint64_t alignTo8(uint64_t base, uint64_t p) { return p + (8 - (p - base) % 8) % 8; }
