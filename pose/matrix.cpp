/*
 * Builds and combines 4x4 float matrices and applies them to points and vectors. Storage is by
 * column: row i of column c sits at index 4 * c + i, so a translation occupies 12 to 14. Each
 * builder starts from the identity and overwrites just the cells that differ.
 */
#include "pose/matrix.h"

#include <cmath>

void identityMatrix(Matrix4& m) {
  m.m = {};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
}

// The product applies b to a point first, then a; swapping the arguments changes the result.
Matrix4 multiplyMatrix(const Matrix4& a, const Matrix4& b) {
  // Float accumulation in a fixed order (and no contraction, see the build flags) keeps poses
  // bit-identical to the reference rounding.
  Matrix4 r;
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum = sum + a.m[4 * k + i] * b.m[4 * c + k];
      r.m[4 * c + i] = sum;
    }
  }
  return r;
}

Matrix4 translationMatrix(float x, float y, float z) {
  Matrix4 r;
  identityMatrix(r);
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}

Matrix4 scaleMatrix(float x, float y, float z) {
  Matrix4 r;
  identityMatrix(r);
  r.m[0] = x;
  r.m[5] = y;
  r.m[10] = z;
  return r;
}

// The move happens before m acts: with m scaling by 2, moving by x = 1 puts the origin at x = 2.
Matrix4 postTranslate(const Matrix4& m, float x, float y, float z) {
  return multiplyMatrix(m, translationMatrix(x, y, z));
}

Matrix4 postScale(const Matrix4& m, float x, float y, float z) {
  return multiplyMatrix(m, scaleMatrix(x, y, z));
}

Matrix4 rotationX(float a) {
  const float c = std::cos(a);
  const float s = std::sin(a);
  Matrix4 r;
  identityMatrix(r);
  r.m[5] = c;
  r.m[6] = s;
  r.m[9] = -s;
  r.m[10] = c;
  return r;
}

// The minus sign sits at 2, not 8, so a positive quarter turn takes +z to +x.
Matrix4 rotationY(float a) {
  const float c = std::cos(a);
  const float s = std::sin(a);
  Matrix4 r;
  identityMatrix(r);
  r.m[0] = c;
  r.m[2] = -s;
  r.m[8] = s;
  r.m[10] = c;
  return r;
}

Matrix4 rotationZ(float a) {
  const float c = std::cos(a);
  const float s = std::sin(a);
  Matrix4 r;
  identityMatrix(r);
  r.m[0] = c;
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

// The point counts as having w = 1; the bottom row is ignored and nothing is divided by w.
Vec3f transformPoint(const Matrix4& m, float x, float y, float z) {
  // Products of two floats are exact in double, so the sum is rounded only once, when stored.
  const double dx = x, dy = y, dz = z;
  const auto& e = m.m;
  return Vec3f{static_cast<float>(e[0] * dx + e[4] * dy + e[8] * dz + e[12]),
               static_cast<float>(e[1] * dx + e[5] * dy + e[9] * dz + e[13]),
               static_cast<float>(e[2] * dx + e[6] * dy + e[10] * dz + e[14])};
}

void normalize3(Vec3f& v) { v = normalized(v); }

Vec3f normalized(Vec3f v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector comes back unchanged instead of dividing by zero.
  if (length == 0.0f) return v;
  return Vec3f{v.x / length, v.y / length, v.z / length};
}
