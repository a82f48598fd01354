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

#include "formats/bundle/bundle.h"
#include "formats/anim/animation.h"
#include "pose/pose.h"
#include "formats/anim/anim_writer.h"
#include "formats/model/model_writer.h"

namespace {

namespace fs = std::filesystem;

// Two bones, bone 1 five units above bone 0; three vertices and normals on bone 1 and one
// vertex shared between both bones.
std::vector<uint8_t> twoBoneModel() {
  // The arm's rotation of 4500 is the 45 degree turn the rest pose test speaks of, so angles here
  // are in hundredths of a degree.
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
  // The shared vertex is the last of the four, index 3. Its two entries carry 4000 and 6000, which
  // add up to 10000; change one and the other has to follow.
  first.first = {{3, 0, 0, 3, 4000}};
  WriterSkinEntry added;
  added.bone = 1;
  added.added = {{0, 3, 0, 3, 6000}};
  d.vertexSkins = {first, added};
  d.normalSkins = {WriterSkinEntry{}, WriterSkinEntry{}};
  std::vector<uint8_t> bytes;
  std::string error;
  // EXPECT, not ASSERT: gtest's fatal assertions return without a value, so they do not compile in
  // a function that returns the bytes.
  EXPECT_TRUE(writeModel(d, bytes, error)) << error;
  return bytes;
}

// The result of encodeDeltas is dereferenced without a check, so pass only deltas it can encode.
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
  // Nine channels for each bone, so bone b starts at 9 * b and two bones need 18. The last three
  // of each nine (6 to 8 and 15 to 17) are set to One below; channels not named here keep the
  // default kind.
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
    // The same last three of each nine as in the first animation, here for three bones: 6 to 8, 15
    // to 17 and 24 to 26.
    if (k % 9 >= 6) wave.channels[k].kind = zva::ChannelKind::One;
  }
  AnimationSetDesc set;
  set.animations = {move, wave};
  return writeAnimationSet(set);
}

// Fixture with the model and the two-animation set built afresh before each test; bundle() puts
// the model together with whichever sets a test asks for.
class ZavelPose : public ZavelProgramTest {
 protected:
  void SetUp() override {
    ZavelProgramTest::SetUp();
    model_ = twoBoneModel();
    set_ = twoAnimationSet();
  }

  // A Bundle of the model and the given sets ("1.zva" to "4.zva", empty = absent).
  std::string bundle(const std::string& name, const std::vector<std::vector<uint8_t>>& sets) {
    // Slot 0 is the model and sets[k] goes to slot k + 1, so sets[2] becomes "3.zva" and is SET 2
    // on the command line. The loop reads sets[0] to sets[3] unchecked: pass four entries, with {}
    // for an absent one. The members refer to the callers' bytes, which stay alive until
    // writeBundle returns.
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
  // On an empty string size() - 1 wraps around to npos, which is also what find returns, so the
  // line-end check below would pass with nothing printed. This assertion stops before that, though
  // it leaves only this helper, not the calling test.
  ASSERT_FALSE(r.err.empty());
  const size_t lineEnd = r.err.find('\n');
  if (status == 1) {
    EXPECT_EQ(lineEnd, r.err.size() - 1) << r.err;
  }
  EXPECT_NE(r.err.substr(0, lineEnd).find(part), std::string::npos) << r.err;
}

TEST_F(ZavelPose, SummaryListsTheSets) {
  // Slot 2 is left empty: the summary counts three sets, yet the last keeps its slot number 3. The
  // set of 16 zero bytes is counted too, although it is not offered.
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
  // A set given as a file of its own is listed as set 0 under the file's name.
  const Outcome alone = run("info '" + file("walk.zva", set_) + "'");
  EXPECT_NE(alone.out.find("  set 0  walk.zva  " + size + " bytes, 2 animations"), std::string::npos)
      << alone.out;
}

TEST_F(ZavelPose, JsonAnimationSets) {
  const std::string path = bundle("j.zvb", {{}, set_, std::vector<uint8_t>(16, 0), {}});
  const std::string size = std::to_string(set_.size());
  // The comparison is on dumped text, and nlohmann::json writes object keys in alphabetical order,
  // so the expected strings have to keep that order, and a field added to the output has to be
  // added here.
  const std::string animations =
      R"("animationCount":2,"animations":[{"boneCount":2,"frameCount":4},{"boneCount":3,"frameCount":9}])";
  EXPECT_EQ(json("'" + path + "'")["animationSets"].dump(),
            "[{" + animations + R"(,"member":"2.zva","offered":true,"refusal":null,"set":1,"size":)" + size + "}," +
                R"({"member":"3.zva","offered":false,"refusal":"16 bytes or fewer","set":2,"size":16}])");
  EXPECT_EQ(json("'" + file("w.zva", set_) + "'")["animationSets"].dump(),
            "[{" + animations + R"(,"member":"w.zva","offered":true,"refusal":null,"set":0,"size":)" + size + "}]");
  // A model without sets gives an empty array, not null.
  EXPECT_EQ(json("'" + file("m.zvm", model_) + "'")["animationSets"].dump(), "[]");
}

// The viewer's run in this process: construction pose, selection, TICKS ticks.
struct Expected {
  Model model;
  std::unique_ptr<AnimationState> state = std::make_unique<AnimationState>();
  std::unique_ptr<PoseTables> pose = std::make_unique<PoseTables>();
  PosedModel posed;
};

// A negative index selects nothing, which is how SET -1 is modelled. The result holds the state as
// well as the pose, so callers can compare the frame counter too.
std::unique_ptr<Expected> expectedRun(const std::vector<uint8_t>& modelBytes,
                                      const std::vector<uint8_t>& set, int index, int ticks) {
  auto e = std::make_unique<Expected>();
  EXPECT_FALSE(loadModel(e->model, modelBytes.data(), modelBytes.size()));
  // Computed before the selection and not again after it: with 0 ticks the result is still the
  // construction pose, even when an animation is selected and the counter already reads 1.
  computePose(*e->pose, e->posed, e->model, *e->state);
  if (index >= 0) {
    selectAnimation(*e->state, set, e->model, index);
    e->state->frameCounter = 1;
  }
  for (int t = 0; t < ticks; ++t) {
    // Step first, then pose, so the pose left after the loop belongs to the last tick.
    stepAnimation(*e->state);
    computePose(*e->pose, e->posed, e->model, *e->state);
  }
  return e;
}

// The pose JSON of zavel holds the expected run's joint positions, vertices and normals exactly.
void expectSamePose(const nlohmann::json& j, const Expected& expected) {
  const nlohmann::json& joints = j["pose"]["jointPositions"];
  // The sizes are asserted before the loops so that a short array ends the comparison instead of
  // being indexed past its end.
  ASSERT_EQ(joints.size(), expected.model.boneCount);
  for (uint32_t b = 0; b < expected.model.boneCount; ++b) {
    const Vec3f& p = expected.pose->jointPositions[b];
    // Equality without a tolerance works because a float widened to double, printed by the JSON
    // library and read back as float is the same float.
    EXPECT_EQ(joints[b].get<std::vector<float>>(), (std::vector<float>{p.x, p.y, p.z})) << "joint " << b;
  }
  // Only mesh 0 is compared, which is all that twoBoneModel has.
  const PosedMesh& mesh = expected.posed.meshes[0];
  const nlohmann::json& out = j["model"]["meshes"][0];
  ASSERT_EQ(out["vertices"].size(), mesh.vertices.size());
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    EXPECT_EQ(out["vertices"][v].get<Vec3d>(), mesh.vertices[v]) << "vertex " << v;
  }
  for (size_t n = 0; n < mesh.normals.size(); ++n) {
    EXPECT_EQ(out["normals"][n].get<Vec3d>(), mesh.normals[n]) << "normal " << n;
  }
}

TEST_F(ZavelPose, PoseMatchesTheViewerRun) {
  const std::string path = bundle("p.zvb", {{}, {}, set_, {}});
  struct Case {
    int set;
    int animation;
    int ticks;
    // -1 when no set is selected; the counter then stays 0 whatever TICKS is.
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
  // One step moves joint 0 by 10. Selection has already taken step 1, so tick 1 shows 20 and tick
  // 3 shows 40 with the counter at 4. Tick 4 restarts: the sum begins again at 10 and the counter
  // reads 2. Ticks 5 and 6 lead to 30, and tick 7 restarts once more.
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

    // The temporary unique_ptr lives until the end of the full expression, so the reference is
    // valid during the whole call.
    expectSamePose(j, *expectedRun(model_, set_, c.set < 0 ? -1 : c.animation, c.ticks));
  }
}

// Animations of 0, 1, 2 and 5 frames: bone 0 moves along X and turns about Z by uneven steps.
std::vector<uint8_t> cycleSet() {
  AnimationSetDesc set;
  for (uint16_t frames : {uint16_t{0}, uint16_t{1}, uint16_t{2}, uint16_t{5}}) {
    AnimationDesc a;
    a.frameCount = frames;
    a.boneCount = 2;
    a.channels.resize(18);
    const std::vector<int> steps = {3, -1, 4, 1, -5, 9};
    // An animation of 0 frames still gets one delta. With 5 frames the X sums are 3, 2, 6, 7, 2,
    // where 2 comes twice, but the Z sums 50, 70, 40, 110, 120 all differ, so a pose taken from
    // the wrong step shows.
    a.channels[zva::kTranslationX] = keyedDeltas(std::vector<int>(steps.begin(), steps.begin() + std::max<int>(1, frames)));
    a.channels[zva::kRotationZ] = keyedDeltas({50, 20, -30, 70, 10, 40});
    for (uint32_t k : {6u, 7u, 8u, 15u, 16u, 17u}) a.channels[k].kind = zva::ChannelKind::One;
    set.animations.push_back(a);
  }
  return writeAnimationSet(set);
}

// After its first restart an animation of N frames repeats every N - 1 ticks, and one of 0 or 1
// frames restarts on every tick: zavel plays any TICKS as its equivalent within the first cycles,
// which must give the pose of the whole run tick by tick.
TEST_F(ZavelPose, TicksBeyondTheFirstCycleGiveTheStepByStepPose) {
  const std::vector<uint8_t> cycles = cycleSet();
  const std::string path = bundle("t.zvb", {{}, cycles, {}, {}});
  // In the order in which cycleSet adds its animations; the two lists have to change together.
  const int frameCounts[] = {0, 1, 2, 5};
  for (int a = 0; a < 4; ++a) {
    const int n = frameCounts[a];
    // Far enough for several restarts: with 5 frames the ticks run to 19 and restarts fall on 5,
    // 9, 13 and 17.
    for (int ticks = 0; ticks <= 3 * n + 4; ++ticks) {
      SCOPED_TRACE("animation of " + std::to_string(n) + " frames, " + std::to_string(ticks) + " ticks");
      const nlohmann::json j =
          json("--pose 1 " + std::to_string(a) + " " + std::to_string(ticks) + " '" + path + "'");
      const auto expected = expectedRun(model_, cycles, a, ticks);
      EXPECT_EQ(j["pose"]["frameCounter"], expected->state->frameCounter);
      expectSamePose(j, *expected);
    }
    // Far beyond: the tick the cycles lead back to, played step by step.
    for (int64_t ticks : {int64_t{1000000}, int64_t{1000001}, INT64_MAX}) {
      SCOPED_TRACE("animation of " + std::to_string(n) + " frames, " + std::to_string(ticks) + " ticks");
      // For 5 frames, 1000000 ticks give 5 + 999995 % 4 = 8 and 1000001 give 5. The result stays
      // below 2 * n - 1, so the cast to int below loses nothing. Animations of 0 or 1 frames are
      // handled apart, since n - 1 would be no usable divisor.
      const int64_t same = n <= 1 ? 1 : n + (ticks - n) % (n - 1);
      const nlohmann::json j =
          json("--pose 1 " + std::to_string(a) + " " + std::to_string(ticks) + " '" + path + "'");
      // The output repeats the TICKS asked for, not the smaller equivalent that was played.
      EXPECT_EQ(j["pose"]["ticks"].get<int64_t>(), ticks);
      expectSamePose(j, *expectedRun(model_, cycles, a, static_cast<int>(same)));
    }
  }
}

TEST_F(ZavelPose, BindPoseIsTheRestPose) {
  // SET -1 needs no animation set, so a bare model file will do, and the 3 ticks leave the pose
  // and the counter alone.
  const nlohmann::json j = json("--pose -1 0 3 '" + file("m.zvm", model_) + "'");
  // Bone 1 sits 5 above bone 0; the vertices bound to it follow its 45 degree turn.
  EXPECT_EQ(j["pose"]["jointPositions"].dump(), "[[0.0,0.0,0.0],[0.0,5.0,0.0]]");
  EXPECT_EQ(j["pose"]["frameCounter"], 0);
}

TEST_F(ZavelPose, PoseArgumentErrors) {
  // Slot 0 can be played, slot 1 is too small and slots 2 and 3 are absent, so one Bundle serves
  // the different refusals below.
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
      {"--pose -1 0 1 '" + file("a.zva", set_) + "'", 2, "--pose needs a model file or a Bundle"},
      {"--pose 0 0 9223372036854775808 '" + path + "'", 2, "TICKS too large: at most 9223372036854775807"},
      {"--pose 0 0 99999999999999999999999 '" + path + "'", 2, "TICKS too large"},
      {"--pose 0 0 12x '" + path + "'", 2, "TICKS must be 0 or more"},
  };
  for (const Case& c : cases) {
    expectError(run("info --json " + c.args), c.status, c.part);
  }
  // --pose is JSON only: without --json it turns JSON on.
  const Outcome plain = run("info --pose 0 1 3 '" + path + "'");
  EXPECT_EQ(plain.status, 0) << plain.err;
  // Compared as text, so the two spellings have to print the same bytes.
  EXPECT_EQ(plain.out, run("info --json --pose 0 1 3 '" + path + "'").out);
  EXPECT_EQ(nlohmann::json::parse(plain.out)["pose"]["ticks"], 3);
}

TEST_F(ZavelPose, CorruptSetsExitWithOneLine) {
  // The intact set is read first because the positions of the offsets damaged below come from its
  // parsed headers.
  AnimationSet read;
  ASSERT_FALSE(readAnimationSet(set_, "1.zva", read));
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  // Starts at 17 because a set of 16 bytes or fewer counts as not offered, not as damaged.
  for (size_t size = 17; size < set_.size(); size += 7) {
    auto cut = std::vector<uint8_t>(set_.begin(), set_.begin() + static_cast<long>(size));
    AnimationSet ignored;
    // A cut that the reader still accepts is no corrupt case and is left out.
    if (readAnimationSet(cut, "1.zva", ignored, 2)) cases.emplace_back("truncated to " + std::to_string(size), cut);
  }
  // Guards the filter above: were the reader to accept nearly all cuts, the test would otherwise
  // pass while checking little.
  ASSERT_GT(cases.size(), 10u);
  for (uint64_t at : std::vector<uint64_t>{zva::kSetHeaderOffsetAt, read.headerOffset + zva::kEntryTableOffsetAt,
                      read.entryTableOffset + zva::kEntryAnimationOffsetAt,
                      read.animations[1].headerOffset + zva::kKindTableOffsetAt,
                      read.animations[0].headerOffset + zva::kValueStreamOffsetAt}) {
    auto bad = set_;
    // Four bytes of 0xFF read as the largest 32-bit value in either byte order, far past the end
    // of this small set.
    for (int i = 0; i < 4; ++i) bad[at + i] = 0xFF;
    cases.emplace_back("offset at " + std::to_string(at), bad);
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // The damaged set goes in slot 3 beside an intact one in slot 0, so the checks can tell that
    // the rest is still described.
    const std::string path = bundle("c.zvb", {set_, {}, {}, bytes});
    // Playing the damaged set fails with its one line and prints nothing else.
    expectError(run("info --json --pose 3 0 1 '" + path + "'"), 1, "c.zvb: 4.zva: ");
    // Everything else is described, the damaged set marked with why; the status and the one line
    // on standard error still tell the failure.
    for (const char* mode : {"info", "info --json", "info --json --pose -1 0 1", "info --pose 0 1 2"}) {
      SCOPED_TRACE(mode);
      const Outcome r = run(std::string(mode) + " '" + path + "'");
      EXPECT_EQ(r.status, 1);
      // Asserted, because the reason is cut out below on the assumption that the text is one line
      // ending in a newline.
      ASSERT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_EQ(r.err.rfind("zavel info: " + path + ": 4.zva: ", 0), 0u) << r.err;
      // What is left after the prefix and the final newline are taken off; the same words have to
      // appear in the listing or in the JSON refusal.
      const std::string reason = r.err.substr(("zavel info: " + path + ": 4.zva: ").size(), r.err.size() - 1 -
                                                                                              ("zavel info: " + path + ": 4.zva: ").size());
      if (std::string(mode) == "info") {
        EXPECT_NE(r.out.find("  set 0  1.zva  " + std::to_string(set_.size()) + " bytes, 2 animations\n"),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  set 3  4.zva  " + std::to_string(bytes.size()) + " bytes, not offered: " + reason + "\n"),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("meshes: 1, bones: 2"), std::string::npos) << r.out;
        continue;
      }
      const nlohmann::json j = nlohmann::json::parse(r.out);
      // Absent slots take no place in the array, so the damaged set of slot 3 is at index 1.
      ASSERT_EQ(j["animationSets"].size(), 2u);
      EXPECT_EQ(j["animationSets"][0]["offered"], true);
      EXPECT_EQ(j["animationSets"][0]["refusal"], nullptr);
      EXPECT_EQ(j["animationSets"][1]["offered"], false);
      EXPECT_EQ(j["animationSets"][1]["refusal"], reason);
      EXPECT_FALSE(j["animationSets"][1].contains("animations"));
      // The pose is still printed when asked for, since neither of the --pose modes here plays the
      // damaged set.
      EXPECT_EQ(j.contains("pose"), std::string(mode).find("--pose") != std::string::npos);
    }
  }
}

}  // namespace
