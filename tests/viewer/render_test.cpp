// What the view puts on the screen, read back from its framebuffer: background, lit and textured
// triangles, the picked triangle, the skinning display and the three overlays.

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

#include <QGLViewer/camera.h>

#include <cmath>
#include <memory>

#include "tests/viewer/gui_fixtures.h"
#include "programs/viewer/app/main_window.h"
#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"

using gui::colourNear;
using gui::screenPoint;

namespace {

constexpr std::array<int, 3> kGrey = {128, 128, 128};
constexpr std::array<int, 3> kWhite = {255, 255, 255};
constexpr std::array<int, 3> kRed = {255, 0, 0};
constexpr std::array<int, 3> kGreen = {0, 255, 0};
constexpr std::array<int, 3> kMagenta = {255, 0, 255};
constexpr std::array<int, 3> kCyan = {0, 255, 255};

std::array<double, 3> mix(const std::array<double, 3>& a, const std::array<double, 3>& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

QString describe(const QImage& image, QPoint p) {
  QRgb c = image.pixel(p);
  return QString("pixel (%1, %2) is (%3, %4, %5)")
      .arg(p.x())
      .arg(p.y())
      .arg(qRed(c))
      .arg(qGreen(c))
      .arg(qBlue(c));
}

#define EXPECT_COLOUR(image, p, radius, rgb) \
  QVERIFY2(colourNear(image, p, radius, rgb), qPrintable(describe(image, p)))
#define EXPECT_NOT_COLOUR(image, p, radius, rgb) \
  QVERIFY2(!colourNear(image, p, radius, rgb), qPrintable(describe(image, p)))

}  // namespace

class RenderTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;

  QString fixture(const char* name, const ModelDescription& description) {
    return gui::writeModelFile(dir.path(), name, description);
  }

 private slots:
  void backgroundAndLitTexturedTriangles() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("grid.zvm", gui::gridModel(1))));
    mywidget* view = gui::viewOf(window.get());
    QImage frame = gui::grabFrame(view);
    EXPECT_COLOUR(frame, QPoint(5, 5), 0, kGrey);
    EXPECT_COLOUR(frame, QPoint(frame.width() - 5, frame.height() - 5), 0, kGrey);
    QCOMPARE(view->textures().uploaded, true);
    QVERIFY(view->textures().names[0] != 0);

    // Facing the head light: full diffuse light on the texel colour.
    EXPECT_COLOUR(frame, screenPoint(view, gui::gridCellCentre(0)), 0, gui::kTexel);
    EXPECT_COLOUR(frame, screenPoint(view, gui::gridCellCentre(5)), 0, gui::kTexel);
    // Sideways to the light: only the ambient 0.2 of the texel colour.
    std::array<int, 3> ambient = {gui::kTexel[0] / 5, gui::kTexel[1] / 5, gui::kTexel[2] / 5};
    EXPECT_COLOUR(frame, screenPoint(view, gui::gridCellCentre(gui::kSidewaysCell)), 0, ambient);
    // A texture index that names no texture: lit white, untextured.
    EXPECT_COLOUR(frame, screenPoint(view, gui::gridCellCentre(gui::kUntexturedCell)), 0, kWhite);

    window->findChild<QAction*>("textureAct")->trigger();
    frame = gui::grabFrame(view);
    EXPECT_COLOUR(frame, screenPoint(view, gui::gridCellCentre(0)), 0, kWhite);
  }

  void pickedTriangleIsPlainRed() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("grid.zvm", gui::gridModel(1))));
    mywidget* view = gui::viewOf(window.get());
    for (bool textures : {true, false}) {
      if (!textures) window->findChild<QAction*>("textureAct")->trigger();
      gui::hoverAt(view, screenPoint(view, gui::gridCellCentre(5)));
      QTRY_COMPARE(view->display().picked, 5);
      QImage frame = gui::grabFrame(view);
      EXPECT_COLOUR(frame, screenPoint(view, gui::gridCellCentre(5)), 0, kRed);
      EXPECT_COLOUR(frame, screenPoint(view, gui::gridCellCentre(4)), 0, textures ? gui::kTexel : kWhite);
    }
  }

  void skinningDisplayShowsInfluenceCounts() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("skin.zvm", gui::skinModel())));
    mywidget* view = gui::viewOf(window.get());
    window->findChild<QAction*>("weightAct")->trigger();
    // The centres lie in the ground's plane, whose grid line crosses them edge-on: 2 pixels around.
    QImage frame = gui::grabFrame(view);
    EXPECT_COLOUR(frame, screenPoint(view, gui::kOneInfluenceCentre), 2, (std::array<int, 3>{207, 207, 207}));
    EXPECT_COLOUR(frame, screenPoint(view, gui::kTwoInfluenceCentre), 2, (std::array<int, 3>{159, 159, 159}));
    // The texture toggle means nothing meanwhile.
    window->findChild<QAction*>("weightAct")->trigger();
    frame = gui::grabFrame(view);
    EXPECT_COLOUR(frame, screenPoint(view, gui::kOneInfluenceCentre), 2, gui::kTexel);
  }

  void wireframeOnFrontFacesOnly() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("overlap.zvm", gui::overlapModel())));
    mywidget* view = gui::viewOf(window.get());
    auto* wireframe = window->findChild<QAction*>("wireframeAct");
    // The far triangle's left leg, where the near one does not cover it, and the back triangle's.
    std::array<double, 3> frontEdge = {gui::kOverlapCentre[0] - 5000, gui::kOverlapCentre[1] + 5000, 0.0};
    std::array<double, 3> backEdge = {gui::kBackCentre[0] - 2000, gui::kBackCentre[1] + 2000, 0.0};
    QImage frame = gui::grabFrame(view);
    EXPECT_NOT_COLOUR(frame, screenPoint(view, frontEdge), 1, kMagenta);
    wireframe->trigger();
    frame = gui::grabFrame(view);
    EXPECT_COLOUR(frame, screenPoint(view, frontEdge), 1, kMagenta);
    EXPECT_NOT_COLOUR(frame, screenPoint(view, backEdge), 2, kMagenta);
    // The back face itself is culled: background behind it (2 pixels around, off the ground's line).
    EXPECT_COLOUR(frame, screenPoint(view, gui::kBackCentre), 2, kGrey);
    // Over the filled surface the lines stay in front: the near triangle's edges, inside the far one.
    auto near = gui::overlapNearCorners();
    for (auto [a, b] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 0}}) {
      EXPECT_COLOUR(frame, screenPoint(view, mix(near[a], near[b], 0.5)), 1, kMagenta);
    }
  }

  void normalLinesAreCyan() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("grid.zvm", gui::gridModel(1))));
    mywidget* view = gui::viewOf(window.get());
    // 200 units are about a pixel at the start-up framing: come closer to the sideways triangle.
    std::array<double, 3> corner = gui::gridCellCorners(gui::kSidewaysCell)[1];
    view->camera()->fitSphere(qglviewer::Vec(corner[0], -corner[1], -corner[2]), 800.0);
    // Its normals point along model X: the line from the corner runs 200 units right of it.
    std::array<double, 3> alongNormal = {corner[0] + 100, corner[1], corner[2]};
    std::array<double, 3> beyondNormal = {corner[0] + 300, corner[1], corner[2]};
    QImage frame = gui::grabFrame(view);
    EXPECT_NOT_COLOUR(frame, screenPoint(view, alongNormal), 1, kCyan);
    window->findChild<QAction*>("normalAct")->trigger();
    frame = gui::grabFrame(view);
    EXPECT_COLOUR(frame, screenPoint(view, alongNormal), 1, kCyan);
    EXPECT_COLOUR(frame, screenPoint(view, beyondNormal), 0, kGrey);
  }

  void groundGridSeenFromAbove() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("grid.zvm", gui::gridModel(1))));
    mywidget* view = gui::viewOf(window.get());
    // Raised and looking down at a patch of ground away from the model, which stands about the origin.
    qglviewer::Camera* camera = view->camera();
    camera->setPosition(qglviewer::Vec(20000.0, 30000.0, 40000.0));
    camera->lookAt(qglviewer::Vec(20000.0, 0.0, 20000.0));
    auto ground = [&](double x, double z) {
      qglviewer::Vec s = camera->projectedCoordinatesOf(qglviewer::Vec(x, 0.0, z));
      return QPoint(static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y)));
    };
    QImage frame = gui::grabFrame(view);
    // On the lines x = 20000 and z = 20000, and halfway between lines.
    EXPECT_COLOUR(frame, ground(20000.0, 22500.0), 1, kWhite);
    EXPECT_COLOUR(frame, ground(22500.0, 20000.0), 1, kWhite);
    EXPECT_COLOUR(frame, ground(22500.0, 22500.0), 0, kGrey);
  }

  void bonesAreDrawnOverTheMesh() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("bones.zvm", gui::bonesModel())));
    mywidget* view = gui::viewOf(window.get());
    QPoint middle = screenPoint(view, mix(gui::kBoneRoot, gui::kBoneJoint, 0.5));
    QImage frame = gui::grabFrame(view);
    EXPECT_COLOUR(frame, middle, 0, gui::kTexel);
    window->findChild<QAction*>("boneAct")->trigger();
    frame = gui::grabFrame(view);
    EXPECT_COLOUR(frame, middle, 1, kRed);
    EXPECT_COLOUR(frame, screenPoint(view, gui::kBoneRoot), 0, kGreen);
    EXPECT_COLOUR(frame, screenPoint(view, gui::kBoneJoint), 0, kGreen);
    // No line from the root's parent, which is no bone, to the root.
    EXPECT_NOT_COLOUR(frame, screenPoint(view, mix({0.0, 0.0, 0.0}, gui::kBoneRoot, 0.5)), 1, kRed);
    // Off the skeleton the mesh is untouched.
    EXPECT_COLOUR(frame, screenPoint(view, {2000.0, 6000.0, 0.0}), 0, gui::kTexel);
  }
};

QTEST_MAIN(RenderTest)
#include "render_test.moc"
