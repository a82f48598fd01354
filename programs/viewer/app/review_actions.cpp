// Animation review and camera commands of the main window: play/pause in step with the framework's
// Return key, tick steps while stopped, the speed choice, fit and the standard views; the status
// field of the tick; and the Help menu's list of the keys added to the framework's.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <array>
#include <cmath>

#include "programs/viewer/app/main_window.h"
#include "programs/viewer/app/viewer_settings.h"
#include "programs/viewer/view/mywidget.h"

namespace {

// The framework's animation period, which the view keeps at 1x.
constexpr int kNormalPeriodMs = kTickMilliseconds;
struct Speed {
  const char* text;
  double factor;
};
constexpr std::array<Speed, 5> kSpeeds = {{{"0.25x", 0.25}, {"0.5x", 0.5}, {"1x", 1.0}, {"2x", 2.0}, {"4x", 4.0}}};
constexpr int kNormalSpeed = 2;

QAction* makeAction(QMainWindow* window, const QString& text, const char* objectName, const QKeySequence& key,
                    const QString& statusTip) {
  auto* action = new QAction(text, window);
  action->setObjectName(QString::fromLatin1(objectName));
  action->setShortcut(key);
  action->setStatusTip(statusTip);
  return action;
}

int animationPeriodFor(double factor) { return static_cast<int>(std::lround(kNormalPeriodMs / factor)); }

}  // namespace

void MainWindow::createReviewActions() {
  QStyle* st = style();
  // Return is the framework's: the action is not bound to it, it only shows it and follows it.
  playAct = makeAction(this, tr("&Play/Pause") + "\t" + tr("Return"), "playAct", QKeySequence(),
                       tr("Start or stop the animation"));
  QIcon playIcon;
  playIcon.addPixmap(st->standardIcon(QStyle::SP_MediaPlay).pixmap(32), QIcon::Normal, QIcon::Off);
  playIcon.addPixmap(st->standardIcon(QStyle::SP_MediaPause).pixmap(32), QIcon::Normal, QIcon::On);
  playAct->setIcon(playIcon);
  playAct->setCheckable(true);
  connect(playAct, &QAction::triggered, this, &MainWindow::playToggle);

  stepForwardAct = makeAction(this, tr("Step &Forward"), "stepForwardAct", QKeySequence(Qt::Key_Right),
                              tr("One tick forward (while stopped)"));
  stepForwardAct->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
  connect(stepForwardAct, &QAction::triggered, viewer, &mywidget::stepForward);
  stepBackAct = makeAction(this, tr("Step &Back"), "stepBackAct", QKeySequence(Qt::Key_Left),
                           tr("One tick back (while stopped)"));
  stepBackAct->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
  connect(stepBackAct, &QAction::triggered, viewer, &mywidget::stepBack);
  backToChoiceAct = makeAction(this, tr("Back to the &Choice"), "backToChoiceAct", QKeySequence(Qt::Key_Home),
                               tr("Back to the animation's first step (while stopped)"));
  backToChoiceAct->setIcon(st->standardIcon(QStyle::SP_MediaSkipBackward));
  connect(backToChoiceAct, &QAction::triggered, viewer, &mywidget::backToChoice);

  connect(viewer, &mywidget::animationToggled, this, &MainWindow::animationToggled);
  connect(viewer, &mywidget::poseChanged, this, &MainWindow::poseChanged);
  animationToggled(viewer->animationIsStarted());
}

void MainWindow::createCameraActions() {
  fitAct = makeAction(this, tr("&Fit Model"), "fitAct", QKeySequence(Qt::Key_Z),
                      tr("Frame the posed model, looking the same way"));
  connect(fitAct, &QAction::triggered, viewer, &mywidget::fitModel);
  frontViewAct = makeAction(this, tr("F&ront View"), "frontViewAct", QKeySequence(Qt::Key_1),
                            tr("Look at the model's front and fit it"));
  connect(frontViewAct, &QAction::triggered, this, [this] { viewer->lookFrom(mywidget::StandardView::Front); });
  sideViewAct = makeAction(this, tr("&Side View"), "sideViewAct", QKeySequence(Qt::Key_3),
                           tr("Look at the model's side and fit it"));
  connect(sideViewAct, &QAction::triggered, this, [this] { viewer->lookFrom(mywidget::StandardView::Side); });
  topViewAct = makeAction(this, tr("&Top View"), "topViewAct", QKeySequence(Qt::Key_7),
                          tr("Look at the model from above and fit it"));
  connect(topViewAct, &QAction::triggered, this, [this] { viewer->lookFrom(mywidget::StandardView::Top); });
  startupCameraAct = makeAction(this, tr("St&art-up Camera"), "startupCameraAct", QKeySequence(Qt::Key_0),
                                tr("Back to the camera of the start"));
  connect(startupCameraAct, &QAction::triggered, viewer, &mywidget::startupCamera);
  fitOnOpenAct = makeAction(this, tr("Fit Model on &Open"), "fitOnOpenAct", QKeySequence(),
                            tr("Fit every file opened from now on (remembered)"));
  fitOnOpenAct->setCheckable(true);
  fitOnOpenAct->setChecked(fitOnOpen());
  connect(fitOnOpenAct, &QAction::toggled, this, [](bool on) { setFitOnOpen(on); });
}

void MainWindow::createReviewMenus() {
  animationMenu = menuBar()->addMenu(tr("&Animation"));
  animationMenu->setObjectName(QStringLiteral("animationMenu"));
  animationMenu->addActions({playAct, stepForwardAct, stepBackAct, backToChoiceAct});
  cameraMenu = menuBar()->addMenu(tr("&Camera"));
  cameraMenu->setObjectName(QStringLiteral("cameraMenu"));
  cameraMenu->addActions({fitAct, frontViewAct, sideViewAct, topViewAct, startupCameraAct});
  cameraMenu->addSeparator();
  cameraMenu->addAction(fitOnOpenAct);
}

void MainWindow::createReviewToolBar() {
  // A row of its own: beside the View toolbar at the start-up size, step, speed and Fit went
  // behind the overflow arrow.
  addToolBarBreak();
  reviewToolBar = addToolBar(tr("Review"));
  reviewToolBar->setObjectName(QStringLiteral("reviewToolBar"));
  reviewToolBar->addActions({playAct, stepBackAct, stepForwardAct});
  speedCombo = new QComboBox(this);
  speedCombo->setObjectName(QStringLiteral("speedCombo"));
  speedCombo->setToolTip(tr("Animation speed"));
  for (const Speed& speed : kSpeeds) speedCombo->addItem(QString::fromLatin1(speed.text));
  speedCombo->setCurrentIndex(kNormalSpeed);
  connect(speedCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::speedChanged);
  reviewToolBar->addWidget(speedCombo);
  reviewToolBar->addAction(fitAct);
  // The tick beside the controls that change it: in the status line, after the model's counts
  // and the file's place, it did not fit the start-up width.
  reviewToolBar->addSeparator();
  tickField = new QLabel(this);
  tickField->setObjectName(QStringLiteral("tickField"));
  reviewToolBar->addWidget(tickField);
}

void MainWindow::createStatusFields() {
  fileField = new QLabel(this);
  fileField->setObjectName(QStringLiteral("fileField"));
  statusBar()->addPermanentWidget(fileField);
  // The field's text follows the place the status bar's layout gives it.
  fileField->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == fileField && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) fitFileField();
  return QMainWindow::eventFilter(watched, e);
}

void MainWindow::playToggle() {
  if (playAct->isChecked()) {
    viewer->startAnimation();
  } else {
    viewer->stopAnimation();
  }
}

// Started and stopped by the action, by the framework's Return key or by a speed change alike.
void MainWindow::animationToggled(bool started) {
  playAct->setChecked(started);
  // While the animation plays, Left and Right keep moving the camera as the framework binds them.
  for (QAction* action : {stepForwardAct, stepBackAct, backToChoiceAct}) action->setEnabled(!started);
}

void MainWindow::speedChanged(int index) {
  if (index < 0 || index >= static_cast<int>(kSpeeds.size())) return;
  // The framework takes a new period when its timer starts.
  const bool started = viewer->animationIsStarted();
  if (started) viewer->stopAnimation();
  viewer->setAnimationPeriod(animationPeriodFor(kSpeeds[static_cast<size_t>(index)].factor));
  if (started) viewer->startAnimation();
}

void MainWindow::poseChanged() { updateTickField(); }

// "tick 7, frame 8 of 12": the ticks played since the choice, the frame counter and the cycle's
// length; empty while nothing plays.
void MainWindow::updateTickField() {
  const Session& session = viewer->session();
  const AnimationState& state = session.animationState;
  QString text;
  if (animationPlays(state)) {
    text = tr("tick %1, frame %2 of %3").arg(session.ticks).arg(state.frameCounter).arg(state.frameCount);
  }
  if (tickField->text() != text) tickField->setText(text);
}

// The keys this window adds, also listed in the framework's help window beside its own.
void MainWindow::describeAddedKeys() {
  for (QAction* action : addedKeyActions()) {
    QString description = action->statusTip();
    if (action == stepForwardAct) description = tr("Moves camera right; while stopped: one tick forward");
    if (action == stepBackAct) description = tr("Moves camera left; while stopped: one tick back");
    viewer->setKeyDescription(static_cast<unsigned int>(action->shortcut()[0]), description);
  }
}

QList<QAction*> MainWindow::addedKeyActions() const {
  return {openAct,  reloadAct,     screenshotAct,  nextFileAct,  previousFileAct, quitAct,
          stepForwardAct, stepBackAct, backToChoiceAct, fitAct, frontViewAct, sideViewAct,
          topViewAct, startupCameraAct};
}

void MainWindow::keys() {
  QString rows;
  for (QAction* action : addedKeyActions()) {
    rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                .arg(action->shortcut().toString(QKeySequence::NativeText).toHtmlEscaped(),
                     action->statusTip().toHtmlEscaped());
  }
  rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
              .arg(tr("Return"), tr("Start or stop the animation (the framework's key; the toolbar's play button follows it)"));
  QMessageBox::information(this, tr("Keys"),
                           tr("<p>Keys of zavelviewer besides the framework's (<b>H</b> shows those):</p>") +
                               "<table cellpadding=\"2\">" + rows + "</table>");
}
