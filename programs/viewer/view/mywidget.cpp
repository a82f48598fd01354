#include "programs/viewer/view/mywidget.h"

#include <QGLViewer/camera.h>

#include <cstdio>
#include <cstdlib>

#include "input/input_file.h"
#include "render/draw_passes.h"

mywidget::mywidget(const char* path) : QGLViewer(static_cast<QWidget*>(nullptr), Qt::WindowFlags()) {
  // A file that cannot be shown ends the program before any window exists, with one line saying why.
  FileKind kind = fileKind(path);
  if (kind != FileKind::Model && kind != FileKind::Bundle) {
    std::fprintf(stderr, "zavelviewer: %s: %s\n", path,
                 kind == FileKind::AnimationSet ? "an animation set is not shown on its own; open the Bundle that holds it"
                                                : "not a model file (.zvm) or Bundle (.zvb)");
    std::exit(-1);
  }
  std::string error;
  session_ = openViewerSession(path, error);
  if (session_ == nullptr) {
    std::fprintf(stderr, "zavelviewer: %s\n", error.c_str());
    std::exit(-1);
  }
  setCurrentSession(session_.get());
  startAnimation();
  startupCamera();
  setMouseTracking(true);
  describeKeys();
}

mywidget::~mywidget() {
  releaseTextures();
  if (currentSession == session_.get()) setCurrentSession(nullptr);
}

void mywidget::releaseTextures() {
  // Without a context the textures were never made.
  if (session_ == nullptr || !isValid()) return;
  makeCurrent();
  releaseModelTextures(*session_->model);
  doneCurrent();
}

bool mywidget::openFile(const char* path, std::string& error) {
  std::unique_ptr<ViewerSession> next = openViewerSession(path, error);
  if (next == nullptr) return false;
  releaseTextures();
  const bool wasCurrent = currentSession == session_.get();
  session_ = std::move(next);
  if (wasCurrent) setCurrentSession(session_.get());
  return true;
}
