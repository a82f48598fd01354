#pragma once
// The view's camera as plain numbers: a perspective camera with an orientation, a position, a field of
// view, a picture size and a scene sphere that sets the near and far planes. Its arithmetic is the
// viewer's framework camera's, step for step in double, so that a picture drawn without the viewer's
// window gets the very matrices the window loads (tests/render/camera_test.cpp holds it to that).

#include <array>
#include <numbers>

using CameraVector = std::array<double, 3>;

// A unit quaternion: (x, y, z) = sin(angle / 2) * axis, w = cos(angle / 2).
struct Rotation {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;
};

// The turn by angle radians about axis (any length; a null axis gives no turn).
Rotation rotationAbout(const CameraVector& axis, double angle);
// a after b: rotating by the product rotates by b first.
Rotation operator*(const Rotation& a, const Rotation& b);
CameraVector rotate(const Rotation& q, const CameraVector& v);
CameraVector inverseRotate(const Rotation& q, const CameraVector& v);

class ViewCamera {
 public:
  // A picture of this size in pixels; sizes below 1 count as 1.
  void setScreenSize(int width, int height);
  int screenWidth() const { return width_; }
  int screenHeight() const { return height_; }

  // The scene's sphere: the near and far planes enclose it.
  void setSceneCenter(const CameraVector& centre) { sceneCentre_ = centre; }
  // Radii that are not positive are ignored, as the framework does.
  void setSceneRadius(double radius);
  const CameraVector& sceneCenter() const { return sceneCentre_; }
  double sceneRadius() const { return sceneRadius_; }

  // The camera looks along its own -Z with its own +Y up; the orientation turns that into the world.
  void setOrientation(const Rotation& orientation) { orientation_ = orientation; }
  const Rotation& orientation() const { return orientation_; }
  void setPosition(const CameraVector& position) { position_ = position; }
  const CameraVector& position() const { return position_; }
  // The vertical field of view in radians; the horizontal one follows from the picture's shape.
  void setFieldOfView(double radians) { fieldOfView_ = radians; }
  double fieldOfView() const { return fieldOfView_; }

  // Moves the camera along its viewing direction so that the sphere just fits in both fields of view.
  void fitSphere(const CameraVector& centre, double radius);

  double zNear() const;
  double zFar() const;
  // Column-major, as glLoadMatrixd takes them.
  std::array<double, 16> projectionMatrix() const;
  std::array<double, 16> modelViewMatrix() const;

 private:
  int width_ = 600;
  int height_ = 400;
  CameraVector sceneCentre_{0.0, 0.0, 0.0};
  double sceneRadius_ = 1.0;
  Rotation orientation_;
  CameraVector position_{0.0, 0.0, 0.0};
  double fieldOfView_ = std::numbers::pi / 4;
};
