// zavelshots BUNDLE OUTDIR: opens the viewer's main window on a Bundle and saves what its view
// shows as PNG files in OUTDIR: "textured.png" (the rest pose, textured), "bones.png" (the second
// animation of the first set offered, stopped at its ninth tick, bones on) and "skinning.png" (the
// skinning display of that pose) and "browsing.png" (the whole window on the folder's next file,
// reached with PageDown's action, its walk stopped and stepped to its ninth tick, the model fitted
// to the view). It drives the window as a user would, through its menu and toolbar actions, combo
// box and spin box, and turns the camera to look from a little above and aside.
// zavelshots --rest BUNDLE FILE saves the first of them alone, the rest pose textured, as FILE.
// Stopping at a given tick makes the pictures the same on every run. Run it on a display or under
// xvfb-run. Exit status 0 on success, 2 on a usage error, 1 when an image cannot be saved.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QGLViewer/camera.h>

#include <cstdio>
#include <memory>
#include <string>

#include "formats/anim/animation.h"
#include "programs/viewer/app/main_window.h"
#include "programs/viewer/view/mywidget.h"

namespace {

void waitMs(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void setAction(MainWindow& window, const char* name, bool on) {
  auto* action = window.findChild<QAction*>(name);
  if (action != nullptr && action->isChecked() != on) action->trigger();
}

void trigger(MainWindow& window, const char* name) {
  if (auto* action = window.findChild<QAction*>(name)) action->trigger();
}

bool save(mywidget* view, const QString& path) {
  const bool ok = view->grabFramebuffer().save(path);
  std::printf("%s%s\n", qPrintable(path), ok ? "" : ": cannot save");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool restOnly = argc == 4 && std::string(argv[1]) == "--rest";
  if (argc != 3 && !restOnly) {
    std::fprintf(stderr, "usage: zavelshots BUNDLE OUTDIR\n       zavelshots --rest BUNDLE FILE\n");
    return 2;
  }
  const char* path = argv[restOnly ? 2 : 1];
  const QString outDir = restOnly ? QFileInfo(QString::fromLocal8Bit(argv[3])).absolutePath() : QString::fromLocal8Bit(argv[2]);
  QApplication app(argc, argv);
  // The same pictures whatever the user's viewer settings say (fit on open, for one).
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QDir().mkpath(outDir);
  std::string error;
  std::unique_ptr<Session> session = openSession(path, error);
  if (session == nullptr) {
    std::fprintf(stderr, "zavelshots: %s\n", error.c_str());
    return 1;
  }
  MainWindow window(std::move(session));
  window.resize(720, 600);
  window.show();
  waitMs(400);
  auto* view = window.findChild<mywidget*>();
  // A view from a little above and to the side, framing the model rather than the whole grid.
  qglviewer::Camera* camera = view->camera();
  camera->setOrientation(qglviewer::Quaternion(qglviewer::Vec(0, 1, 0), -0.3) *
                         qglviewer::Quaternion(qglviewer::Vec(1, 0, 0), -0.25));
  camera->fitSphere(qglviewer::Vec(0, 8000, 0), 10000);
  waitMs(300);
  if (restOnly) return save(view, QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  bool ok = save(view, outDir + "/textured.png");

  auto* combo = window.findChild<QComboBox*>("animSetCombo");
  auto* spin = window.findChild<QSpinBox*>("animSpinBox");
  if (combo != nullptr && combo->count() > 1) {
    combo->setCurrentIndex(1);
    emit combo->textActivated(combo->itemText(1));
    if (spin != nullptr && spin->maximum() >= 1) spin->setValue(1);
  }
  QElapsedTimer timer;
  timer.start();
  while (view->session().animationState.frameCounter < 9 && timer.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  view->stopAnimation();
  setAction(window, "boneAct", true);
  waitMs(200);
  ok = save(view, outDir + "/bones.png") && ok;

  setAction(window, "boneAct", false);
  setAction(window, "weightAct", true);
  waitMs(300);
  ok = save(view, outDir + "/skinning.png") && ok;

  setAction(window, "weightAct", false);
  trigger(window, "nextFileAct");
  if (combo != nullptr && combo->count() > 1) {
    combo->setCurrentIndex(1);
    emit combo->textActivated(combo->itemText(1));
    if (spin != nullptr && spin->maximum() >= 1) spin->setValue(1);
  }
  setAction(window, "playAct", false);
  trigger(window, "backToChoiceAct");
  for (int tick = 0; tick < 9; ++tick) trigger(window, "stepForwardAct");
  trigger(window, "fitAct");
  waitMs(300);
  const QString browsing = outDir + "/browsing.png";
  // The window's own grab takes the view's pixels with their alpha, over the window's background:
  // the view's frame is laid over it as the screen shows it, opaque.
  QPixmap whole = window.grab();
  {
    QPainter painter(&whole);
    painter.drawImage(view->mapTo(&window, QPoint(0, 0)),
                      view->grabFramebuffer().convertToFormat(QImage::Format_RGB32));
  }
  const bool saved = whole.save(browsing);
  std::printf("%s%s\n", qPrintable(browsing), saved ? "" : ": cannot save");
  return ok && saved ? 0 : 1;
}
