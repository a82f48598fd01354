/*
 * Builds the models, animation sets and Bundles that the GUI tests open, and gives the tests means
 * to open a window, send it input and measure what it draws. Models start as a ModelDescription
 * filled with triangles of known place, which writeModelBytes turns into bytes and tarBundle packs
 * with the system's tools. openWindow redirects the settings before it creates the window and
 * returns after the first frames have had time to appear. screenPoint, grabFrame and colourNear
 * then link a model-space point to the pixels seen there. Fixture failures are mostly thrown as
 * runtime_error, while the zavel helpers report through their return values.
 */
#include "tests/viewer/gui_fixtures.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <QGLViewer/camera.h>

#include <cmath>
#include <stdexcept>

#include "formats/bundle/bundle.h"
#include "sample/sample.h"
#include "programs/viewer/app/main_window.h"
#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"
#include "session/session.h"

namespace gui {

namespace {

// A leg of 3000 in a cell of 4000, set in by 500, leaves a gap of 1000 between neighbours, so a
// point aimed at one triangle does not touch the next.
constexpr double kCell = 4000.0;
constexpr double kLeg = 3000.0;
constexpr int kColumns = 6;

// The casts drop fractions and do not clamp, so coordinates must lie within -32768 to 32767.
WriterPoint point(const std::array<double, 3>& p) {
  return {static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1]), static_cast<int16_t>(p[2])};
}

// Adds one triangle with vertices of its own and one normal to mesh's group g. The writer's list
// triangles are read back with their corner order reversed, so the corners are stored last first.
void addTriangle(WriterMesh& mesh, size_t g, const std::array<std::array<double, 3>, 3>& corners,
                 WriterPoint normal) {
  // Both indices are taken before anything is pushed, so they name the entries about to be added.
  // Triangle t of a mesh therefore owns normal t and vertices 3t to 3t + 2, which skinModel relies
  // on.
  auto first = static_cast<uint16_t>(mesh.vertices.size());
  auto n = static_cast<uint16_t>(mesh.normals.size());
  mesh.normals.push_back(normal);
  for (const auto& p : corners) mesh.vertices.push_back(point(p));
  // Texel centres of the 4 x 4 texture: 0.5 is the middle of the first texel and 3.5 that of the
  // last.
  const double uv[3][2] = {{0.5, 0.5}, {3.5, 0.5}, {0.5, 3.5}};
  // For the second triangle of a mesh, first is 3 and the corners are stored as vertices 5, 4, 3.
  for (int k = 2; k >= 0; --k) {
    mesh.groups[g].corners.push_back(WriterCorner{static_cast<uint16_t>(first + k), n,
                                                  texelsToFixed4(uv[k][0]), texelsToFixed4(uv[k][1])});
  }
}

// The viewer-facing normal: model -Z is world +Z, toward the camera.
constexpr WriterPoint kFacing = {0, 0, -4096};

// One opaque 4 x 4 texture of the colour kTexel (palette 0, entry 1).
void addTexture(ModelDescription& d) {
  // An entry takes four bytes, so entry 1 fills bytes 4 to 7: red, green, blue and alpha. The
  // sixteen pixels of the image all hold index 1.
  WriterPalette palette{};
  palette[4] = static_cast<uint8_t>(kTexel[0]);
  palette[5] = static_cast<uint8_t>(kTexel[1]);
  palette[6] = static_cast<uint8_t>(kTexel[2]);
  palette[7] = 128;
  d.palettes.push_back(palette);
  d.images.push_back(WriterImage{4, 4, std::vector<uint8_t>(16, 1)});
  d.textures.push_back(WriterTexture{0, 0, 4, 4});
}

// Corner 0 is the right angle, corner 1 lies along X and corner 2 along Y; callers that tilt or
// flip the triangle depend on this order.
std::array<std::array<double, 3>, 3> rightTriangle(double x, double y, double z, double leg) {
  // Counter-clockwise in the model's X-Y plane: clockwise on the screen once Y is turned over.
  return {{{x, y, z}, {x + leg, y, z}, {x, y + leg, z}}};
}

}  // namespace

// Columns and rows are centred on the origin. Cell 28 is column 28 % 6 = 4 and row 28 / 6 = 4, so
// x = -12000 + 16000 + 500 = 4500 and y = -10000 + 16000 + 500 = 6500.
std::array<std::array<double, 3>, 3> gridCellCorners(int cell) {
  double x = -kCell * kColumns / 2 + kCell * (cell % kColumns) + 500.0;
  double y = -kCell * 5 / 2 + kCell * (cell / kColumns) + 500.0;
  return rightTriangle(x, y, 0.0, kLeg);
}

// The right-angle corner counts twice, which puts the point 750 units in from each leg and about
// 1060 from the long side, farther from the edges than the centroid would be. For cell 28 that is
// (5250, 7250).
std::array<double, 3> gridCellCentre(int cell) {
  auto c = gridCellCorners(cell);
  return {(c[0][0] * 2 + c[1][0] + c[2][0]) / 4, (c[0][1] * 2 + c[1][1] + c[2][1]) / 4, 0.0};
}

ModelDescription gridModel(int boneCount) {
  ModelDescription d;
  addTexture(d);
  for (int b = 0; b < boneCount; ++b) d.bones.push_back(WriterBone{});
  d.meshes.resize(2);
  d.meshes[0].groups.resize(1);
  // Groups 1 and 2 exist in mesh 1 alone, so the two special cells must stay at 10 or above. Being
  // the last cells, they also keep the order by mesh and group equal to the order of the cells.
  d.meshes[1].groups.resize(3);
  d.meshes[1].groups[1].textureIndex = 7;
  for (int cell = 0; cell < kGridCells; ++cell) {
    WriterMesh& mesh = d.meshes[cell < 10 ? 0 : 1];
    size_t group = cell == kUntexturedCell ? 1 : cell == kSidewaysCell ? 2 : 0;
    addTriangle(mesh, group, gridCellCorners(cell),
                cell == kSidewaysCell ? WriterPoint{4096, 0, 0} : kFacing);
  }
  return d;
}

// The tilt leaves kOverlapCentre on the surface: it is 2000 of 5000 along both legs, so z there is
// -2000 - 400 + 400 = -2000. The corners lie at z -2000, -3000 and -1000.
std::array<std::array<double, 3>, 3> overlapNearCorners() {
  auto [cx, cy, cz] = kOverlapCentre;
  auto corners = rightTriangle(cx - 2000, cy - 2000, cz, 5000);
  corners[1][2] = cz - 1000;
  corners[2][2] = cz + 1000;
  return corners;
}

ModelDescription overlapModel() {
  ModelDescription d;
  addTexture(d);
  d.bones.push_back(WriterBone{});
  d.meshes.resize(1);
  d.meshes[0].groups.resize(1);
  // The order of the calls fixes the triangle numbers that the picking tests expect: near 0, far
  // 1, back 2.
  addTriangle(d.meshes[0], 0, overlapNearCorners(), kFacing);
  // Large enough to lie behind the whole near triangle: the near corner at (-3000, -2000) is 8000
  // and 3000 along these legs, together 11000 of 12000.
  addTriangle(d.meshes[0], 0, rightTriangle(kOverlapCentre[0] - 5000, kOverlapCentre[1] - 5000, 0.0, 12000),
              kFacing);
  auto back = rightTriangle(kBackCentre[0] - 2000, kBackCentre[1] - 2000, 0.0, 6000);
  // Exchanging two corners reverses the winding and so turns the triangle away. Its normal stays
  // kFacing, so the winding alone marks it as a back.
  std::swap(back[1], back[2]);
  addTriangle(d.meshes[0], 0, back, kFacing);
  return d;
}

ModelDescription skinModel() {
  ModelDescription d;
  addTexture(d);
  d.bones.push_back(WriterBone{});
  d.bones.push_back(WriterBone{});
  d.meshes.resize(1);
  d.meshes[0].groups.resize(1);
  for (const auto& centre : {kOneInfluenceCentre, kTwoInfluenceCentre}) {
    // The right angle sits 2000 below and left of centre with legs of 6000, so the centroid falls
    // exactly on centre. The first pass makes vertices 0-2, the second 3-5.
    addTriangle(d.meshes[0], 0, rightTriangle(centre[0] - 2000, centre[1] - 2000, 0.0, 6000), kFacing);
  }
  // Vertices 3-5 (the right triangle) get two influences of half weight, both bones at the origin.
  WriterSkinEntry first{0, 0, true, {}, {}, {}, 0xFFFF};
  WriterSkinEntry added{1, 0, true, {}, {}, {}, 0xFFFF};
  // Each vertex gets the same position and weight 5000 in both entries. With both bones at the
  // origin the halves add up to the original point, so skinning leaves the triangle in place.
  for (uint16_t j = 3; j < 6; ++j) {
    const WriterPoint& p = d.meshes[0].vertices[j];
    first.first.push_back(WriterSkinRecord{p[0], p[1], p[2], j, 5000});
    added.added.push_back(WriterSkinRecord{p[0], p[1], p[2], j, 5000});
  }
  d.vertexSkins = {first, added};
  // Both tables hold as many entries; the normal entries bind normal 0 rigidly to bone 0.
  WriterSkinEntry normal{0, 0, true, {WriterSkinRecord{0, 0, -4096, 0, 0}}, {}, {}, 0xFFFF};
  d.normalSkins = {normal, normal};
  return d;
}

// Bone 0 moves the triangle's right angle to (-4000, -1000). The far joint at (8000, 2000) is then
// 12000 and 3000 along the legs, together less than 16000, so both joints and the line between
// them are covered.
ModelDescription bonesModel() {
  ModelDescription d;
  addTexture(d);
  WriterBone root;
  // The pose pass never reads the root's parent and the loader lets it be anything: the overlay must
  // not draw from it (pose table entry 5 is the origin: no model of these tests has 6 bones).
  root.parent = 5;
  root.translation = {static_cast<int16_t>(kBoneRoot[0]), static_cast<int16_t>(kBoneRoot[1]),
                      static_cast<int16_t>(kBoneRoot[2])};
  d.bones.push_back(root);
  WriterBone child;
  child.parent = 0;
  // A child's translation is relative to its parent, so the root is subtracted: (8000, 2000, 0) -
  // (0, 2000, 0) = (8000, 0, 0).
  child.translation = {static_cast<int16_t>(kBoneJoint[0] - kBoneRoot[0]),
                       static_cast<int16_t>(kBoneJoint[1] - kBoneRoot[1]),
                       static_cast<int16_t>(kBoneJoint[2] - kBoneRoot[2])};
  d.bones.push_back(child);
  d.meshes.resize(1);
  d.meshes[0].groups.resize(1);
  // Nearer the viewer than the bones (model -Z is toward the camera); bone 0 moves it by kBoneRoot.
  addTriangle(d.meshes[0], 0, rightTriangle(-4000, -3000, -3000, 16000), kFacing);
  return d;
}

// frameCount is stored in 16 bits and must fit. With animationCount 0 the loop adds nothing and
// the result is a valid set without animations.
std::vector<uint8_t> turningSet(int animationCount, int frameCount) {
  AnimationSetDesc set;
  for (int a = 0; a < animationCount; ++a) {
    AnimationDesc animation;
    animation.frameCount = static_cast<uint16_t>(frameCount);
    animation.boneCount = 1;
    animation.channels.resize(zva::kChannelsPerBone);
    // One equal delta for each frame gives a steady turn: 64 for animation 0, 320 for animation 4.
    // Different speeds keep the animations distinguishable.
    std::vector<int> deltas(static_cast<size_t>(frameCount), 64 * (a + 1));
    animation.channels[zva::kRotationZ].kind = zva::ChannelKind::Keyed;
    animation.channels[zva::kRotationZ].codes = encodeDeltas(deltas).value();
    for (uint32_t c : {zva::kScaleX, zva::kScaleY, zva::kScaleZ})
      animation.channels[c].kind = zva::ChannelKind::One;
    set.animations.push_back(animation);
  }
  return writeAnimationSet(set);
}

std::vector<uint8_t> writeModelBytes(const ModelDescription& description) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!writeModel(description, bytes, error)) throw std::runtime_error("fixture model: " + error);
  return bytes;
}

QString writeModelFile(const QString& dir, const char* name, const ModelDescription& description) {
  QString path = dir + "/" + QString::fromLatin1(name);
  writeFile(path, writeModelBytes(description));
  return path;
}

void writeFile(const QString& path, const std::vector<uint8_t>& bytes) {
  QFile file(path);
  // WriteOnly truncates, so an existing file of that name is replaced; a short write counts as a
  // failure.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size())) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

// Members are packed in the order given. bundleName goes into the shell command as it is and must
// be a plain word without spaces or shell characters.
QString tarBundle(const QString& dir, const QString& bundleName, const std::vector<Member>& members) {
  QStringList names;
  for (const Member& m : members) {
    writeFile(dir + "/" + QString::fromStdString(m.name), m.bytes);
    names << QString::fromStdString(m.name);
  }
  QProcess tar;
  // Running inside dir lets tar store the members under their bare names and puts the Bundle
  // beside them.
  tar.setWorkingDirectory(dir);
  // The "sh" at the end becomes $0 of the script; without it the first member would be taken for
  // $0 and be missing from "$@".
  QStringList arguments = {"-c", "tar --format=v7 -cf - \"$@\" | gzip -9 -c > " + bundleName, "sh"};
  tar.start("sh", arguments + names);
  if (!tar.waitForFinished(30000) || tar.exitCode() != 0) {
    throw std::runtime_error("tar | gzip failed: " + tar.readAllStandardError().toStdString());
  }
  return dir + "/" + bundleName;
}

void isolateSettings() {
  // Static, so that the folder lasts until the program ends; a local one would be deleted while
  // windows still use it.
  static QTemporaryDir folder;
  static bool done = false;
  if (done) return;
  if (!folder.isValid()) throw std::runtime_error("no temporary folder for the settings");
  // setPath does not affect QSettings objects that already exist, so this has to run before any
  // window creates one.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  done = true;
}

// The caller owns the returned window, which in turn owns the session. A path that cannot be
// opened throws with the error text from openSession.
MainWindow* openWindow(const QString& path) {
  isolateSettings();
  std::string error;
  std::unique_ptr<Session> session = openSession(path.toLocal8Bit().toStdString(), error);
  if (session == nullptr) throw std::runtime_error(error);
  auto* window = new MainWindow(std::move(session));
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) throw std::runtime_error("window not exposed");
  // The first frame uploads the textures; wait until the view has a context and has drawn.
  QTest::qWait(100);
  return window;
}

// Null when the central widget is not a mywidget. The view belongs to the window and must not be
// deleted by the caller.
mywidget* viewOf(MainWindow* window) { return qobject_cast<mywidget*>(window->centralWidget()); }

uint32_t firstTextureName(mywidget* view) {
  const TextureCache& textures = view->textures();
  return textures.names.empty() ? 0 : textures.names[0];
}

// Uses the camera as it is now, so a point must be computed again after the view moves or is
// resized.
QPoint screenPoint(mywidget* view, const std::array<double, 3>& m) {
  qglviewer::Vec s = view->camera()->projectedCoordinatesOf(qglviewer::Vec(m[0], -m[1], -m[2]));
  return QPoint(static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y)));
}

QImage grabFrame(mywidget* view) {
  // RGB32 has no alpha, so the colour tests can compare the three channels alone.
  QImage frame = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  // For looking at what a test saw: ZAVEL_GUI_FRAMES=folder keeps every frame read back.
  static int frameNumber = 0;
  QString folder = qEnvironmentVariable("ZAVEL_GUI_FRAMES");
  if (!folder.isEmpty())
    frame.save(QString("%1/frame%2.png").arg(folder).arg(frameNumber++, 3, 10, QChar('0')));
  return frame;
}

// Searches a square, not a circle: radius 1 looks at 9 pixels. Pixels outside the image are
// skipped, so a point far off the frame gives false.
bool colourNear(const QImage& image, QPoint p, int radius, std::array<int, 3> rgb, int tolerance) {
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      QPoint q = p + QPoint(dx, dy);
      if (!image.rect().contains(q)) continue;
      QRgb c = image.pixel(q);
      if (std::abs(qRed(c) - rgb[0]) <= tolerance && std::abs(qGreen(c) - rgb[1]) <= tolerance &&
          std::abs(qBlue(c) - rgb[2]) <= tolerance) {
        return true;
      }
    }
  }
  return false;
}

// sendEvent delivers the event before it returns, so the view has handled the move by then, and
// the event can live on the stack.
void hoverAt(mywidget* view, QPoint p) {
  QMouseEvent move(QEvent::MouseMove, QPointF(p), view->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view, &move);
}

bool activate(QWidget* window) {
  // The virtual display has no window manager to give the focus: Qt is told directly, which is
  // what its shortcuts look at.
  QApplication::setActiveWindow(window);
  return QApplication::activeWindow() == window;
}

Coverage modelCoverage(const QImage& frame) {
  Coverage c;
  // The limits start inside out, so the first covered pixel sets all four.
  int top = frame.height(), bottom = -1, left = frame.width(), right = -1;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const QRgb p = frame.pixel(x, y);
      // Half of 255 is 127.5, so the background may read back as 127 or 128; the margin of 2
      // absorbs that. Model pixels this close to grey are not counted.
      const bool grey = std::abs(qRed(p) - 128) <= 2 && std::abs(qGreen(p) - 128) <= 2 && std::abs(qBlue(p) - 128) <= 2;
      const bool white = qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255;
      if (grey || white) continue;
      ++c.covered;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  // QRect takes both corners as inclusive: a single pixel at (5, 7) gives a box 1 wide and 1 high.
  // With nothing covered the box stays null.
  if (c.covered > 0) c.box = QRect(QPoint(left, top), QPoint(right, bottom));
  c.share = static_cast<double>(c.covered) / (frame.width() * frame.height());
  return c;
}

void writeSampleBundle(const QString& path) {
  sample::SampleGroup group;
  std::string error;
  if (!sample::makeSampleGroup(0, group, error)) throw std::runtime_error("sample group: " + error);
  // The entries point into group's buffers, so group must outlive the writeBundle call. Empty
  // members keep their zeroed entry.
  std::array<BundleMember, 5> members{};
  for (size_t m = 0; m < members.size(); ++m) {
    if (!group.members[m].empty())
      members[m] = {group.members[m].data(), static_cast<uint32_t>(group.members[m].size())};
  }
  const std::string failure = writeBundle(path.toStdString(), members).message;
  if (!failure.empty()) throw std::runtime_error(failure);
}

// A timeout of 60 seconds or a nonzero exit gives the empty object. vertexMismatch then reports
// "mesh count 0" for a model that has meshes, so a failed run does not pass for a match.
QJsonObject zavelPose(const QString& zavel, const QString& bundle, int set, int animation, int ticks) {
  QProcess process;
  process.start(zavel, {"info", "--json", "--pose", QString::number(set), QString::number(animation),
                        QString::number(ticks), bundle});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    qWarning() << process.readAllStandardError();
    return {};
  }
  return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Counts are compared before the elements, which keeps the indexing in range. Coordinates must be
// equal to the last bit as doubles, so rounding in zavel's printed numbers would show up as a
// mismatch.
QString vertexMismatch(const QJsonObject& expected, const PosedModel& posed) {
  const QJsonArray meshes = expected["model"].toObject()["meshes"].toArray();
  if (static_cast<size_t>(meshes.size()) != posed.meshes.size()) return QString("mesh count %1").arg(meshes.size());
  for (size_t m = 0; m < posed.meshes.size(); ++m) {
    const QJsonArray vertices = meshes[static_cast<int>(m)].toObject()["vertices"].toArray();
    const PosedMesh& mesh = posed.meshes[m];
    if (static_cast<size_t>(vertices.size()) != mesh.vertices.size()) return QString("mesh %1: vertex count").arg(m);
    for (size_t j = 0; j < mesh.vertices.size(); ++j) {
      const QJsonArray p = vertices[static_cast<int>(j)].toArray();
      for (int k = 0; k < 3; ++k) {
        if (mesh.vertices[j][static_cast<size_t>(k)] != p[k].toDouble()) {
          return QString("mesh %1 vertex %2: %3 here, %4 from zavel")
              .arg(m)
              .arg(j)
              .arg(mesh.vertices[j][static_cast<size_t>(k)])
              .arg(p[k].toDouble());
        }
      }
    }
  }
  return {};
}

}  // namespace gui
