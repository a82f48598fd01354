// The draw passes' plain camera against the framework's camera it stands in for: the same steps,
// given to both, leave the same matrices, planes, position and head light, bit for bit. The steps
// are the ones pictures and the viewer take: the viewer's start-up placement, the fit placement
// turned by yaw and pitch, pictures of many shapes and sizes, models that shrink to a point or sit
// far from the origin. A difference in the last bit of a matrix is a pixel that differs now and then.

#include <gtest/gtest.h>

#include <QGLViewer/camera.h>
#include <QGLViewer/manipulatedCameraFrame.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "render/camera.h"
#include "render/draw_passes.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// One call made on both cameras.
struct Step {
  enum Kind { Screen, Centre, Radius, Turn, FieldOfView, Position, Fit } kind;
  std::array<double, 4> v{};
};

Step screen(int width, int height) { return {Step::Screen, {double(width), double(height)}}; }
Step centre(double x, double y, double z) { return {Step::Centre, {x, y, z}}; }
Step radius(double r) { return {Step::Radius, {r}}; }
// The orientation pictures use: yaw degrees about world Y after pitch degrees about X (upwards).
Step turn(double yaw, double pitch) { return {Step::Turn, {yaw, pitch}}; }
Step fieldOfView(double radians) { return {Step::FieldOfView, {radians}}; }
Step position(double x, double y, double z) { return {Step::Position, {x, y, z}}; }
Step fit(double x, double y, double z, double r) { return {Step::Fit, {x, y, z, r}}; }

void apply(const Step& s, ViewCamera& plain, qglviewer::Camera& framework) {
  const auto& v = s.v;
  switch (s.kind) {
    case Step::Screen:
      plain.setScreenSize(int(v[0]), int(v[1]));
      framework.setScreenWidthAndHeight(int(v[0]), int(v[1]));
      break;
    case Step::Centre:
      plain.setSceneCenter({v[0], v[1], v[2]});
      framework.setSceneCenter(qglviewer::Vec(v[0], v[1], v[2]));
      break;
    case Step::Radius:
      plain.setSceneRadius(v[0]);
      framework.setSceneRadius(v[0]);
      break;
    case Step::Turn:
      plain.setOrientation(rotationAbout({0.0, 1.0, 0.0}, v[0] * kDegree) *
                           rotationAbout({1.0, 0.0, 0.0}, -v[1] * kDegree));
      framework.setOrientation(qglviewer::Quaternion(qglviewer::Vec(0.0, 1.0, 0.0), v[0] * kDegree) *
                               qglviewer::Quaternion(qglviewer::Vec(1.0, 0.0, 0.0), -v[1] * kDegree));
      break;
    case Step::FieldOfView:
      plain.setFieldOfView(v[0]);
      framework.setFieldOfView(v[0]);
      break;
    case Step::Position:
      plain.setPosition({v[0], v[1], v[2]});
      framework.setPosition(qglviewer::Vec(v[0], v[1], v[2]));
      break;
    case Step::Fit:
      plain.fitSphere({v[0], v[1], v[2]}, v[3]);
      framework.fitSphere(qglviewer::Vec(v[0], v[1], v[2]), v[3]);
      break;
  }
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The view's camera at start-up as a picture takes it: framed at the view's construction size
// (640 x 480), then given the picture's.
std::vector<Step> viewerPlacement(int width, int height, double yaw, double pitch) {
  std::vector<Step> steps = {screen(640, 480), centre(0, 0, 0), radius(50000)};
  if (yaw != 0.0 || pitch != 0.0) steps.push_back(turn(yaw, pitch));
  return steps + std::vector<Step>{fit(0, 0, 0, 20000), screen(width, height)};
}

// The fit placement: the model's box sets the scene, the camera stands where the fit puts it.
std::vector<Step> fitPlacement(int width, int height, double yaw, double pitch, std::array<double, 3> c,
                               double r, std::array<double, 3> p) {
  std::vector<Step> steps = {screen(640, 480), centre(c[0], c[1], c[2]), radius(r)};
  if (yaw != 0.0 || pitch != 0.0) steps.push_back(turn(yaw, pitch));
  return steps + std::vector<Step>{screen(width, height), fieldOfView(std::numbers::pi / 4),
                                   position(p[0], p[1], p[2])};
}

// The viewer's own commands on a camera that stands elsewhere: fitting the model, then going back
// to the start-up camera (both move by the difference from where the camera is).
std::vector<Step> viewerCommands(int width, int height) {
  return {screen(width, height),
          turn(40, 25),
          fit(1234.5, -678.25, 90.125, 3456.75),
          turn(0, 0),
          radius(50000),
          fit(0, 0, 0, 20000),
          turn(90, 0),
          fit(-17.5, 2e4, 3.3, 0.75)};
}

struct Case {
  std::string name;
  std::vector<Step> steps;
};

std::vector<Case> cases() {
  std::vector<Case> all = {{"a new camera", {}}};
  const std::array<std::array<int, 2>, 9> sizes = {
      {{640, 480}, {256, 256}, {1920, 1080}, {300, 100}, {100, 300}, {1, 1}, {2, 1}, {1, 3}, {4096, 16}}};
  const std::array<std::array<double, 2>, 7> turns = {
      {{0, 0}, {30, 20}, {-45, 0}, {0, -35}, {180, 0}, {12.5, 90}, {-170, -89.5}}};
  for (const auto& s : sizes) {
    for (const auto& t : turns) {
      std::ostringstream name;
      name << s[0] << "x" << s[1] << " yaw " << t[0] << " pitch " << t[1];
      all.push_back({"viewer " + name.str(), viewerPlacement(s[0], s[1], t[0], t[1])});
      all.push_back({"fit " + name.str(), fitPlacement(s[0], s[1], t[0], t[1], {12.25, -3401.5, 77.0},
                                                       5012.37, {-1800.3, 2750.9, 9120.45})});
    }
    all.push_back(
        {"commands " + std::to_string(s[0]) + "x" + std::to_string(s[1]), viewerCommands(s[0], s[1])});
  }
  // Models that are one point (the smallest radius), far from the origin, or enormous; a camera
  // inside the scene's sphere or at its centre, where the near plane is held off the camera.
  all.push_back({"point model", fitPlacement(256, 256, 30, 20, {5, 5, 5}, 1.0, {5.1, 5.2, 5.7})});
  all.push_back(
      {"far model", fitPlacement(320, 200, -20, 10, {3e7, -2e7, 1e7}, 1.0, {3e7, -2e7, 1e7 + 3.0})});
  all.push_back({"huge model", fitPlacement(640, 480, 0, 0, {0, 0, 0}, 1e12, {1e11, -1e11, 3e12})});
  all.push_back({"inside the scene", fitPlacement(640, 480, 10, 10, {0, 0, 0}, 1000, {10, 20, 30})});
  all.push_back({"at the scene's centre", fitPlacement(640, 480, 0, 0, {1, 2, 3}, 1000, {1, 2, 3})});
  // Sizes and radii the framework refuses or clamps.
  all.push_back({"no size", viewerPlacement(0, 0, 15, 15)});
  all.push_back({"negative size", viewerPlacement(-3, 7, 0, 0)});
  all.push_back({"radius not positive", {radius(0), radius(-5), fit(0, 0, 0, 10)}});
  all.push_back({"other fields of view", {fieldOfView(0.1), fit(0, 0, 0, 50), fieldOfView(2.5)}});
  return all;
}

std::string hex(double d) {
  std::ostringstream out;
  out << std::hexfloat << d;
  return out.str();
}

// Equal bits, with both values in the message when not.
void expectSameBits(double plain, double framework, const std::string& what) {
  EXPECT_EQ(std::bit_cast<uint64_t>(plain), std::bit_cast<uint64_t>(framework))
      << what << ": plain " << hex(plain) << ", framework " << hex(framework);
}

void expectSameBits(float plain, float framework, const std::string& what) {
  EXPECT_EQ(std::bit_cast<uint32_t>(plain), std::bit_cast<uint32_t>(framework))
      << what << ": plain " << std::hexfloat << plain << ", framework " << framework;
}

TEST(Camera, MatchesTheFrameworkBitForBit) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ViewCamera plain;
    qglviewer::Camera framework;
    for (const Step& s : c.steps) apply(s, plain, framework);

    const qglviewer::Vec p = framework.position();
    const CameraVector& q = plain.position();
    for (int k = 0; k < 3; ++k) expectSameBits(q[size_t(k)], p[k], "position " + std::to_string(k));
    const qglviewer::Quaternion o = framework.frame()->orientation();
    const Rotation& r = plain.orientation();
    const std::array<double, 4> rs = {r.x, r.y, r.z, r.w};
    for (int k = 0; k < 4; ++k) expectSameBits(rs[size_t(k)], o[k], "orientation " + std::to_string(k));
    expectSameBits(plain.zNear(), framework.zNear(), "near");
    expectSameBits(plain.zFar(), framework.zFar(), "far");

    std::array<double, 16> projection{}, modelView{};
    framework.computeProjectionMatrix();
    framework.computeModelViewMatrix();
    framework.getProjectionMatrix(projection.data());
    framework.getModelViewMatrix(modelView.data());
    const std::array<double, 16> plainProjection = plain.projectionMatrix();
    const std::array<double, 16> plainModelView = plain.modelViewMatrix();
    for (size_t k = 0; k < 16; ++k) {
      expectSameBits(plainProjection[k], projection[k], "projection " + std::to_string(k));
      expectSameBits(plainModelView[k], modelView[k], "model-view " + std::to_string(k));
    }

    // The head light as the viewer lit it from the framework's orientation.
    const qglviewer::Vec light = o.rotate(qglviewer::Vec(0.0, 0.0, 10000.0));
    const std::array<float, 3> plainLight = headLightDirection(r);
    for (int k = 0; k < 3; ++k)
      expectSameBits(plainLight[size_t(k)], float(light[k]), "light " + std::to_string(k));

    // The camera's axes in the world, which the fit placement measures the model along.
    for (int axis = 0; axis < 3; ++axis) {
      CameraVector unit{0.0, 0.0, 0.0};
      unit[size_t(axis)] = 1.0;
      const qglviewer::Vec turned = o.rotate(qglviewer::Vec(unit[0], unit[1], unit[2]));
      const CameraVector plainTurned = rotate(r, unit);
      for (int k = 0; k < 3; ++k)
        expectSameBits(plainTurned[size_t(k)], turned[k],
                       "axis " + std::to_string(axis) + "." + std::to_string(k));
    }
  }
}

// The rotation helpers on their own, over vectors whose every component counts: the cases above
// rotate mostly axis vectors, where a reordered sum goes unseen.
TEST(Camera, RotatesAsTheFramework) {
  const std::array<std::array<double, 4>, 7> axisAngles = {{{0, 1, 0, 0.7},
                                                            {1, 0, 0, -1.3},
                                                            {0.3, -2.5, 7.25, 2.9},
                                                            {-1e-3, 4e-4, 2e-3, -0.01},
                                                            {5, 5, 5, std::numbers::pi},
                                                            {1e-9, 0, 0, 1.0},  // too short: no turn
                                                            {0, 0, 1, 100.0}}};
  const std::array<std::array<double, 3>, 5> vectors = {{{1.5, -2.25, 3.125},
                                                         {-1234.567, 8901.234, -0.000123},
                                                         {1e12, -3e-7, 42.0},
                                                         {0.1, 0.2, 0.3},
                                                         {-7.0, -7.0, -7.0}}};
  for (const auto& a : axisAngles) {
    for (const auto& b : axisAngles) {
      const Rotation p = rotationAbout({a[0], a[1], a[2]}, a[3]) * rotationAbout({b[0], b[1], b[2]}, b[3]);
      const qglviewer::Quaternion f = qglviewer::Quaternion(qglviewer::Vec(a[0], a[1], a[2]), a[3]) *
                                      qglviewer::Quaternion(qglviewer::Vec(b[0], b[1], b[2]), b[3]);
      const std::array<double, 4> ps = {p.x, p.y, p.z, p.w};
      for (int k = 0; k < 4; ++k) expectSameBits(ps[size_t(k)], f[k], "product " + std::to_string(k));
      for (const auto& v : vectors) {
        const qglviewer::Vec fv(v[0], v[1], v[2]);
        const CameraVector turned = rotate(p, v);
        const CameraVector back = inverseRotate(p, v);
        const qglviewer::Vec fTurned = f.rotate(fv);
        const qglviewer::Vec fBack = f.inverseRotate(fv);
        for (int k = 0; k < 3; ++k) {
          expectSameBits(turned[size_t(k)], fTurned[k], "rotate " + std::to_string(k));
          expectSameBits(back[size_t(k)], fBack[k], "inverse rotate " + std::to_string(k));
        }
      }
    }
  }
}

// The defaults the plain camera assumes of a new framework camera, which the matrices above only
// show where a case happens to depend on them.
TEST(Camera, StartsWhereTheFrameworkStarts) {
  ViewCamera plain;
  qglviewer::Camera framework;
  EXPECT_EQ(plain.screenWidth(), framework.screenWidth());
  EXPECT_EQ(plain.screenHeight(), framework.screenHeight());
  expectSameBits(plain.fieldOfView(), framework.fieldOfView(), "field of view");
  expectSameBits(plain.sceneRadius(), framework.sceneRadius(), "scene radius");
  EXPECT_EQ(framework.type(), qglviewer::Camera::PERSPECTIVE);
  expectSameBits(std::numbers::sqrt3, framework.zClippingCoefficient(), "clipping coefficient");
  expectSameBits(0.005, framework.zNearCoefficient(), "near coefficient");
}

}  // namespace
