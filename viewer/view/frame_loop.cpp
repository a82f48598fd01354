// The per-tick step of the view: advance the animation, pose and skin, then pick at the last pointer
// position, so that the name pass sees the same skinned positions as the next draw(); and the frame
// itself, drawn by the render passes from the session's model and pose.

#include <QGLViewer/manipulatedCameraFrame.h>
#include <QMouseEvent>

#include "viewer/render/draw_passes.h"
#include "viewer/view/mywidget.h"

void mywidget::animate() {
  ViewerSession& s = *session_;
  stepAnimation(s.animationState);
  computePose(s.poseTables, *s.model, s.animationState);
  // The selection renders with the widget's context, which exists once the widget has been shown.
  if (s.lastMouseMove != nullptr && isValid()) {
    select(s.lastMouseMove.get());
    s.model->selectedName = selectedName();
  }
}

void mywidget::draw() {
  drawFrame(*session_->model, session_->poseTables, headLightDirection(camera()->frame()->orientation()));
}
