// Hover picking and the Space key. The pick itself runs once per tick in animate(); here are the
// stored pointer position, the name pass and the "Triangle info" box.

#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>

#include <cstdio>

#include "viewer/model/model.h"
#include "viewer/view/mywidget.h"

namespace {

void formatTriangleInfo(const Model& model, size_t meshIndex, size_t triangleIndex, char* dest) {
  dest[0] = '\0';
  std::snprintf(dest, sizeof(triangleInfoText), "Obj: %d\nTriangle: %d\nName: %d\n",
                static_cast<int>(meshIndex), static_cast<int>(triangleIndex),
                static_cast<int>(model.meshes[meshIndex].triangles[triangleIndex].name));
}

// The framework's pick projection mirrors the vertical axis (its viewport has a negative height), so
// counter-clockwise front faces here cull exactly the triangles that the draw passes cull with
// clockwise ones: only what can be seen can be picked.
void drawTriangleNames(const Model& model) {
  glEnable(GL_DEPTH_TEST);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  for (const Mesh& mesh : model.meshes) {
    for (const Triangle& t : mesh.triangles) {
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
  delete lastMouseMove;
  lastMouseMove = new QMouseEvent(*e);
  QGLViewer::mouseMoveEvent(e);
}

void mywidget::drawWithNames() {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glMatrixMode(GL_MODELVIEW);
  glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
  drawTriangleNames(*currentModel);
}

// Space (with any modifiers) is ours, also when nothing is picked: the framework's own use of it
// (switching the camera mode) is thereby off. Every other key keeps the framework's bindings.
void mywidget::keyPressEvent(QKeyEvent* e) {
  if (e->key() != Qt::Key_Space) {
    QGLViewer::keyPressEvent(e);
    return;
  }
  if (currentModel->selectedName == -1) return;
  triangleInfo(*currentModel, currentModel->selectedName, triangleInfoText);
  QMessageBox::information(this, QStringLiteral("Triangle info"), QString::fromLocal8Bit(triangleInfoText),
                           QMessageBox::Ok, QMessageBox::NoButton);
}
