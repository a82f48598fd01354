// The exporter's steps on their own, where they promise more than the end-to-end export tests
// can see: which corners the primitives weld, and that sampling a clip leaves the model as loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "export/clip_sampling.h"
#include "export/primitives.h"
#include "tests/export/export_fixtures.h"

namespace {

// Four vertices of a unit square in z = 0 and one normal per vertex; texture 0 is 4 x 2 texels.
struct Square {
  std::vector<Vec3d> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  std::vector<Vec3d> normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 2}};
  std::vector<TextureSize> textures = {{4, 2}};
  std::vector<Carry> carry;
  int slots = 0;

  MeshPrimitives build(const std::vector<Triangle>& triangles) const {
    return buildPrimitives({triangles, points, points, normals, false, carry, slots, textures});
  }
};

Triangle triangle(std::array<uint32_t, 3> vertex, uint32_t texture = 0) {
  Triangle t;
  t.vertex = vertex;
  t.normal = vertex;
  t.textureIndex = texture;
  for (int k = 0; k < 3; ++k) {
    t.u[k] = vertex[k];
    t.v[k] = 1;
  }
  return t;
}

TEST(PrimitivesTest, CornersWeldOnlyWhenVertexNormalAndTexelAgree) {
  struct Case {
    const char* name;
    uint32_t texture;  // of both triangles; 7 names no texture
    std::function<void(Triangle& first, Triangle& second)> change;  // to their corners on vertex 0
    size_t vertices;
  };
  const std::vector<Case> cases = {
      {"shared corners weld", 0, [](Triangle&, Triangle&) {}, 4},
      {"another texel splits", 0, [](Triangle&, Triangle& t) { t.u[0] = 3; }, 5},
      {"another normal splits", 0, [](Triangle&, Triangle& t) { t.normal[0] = 3; }, 5},
      {"texels of an untextured corner do not count", 7, [](Triangle&, Triangle& t) { t.u[0] = 3; }, 4},
      // The texture coordinates would differ in sign, so the corners are not one.
      {"zero and negative zero stay apart", 0,
       [](Triangle& f, Triangle& t) {
         f.v[0] = 0.0;
         t.v[0] = -0.0;
       },
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Triangle> triangles = {triangle({0, 1, 2}, c.texture), triangle({0, 2, 3}, c.texture)};
    c.change(triangles[0], triangles[1]);
    const MeshPrimitives built = Square{}.build(triangles);
    ASSERT_EQ(built.primitives.size(), 1u);
    EXPECT_EQ(built.primitives[0].vertex.size(), c.vertices);
    EXPECT_EQ(built.primitives[0].indices.size(), 6u);
  }
}

TEST(PrimitivesTest, WindingTexturesAndFallbacks) {
  Square square;
  square.normals[2] = {0, 0, 0};  // no direction: the face's normal stands in
  square.slots = 4;
  square.carry.resize(4);
  for (Carry& c : square.carry) c = {2, {5, 6}, {0.75f, 0.25f}};
  // Texture 7 and 1 name nothing drawable (1 is 0 x 0): both share the untextured primitive,
  // which comes first as it is used first.
  square.textures.push_back({0, 0});
  const MeshPrimitives built = square.build({triangle({0, 1, 2}, 7), triangle({0, 2, 3}, 0), triangle({1, 2, 3}, 1)});
  ASSERT_EQ(built.primitives.size(), 2u);
  const Primitive& plain = built.primitives[0];
  const Primitive& textured = built.primitives[1];
  EXPECT_EQ(plain.texture, -1);
  EXPECT_TRUE(plain.texcoords.empty());
  EXPECT_EQ(textured.texture, 0);

  // Clockwise in, counter-clockwise out: corners 0, 2, 1.
  EXPECT_EQ(plain.vertex, (std::vector<uint32_t>{0, 2, 1, 3}));
  EXPECT_EQ(plain.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 1}));
  EXPECT_EQ(textured.vertex, (std::vector<uint32_t>{0, 3, 2}));
  // u / width, v / height.
  EXPECT_EQ(textured.texcoords, (std::vector<float>{0.0f, 0.5f, 0.75f, 0.5f, 0.5f, 0.5f}));

  // Vertex 2 (one vertex in each primitive) takes the normal of the face that first uses it,
  // facing as the reversed winding does; vertex 3's is made unit.
  EXPECT_EQ(built.zeroNormals, 2u);
  EXPECT_EQ(std::vector<float>(plain.normals.begin() + 3, plain.normals.begin() + 6), (std::vector<float>{0, 0, -1}));
  EXPECT_EQ(std::vector<float>(plain.normals.begin() + 9, plain.normals.end()), (std::vector<float>{0, 0, 1}));

  // Slots past a vertex's count hold joint 0 of weight 0.
  EXPECT_EQ(std::vector<uint16_t>(plain.joints.begin(), plain.joints.begin() + 4), (std::vector<uint16_t>{5, 6, 0, 0}));
  EXPECT_EQ(std::vector<float>(plain.weights.begin(), plain.weights.begin() + 4), (std::vector<float>{0.75f, 0.25f, 0, 0}));
}

std::vector<std::vector<Vec3d>> positionsOf(const Model& model) {
  std::vector<std::vector<Vec3d>> out;
  for (const Mesh& mesh : model.meshes) out.push_back(mesh.vertices);
  return out;
}

TEST(ClipSamplingTest, PosesEveryTickAndLeavesTheModelAsLoaded) {
  const ExportFixture fixture = richFixture();
  Model model;
  ASSERT_FALSE(loadModel(model, fixture.model.data(), fixture.model.size()));
  const auto loaded = positionsOf(model);
  const std::span<const uint8_t> set = fixture.sets[0];

  uint32_t visits = 0;
  std::vector<Vec3d> bindFirstMesh;
  EXPECT_EQ(sampleClip(model, {}, true, [&](const TickPose& pose) {
              ++visits;
              EXPECT_EQ(pose.tick, 0u);
              ASSERT_EQ(pose.bones.size(), model.boneCount);
              for (uint32_t b = 0; b < model.boneCount; ++b) EXPECT_EQ(pose.bones[b].q, restLocals(model)[b].q);
              EXPECT_EQ(pose.normals.size(), model.meshes.size());
              bindFirstMesh.assign(pose.positions[0].begin(), pose.positions[0].end());
            }),
            1u);
  EXPECT_EQ(visits, 1u);

  // Five steps, five ticks; the first is the selection, and a rotated bone moves the skin.
  std::vector<uint32_t> ticks;
  bool moved = false;
  EXPECT_EQ(sampleClip(model, {set, 0}, false, [&](const TickPose& pose) {
              ticks.push_back(pose.tick);
              EXPECT_TRUE(pose.normals.empty());
              moved = moved || !std::equal(bindFirstMesh.begin(), bindFirstMesh.end(), pose.positions[0].begin());
            }),
            5u);
  EXPECT_EQ(ticks, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(moved);

  visits = 0;
  EXPECT_EQ(sampleClip(model, {set, 2}, false, [&](const TickPose&) { ++visits; }), 0u);
  EXPECT_EQ(visits, 0u);
  EXPECT_EQ(positionsOf(model), loaded);
}

}  // namespace
