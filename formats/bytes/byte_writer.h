#pragma once
// The one byte writer of the file formats' writers: little-endian values at any position of a
// buffer that grows to hold them, the counterpart of the value readers. Bytes never written stay 0.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes/portable.h"

class ByteWriter {
 public:
  // With conflict checks, every byte written is marked, and writing another value over a marked
  // byte records a layout conflict (two tables placed on the same bytes). Without them a later
  // write wins, which the animation writer relies on for overlapping records.
  explicit ByteWriter(bool checkConflicts = false) : checkConflicts_(checkConflicts) {}

  std::vector<uint8_t> bytes;
  std::string conflict;  // the first conflict, empty when there was none

  void grow(uint64_t end) {
    if (end <= bytes.size()) return;
    // Writers fill a file a value at a time: room for twice as much keeps that linear.
    if (end > bytes.capacity()) {
      bytes.reserve(toSize(std::max<uint64_t>(end, 2 * bytes.capacity())));
      if (checkConflicts_) marked_.reserve(bytes.capacity());
    }
    bytes.resize(toSize(end), 0);
    if (checkConflicts_) marked_.resize(toSize(end), 0);
  }
  void put8(uint64_t pos, uint32_t value) {
    grow(pos + 1);
    set(pos, static_cast<uint8_t>(value));
  }
  void put16(uint64_t pos, uint32_t value) {
    grow(pos + 2);
    set(pos, static_cast<uint8_t>(value));
    set(pos + 1, static_cast<uint8_t>(value >> 8));
  }
  void put32(uint64_t pos, uint32_t value) {
    grow(pos + 4);
    for (int k = 0; k < 4; ++k) set(pos + k, static_cast<uint8_t>(value >> (8 * k)));
  }
  void put64(uint64_t pos, uint64_t value) {
    put32(pos, static_cast<uint32_t>(value));
    put32(pos + 4, static_cast<uint32_t>(value >> 32));
  }
  // A run of bytes as they are (image pixels).
  void putBytes(uint64_t pos, const uint8_t* data, uint64_t count) {
    if (count == 0) return;
    grow(pos + count);
    for (uint64_t k = 0; k < count; ++k) set(pos + k, data[k]);
  }

 private:
  // A byte already inside the buffer.
  void set(uint64_t at, uint8_t b) {
    const size_t pos = toSize(at);
    if (checkConflicts_) {
      if (marked_[pos] && bytes[pos] != b && conflict.empty())
        conflict = "two tables need the byte at offset " + std::to_string(pos);
      marked_[pos] = 1;
    }
    bytes[pos] = b;
  }

  bool checkConflicts_;
  std::vector<uint8_t> marked_;
};
