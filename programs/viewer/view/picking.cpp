// Hover picking and the Space key. The pick itself runs once per tick in animate(); here are the
// stored pointer position, the name pass and the "Triangle info" box.

#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"

namespace {

void formatTriangleInfo(const Model& model, size_t meshIndex, size_t triangleIndex, char* dest) {
  dest[0] = '\0';
  std::snprintf(dest, kTriangleInfoSize, "Obj: %d\nTriangle: %d\nName: %d\n",
                static_cast<int>(meshIndex), static_cast<int>(triangleIndex),
                static_cast<int>(model.meshes[meshIndex].triangles[triangleIndex].name));
}

// Outcode bits of a point in clip space, one per clip plane it lies beyond.
uint8_t clipOutcode(const double m[16], const Vec3d& p) {
  double c[4];
  for (int r = 0; r < 4; ++r) c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  uint8_t code = 0;
  if (c[0] < -c[3]) code |= 1;
  if (c[0] > c[3]) code |= 2;
  if (c[1] < -c[3]) code |= 4;
  if (c[1] > c[3]) code |= 8;
  if (c[2] < -c[3]) code |= 16;
  if (c[2] > c[3]) code |= 32;
  return code;
}

// The framework's pick projection mirrors the vertical axis (its viewport has a negative height), so
// counter-clockwise front faces here cull exactly the triangles that the draw passes cull with
// clockwise ones: only what can be seen can be picked.
//
// Under the pick matrix almost every triangle lies outside the few pixels around the pointer, and a
// software renderer's selection mode pays for every named draw. A triangle whose three corners lie
// beyond one and the same clip plane is clipped away whole (the plane's distance is linear across
// it) and can make no hit, so it is not sent: the hits are those of sending every triangle.
void drawTriangleNames(const Model& model, const PosedModel& posed) {
  glEnable(GL_DEPTH_TEST);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  double modelView[16];
  double projection[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  double clip[16];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      clip[4 * c + r] = 0.0;
      for (int k = 0; k < 4; ++k) clip[4 * c + r] += projection[4 * k + r] * modelView[4 * c + k];
    }
  }
  static std::vector<uint8_t> outcodes;  // one per vertex of the mesh at hand; kept to reuse its memory
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const PosedMesh& mesh = posed.meshes[m];
    outcodes.resize(mesh.vertices.size());
    for (size_t j = 0; j < mesh.vertices.size(); ++j) outcodes[j] = clipOutcode(clip, mesh.vertices[j]);
    for (const Triangle& t : model.meshes[m].triangles) {
      if ((outcodes[t.vertex[0]] & outcodes[t.vertex[1]] & outcodes[t.vertex[2]]) != 0) continue;
      glPushName(t.name);
      glBegin(GL_TRIANGLES);
      for (int k = 0; k < 3; ++k) {
        const Vec3d& p = mesh.vertices[t.vertex[k]];
        glVertex3d(p[0], p[1], p[2]);
      }
      glEnd();
      glPopName();
    }
  }
}

}  // namespace

void triangleInfo(const Model& model, int name, char* dest) {
  for (size_t i = 0; i < model.meshes.size(); ++i) {
    const Mesh& mesh = model.meshes[i];
    for (size_t j = 0; j < mesh.triangles.size(); ++j) {
      if (static_cast<int>(mesh.triangles[j].name) == name) formatTriangleInfo(model, i, j, dest);
    }
  }
}

void mywidget::mouseMoveEvent(QMouseEvent* e) {
  lastMouseMove_ = std::make_unique<QMouseEvent>(*e);
  QGLViewer::mouseMoveEvent(e);
}

void mywidget::drawWithNames() {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glMatrixMode(GL_MODELVIEW);
  glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
  drawTriangleNames(session_->model, session_->posed);
}

// Space (with any modifiers) is ours, also when nothing is picked: the framework's own use of it
// (switching the camera mode) is thereby off. Every other key keeps the framework's bindings.
void mywidget::keyPressEvent(QKeyEvent* e) {
  if (e->key() != Qt::Key_Space) {
    QGLViewer::keyPressEvent(e);
    return;
  }
  if (display_.picked == -1) return;
  triangleInfo(session_->model, display_.picked, triangleInfoText_);
  QMessageBox::information(this, QStringLiteral("Triangle info"),
                           QString::fromLocal8Bit(triangleInfoText_), QMessageBox::Ok,
                           QMessageBox::NoButton);
}
