// The matrix, vector and fixed-point helpers, and the units of bones and channels.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pose/matrix.h"
#include "formats/bytes/fixed_point.h"
#include "formats/bytes/units.h"

namespace {

Matrix4 sample() {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i * 3 % 7) - 2.5f;
  return m;
}

void expectPoint(Vec3f p, float x, float y, float z, float tolerance = 0.0f) {
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
  EXPECT_NEAR(p.z, z, tolerance);
}

TEST(Matrix, IdentityIsNeutral) {
  Matrix4 id;
  identityMatrix(id);
  EXPECT_EQ(multiplyMatrix(id, sample()).m, sample().m);
  EXPECT_EQ(multiplyMatrix(sample(), id).m, sample().m);
}

TEST(Matrix, ProductIsColumnMajor) {
  // translation then scale: T * S moves a point after scaling it
  const Matrix4 r = multiplyMatrix(translationMatrix(1, 2, 3), scaleMatrix(2, 2, 2));
  EXPECT_EQ(r.m[0], 2.0f);
  EXPECT_EQ(r.m[12], 1.0f);
  EXPECT_EQ(r.m[14], 3.0f);
  EXPECT_EQ(r.m[15], 1.0f);
}

TEST(Matrix, PostTranslateAndPostScale) {
  Matrix4 id;
  identityMatrix(id);
  expectPoint(transformPoint(postTranslate(id, 1, 2, 3), 0, 0, 0), 1, 2, 3);
  // the scale acts first
  expectPoint(transformPoint(postScale(translationMatrix(1, 2, 3), 2, 2, 2), 1, 1, 1), 3, 4, 5);
}

TEST(Matrix, RightHandedRotations) {
  const float quarter = std::numbers::pi_v<float> / 2;
  expectPoint(transformPoint(rotationZ(quarter), 1, 0, 0), 0, 1, 0, 1e-6f);
  expectPoint(transformPoint(rotationX(quarter), 0, 1, 0), 0, 0, 1, 1e-6f);
  expectPoint(transformPoint(rotationY(quarter), 0, 0, 1), 1, 0, 0, 1e-6f);
  const Matrix4 y = rotationY(0.5f);
  EXPECT_EQ(y.m[0], std::cos(0.5f));
  EXPECT_EQ(y.m[2], -std::sin(0.5f));
  EXPECT_EQ(y.m[8], std::sin(0.5f));
}

TEST(Matrix, ProductRoundsAfterEveryAddition) {
  // 1 + 2^-24 is lost in float before -1 is added; summing in double would keep it.
  Matrix4 a, b;
  a.m[0] = 1.0f;
  a.m[4] = 1.0f;
  a.m[8] = -1.0f;
  b.m[0] = 1.0f;
  b.m[1] = std::ldexp(1.0f, -24);
  b.m[2] = 1.0f;
  EXPECT_EQ(multiplyMatrix(a, b).m[0], 0.0f);
}

TEST(Matrix, Normalize) {
  Vec3f zero;
  normalize3(zero);
  expectPoint(zero, 0, 0, 0);
  Vec3f v{3, 0, 4};
  normalize3(v);
  expectPoint(v, 0.6f, 0.0f, 0.8f);
}

TEST(FixedPoint, Fixed12) {
  const std::pair<uint32_t, double> cases[] = {{0x1000, 1.0}, {0x0800, 0.5}, {0xFFFF, 16.0 - 1.0 / 4096}, {0, 0.0}, {0x11000, 1.0}};
  for (const auto& [v, r] : cases) EXPECT_EQ(fixed12ToReal(v), r) << v;
}

TEST(FixedPoint, Fixed4Signed) {
  const std::pair<uint32_t, double> cases[] = {
      {0x0010, 1.0}, {0x0008, 0.5}, {0x8018, -1.5}, {0x7FFF, 2047 + 15.0 / 16}, {0x0000, 0.0}, {0x8001, -1.0 / 16}};
  for (const auto& [v, r] : cases) EXPECT_EQ(fixed4SignedToReal(v), r) << v;
  EXPECT_TRUE(std::signbit(fixed4SignedToReal(0x8000)));  // -0
}

// The exact doubles the pose pass and the export build bones from. Code 0x8001 (-32767) is one where
// a single folded factor, c * (90 / 1024 * k), would land one bit away.
TEST(Units, DecodeGolden) {
  const std::pair<uint16_t, double> rotations[] = {{1, 0x1.91eb851eb852p-10},   {1024, 0x1.91eb851eb852p+0},
                                                   {0xFC00, -0x1.91eb851eb852p+0}, {0x8001, -0x1.91e86147ae148p+5},
                                                   {0x7FFF, 0x1.91e86147ae148p+5}, {0, 0.0}};
  for (const auto& [code, radians] : rotations) EXPECT_EQ(channelRotationRadians(code), radians) << code;
  EXPECT_EQ(channelTranslation(0xFFFD), -30.0);
  EXPECT_EQ(channelTranslation(0x7FFF), 327670.0);
  EXPECT_EQ(channelScale(0x0800), 0.5);
  const std::pair<int16_t, float> rests[] = {{9000, 1.57f}, {-18000, -3.14f}, {1, 0x1.6dd626p-13f}, {32767, 0x1.6dd34ap+2f}};
  for (const auto& [hundredths, radians] : rests) EXPECT_EQ(restRotationRadians(hundredths), radians) << hundredths;
  EXPECT_EQ(restScale(0xFFFF), 65535.0f / 4096.0f);
}

// A writer that encodes through the inverse constants gets back every code the reader decodes.
TEST(Units, EncodeUndoesDecode) {
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    const auto code = static_cast<uint16_t>(c);
    const auto s = static_cast<double>(static_cast<int16_t>(code));
    ASSERT_EQ(std::nearbyint(channelRotationCode(channelRotationRadians(code))), s) << c;
    ASSERT_EQ(std::nearbyint(channelTranslationCode(channelTranslation(code))), s) << c;
    ASSERT_EQ(std::nearbyint(fixed12Code(channelScale(code))), c) << c;
    ASSERT_EQ(std::nearbyint(restRotationCode(restRotationRadians(static_cast<int16_t>(code)))), s) << c;
    ASSERT_EQ(std::nearbyint(fixed12Code(restScale(code))), c) << c;
  }
}

}  // namespace
