#include "offscreen/scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "render/camera.h"
#include "render/draw_passes.h"

namespace {

// The view's camera at start-up: the framework sizes a new view 640 x 480 and the constructor frames
// the scene then, before the window gives the view its final size. With the width the larger side
// the distance depends only on the vertical field of view, but the steps are kept as they happen.
constexpr int kConstructionWidth = 640;
constexpr int kConstructionHeight = 480;
// A model that fits in a point still gets a camera in front of it, and near and far planes apart.
constexpr double kSmallestFitRadius = 1.0;
// The fit camera: the framework's default field of view, and a little room around the model.
constexpr double kFitFieldOfView = 3.14159265358979323846 / 4;
constexpr double kFitMargin = 1.04;

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

}  // namespace

bool openScene(const std::string& path, Scene& scene, std::string& error) {
  scene.textures = {};
  scene.session = openSession(path, error);
  return scene.session != nullptr;
}

bool selectSceneAnimation(Scene& scene, int set, int animation, std::string& error) {
  return chooseOffered(*scene.session, set, animation, error);
}

namespace {

Rotation orientationOf(const CameraSetup& setup) {
  return rotationAbout({0.0, 1.0, 0.0}, setup.yaw * kRadiansPerDegree) *
         rotationAbout({1.0, 0.0, 0.0}, -setup.pitch * kRadiansPerDegree);
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

FitTarget fitTarget(const CameraSetup& setup, int width, int height) {
  FitTarget target;
  target.setup = setup;
  target.width = width;
  target.height = height;
  const Rotation orientation = orientationOf(setup);
  target.right = rotate(orientation, {1.0, 0.0, 0.0});
  target.up = rotate(orientation, {0.0, 1.0, 0.0});
  target.back = rotate(orientation, {0.0, 0.0, 1.0});
  target.tanY = std::tan(kFitFieldOfView / 2) / kFitMargin;
  target.tanX = target.tanY * width / height;
  return target;
}

void addPose(FitTarget& t, const PosedModel& posed) {
  for (const PosedMesh& mesh : posed.meshes) {
    for (const Vec3d& p : mesh.vertices) {
      // The half turn about X that the frame gives the model.
      const std::array<double, 3> w = {p[0], -p[1], -p[2]};
      if (!std::isfinite(w[0]) || !std::isfinite(w[1]) || !std::isfinite(w[2])) continue;
      const double x = dot(w, t.right), y = dot(w, t.up), z = dot(w, t.back);
      if (t.empty) {
        t.low = t.high = w;
        t.minX = t.maxX = x;
        t.minY = t.maxY = y;
        t.maxZ = z;
        t.maxZPlusX = z + x / t.tanX;
        t.maxZMinusX = z - x / t.tanX;
        t.maxZPlusY = z + y / t.tanY;
        t.maxZMinusY = z - y / t.tanY;
        t.empty = false;
        continue;
      }
      for (size_t k = 0; k < 3; ++k) {
        t.low[k] = std::min(t.low[k], w[k]);
        t.high[k] = std::max(t.high[k], w[k]);
      }
      t.minX = std::min(t.minX, x);
      t.maxX = std::max(t.maxX, x);
      t.minY = std::min(t.minY, y);
      t.maxY = std::max(t.maxY, y);
      t.maxZ = std::max(t.maxZ, z);
      t.maxZPlusX = std::max(t.maxZPlusX, z + x / t.tanX);
      t.maxZMinusX = std::max(t.maxZMinusX, z - x / t.tanX);
      t.maxZPlusY = std::max(t.maxZPlusY, z + y / t.tanY);
      t.maxZMinusY = std::max(t.maxZMinusY, z - y / t.tanY);
    }
  }
}

FrameCamera sceneCamera(const FitTarget& target) {
  const CameraSetup& setup = target.setup;
  const bool fit = setup.placement == CameraPlacement::Fit && !target.empty;
  CameraVector centre{0.0, 0.0, 0.0};
  double radius = kStartupSceneRadius;
  if (fit) {
    const auto& lo = target.low;
    const auto& hi = target.high;
    centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    radius = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) / 2, kSmallestFitRadius);
  }
  ViewCamera camera;
  camera.setScreenSize(kConstructionWidth, kConstructionHeight);
  // The scene's centre and radius set the near and far planes.
  camera.setSceneCenter(centre);
  camera.setSceneRadius(radius);
  if (setup.yaw != 0.0 || setup.pitch != 0.0) camera.setOrientation(orientationOf(setup));
  if (fit) {
    camera.setScreenSize(target.width, target.height);
    // Centred on the outline of the vertices as the camera sees it, at the least distance from
    // which every vertex v lies in the field of view: |x(v) - midX| <= tanX (distance - z(v)), and
    // the same for y. The extremes of z(v) +- x(v) / tanX give that distance for any midX; the
    // nearest vertex stays a tenth of the model's size in front.
    const double midX = (target.minX + target.maxX) / 2;
    const double midY = (target.minY + target.maxY) / 2;
    const double distance =
        std::max({target.maxZPlusX - midX / target.tanX, target.maxZMinusX + midX / target.tanX,
                  target.maxZPlusY - midY / target.tanY, target.maxZMinusY + midY / target.tanY,
                  target.maxZ + radius / 10});
    camera.setFieldOfView(kFitFieldOfView);
    // In the framework's order: each axis scaled, then summed left to right.
    const auto& r = target.right;
    const auto& u = target.up;
    const auto& b = target.back;
    camera.setPosition({midX * r[0] + midY * u[0] + distance * b[0], midX * r[1] + midY * u[1] + distance * b[1],
                        midX * r[2] + midY * u[2] + distance * b[2]});
  } else {
    // As the view: framed at its construction size, then given the picture's.
    camera.fitSphere(centre, kStartupFitRadius);
    camera.setScreenSize(target.width, target.height);
  }

  FrameCamera out;
  out.projection = camera.projectionMatrix();
  out.modelView = camera.modelViewMatrix();
  out.light = headLightDirection(camera.orientation());
  return out;
}

RgbaImage renderScene(OffscreenContext& context, Scene& scene, const PosedModel& posed,
                      const DisplayFlags& display, const FrameCamera& camera, bool grid) {
  setContextDefaults();
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(camera.projection.data());
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(camera.modelView.data());
  FrameOptions options;
  options.grid = grid;
  const Session& session = *scene.session;
  drawFrame(session.model, posed, session.poseTables, scene.textures, display, camera.light, options);
  return context.readPixels();
}

void releaseSceneTextures(Scene& scene) { releaseTextures(scene.textures); }
