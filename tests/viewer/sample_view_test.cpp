// The viewer on a sample Bundle (the first humanoid of the sample image): the model fills a
// plausible part of the view, an animation changes the picture from tick to tick while the bind
// pose keeps it still, and the skinning display shows vertices blended over several bones.

#include <QAction>
#include <QComboBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "tests/viewer/gui_fixtures.h"
#include "formats/anim/animation.h"
#include "programs/viewer/app/main_window.h"
#include "programs/viewer/view/mywidget.h"

namespace {

int differingPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return count;
}

// Waits for the next animation tick and reads the frame drawn after it (a null image when no
// tick comes).
QImage nextTickFrame(mywidget* view) {
  const int counter = view->session().animationState.frameCounter;
  if (!QTest::qWaitFor([&] { return view->session().animationState.frameCounter != counter; }, 5000)) return {};
  QTest::qWait(60);
  return gui::grabFrame(view);
}

}  // namespace

class SampleViewTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;
  QString bundle;

  std::unique_ptr<MainWindow> open() {
    std::unique_ptr<MainWindow> window(gui::openWindow(bundle));
    window->resize(640, 520);
    QTest::qWait(200);
    return window;
  }

 private slots:
  void initTestCase() {
    bundle = dir.filePath("0000.zvb");
    gui::writeSampleBundle(bundle);
  }

  void modelCoversAPlausiblePartOfTheView() {
    auto window = open();
    const QImage frame = gui::grabFrame(gui::viewOf(window.get()));
    const gui::Coverage coverage = gui::modelCoverage(frame);
    const int top = coverage.box.top(), bottom = coverage.box.bottom();
    const int left = coverage.box.left(), right = coverage.box.right();
    const double share = coverage.share;
    QVERIFY2(share > 0.01 && share < 0.5, qPrintable(QString("model covers %1 of the view").arg(share)));
    // A standing figure: taller than wide, over a third of the view high, above the view's centre
    // line (the ground) and around the middle horizontally.
    QVERIFY2(bottom - top > frame.height() / 3, qPrintable(QString("height %1").arg(bottom - top)));
    QVERIFY(bottom - top > right - left);
    QVERIFY(bottom <= frame.height() / 2 + 10);
    QVERIFY(left < frame.width() / 2 && right > frame.width() / 2);
  }

  void animationChangesTheImageFromTickToTick() {
    auto window = open();
    mywidget* view = gui::viewOf(window.get());
    // Bind pose: ticks go by, the picture stays.
    const QImage still = gui::grabFrame(view);
    QTest::qWait(200);
    QCOMPARE(differingPixels(still, gui::grabFrame(view)), 0);

    auto* combo = window->findChild<QComboBox*>("animSetCombo");
    auto* spin = window->findChild<QSpinBox*>("animSpinBox");
    QVERIFY(combo->findText("generic") > 0 && combo->findText("water battle") > 0);
    combo->setCurrentIndex(combo->findText("generic"));
    emit combo->textActivated("generic");
    spin->setValue(1);  // walk
    QImage previous = nextTickFrame(view);
    QVERIFY(!previous.isNull());
    for (int tick = 0; tick < 4; ++tick) {
      const QImage frame = nextTickFrame(view);
      QVERIFY(!frame.isNull());
      const int changed = differingPixels(previous, frame);
      QVERIFY2(changed > 100, qPrintable(QString("tick %1: %2 pixels changed").arg(tick).arg(changed)));
      previous = frame;
    }
  }

  void skinningDisplayShowsBlendedVertices() {
    auto window = open();
    mywidget* view = gui::viewOf(window.get());
    window->findChild<QAction*>("weightAct")->trigger();
    QTest::qWait(200);
    const QImage frame = gui::grabFrame(view);
    // Grey 207 marks one influence, 159 two, 111 three; the sample's joints blend two to four.
    int one = 0, blended = 0;
    for (int y = 0; y < frame.height(); ++y) {
      for (int x = 0; x < frame.width(); ++x) {
        const QRgb c = frame.pixel(x, y);
        if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) continue;
        one += std::abs(qRed(c) - 207) <= 1 ? 1 : 0;
        blended += qRed(c) <= 115 ? 1 : 0;
      }
    }
    QVERIFY2(one > 1000, qPrintable(QString("%1 pixels of one influence").arg(one)));
    QVERIFY2(blended > 100, qPrintable(QString("%1 pixels of three or more").arg(blended)));
  }
};

QTEST_MAIN(SampleViewTest)
#include "sample_view_test.moc"
