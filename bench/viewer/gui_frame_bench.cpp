// One tick of the viewer on the large generated model: the frame loop's animate() (animation step,
// pose pass and, with the pointer over the view, the pick) plus one redraw of the view, whose
// draw() is the draw passes. Beside it the same frame with the wireframe, bone and normal overlays
// on. Runs in a real window (under Xvfb and Mesa's software OpenGL where there is no display); the
// goal is to stay well within the framework's animation period of 40 ms.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <GL/gl.h>
#include <QGLViewer/camera.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/model/large_model.h"
#include "formats/anim/animation.h"
#include "programs/viewer/app/main_window.h"
#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"
#include "formats/anim/anim_writer.h"

namespace {

MainWindow* window = nullptr;
mywidget* view = nullptr;
int64_t drawCount = 0;  // frames the framework finished, to check that every tick drew one

// Every rotation channel of every bone keyed, so that the pose pass works on moving bones; the
// translations stay at the skeleton's rest values (constants) and the scales at 1. The deltas
// alternate in sign: the model swings between two poses and stays in view, under the pointer.
std::vector<uint8_t> keyedSet(const ModelDescription& model) {
  const auto boneCount = static_cast<uint16_t>(model.bones.size());
  AnimationDesc animation;
  animation.frameCount = 200;
  animation.boneCount = boneCount;
  for (uint32_t k = 0; k < zva::kChannelsPerBone * boneCount; ++k) {
    ChannelDesc channel;
    const uint32_t c = k % zva::kChannelsPerBone;
    if (c >= zva::kScaleX) {
      channel.kind = zva::ChannelKind::One;
    } else if (c >= zva::kTranslationX) {
      // A translation channel counts steps of 10 model units.
      channel.kind = zva::ChannelKind::Constant;
      channel.constant = static_cast<uint16_t>(
          model.bones[k / zva::kChannelsPerBone].translation[c - zva::kTranslationX] / 10);
    } else {
      channel.kind = zva::ChannelKind::Keyed;
      std::vector<int> deltas;
      for (int step = 0; step < 200; ++step)
        deltas.push_back((step % 2 == 0 ? 1 : -1) * static_cast<int>(k % 7 + 1));
      channel.codes = encodeDeltas(deltas).value();
    }
    animation.channels.push_back(channel);
  }
  AnimationSetDesc set;
  set.animations.push_back(animation);
  return writeAnimationSet(set);
}

void setOverlays(bool on, bool normals = true);

bool openLargeModel(const QString& folder) {
  ModelDescription description = largeModel();
  std::vector<uint8_t> bytes;
  std::string error;
  if (!writeModel(description, bytes, error)) {
    std::fprintf(stderr, "large model: %s\n", error.c_str());
    return false;
  }
  QFile model(folder + "/model.zvm");
  std::vector<uint8_t> set = keyedSet(description);
  QFile anim(folder + "/1.zva");
  if (!model.open(QIODevice::WriteOnly) || !anim.open(QIODevice::WriteOnly)) return false;
  model.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  anim.write(reinterpret_cast<const char*>(set.data()), static_cast<qint64>(set.size()));
  model.close();
  anim.close();
  // The system's tar and gzip make the Bundle, as the tests do.
  std::string command =
      "cd '" + folder.toStdString() + "' && tar --format=v7 -cf - model.zvm 1.zva | gzip -c > large.zvb";
  if (std::system(command.c_str()) != 0) return false;

  QByteArray path = (folder + "/large.zvb").toLocal8Bit();
  std::unique_ptr<Session> session = openSession(path.toStdString(), error);
  if (session == nullptr) return false;
  window = new MainWindow(std::move(session));
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return false;
  view = qobject_cast<mywidget*>(window->centralWidget());
  QObject::connect(view, &QGLViewer::drawFinished, [] { ++drawCount; });
  // The benchmark drives the ticks itself.
  view->stopAnimation();
  emit window->findChild<QComboBox*>("animSetCombo")->textActivated("generic");
  static_cast<QGLViewer*>(view)->animate();  // the animated pose, which the box below must hold

  // Frame the model so that it fills the view, as a user would zoom onto it.
  double low[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::max()};
  double high[3] = {-low[0], -low[1], -low[2]};
  for (const PosedMesh& mesh : view->session().posed.meshes) {
    for (const Vec3d& v : mesh.vertices) {
      for (int c = 0; c < 3; ++c) {
        low[c] = std::min(low[c], v[static_cast<size_t>(c)]);
        high[c] = std::max(high[c], v[static_cast<size_t>(c)]);
      }
    }
  }
  qglviewer::Vec centre((low[0] + high[0]) / 2, -(low[1] + high[1]) / 2, -(low[2] + high[2]) / 2);
  qglviewer::Vec extent(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  // The generated model is a few hundred units across: a scene radius to match keeps the near
  // plane in front of it.
  view->camera()->setSceneRadius(extent.norm());
  view->camera()->setSceneCenter(centre);
  view->camera()->fitSphere(centre, extent.norm() / 2);
  QTest::qWait(50);
  // ZAVEL_BENCH_FRAME=file.png keeps a picture of the frame with every overlay on.
  if (qEnvironmentVariableIsSet("ZAVEL_BENCH_FRAME")) {
    setOverlays(true);
    view->grabFramebuffer().save(qEnvironmentVariable("ZAVEL_BENCH_FRAME"));
    setOverlays(false);
  }
  return true;
}

// One tick as the framework runs it: animate(), then the redraw that calls draw(). The frame is
// rendered into the view's framebuffer and read back, which makes the software renderer finish it
// inside the measured time (a repaint() would be coalesced by Qt and often draw nothing).
void tick() {
  static_cast<QGLViewer*>(view)->animate();
  benchmark::DoNotOptimize(view->grabFramebuffer());
}

void setOverlays(bool on, bool normals) {
  for (const char* name : {"wireframeAct", "boneAct", "normalAct"}) {
    auto* action = window->findChild<QAction*>(name);
    bool wanted = on && (normals || std::string(name) != "normalAct");
    if (action->isChecked() != wanted) action->trigger();
  }
}

bool isBackground(QRgb c) {
  return (qRed(c) == 128 && qGreen(c) == 128 && qBlue(c) == 128) ||
         (qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255);  // the grid
}

// A pixel of the model in both of its poses, the one nearest the middle of the view.
QPoint modelPixel() {
  QImage frame = view->grabFramebuffer();
  static_cast<QGLViewer*>(view)->animate();
  QImage next = view->grabFramebuffer();
  QPoint middle = frame.rect().center();
  QPoint best = middle;
  int bestDistance = std::numeric_limits<int>::max();
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      if (isBackground(frame.pixel(x, y)) || isBackground(next.pixel(x, y))) continue;
      int distance = (QPoint(x, y) - middle).manhattanLength();
      if (distance < bestDistance) {
        bestDistance = distance;
        best = QPoint(x, y);
      }
    }
  }
  return best;
}

void setPointer(bool overModel) {
  view->forgetPointer();
  if (overModel) {
    QPoint centre = modelPixel();
    QMouseEvent move(QEvent::MouseMove, QPointF(centre), view->mapToGlobal(centre), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
  }
}

void report(benchmark::State& state, int64_t drawsBefore) {
  state.counters["draws_per_tick"] =
      static_cast<double>(drawCount - drawsBefore) / static_cast<double>(state.iterations());
  state.counters["triangles"] = getTriangleTotal(view->session().model);
  state.counters["picked"] = view->display().picked;
}

void BM_TickPlain(benchmark::State& state) {
  setOverlays(false);
  setPointer(false);
  int64_t drawsBefore = drawCount;
  for (auto _ : state) tick();
  report(state, drawsBefore);
}

void BM_TickAllOverlays(benchmark::State& state) {
  setOverlays(true);
  setPointer(false);
  int64_t drawsBefore = drawCount;
  for (auto _ : state) tick();
  report(state, drawsBefore);
}

// The normal lines are 200 units long whatever the model's size; on this generated model, a few
// hundred units across, they cover the view.
void BM_TickWireframeAndBones(benchmark::State& state) {
  setOverlays(true, false);
  setPointer(false);
  int64_t drawsBefore = drawCount;
  for (auto _ : state) tick();
  report(state, drawsBefore);
}

void BM_TickPointerOverModel(benchmark::State& state) {
  setOverlays(false);
  setPointer(true);
  int64_t drawsBefore = drawCount;
  for (auto _ : state) tick();
  report(state, drawsBefore);
}

void BM_TickAllOverlaysPointerOverModel(benchmark::State& state) {
  setOverlays(true);
  setPointer(true);
  int64_t drawsBefore = drawCount;
  for (auto _ : state) tick();
  report(state, drawsBefore);
}

// The normal overlay as it was once drawn: one line from every triangle corner (60 000), 200 units
// along its normal, as one array of doubles in the view's context and camera, nothing else drawn,
// the frame read back. The overlay now draws each vertex and normal's line once (4000 here).
void BM_NormalLinesAlone(benchmark::State& state) {
  setOverlays(false);
  setPointer(false);
  std::vector<double> lines;
  const Session& session = view->session();
  for (size_t m = 0; m < session.model.meshes.size(); ++m) {
    const PosedMesh& mesh = session.posed.meshes[m];
    for (const Triangle& t : session.model.meshes[m].triangles) {
      for (int k = 0; k < 3; ++k) {
        const Vec3d& p = mesh.vertices[t.vertex[k]];
        const Vec3d& n = mesh.normals[t.normal[k]];
        lines.insert(lines.end(), {p[0], p[1], p[2], p[0] + 200.0 * n[0], p[1] + 200.0 * n[1], p[2] + 200.0 * n[2]});
      }
    }
  }
  view->makeCurrent();
  glViewport(0, 0, view->width(), view->height());
  view->camera()->loadProjectionMatrix();
  view->camera()->loadModelViewMatrix();
  glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  glColor4ub(0, 255, 255, 255);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_DOUBLE, 0, lines.data());
  std::vector<uint8_t> pixels(static_cast<size_t>(view->width()) * static_cast<size_t>(view->height()) * 4);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size() / 3));
    glReadPixels(0, 0, view->width(), view->height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  view->doneCurrent();
  state.counters["lines"] = static_cast<double>(lines.size() / 6);
}

// The frame loop's step alone: animation, pose and no pick.
void BM_AnimateOnly(benchmark::State& state) {
  setPointer(false);
  int64_t drawsBefore = drawCount;
  for (auto _ : state) static_cast<QGLViewer*>(view)->animate();
  report(state, drawsBefore);
}

BENCHMARK(BM_TickPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TickAllOverlays)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TickWireframeAndBones)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TickPointerOverModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TickAllOverlaysPointerOverModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NormalLinesAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AnimateOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid() || !openLargeModel(folder.path())) {
    std::fprintf(stderr, "gui_bench: cannot open the large model\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete window;
  return 0;
}
