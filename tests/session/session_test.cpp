// The session without a window: opening, the choice as the viewer's controls make it, the checked
// choice of zavel and the pictures, ticks and replay, and the posed bounds.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/anim/anim_writer.h"
#include "formats/bundle/bundle.h"
#include "formats/model/model_writer.h"
#include "session/session.h"
#include "tests/anim/anim_test_util.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// One bone at the origin; three vertices on it (the mesh's default bone), the first at (100, 0, 0).
std::vector<uint8_t> oneBoneModel() {
  ModelDescription d;
  d.bones = {WriterBone{}};
  WriterMesh mesh;
  mesh.vertices = {{100, 0, 0}, {0, 200, 0}, {0, 0, -300}};
  mesh.normals = {{1, 0, 0}};
  d.meshes = {mesh};
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(writeModel(d, bytes, error)) << error;
  return bytes;
}

// Animation a moves bone 0 along X by (a + 1) * 10 units a step, over frameCount steps.
std::vector<uint8_t> movingSet(int animations, uint16_t frameCount) {
  std::vector<AnimationDesc> list;
  for (int a = 0; a < animations; ++a) {
    const std::vector<int> deltas(frameCount, a + 1);
    ChannelDesc moving;
    moving.kind = zva::ChannelKind::Keyed;
    moving.codes = *encodeDeltas(deltas);
    const ChannelDesc one = kind(zva::ChannelKind::One);
    const ChannelDesc zero = kind(zva::ChannelKind::Zero);
    list.push_back(animationOf(frameCount, 1, {zero, zero, zero, moving, zero, zero, one, one, one}));
  }
  return setOf(std::move(list));
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    test_support::writeBytes(path, bytes);
    return path.string();
  }

  // A Bundle of the one-bone model and these set members (empty: absent).
  std::string bundle(const std::string& name, const std::array<std::vector<uint8_t>, 4>& sets) {
    const std::vector<uint8_t> model = oneBoneModel();
    std::array<BundleMember, 5> members{};
    members[0] = {model.data(), static_cast<uint32_t>(model.size())};
    for (size_t k = 0; k < 4; ++k) {
      if (!sets[k].empty()) members[k + 1] = {sets[k].data(), static_cast<uint32_t>(sets[k].size())};
    }
    const std::string path = (dir_ / name).string();
    EXPECT_FALSE(writeBundle(path, members).failed());
    return path;
  }

  test_support::ScratchFolder scratch_{"session"};
  fs::path dir_ = scratch_.path;
};

TEST_F(SessionTest, OpensModelsAndBundlesOnly) {
  const std::string model = file("m.zvm", oneBoneModel());
  const std::string set = file("s.zva", movingSet(1, 4));
  const std::string broken = file("broken.zvm", {1, 2, 3});
  const std::string withSets = bundle("b.zvb", {movingSet(1, 4), {}, movingSet(2, 4), {}});
  struct Case {
    std::string path;
    std::string error;  // a part of the message; empty: opens
  } cases[] = {{model, ""},
               {withSets, ""},
               {set, "s.zva: not a model file (.zvm) or Bundle (.zvb)"},
               {(dir_ / "missing.zvm").string(), "missing.zvm: cannot open"},
               {broken, "broken.zvm: "},
               {(dir_ / "notes.txt").string(), "not a model file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    const std::unique_ptr<Session> session = openSession(c.path, error);
    if (!c.error.empty()) {
      EXPECT_EQ(session, nullptr);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_NE(session, nullptr) << error;
    EXPECT_EQ(session->path(), c.path);
    EXPECT_EQ(session->currentAnimSet, -1);
    EXPECT_EQ(session->animationState.frameCounter, 0);
    // The rest pose exists before the first tick; the model stays as the file holds it.
    ASSERT_EQ(session->posed.meshes.size(), 1u);
    EXPECT_EQ(session->posed.meshes[0].vertices, session->model.meshes[0].vertices);
  }
  std::string error;
  const std::unique_ptr<Session> session = openSession(withSets, error);
  ASSERT_NE(session, nullptr) << error;
  EXPECT_TRUE(session->hasSet(0) && session->hasSet(2));
  EXPECT_FALSE(session->hasSet(1) || session->hasSet(3));
  EXPECT_EQ(session->setBytes(2).size(), movingSet(2, 4).size());
  EXPECT_TRUE(session->setBytes(1).empty());
}

TEST_F(SessionTest, ChoosesAsTheControlsDo) {
  std::string error;
  const std::unique_ptr<Session> s =
      openSession(bundle("b.zvb", {movingSet(3, 10), setOf({}), {}, {}}), error);
  ASSERT_NE(s, nullptr) << error;
  chooseSet(*s, 0);
  EXPECT_EQ(s->currentAnimSet, 0);
  EXPECT_EQ(s->animationState.animationCount, 3);
  EXPECT_EQ(s->animationState.frameCounter, 1);
  tick(*s);
  tick(*s);
  EXPECT_EQ(s->ticks, 2);
  chooseAnimation(*s, 2);
  EXPECT_EQ(s->currentAnimation, 2);
  EXPECT_EQ(s->ticks, 0);
  EXPECT_EQ(s->animationState.frameCounter, 1);
  // A set of no animations is chosen, but nothing plays and the ticks do not count.
  chooseSet(*s, 1);
  EXPECT_EQ(s->animationState.animationCount, 0);
  EXPECT_EQ(s->animationState.frameCounter, 0);
  tick(*s);
  EXPECT_EQ(s->ticks, 0);
  // The bind pose: the animation number means nothing there.
  chooseSet(*s, -1);
  chooseAnimation(*s, 1);
  EXPECT_EQ(s->currentAnimSet, -1);
  EXPECT_EQ(s->currentAnimation, 0);
  EXPECT_EQ(s->animationState.frameCounter, 0);
}

TEST_F(SessionTest, CheckedChoiceTakesOnlyWhatTheViewerOffers) {
  const std::vector<uint8_t> small(kSmallestOfferedSetSize, 0);
  std::vector<uint8_t> damaged = movingSet(2, 4);
  damaged.resize(damaged.size() - 3);
  std::string error;
  const std::string path = bundle("b.zvb", {movingSet(2, 4), small, damaged, {}});
  const std::unique_ptr<Session> s = openSession(path, error);
  ASSERT_NE(s, nullptr) << error;
  struct Case {
    int set;
    int animation;
    std::string error;  // the whole message; empty: chosen
  } cases[] = {
      {0, 1, ""},
      {0, 2, path + ": 1.zva: animation 2 out of range (2 animations)"},
      {0, -1, path + ": 1.zva: animation -1 out of range (2 animations)"},
      {1, 0, path + ": 2.zva: 16 bytes, too small to hold animations (the viewer does not offer it)"},
      {3, 0, path + ": set 3 (\"4.zva\") is not there"},
      {4, 0, path + ": set 4 (\"?\") is not there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.set) + "/" + std::to_string(c.animation));
    error.clear();
    const bool chosen = chooseOffered(*s, c.set, c.animation, error);
    EXPECT_EQ(chosen, c.error.empty());
    EXPECT_EQ(error, c.error);
    if (chosen) {
      EXPECT_EQ(s->currentAnimSet, c.set);
      EXPECT_EQ(s->currentAnimation, c.animation);
      EXPECT_EQ(s->animationState.frameCounter, 1);
    }
  }
  // A damaged set: the reader's own line, naming the file and the member.
  EXPECT_FALSE(chooseOffered(*s, 2, 0, error));
  EXPECT_EQ(error.rfind(path + ": 3.zva: ", 0), 0u) << error;

  const std::unique_ptr<Session> bare = openSession(file("m.zvm", oneBoneModel()), error);
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(chooseOffered(*bare, 0, 0, error));
  EXPECT_EQ(error, bare->path() + ": set 0 (\"1.zva\") is not there");
}

TEST_F(SessionTest, OfferingRuleAndItsWords) {
  const Model model = modelWithBones(1);
  const std::vector<uint8_t> set = movingSet(1, 4);
  std::vector<uint8_t> sixteen(16, 0), seventeen(17, 0);
  AnimationSet checked;
  EXPECT_FALSE(readOfferedSet(model, set, "1.zva", checked).has_value());
  EXPECT_EQ(checked.animationCount, 1);
  EXPECT_TRUE(offerAnimSet(model, set));
  const auto tooSmall = readOfferedSet(model, sixteen, "1.zva", checked);
  ASSERT_TRUE(tooSmall.has_value());
  EXPECT_TRUE(tooSmall->tooSmall);
  EXPECT_EQ(setRefusalReason(*tooSmall), "16 bytes or fewer");
  const auto refused = readOfferedSet(model, seventeen, "x.zvb: 1.zva", checked);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->tooSmall);
  // Without the name the reader was given.
  EXPECT_EQ(setRefusalReason(*refused).find("x.zvb"), std::string::npos);
  // As one line: the reader's refusal names the set itself; a list of what was left out marks it.
  const std::string line = formatAnimSetError(*refused->error);
  EXPECT_EQ(notOfferedLine(*refused, "x.zvb: 1.zva", 17, false), line);
  EXPECT_EQ(notOfferedLine(*refused, "x.zvb: 1.zva", 17, true), line + " (the viewer does not offer the set)");
  EXPECT_EQ(notOfferedLine(*tooSmall, "2.zva", 16, true), "2.zva: 16 bytes, too small to hold animations (the viewer does not offer it)");
  EXPECT_FALSE(offerAnimSet(model, {}));
  for (int k = 0; k < kAnimSetCount; ++k) EXPECT_EQ(setMemberName(k), std::to_string(k + 1) + ".zva");
}

// The lead and the cycles animationCycle gives are what the steps show: after the start, no
// restart within the lead, the first step again on the cycle's first tick, and only there.
TEST_F(SessionTest, StartedAnimationShowsItsLeadThenItsCycles) {
  const Model model = modelWithBones(1);
  for (const uint16_t frames : std::array<uint16_t, 4>{1, 2, 3, 7}) {
    SCOPED_TRACE(frames);
    const std::vector<uint8_t> set = movingSet(1, frames);
    const auto state = std::make_unique<AnimationState>();
    ASSERT_TRUE(startAnimation(*state, set, model, 0));
    EXPECT_EQ(state->frameCounter, 1);
    const auto x = [&] { return channelValue(*state, 0, zva::kTranslationX); };
    const uint16_t first = x();
    const AnimationCycle cycle = animationCycle(*state);
    for (int64_t t = 0; t < cycle.leadTicks; ++t) {
      stepAnimation(*state);
      EXPECT_NE(x(), first) << "lead tick " << t + 1;
    }
    for (int round = 0; round < 2; ++round) {
      for (int64_t t = 0; t < cycle.cycleTicks; ++t) {
        stepAnimation(*state);
        EXPECT_EQ(x() == first, t == 0) << "cycle tick " << t + 1;
      }
    }
  }
  const auto state = std::make_unique<AnimationState>();
  EXPECT_FALSE(startAnimation(*state, movingSet(1, 3), model, 1));
  EXPECT_FALSE(startAnimation(*state, {}, model, 0));
  EXPECT_FALSE(startAnimation(*state, setOf({}), model, 0));
  EXPECT_EQ(state->frameCounter, 0);
}

TEST_F(SessionTest, ReplayGivesThePoseTheTicksGaveAndTheModelStaysAsLoaded) {
  std::string error;
  const std::unique_ptr<Session> s = openSession(bundle("b.zvb", {movingSet(2, 30), {}, {}, {}}), error);
  ASSERT_NE(s, nullptr) << error;
  const std::vector<Vec3d> loaded = s->model.meshes[0].vertices;
  chooseSet(*s, 0);
  chooseAnimation(*s, 1);
  std::vector<PosedModel> seen;
  for (int t = 0; t < 6; ++t) {
    tick(*s);
    seen.push_back(s->posed);
  }
  EXPECT_EQ(s->ticks, 6);
  EXPECT_NE(seen[0].meshes[0].vertices, seen[5].meshes[0].vertices);
  for (int64_t t : {3, 0, 5}) {
    replayToTick(*s, t + 1);
    EXPECT_EQ(s->ticks, t + 1);
    EXPECT_EQ(s->posed.meshes[0].vertices, seen[static_cast<size_t>(t)].meshes[0].vertices) << "tick " << t + 1;
  }
  replayToTick(*s, 0);
  EXPECT_EQ(s->ticks, 0);
  EXPECT_EQ(s->animationState.frameCounter, 1);
  EXPECT_EQ(s->model.meshes[0].vertices, loaded);
}

TEST_F(SessionTest, PosedBoundsAreTakenInTheWorldOfTheView) {
  PosedModel posed;
  std::array<double, 3> centre{};
  double radius = 0;
  EXPECT_FALSE(posedBoundingSphere(posed, centre, radius));
  posed.meshes.resize(2);
  EXPECT_FALSE(posedBoundingSphere(posed, centre, radius));
  posed.meshes[0].vertices = {{0, 0, 0}, {4, 2, 0}};
  posed.meshes[1].vertices = {{0, 2, 6}};
  ASSERT_TRUE(posedBoundingSphere(posed, centre, radius));
  // Model (x, y, z) is world (x, -y, -z): the box runs 0..4, -2..0, -6..0.
  EXPECT_EQ(centre, (std::array<double, 3>{2, -1, -3}));
  EXPECT_DOUBLE_EQ(radius, std::sqrt(4 + 1 + 9.0));
}

}  // namespace
