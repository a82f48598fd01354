// The pose pass: bone matrices from rest values and channels, skinned positions and normals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/anim/anim_test_util.h"
#include "pose/pose.h"
#include "formats/model/model_writer.h"

namespace {

Bone restBone(uint32_t parent, std::array<float, 3> translation) {
  Bone bone;
  bone.parent = parent;
  bone.translation = translation;
  bone.scale = {1.0f, 1.0f, 1.0f};
  return bone;
}

// The influences of one skin record: these bones and weights, all at one offset.
using Influences = std::vector<Influence>;
Influences influence(std::vector<std::pair<int, double>> bonesAndWeights, Vec3d offset = {}) {
  Influences skin;
  for (const auto& [bone, weight] : bonesAndWeights) {
    skin.push_back({static_cast<float>(offset[0]), static_cast<float>(offset[1]), static_cast<float>(offset[2]), bone,
                    weight});
  }
  return skin;
}

// A model with these bones and one mesh holding these vertex and normal skins.
Model modelOf(std::vector<Bone> bones, std::vector<Influences> vertexSkins, std::vector<Influences> normalSkins = {}) {
  Model model;
  model.boneCount = static_cast<uint32_t>(bones.size());
  model.bones = std::move(bones);
  Mesh mesh;
  mesh.vertexCount = static_cast<uint32_t>(vertexSkins.size());
  mesh.normalCount = static_cast<uint32_t>(normalSkins.size());
  for (const Influences& skin : vertexSkins) mesh.vertexSkins.add(skin);
  for (const Influences& skin : normalSkins) mesh.normalSkins.add(skin);
  mesh.vertices.resize(mesh.vertexCount);
  mesh.normals.resize(mesh.normalCount);
  model.meshes.push_back(std::move(mesh));
  model.meshCount = 1;
  return model;
}

// Plays animation 0 of a one-animation set with the given first channels, bind pose when the
// state is not told to play.
struct Posed {
  std::unique_ptr<AnimationState> state = freshState();
  std::unique_ptr<PoseTables> pose = std::make_unique<PoseTables>();
  PosedModel out;
};

Posed poseWith(Model& model, std::vector<uint8_t>* set, uint16_t bones,
               std::vector<ChannelDesc> channels) {
  Posed posed;
  *set = setOf({animationOf(10, bones, std::move(channels))});
  selectAnimation(*posed.state, *set, model, 0);
  posed.state->frameCounter = 1;
  computePose(*posed.pose, posed.out, model, *posed.state);
  return posed;
}

// Unit scale on the three scale channels of bone 0, the rest given.
std::vector<ChannelDesc> bone0(ChannelDesc rx, ChannelDesc ry, ChannelDesc rz, ChannelDesc tx,
                               ChannelDesc ty, ChannelDesc tz,
                               ChannelDesc sx = kind(ChannelKind::One)) {
  return {rx, ry, rz, tx, ty, tz, sx, kind(ChannelKind::One), kind(ChannelKind::One)};
}
const ChannelDesc kZero = kind(ChannelKind::Zero);

TEST(Pose, RestPoseTranslation) {
  Model model = modelOf({restBone(0, {1, 2, 3})}, {influence({{0, 10000}})});
  auto state = freshState();
  auto pose = std::make_unique<PoseTables>();
  PosedModel out;
  computePose(*pose, out, model, *state);
  EXPECT_EQ(out.meshes[0].vertices[0], (Vec3d{1, 2, 3}));
  EXPECT_EQ(pose->jointPositions[0].x, 1.0f);
  EXPECT_EQ(pose->jointPositions[0].z, 3.0f);
}

TEST(Pose, QuarterTurnChannelIsOnePointFiveSevenRadians) {
  Model model = modelOf({restBone(0, {})}, {influence({{0, 0}}, {1, 0, 0})});
  std::vector<uint8_t> set;
  auto posed = poseWith(model, &set, 1, bone0(kZero, kZero, constant(1024), kZero, kZero, kZero));
  const float rz = static_cast<float>(1024 * 90.0 * (1.0 / 1024.0) * 0.017444444444444446);
  EXPECT_EQ(rz, 1.57f);
  const Vec3d& p = posed.out.meshes[0].vertices[0];
  EXPECT_EQ(p[0], static_cast<double>(std::cos(1.57f)));
  EXPECT_EQ(p[1], static_cast<double>(std::sin(1.57f)));
  EXPECT_GT(p[0], 7e-4);  // short of a quarter turn: pi / 2 would give about 0
}

TEST(Pose, TranslationAndScaleChannels) {
  // Translation -3 is -30 units; scale 2048 is 0.5 and acts before the translation.
  Model model = modelOf({restBone(0, {})}, {influence({{0, 0}}, {2, 0, 0})});
  std::vector<uint8_t> set;
  auto posed = poseWith(model, &set, 1,
                        bone0(kZero, kZero, kZero, constant(0xFFFD), kZero, kZero, constant(2048)));
  EXPECT_EQ(posed.out.meshes[0].vertices[0], (Vec3d{-29, 0, 0}));
}

TEST(Pose, RotationOrderIsXThenYThenZ) {
  // (0, 1, 0) turned a quarter about X lies near +Z, which a turn about Z then leaves alone;
  // the other order would give about (-1, 0, 0).
  Model model = modelOf({restBone(0, {})}, {influence({{0, 0}}, {0, 1, 0})});
  std::vector<uint8_t> set;
  auto posed = poseWith(model, &set, 1,
                        bone0(constant(1024), kZero, constant(1024), kZero, kZero, kZero));
  const Vec3d& p = posed.out.meshes[0].vertices[0];
  EXPECT_NEAR(p[0], 0.0, 2e-3);
  EXPECT_NEAR(p[1], 0.0, 2e-3);
  EXPECT_NEAR(p[2], 1.0, 2e-3);
}

TEST(Pose, AnimationWithFewerBonesLeavesTheRestAtRest) {
  // Bone 1 is bone 0's child, 5 up; the animation moves bone 0 by 10 along X.
  Model model = modelOf({restBone(0, {7, 7, 7}), restBone(0, {0, 5, 0})}, {});
  std::vector<uint8_t> set;
  auto posed = poseWith(model, &set, 1, bone0(kZero, kZero, kZero, constant(1), kZero, kZero));
  EXPECT_EQ(posed.state->animatedBoneCount, 1u);
  EXPECT_EQ(posed.pose->jointPositions[0].x, 10.0f);
  EXPECT_EQ(posed.pose->jointPositions[0].y, 0.0f);
  EXPECT_EQ(posed.pose->jointPositions[1].x, 10.0f);
  EXPECT_EQ(posed.pose->jointPositions[1].y, 5.0f);
  // Bind pose: the same selection, not playing.
  posed.state->frameCounter = 0;
  computePose(*posed.pose, posed.out, model, *posed.state);
  EXPECT_EQ(posed.pose->jointPositions[1].x, 7.0f);
  EXPECT_EQ(posed.pose->jointPositions[1].y, 12.0f);
}

TEST(Pose, ThePassWritesItsOwnOutputAndLeavesTheModelAsLoaded) {
  Model model = modelOf({restBone(0, {1, 2, 3})}, {influence({{0, 10000}}, {4, 0, 0}), influence({{0, 10000}})},
                        {influence({{0, 0}}, {0, 2, 0})});
  model.meshes[0].vertices = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}};  // one entry no skin record reaches
  model.meshes[0].normals = {{0, 0, 1}};
  const std::vector<Vec3d> loadedVertices = model.meshes[0].vertices;
  const std::vector<Vec3d> loadedNormals = model.meshes[0].normals;
  auto state = freshState();
  auto pose = std::make_unique<PoseTables>();
  PosedModel out;
  computePose(*pose, out, model, *state);
  EXPECT_EQ(out.meshes[0].vertices, (std::vector<Vec3d>{{5, 2, 3}, {1, 2, 3}, {7, 7, 7}}));
  EXPECT_EQ(out.meshes[0].normals, (std::vector<Vec3d>{{0, 1, 0}}));
  EXPECT_EQ(model.meshes[0].vertices, loadedVertices);
  EXPECT_EQ(model.meshes[0].normals, loadedNormals);
  // Positions only: the same positions, the normals left as they were.
  PosedModel positions;
  computePose(*pose, positions, model, *state, PoseParts::PositionsOnly);
  EXPECT_EQ(positions.meshes[0].vertices, out.meshes[0].vertices);
  EXPECT_TRUE(positions.meshes[0].normals.empty());
}

TEST(Pose, WeightedPositions) {
  // Bone 0 at (2, 0, 0), bone 1 (its child) at (0, 2, 0).
  std::vector<Bone> bones = {restBone(0, {2, 0, 0}), restBone(0, {-2, 2, 0})};
  Model model = modelOf(bones, {influence({{0, 5000}, {1, 5000}}), influence({{1, 0}}),
                                influence({})});
  auto state = freshState();
  auto pose = std::make_unique<PoseTables>();
  PosedModel out;
  computePose(*pose, out, model, *state);
  EXPECT_EQ(out.meshes[0].vertices[0], (Vec3d{1, 1, 0}));
  EXPECT_EQ(out.meshes[0].vertices[1], (Vec3d{0, 2, 0}));  // weight 0, one influence: full
  EXPECT_EQ(out.meshes[0].vertices[2], (Vec3d{0, 0, 0}));  // no influences
}

TEST(Pose, NormalSumIsNormalizedAfterEveryTerm) {
  Influences normal = influence({{0, 1000}, {0, 9000}});
  normal[0].offsetX = 1;
  normal[1].offsetY = 1;
  Model model = modelOf({restBone(0, {4, 5, 6})}, {}, {normal, influence({{0, 0}}, {0, 0, 3})});
  auto state = freshState();
  auto pose = std::make_unique<PoseTables>();
  PosedModel out;
  computePose(*pose, out, model, *state);
  Vec3f expected{1.0f, 0.9f, 0.0f};
  normalize3(expected);
  normalize3(expected);
  const Vec3d& n = out.meshes[0].normals[0];
  EXPECT_EQ(n, (Vec3d{expected.x, expected.y, expected.z}));
  EXPECT_NEAR(n[1] / n[0], 0.9, 1e-6);
  // One influence: carried by the rotation only, then unit length.
  EXPECT_EQ(out.meshes[0].normals[1], (Vec3d{0, 0, 1}));
}

TEST(Pose, ModelWithoutBonesUsesWhateverTheTablesHold) {
  Model model = modelOf({}, {influence({{0, 0}}, {5, 5, 5})}, {influence({{0, 0}}, {0, 1, 0})});
  auto state = freshState();
  auto pose = std::make_unique<PoseTables>();
  PosedModel out;
  computePose(*pose, out, model, *state);
  EXPECT_EQ(out.meshes[0].vertices[0], (Vec3d{0, 0, 0}));
  EXPECT_EQ(out.meshes[0].normals[0], (Vec3d{0, 0, 0}));
  pose->poseMatrices[0] = translationMatrix(1, 0, 0);
  computePose(*pose, out, model, *state);
  EXPECT_EQ(out.meshes[0].vertices[0], (Vec3d{6, 5, 5}));
}

TEST(Pose, LargestSkeletonFillsTheTablesAndOneMoreIsRefused) {
  // A chain of 512 bones, each moved 10 along X by the animation: the last joint ends at 5120.
  ModelDescription description;
  description.bones.resize(kPoseTableSize);
  for (uint32_t b = 1; b < kPoseTableSize; ++b) description.bones[b].parent = static_cast<uint16_t>(b - 1);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(writeModel(description, bytes, error)) << error;
  Model model;
  ASSERT_FALSE(loadModel(model, bytes.data(), bytes.size()));
  AnimationDesc anim = animationOf(3, static_cast<uint16_t>(kPoseTableSize), {});
  for (uint32_t b = 0; b < kPoseTableSize; ++b) {
    anim.channels[9 * b + zva::kTranslationX] = constant(1);
    for (uint32_t c = zva::kScaleX; c <= zva::kScaleZ; ++c) anim.channels[9 * b + c] = kind(ChannelKind::One);
  }
  const auto set = setOf({anim});
  auto state = freshState();
  auto pose = std::make_unique<PoseTables>();
  PosedModel out;
  selectAnimation(*state, set, model, 0);
  state->frameCounter = 1;
  computePose(*pose, out, model, *state);
  EXPECT_EQ(state->animatedBoneCount, kPoseTableSize);
  EXPECT_EQ(pose->jointPositions[kPoseTableSize - 1].x, 5120.0f);

  description.bones.emplace_back();
  ASSERT_TRUE(writeModel(description, bytes, error)) << error;
  Model tooLarge;
  const auto refused = loadModel(tooLarge, bytes.data(), bytes.size());
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->what.find("513 bones, more than the pose tables hold (512)"), std::string::npos)
      << refused->what;
}

}  // namespace
