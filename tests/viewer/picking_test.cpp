// Hover picking and the Space key in a real window: the pick follows the pointer once per tick,
// only visible triangles are picked and the nearer of two wins; Space shows "Triangle info".

#include <QKeyEvent>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QGLViewer/camera.h>
#include <QGLViewer/manipulatedCameraFrame.h>

#include <cmath>
#include <memory>

#include "tests/viewer/gui_fixtures.h"
#include "programs/viewer/app/main_window.h"
#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"

using gui::screenPoint;

namespace {

// Presses Space (with modifiers) on the view and returns the text of the box it showed, if any.
// The box is modal: a timer started before the key press reads and closes it from inside its loop.
QString spaceBox(mywidget* view, Qt::KeyboardModifiers modifiers, QString* title = nullptr) {
  QString text;
  int checks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++checks;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      if (title != nullptr) *title = box->windowTitle();
      box->done(0);
    }
  });
  timer.start(20);
  QTest::keyClick(view, Qt::Key_Space, modifiers);
  // Give a box that was not shown from inside keyClick the chance to appear.
  QTest::qWait(100);
  return text;
}

// The framework binds the left button to rotating the camera, or to flying after Space would have
// switched its camera mode.
int leftButtonAction(mywidget* view) {
  return static_cast<int>(view->mouseAction(Qt::Key(0), Qt::NoModifier, Qt::LeftButton));
}

}  // namespace

class PickingTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;

  QString fixture(const char* name, const ModelDescription& description) {
    return gui::writeModelFile(dir.path(), name, description);
  }

 private slots:
  void pickFollowsThePointer() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("grid.zvm", gui::gridModel(1))));
    mywidget* view = gui::viewOf(window.get());
    QTest::qWait(100);
    QCOMPARE(view->display().picked, -1);  // no move yet
    for (int cell = 0; cell < gui::kGridCells; ++cell) {
      gui::hoverAt(view, screenPoint(view, gui::gridCellCentre(cell)));
      QTRY_COMPARE(view->display().picked, cell);
      QCOMPARE(view->selectedName(), cell);
    }
    // Between two cells, off every triangle.
    auto corners = gui::gridCellCorners(7);
    gui::hoverAt(view, screenPoint(view, {corners[1][0] + 500, corners[0][1] + 1500, 0.0}));
    QTRY_COMPARE(view->display().picked, -1);
    // The camera turned half about Y: the grid's triangles face away and none can be picked.
    gui::hoverAt(view, screenPoint(view, gui::gridCellCentre(12)));
    QTRY_COMPARE(view->display().picked, 12);
    view->camera()->setOrientation(qglviewer::Quaternion(qglviewer::Vec(0.0, 1.0, 0.0), M_PI));
    view->camera()->showEntireScene();
    QTRY_COMPARE(view->display().picked, -1);
    view->camera()->setOrientation(qglviewer::Quaternion());
    view->camera()->fitSphere(qglviewer::Vec(0.0, 0.0, 0.0), 20000.0);
    QTRY_COMPARE(view->display().picked, 12);

    // Off the model, onto the background: cleared on the next tick.
    gui::hoverAt(view, QPoint(5, 5));
    QTRY_COMPARE(view->display().picked, -1);
  }

  void spaceShowsTriangleInfo() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("grid.zvm", gui::gridModel(1))));
    mywidget* view = gui::viewOf(window.get());
    // Mesh 0 holds 10 triangles: name 12 is the third triangle of the second mesh.
    gui::hoverAt(view, screenPoint(view, gui::gridCellCentre(12)));
    QTRY_COMPARE(view->display().picked, 12);
    int before = leftButtonAction(view);
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      QString title;
      QCOMPARE(spaceBox(view, modifiers, &title), QString("Obj: 1\nTriangle: 2\nName: 12\n"));
      QCOMPARE(title, QString("Triangle info"));
      QCOMPARE(QString::fromLocal8Bit(view->triangleInfoText()), QString("Obj: 1\nTriangle: 2\nName: 12\n"));
    }
    QCOMPARE(leftButtonAction(view), before);
  }

  void spaceOverTheBackgroundDoesNothing() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("grid.zvm", gui::gridModel(1))));
    mywidget* view = gui::viewOf(window.get());
    int before = leftButtonAction(view);
    QCOMPARE(spaceBox(view, Qt::NoModifier), QString());  // before any mouse move
    gui::hoverAt(view, QPoint(5, 5));
    QTest::qWait(150);
    QCOMPARE(view->display().picked, -1);
    QCOMPARE(spaceBox(view, Qt::NoModifier), QString());
    QCOMPARE(spaceBox(view, Qt::ShiftModifier), QString());
    QCOMPARE(leftButtonAction(view), before);
    // Every other key still reaches the framework: Return stops and restarts its animation.
    QVERIFY(view->animationIsStarted());
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(!view->animationIsStarted());
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(view->animationIsStarted());
  }

  void onlyVisibleTrianglesArePicked() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("overlap.zvm", gui::overlapModel())));
    mywidget* view = gui::viewOf(window.get());
    // Nearer triangle 0 over farther triangle 1 (drawn after it): the nearer one wins.
    gui::hoverAt(view, screenPoint(view, gui::kOverlapCentre));
    QTRY_COMPARE(view->display().picked, 0);
    // Where only the far triangle lies.
    gui::hoverAt(view,
                 screenPoint(view, {gui::kOverlapCentre[0] - 4000, gui::kOverlapCentre[1] + 5000, 0.0}));
    QTRY_COMPARE(view->display().picked, 1);
    // Triangle 2 faces away: never picked, the pointer over it is over the background.
    gui::hoverAt(view, screenPoint(view, gui::kBackCentre));
    QTRY_COMPARE(view->display().picked, -1);
    QTest::qWait(200);
    QCOMPARE(view->display().picked, -1);
  }

  void triangleInfoTexts() {
    Model model;
    model.meshes.resize(2);
    model.meshes[0].triangles.resize(10);
    model.meshes[1].triangles.resize(3);
    uint32_t name = 0;
    for (Mesh& mesh : model.meshes) {
      for (Triangle& t : mesh.triangles) t.name = name++;
    }
    char text[kTriangleInfoSize] = "unchanged";
    triangleInfo(model, 99, text);
    QCOMPARE(QString(text), QString("unchanged"));
    triangleInfo(model, 0, text);
    QCOMPARE(QString(text), QString("Obj: 0\nTriangle: 0\nName: 0\n"));
    triangleInfo(model, 12, text);
    QCOMPARE(QString(text), QString("Obj: 1\nTriangle: 2\nName: 12\n"));
  }
};

QTEST_MAIN(PickingTest)
#include "picking_test.moc"
