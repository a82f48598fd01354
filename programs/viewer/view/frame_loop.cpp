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
  tick(*session_);
  pickAtPointer();
  emit poseChanged();
}

void mywidget::pickAtPointer() {
  // The selection renders with the widget's context, which exists once the widget has been shown.
  if (lastMouseMove_ != nullptr && isValid()) {
    select(lastMouseMove_.get());
    display_.picked = selectedName();
  }
}

void mywidget::draw() {
  const Rotation orientation = plainRotation(camera()->frame()->orientation());
  drawFrame(session_->model, session_->posed, session_->poseTables, textures_, display_,
            headLightDirection(orientation));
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
  posePass(*session_);
  showChangedPose();
}

void mywidget::showChangedPose() {
  pickAtPointer();
  emit poseChanged();
  update();
}
