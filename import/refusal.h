#pragma once
// How the import's steps refuse a file: one line naming the element and the limit, thrown inside
// the import and caught where it hands its result back (importGltf), never further.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

struct Refusal {
  std::string line;
};

[[noreturn]] inline void refuse(std::string line) { throw Refusal{std::move(line)}; }

// v rounded into the file's 16-bit values, or refused naming `what`.
inline int16_t fitShort(double v, const std::string& what) {
  const double r = std::nearbyint(v);
  if (!(r >= -32768 && r <= 32767)) {
    refuse(what + ": " + std::to_string(v) + " does not fit the file's 16-bit range (-32768 to 32767) at this scale");
  }
  return static_cast<int16_t>(r);
}
