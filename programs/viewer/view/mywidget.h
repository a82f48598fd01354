#pragma once
// The 3D view of zavelviewer: shows the session it is given, plays the chosen animation on the
// framework's timer, picks the triangle under the pointer once per tick and draws the frame with the
// draw passes of render/. What is shown (the toggles, the pick) and the textures of its context
// belong to the view; the file and its animation to the session.

#include <QGLViewer/qglviewer.h>
#include <QMouseEvent>

#include <memory>
#include <string>

#include "render/draw_passes.h"
#include "session/session.h"

class QKeyEvent;
class QMouseEvent;

// Room for the text of a "Triangle info" box.
inline constexpr size_t kTriangleInfoSize = 128;

class mywidget : public QGLViewer {
  Q_OBJECT

 public:
  // Shows session (opened, not null), starts the animation timer and frames the camera.
  explicit mywidget(std::unique_ptr<Session> session);
  // Frees the textures with the view's context current.
  ~mywidget() override;

  Session& session() { return *session_; }
  const Session& session() const { return *session_; }
  // The toolbar's toggles and the pick; the toggles stay as they are when another file opens.
  DisplayFlags& display() { return display_; }
  const TextureCache& textures() const { return textures_; }
  // Copy of the last mouse move over the view, null before the first (and after a file opens).
  const QMouseEvent* lastMouseMove() const { return lastMouseMove_.get(); }
  // Forgets the last mouse move: the next ticks pick nothing new.
  void forgetPointer() { lastMouseMove_.reset(); }
  // Text of the last "Triangle info" box.
  const char* triangleInfoText() const { return triangleInfoText_; }
  // Replaces the session with one of path: the old model's textures are freed, its pick and pointer
  // go. On a failure the session stays and error tells why.
  bool openFile(const char* path, std::string& error);

  // The main tab of the framework's help window (H): what the view shows and the toolbar's toggles.
  QString helpString() const override;

  // Animation review while the framework's animation is stopped: one tick forward (as the timer's
  // tick does it), one tick back (replayed from the choice, so the pose is exactly the earlier
  // one) and back to the choice. Each shows its pose at once.
  void stepForward();
  void stepBack();
  void backToChoice();
  // The pose of the session's animation state computed, picked and shown at once (after a choice
  // made while the animation is stopped).
  void showPose();

  // Camera. Fit: the posed model's bounding sphere fills the view, the viewing direction stays and
  // turning goes about the model's centre. The standard views look along a world axis and fit.
  enum class StandardView { Front, Side, Top };
  void fitModel();
  void lookFrom(StandardView view);
  // The camera of the start: framing a sphere of kStartupFitRadius about the origin, looking along -Z.
  void startupCamera();

  // The framework's start and stop (its Return key included), told through animationToggled.
  void startAnimation() override;
  void stopAnimation() override;

 signals:
  void animationToggled(bool started);
  // After every tick and every step: the tick, the frame counter or the pose changed.
  void poseChanged();

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void animate() override;
  void draw() override;
  void drawWithNames() override;

 private:
  void releaseTextures();
  void pickAtPointer();
  // After a pose computed outside a tick: pick again, tell, redraw.
  void showChangedPose();

  // The keys of the framework's help window as this view uses them (view_help.cpp).
  void describeKeys();

  std::unique_ptr<Session> session_;
  DisplayFlags display_;
  TextureCache textures_;
  std::unique_ptr<QMouseEvent> lastMouseMove_;
  char triangleInfoText_[kTriangleInfoSize] = "";
};

// The triangle info of the triangle named name: its mesh index, its index within the mesh and its name,
// written to dest (at least kTriangleInfoSize bytes). dest is left unchanged when no triangle has that
// name.
void triangleInfo(const Model& model, int name, char* dest);
