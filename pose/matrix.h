#pragma once
// Matrix and vector helpers of the pose pass.
//
// Matrix4 is column-major as OpenGL lays it out: row r, column c is m[4*c + r]; the translation
// is m[12], m[13], m[14]. Points are column vectors (p' = M p), so a * b applies b first.
// Everything is single precision, and nothing allocates.
//
// The helpers stay out of line on purpose: inlined into the skinning loop, which stores their
// float results as doubles, GCC 12's vectorizer dropped the rounding to float of two of the three
// components, so poses changed in their last bits.

#include <array>
#include <cstdint>

struct Matrix4 {
  std::array<float, 16> m{};
};

struct Vec3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Makes m the identity.
void identityMatrix(Matrix4& m);
// a * b; every element sums its four terms in order k = 0..3, rounding to float after each step.
Matrix4 multiplyMatrix(const Matrix4& a, const Matrix4& b);
Matrix4 translationMatrix(float x, float y, float z);
Matrix4 scaleMatrix(float x, float y, float z);
// m * translationMatrix(x, y, z): the translation acts on a point first, then m.
Matrix4 postTranslate(const Matrix4& m, float x, float y, float z);
// m * scaleMatrix(x, y, z): the scale acts on a point first, then m.
Matrix4 postScale(const Matrix4& m, float x, float y, float z);
// Right-handed rotations by a radians; sine and cosine in single precision.
Matrix4 rotationX(float a);
Matrix4 rotationY(float a);
Matrix4 rotationZ(float a);
// M p for p = (x, y, 1), ignoring the fourth row; each component rounds to float once, at the end.
Vec3f transformPoint(const Matrix4& m, float x, float y, float z);
// v / |v|; a zero vector stays zero.
void normalize3(Vec3f& v);
// The same as a value: passed and returned in registers, so a loop that normalizes a running sum
// does not store it and load it back every time.
Vec3f normalized(Vec3f v);
