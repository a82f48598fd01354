// Animation review and camera commands in a real window: play/pause in step with the framework's
// Return key; Right and Left while stopped step ticks, landing on the pose `zavel info --pose`
// gives for the tick; the tick field; the speed choice's timer period; fit and the standard views;
// fit on open kept in the settings; and the added keys, which the framework does not bind and its
// help lists. At the start-up size every toolbar action is on screen and the status line's parts do
// not overlap; files named after the first make the list the next and previous file go through.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <QGLViewer/camera.h>
#include <QGLViewer/manipulatedCameraFrame.h>

#include <cmath>
#include <memory>

#include "tests/viewer/gui_fixtures.h"
#include "input/input_file.h"
#include "formats/anim/animation.h"
#include "pose/pose.h"
#include "programs/viewer/app/main_window.h"
#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"

namespace {

QAction* action(MainWindow* window, const char* name) { return window->findChild<QAction*>(name); }

void choose(MainWindow* window, const QString& set, int animation) {
  auto* combo = window->findChild<QComboBox*>("animSetCombo");
  combo->setCurrentIndex(combo->findText(set));
  emit combo->textActivated(set);
  window->findChild<QSpinBox*>("animSpinBox")->setValue(animation);
}

// The first difference between the posed vertices and the pose of the first step of the animation,
// computed by the animation and pose code on a model of its own; or an empty text.
QString firstStepMismatch(const QString& bundle, int set, int animation, const PosedModel& posed) {
  std::string error;
  std::unique_ptr<Session> own = openSession(bundle.toLocal8Bit().toStdString(), error);
  if (own == nullptr) return QString::fromStdString(error);
  selectAnimation(own->animationState, own->setBytes(set), own->model, animation);
  own->animationState.frameCounter = 1;
  PosedModel expected;
  computePose(own->poseTables, expected, own->model, own->animationState);
  for (size_t m = 0; m < posed.meshes.size(); ++m) {
    if (expected.meshes[m].vertices != posed.meshes[m].vertices) return QString("mesh %1 differs").arg(m);
  }
  return {};
}

double angleBetween(const qglviewer::Vec& a, const qglviewer::Vec& b) {
  return std::acos(std::clamp(a.unit() * b.unit(), -1.0, 1.0));
}

}  // namespace

class ReviewTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;
  QString longBundle;   // two sets of long animations (no restart within the test's ticks)
  QString shortBundle;  // cycles of 4 steps, to step across restarts
  QString sample;

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    const std::vector<uint8_t> model = gui::writeModelBytes(gui::gridModel(1));
    longBundle = gui::tarBundle(dir.path(), "long.zvb",
                                {{"model.zvm", model}, {"1.zva", gui::turningSet(2, 1000)}, {"2.zva", gui::turningSet(4, 1000)}});
    shortBundle = gui::tarBundle(dir.path(), "short.zvb", {{"model.zvm", model}, {"1.zva", gui::turningSet(2, 4)}});
    sample = dir.filePath("0000.zvb");
    gui::writeSampleBundle(sample);
  }

  // Return (the framework's key), the toolbar's action and the step actions stay in step.
  void playPauseFollowsReturn() {
    std::unique_ptr<MainWindow> window(gui::openWindow(longBundle));
    QVERIFY(gui::activate(window.get()));
    mywidget* view = gui::viewOf(window.get());
    QAction* play = action(window.get(), "playAct");
    const struct {
      const char* how;
      bool startedAfter;
    } steps[] = {{"Return", false}, {"Return", true}, {"action", false}, {"Return", true},
                 {"action", false}, {"action", true}};
    QVERIFY(play->isChecked());
    QVERIFY(view->animationIsStarted());
    for (const auto& step : steps) {
      if (QString(step.how) == "Return") {
        QTest::keyClick(view, Qt::Key_Return);
      } else {
        play->trigger();
      }
      QCOMPARE(view->animationIsStarted(), step.startedAfter);
      QCOMPARE(play->isChecked(), step.startedAfter);
      for (const char* name : {"stepForwardAct", "stepBackAct", "backToChoiceAct"})
        QCOMPARE(action(window.get(), name)->isEnabled(), !step.startedAfter);
    }
  }

  // While playing, Right keeps the framework's camera move; while stopped it steps a tick.
  void rightMovesTheCameraWhilePlaying() {
    std::unique_ptr<MainWindow> window(gui::openWindow(longBundle));
    QVERIFY(gui::activate(window.get()));
    mywidget* view = gui::viewOf(window.get());
    choose(window.get(), "battle", 2);
    const qglviewer::Vec before = view->camera()->position();
    QTest::keyClick(view, Qt::Key_Right);
    QVERIFY((view->camera()->position() - before).norm() > 0.0);

    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(!view->animationIsStarted());
    const qglviewer::Vec stopped = view->camera()->position();
    const int64_t ticks = view->session().ticks;
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->session().ticks, ticks + 1);
    QCOMPARE((view->camera()->position() - stopped).norm(), 0.0);
  }

  // n ticks forward and m back land on the pose of tick n - m (never below the choice).
  void stepsLandOnTheCommandLinePose_data() {
    QTest::addColumn<bool>("shortCycles");
    QTest::addColumn<int>("forward");
    QTest::addColumn<int>("back");
    QTest::newRow("9 forward, 4 back") << false << 9 << 4;
    QTest::newRow("back to the choice") << false << 3 << 3;
    QTest::newRow("back at the choice stays") << false << 0 << 2;
    QTest::newRow("across restarts of a 4-step cycle") << true << 11 << 3;
    QTest::newRow("back over the first restart") << true << 4 << 2;
  }

  void stepsLandOnTheCommandLinePose() {
    QFETCH(bool, shortCycles);
    QFETCH(int, forward);
    QFETCH(int, back);
    const QString bundle = shortCycles ? shortBundle : longBundle;
    const QString set = shortCycles ? "generic" : "battle";
    const int setNumber = shortCycles ? 0 : 1;
    const int animation = 1;
    std::unique_ptr<MainWindow> window(gui::openWindow(bundle));
    QVERIFY(gui::activate(window.get()));
    mywidget* view = gui::viewOf(window.get());
    choose(window.get(), set, animation);
    QTRY_VERIFY(view->session().ticks >= 3);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->session().ticks, int64_t{0});
    QCOMPARE(view->session().animationState.frameCounter, 1);
    for (int i = 0; i < forward; ++i) QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->session().ticks, int64_t{forward});
    for (int i = 0; i < back; ++i) QTest::keyClick(view, Qt::Key_Left);
    const int tick = std::max(forward - back, 0);
    QCOMPARE(view->session().ticks, int64_t{tick});

    if (tick == 0) {
      // At the choice itself the pose is that of the animation's first step. (zavel's --pose with
      // no ticks gives the pose before the choice, which the view never shows while stopped.)
      QCOMPARE(view->session().animationState.frameCounter, 1);
      const QString mismatch = firstStepMismatch(bundle, setNumber, animation, view->session().posed);
      QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    } else {
      const QJsonObject expected = gui::zavelPose(QStringLiteral(ZAVEL_PATH), bundle, setNumber, animation, tick);
      QVERIFY(!expected.isEmpty());
      QCOMPARE(view->session().animationState.frameCounter, expected["pose"].toObject()["frameCounter"].toInt());
      const QString mismatch = gui::vertexMismatch(expected, view->session().posed);
      QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
    QCOMPARE(window->findChild<QLabel*>("tickField")->text(),
             QString("tick %1, frame %2 of %3")
                 .arg(tick)
                 .arg(view->session().animationState.frameCounter)
                 .arg(shortCycles ? 4 : 1000));

    // The view shows it: each textured triangle's texel at its posed centre.
    const QImage frame = gui::grabFrame(view);
    for (int cell : {0, 12}) {
      const size_t meshIndex = cell < 10 ? 0 : 1;
      const PosedMesh& mesh = view->session().posed.meshes[meshIndex];
      const Triangle& t = view->session().model.meshes[meshIndex].triangles[static_cast<size_t>(cell < 10 ? cell : cell - 10)];
      std::array<double, 3> centre{};
      for (uint32_t v : t.vertex) {
        for (size_t c = 0; c < 3; ++c) centre[c] += mesh.vertices[v][c] / 3;
      }
      QVERIFY2(gui::colourNear(frame, gui::screenPoint(view, centre), 0, gui::kTexel),
               qPrintable(QString("cell %1").arg(cell)));
    }
  }

  void startUpSizeShowsEverything() {
    QVERIFY(QDir(dir.path()).mkpath("mon"));
    // Given out of the folder's order, with a file of the folder left out of the list.
    QStringList files;
    for (const char* name : {"0002.zvb", "0000.zvb", "0003.zvb", "0001.zvb"}) {
      QVERIFY(QFile::copy(longBundle, dir.filePath(QString("mon/") + name)));
      if (QString(name) != "0001.zvb") files << dir.filePath(QString("mon/") + name);
    }
    std::unique_ptr<MainWindow> window(gui::openWindow(files[0]));
    window->setFileList(files);
    QVERIFY(gui::activate(window.get()));
    QCOMPARE(window->size(), QSize(480, 320));
    // The widest tick text of this file, stopped on its first step.
    QTest::keyClick(gui::viewOf(window.get()), Qt::Key_Return);
    choose(window.get(), "battle", 3);
    QCOMPARE(window->findChild<QLabel*>("tickField")->text(), QString("tick 0, frame 1 of 1000"));
    QApplication::processEvents();

    for (const char* name : {"viewToolBar", "reviewToolBar"}) {
      auto* bar = window->findChild<QToolBar*>(name);
      QVERIFY2(bar != nullptr, name);
      for (QAction* a : bar->actions()) {
        if (a->isSeparator()) continue;
        QWidget* shown = bar->widgetForAction(a);
        const QString what = QString("%1: %2").arg(name, a->objectName() + a->text());
        // An action behind the overflow arrow has its button hidden.
        QVERIFY2(shown != nullptr && shown->isVisible(), qPrintable(what));
        QVERIFY2(bar->rect().contains(shown->geometry()), qPrintable(what));
        QVERIFY2(shown->width() >= shown->minimumSizeHint().width(), qPrintable(what));
      }
    }

    auto* file = window->findChild<QLabel*>("fileField");
    QCOMPARE(file->text(), QString("mon/0002.zvb, 1 of 3"));
    QVERIFY(file->isVisible());
    QVERIFY(file->width() >= file->sizeHint().width());
    // The status bar draws its message from 6 pixels in, up to its permanent fields.
    QStatusBar* status = window->statusBar();
    QVERIFY(!status->currentMessage().isEmpty());
    const int messageEnd = 6 + status->fontMetrics().horizontalAdvance(status->currentMessage());
    QVERIFY2(messageEnd <= file->x(), qPrintable(QString("message ends at %1, file field starts at %2")
                                                      .arg(messageEnd)
                                                      .arg(file->x())));

    QAction* next = action(window.get(), "nextFileAct");
    QAction* previous = action(window.get(), "previousFileAct");
    const struct {
      QAction* step;
      const char* place;
    } steps[] = {{next, "mon/0000.zvb, 2 of 3"}, {next, "mon/0003.zvb, 3 of 3"}, {next, "mon/0003.zvb, 3 of 3"},
                 {previous, "mon/0000.zvb, 2 of 3"}, {previous, "mon/0002.zvb, 1 of 3"}};
    for (const auto& step : steps) {
      step.step->trigger();
      QCOMPARE(file->text(), QString(step.place));
    }
  }

  // A long folder name takes no room from the status line's text at the start-up size: the file
  // field gives way, elided in the middle with the whole path in its tooltip, and shows its whole
  // text again once the window has room for it.
  void fileFieldGivesWayToTheStatusLine() {
    const QString folder = QStringLiteral("zview-9av3ere5");
    QVERIFY(QDir(dir.path()).mkpath(folder));
    QString shown;
    for (const char* name : {"eleven.zvm", "ten.zvm", "twelve.zvm"}) {
      shown = gui::writeModelFile(dir.filePath(folder), name, gui::gridModel(1));
    }
    const QString whole = folder + "/twelve.zvm, 3 of 3";
    std::unique_ptr<MainWindow> window(gui::openWindow(shown));
    QVERIFY(gui::activate(window.get()));
    QCOMPARE(window->size(), QSize(480, 320));
    QApplication::processEvents();

    QStatusBar* status = window->statusBar();
    auto* file = window->findChild<QLabel*>("fileField");
    QCOMPARE(status->currentMessage(), QString("Loaded 2 objects 1 bones 30 triangles"));
    // The bar draws its message from 6 pixels in up to 2 pixels before its first permanent field.
    const int messageEnd = 6 + status->fontMetrics().horizontalAdvance(status->currentMessage()) + 2;
    QTRY_VERIFY2(messageEnd <= file->x(), qPrintable(QString("message ends at %1, file field \"%2\" starts at %3")
                                                      .arg(messageEnd)
                                                      .arg(file->text())
                                                      .arg(file->x())));
    QVERIFY(file->isVisible());
    QVERIFY(file->width() >= file->sizeHint().width());
    QVERIFY2(file->text() != whole && file->text().startsWith("zv") && file->text().endsWith(" of 3"),
             qPrintable(file->text()));
    QCOMPARE(file->toolTip(), QFileInfo(shown).absoluteFilePath());
    QCOMPARE(file->accessibleName(), whole);

    window->resize(1000, 320);
    QTRY_COMPARE(file->text(), whole);
    window->resize(480, 320);
    QTRY_VERIFY(file->text() != whole && messageEnd <= file->x());
  }

  // Nothing plays in the bind pose: the tick field is empty, and choosing an animation while
  // stopped shows its first step at once.
  void tickFieldAndChoiceWhileStopped() {
    std::unique_ptr<MainWindow> window(gui::openWindow(longBundle));
    QVERIFY(gui::activate(window.get()));
    mywidget* view = gui::viewOf(window.get());
    auto* field = window->findChild<QLabel*>("tickField");
    QCOMPARE(field->text(), QString());
    QTest::keyClick(view, Qt::Key_Return);
    choose(window.get(), "generic", 1);
    QCOMPARE(field->text(), QString("tick 0, frame 1 of 1000"));
    QCOMPARE(view->session().ticks, int64_t{0});
    const QString mismatch = firstStepMismatch(longBundle, 0, 1, view->session().posed);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
  }

  // 1x is the framework's 40 ms; the others scale it; playing or stopped stays as it was.
  void speedSetsTheTimerPeriod() {
    std::unique_ptr<MainWindow> window(gui::openWindow(longBundle));
    mywidget* view = gui::viewOf(window.get());
    auto* speed = window->findChild<QComboBox*>("speedCombo");
    QCOMPARE(speed->currentText(), QString("1x"));
    QCOMPARE(view->animationPeriod(), 40);
    const struct {
      const char* text;
      int period;
    } speeds[] = {{"0.25x", 160}, {"0.5x", 80}, {"1x", 40}, {"2x", 20}, {"4x", 10}};
    QCOMPARE(speed->count(), 5);
    for (bool playing : {true, false}) {
      if (view->animationIsStarted() != playing) view->startAnimation();
      for (const auto& s : speeds) {
        speed->setCurrentIndex(speed->findText(s.text));
        QCOMPARE(view->animationPeriod(), s.period);
        QCOMPARE(view->animationIsStarted(), playing);
        QCOMPARE(action(window.get(), "playAct")->isChecked(), playing);
      }
      if (view->animationIsStarted()) view->stopAnimation();
    }
    // The timer runs at the new period: ticks keep coming at 4x too.
    speed->setCurrentIndex(speed->findText("4x"));
    view->startAnimation();
    choose(window.get(), "generic", 0);
    QTRY_VERIFY(view->session().ticks >= 5);
  }

  // At the start-up camera the humanoid is small; fit frames it without turning the camera, the
  // views look along the world's axes and fit, and the start-up camera comes back.
  void fitAndViews() {
    std::unique_ptr<MainWindow> window(gui::openWindow(sample));
    window->resize(640, 520);
    QTest::qWait(200);
    QVERIFY(gui::activate(window.get()));
    mywidget* view = gui::viewOf(window.get());
    const qglviewer::Vec startPosition = view->camera()->position();
    const qglviewer::Quaternion startOrientation = view->camera()->orientation();
    // Turned a little first, so that keeping the direction means something.
    view->camera()->setOrientation(qglviewer::Quaternion(qglviewer::Vec(0, 1, 0), 0.4) *
                                   qglviewer::Quaternion(qglviewer::Vec(1, 0, 0), -0.3));
    view->camera()->fitSphere(qglviewer::Vec(0, 0, 0), 20000);
    const gui::Coverage small = gui::modelCoverage(gui::grabFrame(view));
    const qglviewer::Vec direction = view->camera()->viewDirection();

    QTest::keyClick(view, Qt::Key_Z);
    QCOMPARE(angleBetween(view->camera()->viewDirection(), direction), 0.0);
    const QImage fitted = gui::grabFrame(view);
    const gui::Coverage large = gui::modelCoverage(fitted);
    QVERIFY2(large.box.height() > fitted.height() * 7 / 10,
             qPrintable(QString("fitted height %1 of %2").arg(large.box.height()).arg(fitted.height())));
    QVERIFY(large.covered > small.covered * 4);
    QVERIFY(large.share > 0.08);

    // The sphere frames a standing figure's height: seen from above only its shoulders' width.
    const struct {
      Qt::Key key;
      qglviewer::Vec direction;  // the camera's viewing direction in the world
      double extent;             // the least share of the view the model's box spans
    } views[] = {{Qt::Key_1, {0, 0, -1}, 0.6}, {Qt::Key_3, {-1, 0, 0}, 0.6}, {Qt::Key_7, {0, -1, 0}, 0.15}};
    for (const auto& v : views) {
      const QString key = QKeySequence(v.key).toString();
      QTest::keyClick(view, v.key);
      QVERIFY2(angleBetween(view->camera()->viewDirection(), v.direction) < 1e-6, qPrintable(key));
      const QImage frame = gui::grabFrame(view);
      const gui::Coverage c = gui::modelCoverage(frame);
      QVERIFY2(std::max(c.box.height(), c.box.width()) > std::min(frame.height(), frame.width()) * v.extent,
               qPrintable(QString("key %1: box %2 x %3").arg(key).arg(c.box.width()).arg(c.box.height())));
      // Centred: the model's centre is the sphere's.
      const QPoint offCentre = c.box.center() - frame.rect().center();
      QVERIFY2(offCentre.manhattanLength() < frame.height() / 8,
               qPrintable(QString("key %1: %2, %3 off centre").arg(key).arg(offCentre.x()).arg(offCentre.y())));
    }

    QTest::keyClick(view, Qt::Key_0);
    QCOMPARE((view->camera()->position() - startPosition).norm(), 0.0);
    const qglviewer::Quaternion back = view->camera()->orientation();
    for (int k = 0; k < 4; ++k) QCOMPARE(back[k], startOrientation[k]);
    QCOMPARE(view->camera()->pivotPoint().norm(), 0.0);
    QCOMPARE(view->camera()->sceneRadius(), 50000.0);
  }

  // Off by default; on, every file opened is fitted, and the choice is kept for the next window.
  void fitOnOpen() {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "zavelviewer").clear();
    qglviewer::Vec startPosition;
    {
      std::unique_ptr<MainWindow> window(gui::openWindow(longBundle));
      QAction* fit = action(window.get(), "fitOnOpenAct");
      QVERIFY(fit->isCheckable());
      QVERIFY(!fit->isChecked());
      startPosition = gui::viewOf(window.get())->camera()->position();
      fit->trigger();
      QString error;
      QVERIFY2(window->openPath(sample, error), qPrintable(error));
      QVERIFY((gui::viewOf(window.get())->camera()->position() - startPosition).norm() > 1000.0);
    }
    std::unique_ptr<MainWindow> window(gui::openWindow(sample));
    QVERIFY(action(window.get(), "fitOnOpenAct")->isChecked());
    mywidget* view = gui::viewOf(window.get());
    QVERIFY((view->camera()->position() - startPosition).norm() > 1000.0);
    const QImage frame = gui::grabFrame(view);
    QVERIFY(gui::modelCoverage(frame).box.height() > frame.height() * 7 / 10);
    action(window.get(), "fitOnOpenAct")->trigger();
    QVERIFY(!QSettings(QSettings::NativeFormat, QSettings::UserScope, "zavelviewer").value("fitOnOpen").toBool());
  }

  // The keys added are free in the framework (Left and Right, its camera moves, are taken only
  // while the animation is stopped), distinct, and listed both in the Help menu's box and in the
  // framework's own help.
  void addedKeys() {
    std::unique_ptr<MainWindow> window(gui::openWindow(longBundle));
    mywidget* view = gui::viewOf(window.get());
    QList<int> framework;
    for (int a = QGLViewer::DRAW_AXIS; a <= QGLViewer::SNAPSHOT_TO_CLIPBOARD; ++a)
      framework << static_cast<int>(view->shortcut(static_cast<QGLViewer::KeyboardAction>(a)));
    // Camera paths: a path key alone plays, with the add modifiers adds a key frame.
    for (unsigned int i = 0; i < 20; ++i) {
      const int key = view->pathKey(i);
      if (key == 0) continue;
      framework << (key | static_cast<int>(view->playPathKeyboardModifiers()))
                << (key | static_cast<int>(view->addKeyFrameKeyboardModifiers()));
    }
    QVERIFY(framework.contains(Qt::Key_Return));
    QVERIFY(framework.contains(Qt::Key_F1));

    const char* names[] = {"openAct",        "reloadAct",   "screenshotAct",   "nextFileAct",
                           "previousFileAct", "quitAct",     "stepForwardAct",  "stepBackAct",
                           "backToChoiceAct", "fitAct",      "frontViewAct",    "sideViewAct",
                           "topViewAct",      "startupCameraAct"};
    QString keysText;
    gui::onNextModal<QMessageBox>([&](QMessageBox* box) { keysText = box->text(); });
    action(window.get(), "keysAct")->trigger();
    QTRY_VERIFY(!keysText.isEmpty());
    const QString frameworkHelp = view->keyboardString();
    QList<int> seen;
    for (const char* name : names) {
      QAction* a = action(window.get(), name);
      QVERIFY2(a != nullptr, name);
      QCOMPARE(a->shortcut().count(), 1);
      const int key = a->shortcut()[0];
      QVERIFY2(!seen.contains(key), name);
      seen << key;
      const bool sharedWhileStopped = key == Qt::Key_Left || key == Qt::Key_Right;
      QVERIFY2(framework.contains(key) == sharedWhileStopped, name);
      const QString keyText = a->shortcut().toString(QKeySequence::NativeText).toHtmlEscaped();
      QVERIFY2(keysText.contains("<b>" + keyText + "</b>"), name);
      QVERIFY2(frameworkHelp.contains("<b>" + keyText + "</b>"), name);
    }
    QVERIFY(frameworkHelp.contains("one tick back"));
  }
};

QTEST_MAIN(ReviewTest)
#include "review_test.moc"
