#pragma once
// The 3D view of zavelviewer: opens the file named on the command line as its session, plays the
// chosen animation on the framework's timer, picks the triangle under the pointer once per tick and
// draws the frame with the draw passes of viewer/render.

#include <QGLViewer/qglviewer.h>

#include <memory>
#include <string>

#include "viewer/view/viewer_session.h"

class QKeyEvent;
class QMouseEvent;

class mywidget : public QGLViewer {
  Q_OBJECT

 public:
  // Opens path as the view's session (and the current one), starts the animation timer and frames the
  // camera. A file that cannot be shown ends the process with status -1 and one line on standard
  // error, before any window exists.
  explicit mywidget(const char* path);
  // Frees the session's textures with the view's context current.
  ~mywidget() override;

  ViewerSession& session() { return *session_; }
  // Replaces the session with one of path: the old model's textures are freed and its state goes.
  // On a failure the session stays and error tells why.
  bool openFile(const char* path, std::string& error);

  // The main tab of the framework's help window (H): what the view shows and the toolbar's toggles.
  QString helpString() const override;

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void animate() override;
  void draw() override;
  void drawWithNames() override;

 private:
  void releaseTextures();
  // The keys of the framework's help window as this view uses them (view_help.cpp).
  void describeKeys();

  std::unique_ptr<ViewerSession> session_;
};

// The triangle info of the triangle named name: its mesh index, its index within the mesh and its name,
// written to dest (at least sizeof(ViewerSession::triangleInfoText) bytes). dest is left unchanged when no
// triangle has that name.
void triangleInfo(const Model& model, int name, char* dest);
