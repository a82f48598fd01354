// The animation choice controls at the end of the "View" toolbar: a combo box of the animation sets
// the Bundle holds and a spin box with the animation number within the chosen set.

#include <QComboBox>
#include <QSpinBox>
#include <QToolBar>

#include <cstdio>

#include "formats/bundle/bundle_format.h"
#include "input/input_file.h"
#include "programs/viewer/app/main_window.h"
#include "programs/viewer/view/mywidget.h"

namespace {

// Set numbers are positions in the Bundle's member list: set k is member "k+1.zva".
constexpr const char* kBindPoseText = "bind pose";
constexpr const char* kAnimSetTexts[4] = {"generic", "battle", "water generic", "water battle"};

}  // namespace

void MainWindow::createAnimControls() {
  animSetCombo = new QComboBox(this);
  animSetCombo->setObjectName(QStringLiteral("animSetCombo"));
  animSetCombo->resize(150, 22);
  fillAnimSetCombo();
  connect(animSetCombo, &QComboBox::textActivated, this, &MainWindow::bundleChanged);
  viewToolBar->addWidget(animSetCombo);

  animSpinBox = new QSpinBox(this);
  animSpinBox->setObjectName(QStringLiteral("animSpinBox"));
  animSpinBox->move(155, 0);
  connect(animSpinBox, qOverload<int>(&QSpinBox::valueChanged), this, &MainWindow::animChanged);
  viewToolBar->addWidget(animSpinBox);

  bundleChanged(QString::fromLatin1(kBindPoseText));
}

// "bind pose" and the sets the session's model offers; disabled when that is all.
void MainWindow::fillAnimSetCombo() {
  animSetCombo->clear();
  animSetCombo->addItem(QString::fromLatin1(kBindPoseText));
  const ViewerSession& session = viewer->session();
  for (int set = 0; set < 4; ++set) {
    const char* member = kBundleMemberNames[static_cast<size_t>(set) + 1];
    AnimationSet checked;
    const std::optional<SetRefusal> refusal = readOfferedSet(*session.model, set, member, checked);
    if (!refusal) {
      animSetCombo->addItem(QString::fromLatin1(kAnimSetTexts[set]));
    } else if (session.model->animSetData[set] != nullptr) {
      // A set that is there but not offered would otherwise just be missing from the list.
      std::fprintf(stderr, "zavelviewer: %s: %s: not offered: %s\n", session.path.c_str(), member,
                   setRefusalReason(*refusal).c_str());
    }
  }
  animSetCombo->setEnabled(animSetCombo->count() > 1);
}

void MainWindow::bundleChanged(QString newBundle) {
  ViewerSession& session = viewer->session();
  int& currentAnimSet = session.currentAnimSet;
  AnimationState& animationState = session.animationState;
  if (newBundle == QLatin1String(kBindPoseText)) currentAnimSet = -1;
  for (int set = 0; set < 4; ++set) {
    if (newBundle == QLatin1String(kAnimSetTexts[set])) currentAnimSet = set;
  }
  // Ticks count from the choice; stepping back replays from it.
  session.currentAnimation = 0;
  session.ticks = 0;
  if (currentAnimSet != -1) {
    selectAnimation(animationState, animSetBytes(*session.model, currentAnimSet), *session.model, 0);
    // When the spin box held another value this runs animChanged(0) first, which selects
    // animation 0 once more.
    animSpinBox->setValue(0);
    if (animationState.animationCount > 0) {
      animationState.frameCounter = 1;
      animSpinBox->setMaximum(animationState.animationCount - 1);
      animSpinBox->setEnabled(true);
      showChoiceWhileStopped();
      return;
    }
  }
  animationState.frameCounter = 0;
  animSpinBox->setMaximum(0);
  animSpinBox->setEnabled(false);
  showChoiceWhileStopped();
}

void MainWindow::animChanged(int index) {
  ViewerSession& session = viewer->session();
  if (session.currentAnimSet == -1) return;
  selectAnimation(session.animationState, animSetBytes(*session.model, session.currentAnimSet),
                  *session.model, index);
  session.animationState.frameCounter = 1;
  session.currentAnimation = index;
  session.ticks = 0;
  showChoiceWhileStopped();
}

// While the animation plays the next tick shows a choice; while it is stopped nothing would.
void MainWindow::showChoiceWhileStopped() {
  if (!viewer->animationIsStarted()) viewer->showPose();
}
