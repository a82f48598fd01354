// `zavel info` on animation sets and `zavel info --json --pose`, run as a program on Bundles made
// with the writers; poses are compared with the same run made in this process.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/zavel/zavel_program.h"

#include "bundle/bundle.h"
#include "viewer/anim/animation.h"
#include "viewer/anim/pose.h"
#include "writer/anim_writer.h"
#include "writer/model_writer.h"

namespace {

namespace fs = std::filesystem;

// Two bones, bone 1 five units above bone 0; three vertices and normals on bone 1 and one
// vertex shared between both bones.
std::vector<uint8_t> twoBoneModel() {
  ModelDescription d;
  WriterBone root;
  WriterBone arm;
  arm.translation = {0, 5, 0};
  arm.rotation = {0, 0, 4500};
  d.bones = {root, arm};
  WriterMesh mesh;
  mesh.defaultBone = 1;
  mesh.vertices = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}};
  mesh.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  d.meshes = {mesh};
  WriterSkinEntry first;
  first.bone = 0;
  first.first = {{3, 0, 0, 3, 4000}};
  WriterSkinEntry added;
  added.bone = 1;
  added.added = {{0, 3, 0, 3, 6000}};
  d.vertexSkins = {first, added};
  d.normalSkins = {WriterSkinEntry{}, WriterSkinEntry{}};
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(writeModel(d, bytes, error)) << error;
  return bytes;
}

ChannelDesc keyedDeltas(std::vector<int> deltas) {
  ChannelDesc channel;
  channel.kind = zva::ChannelKind::Keyed;
  channel.codes = *encodeDeltas(deltas);
  return channel;
}

// Animation 0: bone 0 moves 10 units along X per step and turns about Z, 4 frames. Animation 1:
// 3 bones, the worked example track on bone 1's rotation about X, 9 frames.
std::vector<uint8_t> twoAnimationSet() {
  AnimationDesc move;
  move.frameCount = 4;
  move.boneCount = 2;
  move.channels.resize(18);
  move.channels[zva::kRotationZ] = keyedDeltas({100, 100, 100, 100});
  move.channels[zva::kTranslationX] = keyedDeltas({1, 1, 1, 1});
  for (uint32_t k : {6u, 7u, 8u, 15u, 16u, 17u}) move.channels[k].kind = zva::ChannelKind::One;
  AnimationDesc wave;
  wave.frameCount = 9;
  wave.boneCount = 3;
  wave.channels.resize(27);
  wave.channels[9].kind = zva::ChannelKind::Keyed;
  wave.channels[9].codes = {0xC4, 0x01, 0x05, 0x82, 0x7F, 0x00, 0x00, 0x00, 0x00};
  for (uint32_t k = 0; k < 27; ++k) {
    if (k % 9 >= 6) wave.channels[k].kind = zva::ChannelKind::One;
  }
  AnimationSetDesc set;
  set.animations = {move, wave};
  return writeAnimationSet(set);
}

class ZavelPose : public ZavelProgramTest {
 protected:
  void SetUp() override {
    ZavelProgramTest::SetUp();
    model_ = twoBoneModel();
    set_ = twoAnimationSet();
  }

  // A Bundle of the model and the given sets ("1.zva" to "4.zva", empty = absent).
  std::string bundle(const std::string& name, const std::vector<std::vector<uint8_t>>& sets) {
    std::array<BundleMember, 5> members{};
    members[0] = {model_.data(), static_cast<uint32_t>(model_.size())};
    for (int k = 0; k < 4; ++k) {
      if (!sets[k].empty()) members[k + 1] = {sets[k].data(), static_cast<uint32_t>(sets[k].size())};
    }
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(writeBundle(path, members).message, "");
    return path;
  }

  std::vector<uint8_t> model_;
  std::vector<uint8_t> set_;
};

// Status 1: one line naming the failure. Status 2 (usage): the failure on the first line, then
// the usage text.
void expectError(const Outcome& r, int status, const std::string& part) {
  EXPECT_EQ(r.status, status);
  EXPECT_TRUE(r.out.empty()) << r.out;
  ASSERT_FALSE(r.err.empty());
  const size_t lineEnd = r.err.find('\n');
  if (status == 1) {
    EXPECT_EQ(lineEnd, r.err.size() - 1) << r.err;
  }
  EXPECT_NE(r.err.substr(0, lineEnd).find(part), std::string::npos) << r.err;
}

TEST_F(ZavelPose, SummaryListsTheSets) {
  const std::string path = bundle("s.zvb", {set_, std::vector<uint8_t>(16, 0), {}, set_});
  const Outcome r = run("info '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string size = std::to_string(set_.size());
  for (const std::string& line : std::vector<std::string>{
           "animation sets: 3\n", "  set 0  1.zva  " + size + " bytes, 2 animations\n",
        "    animation 0: 4 frames, 2 bones\n", "    animation 1: 9 frames, 3 bones\n",
        "  set 1  2.zva  16 bytes, not offered (16 bytes or fewer)\n", "  set 3  4.zva  " + size}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  const Outcome alone = run("info '" + file("walk.zva", set_) + "'");
  EXPECT_NE(alone.out.find("  set 0  walk.zva  " + size + " bytes, 2 animations"), std::string::npos)
      << alone.out;
}

TEST_F(ZavelPose, JsonAnimationSets) {
  const std::string path = bundle("j.zvb", {{}, set_, std::vector<uint8_t>(16, 0), {}});
  const std::string size = std::to_string(set_.size());
  const std::string animations =
      R"("animationCount":2,"animations":[{"boneCount":2,"frameCount":4},{"boneCount":3,"frameCount":9}])";
  EXPECT_EQ(json("'" + path + "'")["animationSets"].dump(),
            "[{" + animations + R"(,"member":"2.zva","set":1,"size":)" + size + "}," +
                R"({"member":"3.zva","set":2,"size":16}])");
  EXPECT_EQ(json("'" + file("w.zva", set_) + "'")["animationSets"].dump(),
            "[{" + animations + R"(,"member":"w.zva","set":0,"size":)" + size + "}]");
  EXPECT_EQ(json("'" + file("m.zvm", model_) + "'")["animationSets"].dump(), "[]");
}

// The viewer's run in this process: construction pose, selection, TICKS ticks.
struct Expected {
  Model model;
  std::unique_ptr<AnimationState> state = std::make_unique<AnimationState>();
  std::unique_ptr<PoseTables> pose = std::make_unique<PoseTables>();
};

std::unique_ptr<Expected> expectedRun(const std::vector<uint8_t>& modelBytes,
                                      const std::vector<uint8_t>& set, int index, int ticks) {
  auto e = std::make_unique<Expected>();
  EXPECT_FALSE(loadModel(e->model, modelBytes.data(), modelBytes.size()));
  computePose(*e->pose, e->model, *e->state);
  if (index >= 0) {
    selectAnimation(*e->state, set, e->model, index);
    e->state->frameCounter = 1;
  }
  for (int t = 0; t < ticks; ++t) {
    stepAnimation(*e->state);
    computePose(*e->pose, e->model, *e->state);
  }
  return e;
}

TEST_F(ZavelPose, PoseMatchesTheViewerRun) {
  const std::string path = bundle("p.zvb", {{}, {}, set_, {}});
  struct Case {
    int set;
    int animation;
    int ticks;
    int frameCount;
    int frameCounter;
    float rootX;  // joint 0 along X
  };
  // No tick: the construction pose. Animation 0 has 4 frames: the ticks show steps 2 3 4, then
  // 1 2 3, 1 2 3 ...
  const std::vector<Case> cases = {
      {-1, 0, 0, -1, 0, 0.0f},  {-1, 1, 5, -1, 0, 0.0f},  {2, 0, 0, 4, 1, 0.0f},
      {2, 0, 1, 4, 2, 20.0f},   {2, 0, 3, 4, 4, 40.0f},   {2, 0, 4, 4, 2, 10.0f},
      {2, 0, 6, 4, 4, 30.0f},   {2, 0, 7, 4, 2, 10.0f},   {2, 1, 3, 9, 4, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("set " + std::to_string(c.set) + " animation " + std::to_string(c.animation) +
                 " ticks " + std::to_string(c.ticks));
    const nlohmann::json j = json("--pose " + std::to_string(c.set) + " " + std::to_string(c.animation) +
                                  " " + std::to_string(c.ticks) + " '" + path + "'");
    const nlohmann::json& pose = j["pose"];
    EXPECT_EQ(pose["set"], c.set);
    EXPECT_EQ(pose["animation"], c.animation);
    EXPECT_EQ(pose["ticks"], c.ticks);
    EXPECT_EQ(pose["frameCount"], c.frameCount);
    EXPECT_EQ(pose["frameCounter"], c.frameCounter);
    ASSERT_EQ(pose["jointPositions"].size(), 2u);
    EXPECT_EQ(pose["jointPositions"][0][0].get<double>(), c.rootX);

    const auto expected = expectedRun(model_, set_, c.set < 0 ? -1 : c.animation, c.ticks);
    for (int b = 0; b < 2; ++b) {
      const Vec3f& p = expected->pose->jointPositions[b];
      EXPECT_EQ(pose["jointPositions"][b].get<std::vector<float>>(), (std::vector<float>{p.x, p.y, p.z}));
    }
    const Mesh& mesh = expected->model.meshes[0];
    const nlohmann::json& out = j["model"]["meshes"][0];
    ASSERT_EQ(out["vertices"].size(), mesh.vertices.size());
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
      EXPECT_EQ(out["vertices"][v].get<Vec3d>(), mesh.vertices[v]) << "vertex " << v;
    }
    for (size_t n = 0; n < mesh.normals.size(); ++n) {
      EXPECT_EQ(out["normals"][n].get<Vec3d>(), mesh.normals[n]) << "normal " << n;
    }
  }
}

TEST_F(ZavelPose, BindPoseIsTheRestPose) {
  const nlohmann::json j = json("--pose -1 0 3 '" + file("m.zvm", model_) + "'");
  // Bone 1 sits 5 above bone 0; the vertices bound to it follow its 45 degree turn.
  EXPECT_EQ(j["pose"]["jointPositions"].dump(), "[[0.0,0.0,0.0],[0.0,5.0,0.0]]");
  EXPECT_EQ(j["pose"]["frameCounter"], 0);
}

TEST_F(ZavelPose, PoseArgumentErrors) {
  const std::string path = bundle("e.zvb", {set_, std::vector<uint8_t>(16, 0), {}, {}});
  struct Case {
    std::string args;
    int status;
    std::string part;
  };
  const std::vector<Case> cases = {
      {"--pose 4 0 1 '" + path + "'", 2, "SET must be -1"},
      {"--pose -2 0 1 '" + path + "'", 2, "SET must be -1"},
      {"--pose x 0 1 '" + path + "'", 2, "SET must be -1"},
      {"--pose 0 -1 1 '" + path + "'", 2, "ANIM must be"},
      {"--pose 0 0 -5 '" + path + "'", 2, "TICKS must be"},
      {"--pose 0 0", 2, "--pose takes SET ANIM TICKS"},
      {"--pose 3 0 1 '" + path + "'", 1, "set 3 (\"4.zva\") is not there"},
      {"--pose 1 0 1 '" + path + "'", 1, "2.zva: 16 bytes"},
      {"--pose 0 2 1 '" + path + "'", 1, "animation 2 out of range (2 animations)"},
      {"--pose -1 0 1 '" + file("a.zva", set_) + "'", 1, "--pose needs a model"},
  };
  for (const Case& c : cases) {
    expectError(run("info --json " + c.args), c.status, c.part);
  }
  expectError(run("info --pose -1 0 1 '" + path + "'"), 2, "--pose needs --json");
}

TEST_F(ZavelPose, CorruptSetsExitWithOneLine) {
  AnimationSet read;
  ASSERT_FALSE(readAnimationSet(set_, "1.zva", read));
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  for (size_t size = 17; size < set_.size(); size += 7) {
    auto cut = std::vector<uint8_t>(set_.begin(), set_.begin() + static_cast<long>(size));
    AnimationSet ignored;
    if (readAnimationSet(cut, "1.zva", ignored, 2)) cases.emplace_back("truncated to " + std::to_string(size), cut);
  }
  ASSERT_GT(cases.size(), 10u);
  for (uint64_t at : std::vector<uint64_t>{zva::kSetHeaderOffsetAt, read.headerOffset + zva::kEntryTableOffsetAt,
                      read.entryTableOffset + zva::kEntryAnimationOffsetAt,
                      read.animations[1].headerOffset + zva::kKindTableOffsetAt,
                      read.animations[0].headerOffset + zva::kValueStreamOffsetAt}) {
    auto bad = set_;
    for (int i = 0; i < 4; ++i) bad[at + i] = 0xFF;
    cases.emplace_back("offset at " + std::to_string(at), bad);
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = bundle("c.zvb", {{}, {}, {}, bytes});
    for (const char* mode : {"info", "info --json", "info --json --pose 3 0 1", "info --json --pose -1 0 1"}) {
      expectError(run(std::string(mode) + " '" + path + "'"), 1, "c.zvb: 4.zva: ");
    }
  }
}

}  // namespace
