// Camera commands of the view: fit the posed model, look from the front, the side or the top, and
// go back to the camera of the start. The model is drawn under a half turn about X, so its
// bounding sphere is taken in world coordinates.

#include <QGLViewer/camera.h>

#include <cmath>

#include "programs/viewer/view/mywidget.h"

void mywidget::fitModel() {
  std::array<double, 3> centre{};
  double radius = 0.0;
  if (!posedBoundingSphere(session_->posed, centre, radius)) return;
  const qglviewer::Vec c(centre[0], centre[1], centre[2]);
  // A single point has no size to frame: keep a small sphere round it.
  camera()->fitSphere(c, radius > 1.0 ? radius : 1.0);
  camera()->setPivotPoint(c);
  update();
}

void mywidget::lookFrom(StandardView view) {
  // The camera looks along its own -Z: these turn it to look at the model's front (from world +Z),
  // its side (from world +X) and its top (from world +Y, the model's up).
  const double quarter = M_PI / 2;
  qglviewer::Quaternion orientation;
  if (view == StandardView::Side) orientation = qglviewer::Quaternion(qglviewer::Vec(0, 1, 0), quarter);
  if (view == StandardView::Top) orientation = qglviewer::Quaternion(qglviewer::Vec(1, 0, 0), -quarter);
  camera()->setOrientation(orientation);
  fitModel();
}

void mywidget::startupCamera() {
  camera()->setOrientation(qglviewer::Quaternion());
  camera()->setSceneRadius(kStartupSceneRadius);
  camera()->setPivotPoint(qglviewer::Vec(0.0, 0.0, 0.0));
  camera()->fitSphere(qglviewer::Vec(0.0, 0.0, 0.0), kStartupFitRadius);
  update();
}
