#include "render/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Every expression keeps the framework's order of operations: a reordered sum or a folded constant
// moves the last bit, and with it, now and then, a pixel.

namespace {

// The near plane sits this far inside the scene's sphere (in radii), but never nearer the camera
// than the second coefficient of that distance.
constexpr double kClippingCoefficient = std::numbers::sqrt3;
constexpr double kNearCoefficient = 0.005;

CameraVector operator-(const CameraVector& a, const CameraVector& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

CameraVector operator+(const CameraVector& a, const CameraVector& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

CameraVector operator*(double s, const CameraVector& v) { return {s * v[0], s * v[1], s * v[2]}; }

// The rotation matrix of q, row by row.
std::array<double, 9> rotationMatrix(const Rotation& q) {
  const double q00 = 2.0 * q.x * q.x;
  const double q11 = 2.0 * q.y * q.y;
  const double q22 = 2.0 * q.z * q.z;
  const double q01 = 2.0 * q.x * q.y;
  const double q02 = 2.0 * q.x * q.z;
  const double q03 = 2.0 * q.x * q.w;
  const double q12 = 2.0 * q.y * q.z;
  const double q13 = 2.0 * q.y * q.w;
  const double q23 = 2.0 * q.z * q.w;
  return {1.0 - q11 - q22, q01 - q23,       q02 + q13,  //
          q01 + q23,       1.0 - q22 - q00, q12 - q03,  //
          q02 - q13,       q12 + q03,       1.0 - q11 - q00};
}

Rotation inverse(const Rotation& q) { return {-q.x, -q.y, -q.z, q.w}; }

}  // namespace

Rotation rotationAbout(const CameraVector& axis, double angle) {
  const double norm = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (norm < 1E-8) return {};
  const double sinHalf = std::sin(angle / 2.0);
  return {sinHalf * axis[0] / norm, sinHalf * axis[1] / norm, sinHalf * axis[2] / norm,
          std::cos(angle / 2.0)};
}

Rotation operator*(const Rotation& a, const Rotation& b) {
  return {a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y,  //
          a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,  //
          a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x,  //
          a.w * b.w - b.x * a.x - a.y * b.y - a.z * b.z};
}

CameraVector rotate(const Rotation& q, const CameraVector& v) {
  const std::array<double, 9> m = rotationMatrix(q);
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2],  //
          m[3] * v[0] + m[4] * v[1] + m[5] * v[2],  //
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

CameraVector inverseRotate(const Rotation& q, const CameraVector& v) { return rotate(inverse(q), v); }

void ViewCamera::setScreenSize(int width, int height) {
  width_ = width > 0 ? width : 1;
  height_ = height > 0 ? height : 1;
}

void ViewCamera::setSceneRadius(double radius) {
  if (radius <= 0.0) return;
  sceneRadius_ = radius;
}

void ViewCamera::fitSphere(const CameraVector& centre, double radius) {
  const double aspect = width_ / static_cast<double>(height_);
  const double horizontalFieldOfView = 2.0 * std::atan(std::tan(fieldOfView_ / 2.0) * aspect);
  const double yView = radius / std::sin(fieldOfView_ / 2.0);
  const double xView = radius / std::sin(horizontalFieldOfView / 2.0);
  const double distance = std::max(xView, yView);
  const CameraVector viewDirection = rotate(orientation_, {0.0, 0.0, -1.0});
  const CameraVector target = centre - distance * viewDirection;
  // The framework moves its camera by the difference from where it stands, which can differ from
  // the target in the last bit.
  position_ = position_ + (target - position_);
}

double ViewCamera::zNear() const {
  const double distance = std::fabs(inverseRotate(orientation_, sceneCentre_ - position_)[2]);
  const double inside = kClippingCoefficient * sceneRadius_;
  const double z = distance - inside;
  const double least = kNearCoefficient * inside;
  return z < least ? least : z;
}

double ViewCamera::zFar() const {
  const double distance = std::fabs(inverseRotate(orientation_, sceneCentre_ - position_)[2]);
  return distance + kClippingCoefficient * sceneRadius_;
}

std::array<double, 16> ViewCamera::projectionMatrix() const {
  const double near = zNear();
  const double far = zFar();
  const double f = 1.0 / std::tan(fieldOfView_ / 2.0);
  const double aspect = width_ / static_cast<double>(height_);
  std::array<double, 16> m{};
  m[0] = f / aspect;
  m[5] = f;
  m[10] = (near + far) / (near - far);
  m[11] = -1.0;
  m[14] = 2.0 * near * far / (near - far);
  return m;
}

std::array<double, 16> ViewCamera::modelViewMatrix() const {
  // The transpose of the orientation's matrix, then the position in the camera's frame.
  const std::array<double, 9> r = rotationMatrix(orientation_);
  const CameraVector t = inverseRotate(orientation_, position_);
  return {r[0],  r[1],  r[2],  0.0,  //
          r[3],  r[4],  r[5],  0.0,  //
          r[6],  r[7],  r[8],  0.0,  //
          -t[0], -t[1], -t[2], 1.0};
}
