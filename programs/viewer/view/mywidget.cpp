#include "programs/viewer/view/mywidget.h"

#include <QGLViewer/camera.h>

#include <utility>

mywidget::mywidget(std::unique_ptr<Session> session)
    : QGLViewer(static_cast<QWidget*>(nullptr), Qt::WindowFlags()), session_(std::move(session)) {
  startAnimation();
  startupCamera();
  setMouseTracking(true);
  describeKeys();
}

mywidget::~mywidget() { releaseTextures(); }

void mywidget::releaseTextures() {
  // Without a context the textures were never made.
  if (!isValid()) return;
  makeCurrent();
  ::releaseTextures(textures_);
  doneCurrent();
}

bool mywidget::openFile(const char* path, std::string& error) {
  std::unique_ptr<Session> next = openSession(path, error);
  if (next == nullptr) return false;
  releaseTextures();
  session_ = std::move(next);
  // The pick and the pointer belonged to the old model.
  display_.picked = -1;
  lastMouseMove_.reset();
  triangleInfoText_[0] = '\0';
  return true;
}
