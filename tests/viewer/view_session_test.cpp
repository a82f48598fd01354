// The view's session and the render passes apart from the widget: a frame drawn by the render
// functions into a framebuffer of its own equals the view's; a second file replaces the session
// whole, and one that fails to load leaves it as it was.

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QTemporaryDir>
#include <QTest>

#include <QGLViewer/camera.h>
#include <QGLViewer/manipulatedCameraFrame.h>

#include <memory>

#include "tests/viewer/gui_fixtures.h"
#include "programs/viewer/app/main_window.h"
#include "render/draw_passes.h"
#include "programs/viewer/view/camera_orientation.h"
#include "programs/viewer/view/mywidget.h"

namespace {

// Pixels whose channels differ by more than tolerance.
int differingPixels(const QImage& a, const QImage& b, int tolerance) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y);
      QRgb q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance) {
        ++count;
      }
    }
  }
  return count;
}

// The frame of session's model drawn by the render passes alone: its own context and framebuffer,
// the view's camera matrices loaded by hand, no widget involved.
QImage renderApart(const QString& path, const qglviewer::Camera& camera, QSize size, bool bonesAndNormals) {
  std::string error;
  std::unique_ptr<Session> session = openSession(path.toLocal8Bit().toStdString(), error);
  if (session == nullptr) throw std::runtime_error(error);
  DisplayFlags display;
  display.bones = bonesAndNormals;
  display.normals = bonesAndNormals;
  TextureCache textures;
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) throw std::runtime_error("no offscreen context");
  QImage image;
  {
    QOpenGLFramebufferObject target(size, QOpenGLFramebufferObject::CombinedDepthStencil);
    target.bind();
    setContextDefaults();
    glViewport(0, 0, size.width(), size.height());
    double matrix[16];
    glMatrixMode(GL_PROJECTION);
    camera.getProjectionMatrix(matrix);
    glLoadMatrixd(matrix);
    glMatrixMode(GL_MODELVIEW);
    camera.getModelViewMatrix(matrix);
    glLoadMatrixd(matrix);
    const Rotation orientation = plainRotation(camera.frame()->orientation());
    drawFrame(session->model, session->posed, session->poseTables, textures, display,
              headLightDirection(orientation));
    glFinish();
    // The view's framebuffer has no alpha channel: read the colour channels alone, rows bottom-up.
    image = QImage(size, QImage::Format_RGBX8888);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    image = image.mirrored().convertToFormat(QImage::Format_RGB32);
    releaseTextures(textures);
  }
  context.doneCurrent();
  return image;
}

}  // namespace

class SessionTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;

  QString fixture(const char* name, const ModelDescription& description) {
    return gui::writeModelFile(dir.path(), name, description);
  }

 private slots:
  void framesApartFromTheWidgetEqualTheView_data() {
    QTest::addColumn<bool>("overlays");
    QTest::newRow("lit and textured") << false;
    QTest::newRow("bones and normals") << true;
  }

  void framesApartFromTheWidgetEqualTheView() {
    QFETCH(bool, overlays);
    QString path = fixture("bones.zvm", gui::bonesModel());
    std::unique_ptr<MainWindow> window(gui::openWindow(path));
    mywidget* view = gui::viewOf(window.get());
    view->display().bones = overlays;
    view->display().normals = overlays;
    QImage shown = gui::grabFrame(view);
    QImage apart = renderApart(path, *view->camera(), shown.size(), overlays);
    QCOMPARE(apart.size(), shown.size());
    // The same rasterizer on the same commands and state: the same pixels.
    QCOMPARE(differingPixels(shown, apart, 0), 0);
  }

  void secondFileReplacesTheSession() {
    std::unique_ptr<MainWindow> window(gui::openWindow(fixture("grid.zvm", gui::gridModel(1))));
    mywidget* view = gui::viewOf(window.get());
    QImage gridFrame = gui::grabFrame(view);
    const Session* first = &view->session();
    const uint32_t oldTexture = gui::firstTextureName(view);
    QVERIFY(oldTexture != 0);

    std::string error;
    QVERIFY2(view->openFile(fixture("overlap.zvm", gui::overlapModel()).toLocal8Bit().constData(), error),
             error.c_str());
    QVERIFY(&view->session() != first);
    QCOMPARE(view->session().model.meshes.size(), size_t{1});
    QCOMPARE(view->display().picked, -1);
    QVERIFY(view->lastMouseMove() == nullptr);
    QCOMPARE(view->session().currentAnimSet, -1);
    QCOMPARE(view->session().animationState.frameCounter, 0);
    view->makeCurrent();
    QVERIFY(!glIsTexture(oldTexture));
    view->doneCurrent();
    QImage overlapFrame = gui::grabFrame(view);
    QVERIFY(differingPixels(gridFrame, overlapFrame, 2) > 1000);
    QCOMPARE(view->textures().uploaded, true);

    // A file that cannot be shown leaves the session as it was.
    const Session* second = &view->session();
    QVERIFY(!view->openFile(dir.filePath("missing.zvm").toLocal8Bit().constData(), error));
    QVERIFY2(QString::fromStdString(error).contains("missing.zvm: cannot open"), error.c_str());
    QCOMPARE(&view->session(), second);
    QCOMPARE(differingPixels(overlapFrame, gui::grabFrame(view), 0), 0);
  }
};

QTEST_MAIN(SessionTest)
#include "view_session_test.moc"
