// The bone overlay: the skeleton of the current pose drawn over the mesh, without depth test.

#include <GL/gl.h>

#include <iterator>

#include "pose/pose.h"
#include "formats/model/model.h"
#include "render/draw_passes.h"

void drawBones(const Model& model, const PoseTables& pose) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  for (uint32_t j = 0; j < model.boneCount; ++j) {
    // A parent that is not a bone of the pose has no joint to draw from: the line is skipped.
    uint32_t parent = model.bones[j].parent;
    if (parent >= model.boneCount || parent >= pose.jointPositions.size() ||
        j >= pose.jointPositions.size()) {
      continue;
    }
    const Vec3f& from = pose.jointPositions[parent];
    const Vec3f& to = pose.jointPositions[j];
    glColor3ub(255, 0, 0);
    glBegin(GL_LINES);
    glVertex3f(from.x, from.y, from.z);
    glVertex3f(to.x, to.y, to.z);
    glEnd();
    glColor3ub(0, 255, 0);
    glPointSize(3.0f);
    glEnable(GL_POINT_SMOOTH);
    glBegin(GL_POINTS);
    glVertex3f(from.x, from.y, from.z);
    glVertex3f(to.x, to.y, to.z);
    glEnd();
  }
  glEnable(GL_DEPTH_TEST);
}
