// The picture `zavel render --camera viewer` draws with no display at all equals the viewer's own
// view of the same file at the same size: with each display toggle, and at the same tick of an
// animation. Both are Mesa's llvmpipe running the same draw passes on the same matrices, one through
// a window's GLX context under the virtual display, the other through EGL with DISPLAY unset, so the
// pictures are compared pixel for pixel with no tolerance.

#include <QAction>
#include <QComboBox>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <QGLViewer/qglviewer.h>

#include <memory>

#include "formats/bundle/bundle.h"
#include "sample/sample.h"
#include "tests/viewer/gui_fixtures.h"
#include "programs/viewer/app/main_window.h"
#include "programs/viewer/view/mywidget.h"

namespace {

// Channels may differ by this much; the two routes draw the very same pixels.
constexpr int kTolerance = 0;

const char* const kSetNames[4] = {"generic", "battle", "water generic", "water battle"};

int differingPixels(const QImage& a, const QImage& b, int tolerance) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance) {
        ++count;
      }
    }
  }
  return count;
}

// The toolbar action of each --show word, and the texture toggle for --no-textures.
const char* actionOf(const QString& option) {
  if (option == "bones") return "boneAct";
  if (option == "normals") return "normalAct";
  if (option == "wireframe") return "wireframeAct";
  if (option == "skinning") return "weightAct";
  return "textureAct";
}

}  // namespace

class OffscreenTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;
  QString fixturePath;
  QString samplePath;
  sample::BundlePlan samplePlan;

  // `zavel render` of path at the view's camera and size, run without a display.
  QImage render(const QString& path, QSize size, const QStringList& options) {
    const QString out = dir.filePath("render.png");
    QFile::remove(out);
    QProcess zavel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    zavel.setProcessEnvironment(environment);
    zavel.start(QStringLiteral(ZAVEL_PATH),
                QStringList{"render", path, out, "--camera", "viewer", "--size",
                            QString("%1x%2").arg(size.width()).arg(size.height())} +
                    options);
    if (!zavel.waitForFinished(60000) || zavel.exitStatus() != QProcess::NormalExit ||
        zavel.exitCode() != 0) {
      qWarning() << zavel.readAllStandardError();
      return {};
    }
    return QImage(out).convertToFormat(QImage::Format_RGB32);
  }

  QString fileOf(const QString& name) { return name == "sample" ? samplePath : fixturePath; }

 private slots:
  void initTestCase() {
    fixturePath = dir.filePath("bones.zvm");
    gui::writeFile(fixturePath, gui::writeModelBytes(gui::bonesModel()));
    sample::SampleGroup group;
    std::string error;
    QVERIFY2(sample::makeSampleGroup(0, group, error), error.c_str());
    samplePlan = group.plan;
    QVERIFY(!samplePlan.sets.empty());
    std::array<BundleMember, 5> members{};
    for (size_t m = 0; m < members.size(); ++m) {
      if (!group.members[m].empty())
        members[m] = {group.members[m].data(), static_cast<uint32_t>(group.members[m].size())};
    }
    samplePath = dir.filePath("0000.zvb");
    const std::string failure = writeBundle(samplePath.toStdString(), members).message;
    QVERIFY2(failure.empty(), failure.c_str());
  }

  void renderEqualsTheView_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("toggles");
    for (const char* file : {"fixture", "sample"}) {
      const QList<QStringList> toggleSets = {{},
                                             {"bones"},
                                             {"normals"},
                                             {"wireframe"},
                                             {"skinning"},
                                             {"no-textures"},
                                             {"bones", "normals", "wireframe"}};
      for (const QStringList& toggles : toggleSets) {
        const QString name = QString("%1, %2").arg(file, toggles.isEmpty() ? "plain" : toggles.join('+'));
        QTest::newRow(name.toUtf8().constData()) << QString(file) << toggles;
      }
    }
  }

  void renderEqualsTheView() {
    QFETCH(QString, file);
    QFETCH(QStringList, toggles);
    std::unique_ptr<MainWindow> window(gui::openWindow(fileOf(file)));
    mywidget* view = gui::viewOf(window.get());
    QStringList options;
    QStringList shown;
    for (const QString& toggle : toggles) {
      window->findChild<QAction*>(actionOf(toggle))->trigger();
      if (toggle == "no-textures") {
        options << "--no-textures";
      } else {
        shown << toggle;
      }
    }
    if (!shown.isEmpty()) options << "--show" << shown.join(',');
    const QImage frame = gui::grabFrame(view);
    const QImage picture = render(fileOf(file), frame.size(), options);
    QCOMPARE(picture.size(), frame.size());
    QCOMPARE(differingPixels(frame, picture, kTolerance), 0);
  }

  void renderOfAPoseEqualsTheViewAtThatTick_data() {
    QTest::addColumn<int>("animation");
    QTest::addColumn<int>("ticks");
    QTest::newRow("first animation, 7 ticks") << 0 << 7;
    QTest::newRow("second animation, 23 ticks") << 1 << 23;
  }

  void renderOfAPoseEqualsTheViewAtThatTick() {
    QFETCH(int, animation);
    QFETCH(int, ticks);
    const sample::SetPlan& set = samplePlan.sets[0];
    if (animation >= static_cast<int>(set.frameCounts.size())) QSKIP("the set has fewer animations");
    std::unique_ptr<MainWindow> window(gui::openWindow(samplePath));
    mywidget* view = gui::viewOf(window.get());
    // The test drives the ticks itself.
    view->stopAnimation();
    emit window->findChild<QComboBox*>("animSetCombo")->textActivated(kSetNames[set.set]);
    window->findChild<QSpinBox*>("animSpinBox")->setValue(animation);
    for (int t = 0; t < ticks; ++t) static_cast<QGLViewer*>(view)->animate();
    const QImage frame = gui::grabFrame(view);
    const QImage picture =
        render(samplePath, frame.size(),
               {"--pose", QString::number(set.set), QString::number(animation), QString::number(ticks)});
    QCOMPARE(picture.size(), frame.size());
    QCOMPARE(differingPixels(frame, picture, kTolerance), 0);
    // And the pose is not the rest pose.
    QVERIFY(differingPixels(frame, render(samplePath, frame.size(), {}), 0) > 500);
  }
};

QTEST_MAIN(OffscreenTest)
#include "offscreen_test.moc"
