#pragma once
// The 4 x 4 matrices of glTF's node transforms, column-major in double: what the export builds
// and the import reads back. Both directions take them from here, so that a transform the export
// writes and the one the import rebuilds are the same arithmetic, bit for bit.

#include <array>
#include <cmath>

#include "pose/matrix.h"

namespace gltf {

using Mat = std::array<double, 16>;
using Vec3 = std::array<double, 3>;

inline constexpr Mat kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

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

// The root node's transform: the half turn about X, then model units to metres.
inline Mat rootMatrix(double unitsPerMetre) {
  const double s = 1.0 / unitsPerMetre;
  return {s, 0, 0, 0, 0, -s, 0, 0, 0, 0, -s, 0, 0, 0, 0, 1};
}

// The model frame from glTF's world: the root's half turn and its scale undone.
inline Mat unrootMatrix(double unitsPerMetre) {
  const double k = unitsPerMetre;
  return {k, 0, 0, 0, 0, -k, 0, 0, 0, 0, -k, 0, 0, 0, 0, 1};
}

// m p for the point p (the translation counts).
inline Vec3 applyPoint(const Mat& m, const Vec3& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// m v for the direction v (the translation does not count).
inline Vec3 applyLinear(const Mat& m, const Vec3& v) {
  return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
          m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}

// The determinant of the linear part.
inline double det3(const Mat& f) {
  return f[0] * (f[5] * f[10] - f[9] * f[6]) - f[4] * (f[1] * f[10] - f[9] * f[2]) + f[8] * (f[1] * f[6] - f[5] * f[2]);
}

// Inverse of an affine matrix; false when it has none.
inline bool invertAffine(const Mat& f, Mat& out) {
  const double det = det3(f);
  if (det == 0 || !std::isfinite(det)) return false;
  auto at = [&](int r, int c) { return f[4 * c + r]; };
  double inv[3][3];
  inv[0][0] = (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) / det;
  inv[0][1] = (at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2)) / det;
  inv[0][2] = (at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1)) / det;
  inv[1][0] = (at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2)) / det;
  inv[1][1] = (at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0)) / det;
  inv[1][2] = (at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2)) / det;
  inv[2][0] = (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0)) / det;
  inv[2][1] = (at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1)) / det;
  inv[2][2] = (at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0)) / det;
  out = kIdentity;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[4 * c + r] = inv[r][c];
    out[12 + r] = -(inv[r][0] * f[12] + inv[r][1] * f[13] + inv[r][2] * f[14]);
  }
  return true;
}

// The node transform T * R * S from a translation, a unit quaternion (x, y, z, w) and a scale.
inline Mat trs(const std::array<double, 3>& t, const std::array<double, 4>& q, const std::array<double, 3>& s) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                       2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                       2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
  Mat m = kIdentity;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 3; ++i) m[4 * c + i] = r[3 * c + i] * s[c];
    m[12 + c] = t[c];
  }
  return m;
}

// The pose pass's single-precision matrix, exactly, in double.
inline Mat fromFloats(const Matrix4& f) {
  Mat m;
  for (int i = 0; i < 16; ++i) m[i] = f.m[i];
  return m;
}

}  // namespace gltf
