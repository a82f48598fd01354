#pragma once
// The 4 x 4 matrices of glTF's node transforms, column-major in double: what the export builds
// and the import reads back.

#include <array>

namespace gltf {

using Mat = std::array<double, 16>;

inline Mat multiply(const Mat& a, const Mat& b) {
  Mat r{};
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * k + i] * b[4 * c + k];
      r[4 * c + i] = s;
    }
  }
  return r;
}

}  // namespace gltf
