// The per-tick step of the view: advance the animation, pose and skin, then pick at the last pointer
// position, so that the name pass sees the same skinned positions as the next draw().

#include <QMouseEvent>

#include "viewer/anim/animation.h"
#include "viewer/anim/pose.h"
#include "viewer/model/model.h"
#include "viewer/view/mywidget.h"

void mywidget::animate() {
  stepAnimation(animationState);
  computePose(poseTables, *currentModel, animationState);
  // The selection renders with the widget's context, which exists once the widget has been shown.
  if (lastMouseMove != nullptr && isValid()) {
    select(lastMouseMove);
    currentModel->selectedName = selectedName();
  }
}
