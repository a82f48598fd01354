#pragma once
// Fixtures of the GUI tests: small models and animation sets made with the project's writers,
// written into a temporary folder as bare model files and Bundles, and helpers to look at a
// real MainWindow on the screen.

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/anim/anim_writer.h"
#include "formats/model/model_writer.h"

class MainWindow;
class mywidget;
struct Model;
struct PosedModel;

namespace gui {

// The texel colour of the fixtures' one texture (palette entry 1, opaque).
inline constexpr std::array<int, 3> kTexel = {200, 100, 50};

// Grid layout: 30 triangles, cell i at column i % 6, row i / 6, each cell 4000 units square; the
// triangle of a cell has legs of 3000 units from its lower-left corner, faces the viewer and has
// the name i. Mesh 0 holds cells 0-9, mesh 1 cells 10-29. Cell 28 names texture 7 (there is only
// texture 0); cell 29's normals lie in the model's X direction (sideways to the light).
inline constexpr int kGridCells = 30;
inline constexpr int kUntexturedCell = 28;
inline constexpr int kSidewaysCell = 29;
// Model-space point inside cell i's triangle, well away from its edges.
std::array<double, 3> gridCellCentre(int cell);
// Corners of cell i's triangle in model space, in slot order.
std::array<std::array<double, 3>, 3> gridCellCorners(int cell);
ModelDescription gridModel(int boneCount);

// Picking: triangle 0 (near, z from -3000 to -1000, legs 5000 from 2000 below and left of
// kOverlapCentre) over triangle 1 (far, z = 0, legs 12000 from 5000 below and left of it);
// triangle 2 faces away from the viewer and is centred on kBackCentre. The near triangle is tilted:
// the wireframe's polygon offset pulls lines forward by the depth slope, which a triangle facing
// the camera exactly does not have.
inline constexpr std::array<double, 3> kOverlapCentre = {-6000.0, 0.0, -2000.0};
inline constexpr std::array<double, 3> kBackCentre = {6000.0, 0.0, 0.0};
ModelDescription overlapModel();
std::array<std::array<double, 3>, 3> overlapNearCorners();

// Skinning display: triangle 0 (left, centred on kOneInfluenceCentre) has vertices with one
// influence, triangle 1 (right, kTwoInfluenceCentre) with two, on two bones at the origin.
inline constexpr std::array<double, 3> kOneInfluenceCentre = {-5000.0, 0.0, 0.0};
inline constexpr std::array<double, 3> kTwoInfluenceCentre = {5000.0, 0.0, 0.0};
ModelDescription skinModel();

// Bone overlay: bone 0's joint at kBoneRoot, bone 1's (its child) at kBoneJoint; a triangle in front
// of both (nearer the viewer, bound to bone 0) covers the line between them. Kept off Y = 0, where
// the grid seen edge-on covers the middle row of the view. The root's parent is 5, no bone.
inline constexpr std::array<double, 3> kBoneRoot = {0.0, 2000.0, 0.0};
inline constexpr std::array<double, 3> kBoneJoint = {8000.0, 2000.0, 0.0};
ModelDescription bonesModel();

// An animation set of animationCount animations for one bone: animation a turns bone 0 about Z by
// 64 * (a + 1) units a step (keyed), with the frame count frameCount.
std::vector<uint8_t> turningSet(int animationCount, int frameCount);

std::vector<uint8_t> writeModelBytes(const ModelDescription& description);
// Writes the model as the bare model file dir/name and returns its path.
QString writeModelFile(const QString& dir, const char* name, const ModelDescription& description);
void writeFile(const QString& path, const std::vector<uint8_t>& bytes);

// Builds a Bundle in dir from the named members with the system's tar (v7 headers) and gzip, the
// way a user would; members are written to dir first. Returns the Bundle's path.
struct Member {
  std::string name;
  std::vector<uint8_t> bytes;
};
QString tarBundle(const QString& dir, const QString& bundleName, const std::vector<Member>& members);

// Points the viewer's settings (recent files, preferences) at a folder of this test program's
// own, removed at its end, so that tests neither read nor change the user's; and keeps file
// dialogs Qt's own, which tests can fill in. Called by openWindow; once is enough.
void isolateSettings();

// Opens a MainWindow on path, shows it and waits until its view has drawn.
MainWindow* openWindow(const QString& path);
mywidget* viewOf(MainWindow* window);
// The GL name of the view's first texture; 0 before the model's first frame uploads them.
uint32_t firstTextureName(mywidget* view);

// Where a model-space point lands in the view, in widget pixels (the view turns the model half
// about X: model (x, y, z) is world (x, -y, -z)).
QPoint screenPoint(mywidget* view, const std::array<double, 3>& modelPoint);

// A fresh frame of the view, read back from its framebuffer.
QImage grabFrame(mywidget* view);
// Whether some pixel within radius of p has the colour (each channel within tolerance).
bool colourNear(const QImage& image, QPoint p, int radius, std::array<int, 3> rgb, int tolerance = 3);

// Sends a mouse move without buttons to the view, as mouse tracking delivers it.
void hoverAt(mywidget* view, QPoint p);

// Makes window the active one, as a click on it would: window shortcuts need it. False when it
// could not be.
bool activate(QWidget* window);

// The part of a frame that the model covers: every pixel that is neither the background's grey
// (the clear colour 0.5) nor the grid's white, the box around them and their share of the frame.
struct Coverage {
  int covered = 0;
  QRect box;
  double share = 0.0;
};
Coverage modelCoverage(const QImage& frame);

// The first group of the sample image (a humanoid, "pc"), written as a Bundle at path.
void writeSampleBundle(const QString& path);

// `zavel info --json --pose SET ANIM TICKS bundle` run by the zavel program at zavel; an empty
// object (and a warning) when it fails.
QJsonObject zavelPose(const QString& zavel, const QString& bundle, int set, int animation, int ticks);
// The first difference between the posed vertices of zavel's answer and model's, or an empty text.
QString vertexMismatch(const QJsonObject& expected, const PosedModel& posed);

// Runs f on the next modal dialog of type Dialog once it is up, then closes it with done(0)
// unless f has closed it.
template <typename Dialog, typename F>
void onNextModal(F f) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, f] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      f(dialog);
      if (dialog->isVisible()) static_cast<QDialog*>(dialog)->done(0);
    }
  });
  timer->start(20);
}

}  // namespace gui
