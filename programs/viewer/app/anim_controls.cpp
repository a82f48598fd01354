// The animation choice controls at the end of the "View" toolbar: a combo box of the animation sets
// the Bundle holds and a spin box with the animation number within the chosen set.

#include <QComboBox>
#include <QSpinBox>
#include <QToolBar>

#include <cstdio>

#include "programs/viewer/app/main_window.h"
#include "programs/viewer/view/mywidget.h"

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

  bundleChanged(QString::fromLatin1(kBindPoseName));
}

// "bind pose" and the sets the session's model offers; disabled when that is all.
void MainWindow::fillAnimSetCombo() {
  animSetCombo->clear();
  animSetCombo->addItem(QString::fromLatin1(kBindPoseName));
  const Session& session = viewer->session();
  for (int set = 0; set < kAnimSetCount; ++set) {
    const char* member = setMemberName(set);
    AnimationSet checked;
    const std::optional<SetRefusal> refusal = readOfferedSet(session.model, session.setBytes(set), member, checked);
    if (!refusal) {
      animSetCombo->addItem(QString::fromLatin1(kAnimationSetNames[set]));
    } else if (session.hasSet(set)) {
      // A set that is there but not offered would otherwise just be missing from the list.
      std::fprintf(stderr, "zavelviewer: %s: %s: not offered: %s\n", session.path().c_str(), member,
                   setRefusalReason(*refusal).c_str());
    }
  }
  animSetCombo->setEnabled(animSetCombo->count() > 1);
}

void MainWindow::bundleChanged(QString newBundle) {
  Session& session = viewer->session();
  int set = session.currentAnimSet;
  if (newBundle == QLatin1String(kBindPoseName)) set = -1;
  for (int k = 0; k < kAnimSetCount; ++k) {
    if (newBundle == QLatin1String(kAnimationSetNames[k])) set = k;
  }
  chooseSet(session, set);
  // When the spin box held another value this runs animChanged(0), which chooses animation 0 once
  // more.
  if (set != -1) animSpinBox->setValue(0);
  const bool any = set != -1 && session.animationState.animationCount > 0;
  animSpinBox->setMaximum(any ? session.animationState.animationCount - 1 : 0);
  animSpinBox->setEnabled(any);
  showChoiceWhileStopped();
}

void MainWindow::animChanged(int index) {
  if (viewer->session().currentAnimSet == -1) return;
  chooseAnimation(viewer->session(), index);
  showChoiceWhileStopped();
}

// While the animation plays the next tick shows a choice; while it is stopped nothing would.
void MainWindow::showChoiceWhileStopped() {
  if (!viewer->animationIsStarted()) viewer->showPose();
}
