// The base's values taken for an editor's within its rounding noise, and only those: bones of the
// same number and parent, points of the same mesh, recorded number and bones.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "formats/bytes/units.h"
#include "import/base_snap.h"
#include "pose/pose.h"

namespace {

// Feeds BaseSnap a base and a slightly altered copy, and checks which bones, vertices and normals
// it sets back to the base's values. baseValues builds both sides afresh for each case, the case's
// lambda alters them, and snap then rewrites the edit in place and returns a count. The
// comparisons after it are exact, so a value that is merely close does not pass for one taken from
// the base.
struct Values {
  ImportSkeleton skeleton;
  std::vector<MeshPoints> meshes;
};

// Three bones in a chain, and a mesh of one vertex carried half and half by bones 0 and 1,
// recorded as vertex 7 with normal 3.
Values baseValues() {
  Values v;
  for (uint16_t b = 0; b < 3; ++b) {
    RestBone& bone = v.skeleton.rest.emplace_back();
    bone.read.angle = {0.1 * b, 0.2, 0.3};
    bone.read.t = {10.0 * b, 20, 30};
    bone.read.s = {1, 1, 1};
    // The root names itself as parent, so the parents are 0, 0 and 1.
    bone.bone.parent = b == 0 ? 0 : static_cast<uint16_t>(b - 1);
    // Rotations are in hundredths of a degree: 0.1 radian is 5.73 degrees, stored as 573.
    bone.bone.rotation = {static_cast<int16_t>(573 * b), 1146, 1720};
    bone.bone.translation = {static_cast<int16_t>(10 * b), 20, 30};
  }
  PrimitivePoints& p = v.meshes.emplace_back().primitives.emplace_back();
  p.vertices = {Point{{100, 200, 300}, {{{0, 0.5}, {1, 0.5}}}, 7}};
  p.normals = {Point{{0, 0, 1}, {{{0, 0.5}, {1, 0.5}}}, 3}};
  // One flag per normal. While false, the normal is judged by its angle; the case that sets it
  // expects even a 90 degree turn to be taken.
  p.freeNormal = {false};
  return v;
}

Point& vertexOf(Values& v) { return v.meshes[0].primitives[0].vertices[0]; }
Point& normalOf(Values& v) { return v.meshes[0].primitives[0].normals[0]; }

// The normal turned by `degrees` about X.
void turnNormal(Values& v, double degrees) {
  const double a = degrees * kDegreesToRadians;
  // The Z axis turned about X, still of unit length.
  normalOf(v).value = {0, -std::sin(a), std::cos(a)};
}

TEST(BaseSnapTest, TakesTheBasesValuesWithinTheNoise) {
  struct Case {
    const char* name;
    std::function<void(Values& base, Values& edit)> edit;
    // Counts elements, out of three bones, one vertex and one normal. Those that already equal the
    // base count too, so an unedited copy gives 5.
    size_t taken;
    bool bonesAreBase, vertexIsBase, normalIsBase;
  };
  // Most limits are tested from both sides: 0.04 and 0.06 degrees for a bone, 0.05 and 0.2 for a
  // vertex, 0.2 and 0.3 degrees for a normal.
  const std::vector<Case> cases = {
      {"unedited", [](Values&, Values&) {}, 5, true, true, true},
      {"bone turned within the noise",
       [](Values&, Values& e) {
         // The precise angle and the file's integer change together, so that both describe one
         // edit: 0.04 degrees is 4 units.
         e.skeleton.rest[1].read.angle[0] += 0.04 * kDegreesToRadians;
         e.skeleton.rest[1].bone.rotation[0] += 4;
       },
       5, true, true, true},
      {"bone turned past the noise",
       [](Values&, Values& e) {
         e.skeleton.rest[1].read.angle[0] += 0.06 * kDegreesToRadians;
         e.skeleton.rest[1].bone.rotation[0] += 6;
       },
       4, false, true, true},
      {"bone moved past the noise",
       [](Values&, Values& e) {
         e.skeleton.rest[2].read.t[1] += 1.5;
         e.skeleton.rest[2].bone.translation[1] += 2;
       },
       4, false, true, true},
      {"bone on another parent", [](Values&, Values& e) { e.skeleton.rest[2].bone.parent = 0; }, 4, false, true, true},
      {"vertex moved within the noise", [](Values&, Values& e) { vertexOf(e).value[0] += 0.05; }, 5, true, true, true},
      {"vertex moved past the noise", [](Values&, Values& e) { vertexOf(e).value[0] += 0.2; }, 4, true, false, true},
      {"weights within half a file unit",
       [](Values&, Values& e) {
         for (Point* p : {&vertexOf(e), &normalOf(e)}) p->skin.list = {{0, 0.5 + 0.4e-4}, {1, 0.5 - 0.4e-4}};
       },
       5, true, true, true},
      {"weights past half a file unit",
       [](Values&, Values& e) {
         // Vertex and normal both carry the changed weights, so both are left as edited and the
         // count falls by two, to 3.
         for (Point* p : {&vertexOf(e), &normalOf(e)}) p->skin.list = {{0, 0.5 + 0.6e-4}, {1, 0.5 - 0.6e-4}};
       },
       3, true, false, false},
      {"another bone",
       [](Values&, Values& e) {
         for (Point* p : {&vertexOf(e), &normalOf(e)}) p->skin.list = {{0, 0.5}, {2, 0.5}};
       },
       3, true, false, false},
      {"another vertex number",
       [](Values&, Values& e) {
         // A move of 0.05 alone would be taken, so the new number is what keeps this vertex out.
         vertexOf(e).identity = 8;
         vertexOf(e).value[0] += 0.05;
       },
       4, true, false, true},
      {"normal turned within the noise", [](Values& b, Values& e) { turnNormal(b, 0); turnNormal(e, 0.2); }, 5, true, true, true},
      {"normal turned past the noise", [](Values& b, Values& e) { turnNormal(b, 0); turnNormal(e, 0.3); }, 4, true, true, false},
      {"normal turned at a corner with two corners at one place",
       [](Values& b, Values& e) {
         turnNormal(b, 0);
         turnNormal(e, 90);
         e.meshes[0].primitives[0].freeNormal[0] = true;
       },
       5, true, true, true},
      // The vertex takes the base's influences; the normal, carried by them, is judged with those.
      {"normal judged with the influences its vertex took",
       [](Values& b, Values& e) {
         // The edited normal's 0.50004 is only 0.4e-4 from the base normal's 0.50008. Its vertex
         // is taken first and gives it the base vertex's 0.5, which is 0.8e-4 away, past the half
         // unit, so the normal stays out.
         normalOf(b).skin.list = {{0, 0.5 + 0.8e-4}, {1, 0.5 - 0.8e-4}};
         for (Point* p : {&vertexOf(e), &normalOf(e)}) p->skin.list = {{0, 0.5 + 0.4e-4}, {1, 0.5 - 0.4e-4}};
       },
       4, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Values base = baseValues(), edit = baseValues();
    c.edit(base, edit);
    // Built after the edit, since some cases change the base as well.
    const BaseSnap snap(base.skeleton, base.meshes);
    EXPECT_EQ(snap.snap(edit.skeleton, edit.meshes), c.taken);
    bool bonesAreBase = true;
    for (size_t b = 0; b < base.skeleton.rest.size(); ++b) {
      // Compares the file's integers, including the parent, and not the precise values in read.
      const WriterBone &was = base.skeleton.rest[b].bone, &now = edit.skeleton.rest[b].bone;
      bonesAreBase = bonesAreBase && std::tie(was.parent, was.rotation, was.translation, was.scale) ==
                                         std::tie(now.parent, now.rotation, now.translation, now.scale);
    }
    EXPECT_EQ(bonesAreBase, c.bonesAreBase);
    EXPECT_EQ(vertexOf(edit).value == vertexOf(base).value && vertexOf(edit).skin.list == vertexOf(base).skin.list, c.vertexIsBase);
    EXPECT_EQ(normalOf(edit).value == normalOf(base).value && normalOf(edit).skin.list == normalOf(base).skin.list, c.normalIsBase);
  }
}

}  // namespace
