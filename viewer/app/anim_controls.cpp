// The animation choice controls at the end of the "View" toolbar: a combo box of the animation sets
// the Bundle holds and a spin box with the animation number within the chosen set.

#include <QComboBox>
#include <QSpinBox>
#include <QToolBar>

#include "viewer/anim/animation.h"
#include "viewer/app/main_window.h"
#include "viewer/model/model.h"
#include "viewer/view/mywidget.h"

int currentAnimSet = -1;

namespace {

// Set numbers are positions in the Bundle's member list: set k is member "k+1.zva".
constexpr const char* kBindPoseText = "bind pose";
constexpr const char* kAnimSetTexts[4] = {"generic", "battle", "water generic", "water battle"};
constexpr const char* kAnimSetMembers[4] = {"1.zva", "2.zva", "3.zva", "4.zva"};

std::span<const uint8_t> animSetBytes(const Model& model, int set) {
  if (model.animSetData[set] == nullptr || model.animSetSize[set] <= 0) return {};
  return {model.animSetData[set], static_cast<size_t>(model.animSetSize[set])};
}

// A member of 16 bytes or fewer cannot hold a set header and is not offered; neither is one that fails
// the animation reader's tests for the bones this model decodes.
bool offerAnimSet(const Model& model, int set) {
  if (model.animSetSize[set] <= 16) return false;
  AnimationSet checked;
  return !readAnimationSet(animSetBytes(model, set), kAnimSetMembers[set], checked, model.boneCount)
              .has_value();
}

}  // namespace

void MainWindow::createAnimControls() {
  animSetCombo = new QComboBox(this);
  animSetCombo->setObjectName(QStringLiteral("animSetCombo"));
  animSetCombo->resize(150, 22);
  animSetCombo->addItem(QString::fromLatin1(kBindPoseText));
  for (int set = 0; set < 4; ++set) {
    if (offerAnimSet(*currentModel, set)) animSetCombo->addItem(QString::fromLatin1(kAnimSetTexts[set]));
  }
  if (animSetCombo->count() == 1) animSetCombo->setEnabled(false);
  connect(animSetCombo, &QComboBox::textActivated, this, &MainWindow::bundleChanged);
  viewToolBar->addWidget(animSetCombo);

  animSpinBox = new QSpinBox(this);
  animSpinBox->setObjectName(QStringLiteral("animSpinBox"));
  animSpinBox->move(155, 0);
  connect(animSpinBox, qOverload<int>(&QSpinBox::valueChanged), this, &MainWindow::animChanged);
  viewToolBar->addWidget(animSpinBox);

  bundleChanged(QString::fromLatin1(kBindPoseText));
}

void MainWindow::bundleChanged(QString newBundle) {
  if (newBundle == QLatin1String(kBindPoseText)) currentAnimSet = -1;
  for (int set = 0; set < 4; ++set) {
    if (newBundle == QLatin1String(kAnimSetTexts[set])) currentAnimSet = set;
  }
  if (currentAnimSet != -1) {
    selectAnimation(animationState, animSetBytes(*currentModel, currentAnimSet), *currentModel, 0);
    // When the spin box held another value this runs animChanged(0) first, which selects
    // animation 0 once more.
    animSpinBox->setValue(0);
    if (animationState.animationCount > 0) {
      animationState.frameCounter = 1;
      animSpinBox->setMaximum(animationState.animationCount - 1);
      animSpinBox->setEnabled(true);
      return;
    }
  }
  animationState.frameCounter = 0;
  animSpinBox->setMaximum(0);
  animSpinBox->setEnabled(false);
}

void MainWindow::animChanged(int index) {
  if (currentAnimSet == -1) return;
  selectAnimation(animationState, animSetBytes(*currentModel, currentAnimSet), *currentModel, index);
  animationState.frameCounter = 1;
}
