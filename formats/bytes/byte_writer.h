#pragma once
// The one byte writer of the file formats' writers: little-endian values at any position of a
// buffer that grows to hold them, the counterpart of the value readers. Bytes never written stay 0.

#include <cstdint>
#include <string>
#include <vector>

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
    bytes.resize(end, 0);
    if (checkConflicts_) marked_.resize(end, 0);
  }
  void put8(uint64_t pos, uint32_t value) {
    grow(pos + 1);
    const auto b = static_cast<uint8_t>(value);
    if (checkConflicts_) {
      if (marked_[pos] && bytes[pos] != b && conflict.empty())
        conflict = "two tables need the byte at offset " + std::to_string(pos);
      marked_[pos] = 1;
    }
    bytes[pos] = b;
  }
  void put16(uint64_t pos, uint32_t value) {
    put8(pos, value);
    put8(pos + 1, value >> 8);
  }
  void put32(uint64_t pos, uint32_t value) {
    put16(pos, value);
    put16(pos + 2, value >> 16);
  }
  void put64(uint64_t pos, uint64_t value) {
    put32(pos, static_cast<uint32_t>(value));
    put32(pos + 4, static_cast<uint32_t>(value >> 32));
  }

 private:
  bool checkConflicts_;
  std::vector<uint8_t> marked_;
};
