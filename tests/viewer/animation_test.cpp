// A playing animation in the real view: after a set is chosen and some ticks have run, the
// vertices the view draws are those that `zavel info --json --pose` gives for the same set,
// animation and tick count, and the model shows on the screen where they say.

#include <QComboBox>
#include <QJsonObject>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

#include "tests/viewer/gui_fixtures.h"
#include "formats/anim/animation.h"
#include "programs/viewer/app/main_window.h"
#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"

class AnimationTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;

 private slots:
  void viewFollowsThePosePass() {
    // Long animations, so that the tick count is frameCounter - 1 (no restart).
    QString bundle = gui::tarBundle(dir.path(), "turning.zvb",
                                    {{"model.zvm", gui::writeModelBytes(gui::gridModel(1))},
                                     {"1.zva", gui::turningSet(2, 1000)},
                                     {"2.zva", gui::turningSet(4, 1000)}});
    std::unique_ptr<MainWindow> window(gui::openWindow(bundle));
    mywidget* view = gui::viewOf(window.get());
    auto* combo = window->findChild<QComboBox*>("animSetCombo");
    auto* spin = window->findChild<QSpinBox*>("animSpinBox");
    emit combo->textActivated("battle");
    spin->setValue(2);
    QTRY_VERIFY(view->session().animationState.frameCounter >= 6);
    view->stopAnimation();
    int ticks = view->session().animationState.frameCounter - 1;

    QJsonObject expected = gui::zavelPose(QStringLiteral(ZAVEL_PATH), bundle, 1, 2, ticks);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(expected["pose"].toObject()["frameCounter"].toInt(), view->session().animationState.frameCounter);
    const QString mismatch = gui::vertexMismatch(expected, view->session().posed);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // The bone has turned: the first vertex left its rest place.
    auto rest = gui::gridCellCorners(0)[0];
    QVERIFY(std::abs(view->session().posed.meshes[0].vertices[0][0] - rest[0]) > 1000.0 ||
            std::abs(view->session().posed.meshes[0].vertices[0][1] - rest[1]) > 1000.0);

    // On the screen: each facing, textured triangle shows its texel colour at its posed centre.
    QImage frame = gui::grabFrame(view);
    for (int cell : {0, 5, 12, 24}) {
      const size_t meshIndex = cell < 10 ? 0 : 1;
      const PosedMesh& mesh = view->session().posed.meshes[meshIndex];
      const Triangle& t = view->session().model.meshes[meshIndex].triangles[static_cast<size_t>(cell < 10 ? cell : cell - 10)];
      std::array<double, 3> centre{};
      for (int k = 0; k < 3; ++k) {
        const Vec3d& v = mesh.vertices[t.vertex[static_cast<size_t>(k)]];
        for (int c = 0; c < 3; ++c) centre[static_cast<size_t>(c)] += v[static_cast<size_t>(c)] / 3;
      }
      QVERIFY2(gui::colourNear(frame, gui::screenPoint(view, centre), 0, gui::kTexel),
               qPrintable(QString("cell %1").arg(cell)));
    }
  }
};

QTEST_MAIN(AnimationTest)
#include "animation_test.moc"
