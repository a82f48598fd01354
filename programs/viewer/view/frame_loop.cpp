// The per-tick step of the view: advance the animation, pose and skin, then pick at the last pointer
// position, so that the name pass sees the same skinned positions as the next draw(); and the frame
// itself, drawn by the render passes from the session's model and pose. Stepping by hand goes
// through the same step while the framework's timer is stopped.

#include <QGLViewer/manipulatedCameraFrame.h>
#include <QMouseEvent>

#include "render/draw_passes.h"
#include "programs/viewer/view/camera_orientation.h"
#include "programs/viewer/view/mywidget.h"

void mywidget::animate() {
  tickSession(*session_);
  pickAtPointer();
  emit poseChanged();
}

void mywidget::pickAtPointer() {
  ViewerSession& s = *session_;
  // The selection renders with the widget's context, which exists once the widget has been shown.
  if (s.lastMouseMove != nullptr && isValid()) {
    select(s.lastMouseMove.get());
    s.model->selectedName = selectedName();
  }
}

void mywidget::draw() {
  const Rotation orientation = plainRotation(camera()->frame()->orientation());
  drawFrame(*session_->model, session_->poseTables, headLightDirection(orientation));
}

void mywidget::startAnimation() {
  QGLViewer::startAnimation();
  emit animationToggled(true);
}

void mywidget::stopAnimation() {
  QGLViewer::stopAnimation();
  emit animationToggled(false);
}

void mywidget::stepForward() {
  animate();
  update();
}

void mywidget::stepBack() {
  if (session_->ticks == 0) return;
  replayToTick(*session_, session_->ticks - 1);
  showChangedPose();
}

void mywidget::backToChoice() {
  replayToTick(*session_, 0);
  showChangedPose();
}

void mywidget::showPose() {
  computePose(session_->poseTables, *session_->model, session_->animationState);
  showChangedPose();
}

void mywidget::showChangedPose() {
  pickAtPointer();
  emit poseChanged();
  update();
}
