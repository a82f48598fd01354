// The sample image: the same bytes on every run, the shape the demo and the GUI tests rely on,
// and the real programs on it: zaveldumper writes the planned Bundles, and zavel info loads every
// model, decodes every set and poses every animation through its whole cycle.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sample/sample.h"
#include "tests/output/output_fixtures.h"
#include "tests/support/test_support.h"
#include "formats/anim/animation.h"
#include "pose/pose.h"
#include "formats/model/model.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 6> kDirectories = {"pc", "mon", "npc", "sum", "wep", "obj"};
constexpr std::array<const char*, 5> kMembers = {"model.zvm", "1.zva", "2.zva", "3.zva", "4.zva"};

using test_support::ScratchFolder;
std::vector<uint8_t> readFile(const fs::path& path) { return test_support::readBytes(path); }

// Runs a shell command in dir and returns its exit status and standard output.
int run(const fs::path& dir, const std::string& command, std::string* output = nullptr) {
  const test_support::CommandRun result = test_support::runShell(command, dir);
  if (output != nullptr) *output = result.out;
  return result.status;
}

const sample::SampleImage& sampleImage() {
  static const sample::SampleImage image = [] {
    sample::SampleImage out;
    std::string error;
    if (!sample::makeSampleImage(out, error)) ADD_FAILURE() << error;
    return out;
  }();
  return image;
}

TEST(SampleImage, TwoRunsOfTheProgramWriteTheSameBytes) {
  ScratchFolder temp("sample");
  ASSERT_EQ(run(temp.path, std::string(ZAVELSAMPLE_PATH) + " first.img"), 0);
  ASSERT_EQ(run(temp.path, std::string(ZAVELSAMPLE_PATH) + " second.img"), 0);
  const std::vector<uint8_t> first = readFile(temp.path / "first.img");
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(first == readFile(temp.path / "second.img"));
  EXPECT_TRUE(first == sampleImage().bytes) << "the program writes what the library makes";
  ASSERT_EQ(run(temp.path, std::string(ZAVEL_PROGRAM) + " sample third.img"), 0);
  EXPECT_TRUE(first == readFile(temp.path / "third.img")) << "zavel sample writes the same image";
}

TEST(SampleImage, ProgramRefusesBadArguments) {
  ScratchFolder temp("sample");
  EXPECT_EQ(run(temp.path, std::string(ZAVELSAMPLE_PATH) + " 2>/dev/null"), 2);
  EXPECT_EQ(run(temp.path, std::string(ZAVELSAMPLE_PATH) + " a b 2>/dev/null"), 2);
  EXPECT_EQ(run(temp.path, std::string(ZAVELSAMPLE_PATH) + " no/such/dir/x.img 2>/dev/null"), 1);
}

// `zavel sample` cut off by a full disk or a failing device leaves no image (an older one stays)
// and says why.
TEST(SampleImage, AFailedWriteLeavesNoImageButAnOlderOne) {
  output_test::ScratchFolder folder;
  const auto command = [](int, char** args) { return sample::runSample("zavel sample", {args[0], true}); };
  output_test::expectFaultsLeaveOnlyOlderFiles(
      folder.path, "sample.img", sampleImage().bytes.size(),
      [&](const fs::path& path, const output_test::FaultCase&) {
        const output_test::CommandRun run = output_test::runInProcess(command, {path.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("zavel sample: ", 0), 0u) << run.err;
        return run.err;
      });
}

// The shape the issue asks for: every folder with two groups or more, a folder whose count is not
// a multiple of five, all three packing types and plain entries, sets missing here and there, and
// a size that keeps the tests fast.
TEST(SampleImage, HasThePlannedShape) {
  const sample::SampleImage& image = sampleImage();
  EXPECT_LT(image.bytes.size(), 4u << 20);
  std::map<std::string, int> groups;
  for (const sample::BundlePlan& b : image.bundles) ++groups[b.directory];
  for (const char* dir : kDirectories) EXPECT_GE(groups[dir], 2) << dir;
  int notMultipleOfFive = 0;
  for (uint32_t count : image.folderEntryCounts) notMultipleOfFive += count % 5 != 0 ? 1 : 0;
  EXPECT_EQ(notMultipleOfFive, 1);
  for (uint32_t count : image.packedTypeCounts) EXPECT_GT(count, 0u);
  EXPECT_GT(image.plainCount, 0u);

  std::set<int> missingSets;
  bool withoutSets = false;
  for (const sample::BundlePlan& b : image.bundles) {
    EXPECT_GE(b.counts.boneCount, 10u) << b.name;
    EXPECT_LE(b.counts.boneCount, 40u) << b.name;
    for (int s = 0; s < 4; ++s) {
      if (b.memberSizes[1 + s] == 0) missingSets.insert(s);
    }
    withoutSets = withoutSets || b.sets.empty();
    for (const sample::SetPlan& set : b.sets) EXPECT_GE(set.frameCounts.size(), 1u);
  }
  EXPECT_EQ(missingSets.size(), 4u) << "every set is missing somewhere";
  EXPECT_TRUE(withoutSets);

  // Every feature of the formats shows up somewhere.
  sample::ModelCounts sum;
  std::array<uint32_t, 4> kinds{};
  uint32_t holds = 0, wide = 0;
  for (const sample::BundlePlan& b : image.bundles) {
    sum.listGroups += b.counts.listGroups;
    sum.stripGroups += b.counts.stripGroups;
    sum.vertexBackReferences += b.counts.vertexBackReferences;
    sum.normalBackReferences += b.counts.normalBackReferences;
    sum.wideSkinEntries += b.counts.wideSkinEntries;
    sum.packedSkinEntries += b.counts.packedSkinEntries;
    sum.translucentEntries += b.counts.translucentEntries;
    EXPECT_GT(b.counts.blendedVertices, 50u) << b.name;
    for (const sample::SetPlan& set : b.sets) {
      for (size_t k = 0; k < kinds.size(); ++k) kinds[k] += set.channelKinds[k];
      holds += set.holdCodes;
      wide += set.wideCodes;
    }
  }
  for (uint32_t count : {sum.listGroups, sum.stripGroups, sum.vertexBackReferences, sum.normalBackReferences,
                         sum.wideSkinEntries, sum.packedSkinEntries, sum.translucentEntries, holds, wide}) {
    EXPECT_GT(count, 0u);
  }
  for (uint32_t count : kinds) EXPECT_GT(count, 0u);
}

// In the rest pose every triangle turns its front (clockwise slots, as the viewer culls) outwards,
// so no model shows its inside; and every vertex lies within the view the viewer frames.
TEST(SampleImage, ModelsFaceOutwardsInTheRestPose) {
  for (size_t g = 0; g < sample::sampleGroupCount(); ++g) {
    sample::SampleGroup group;
    std::string error;
    ASSERT_TRUE(sample::makeSampleGroup(g, group, error)) << error;
    Model model;
    const std::vector<uint8_t>& bytes = group.members[0];
    const auto failure = loadModel(model, bytes.data(), bytes.size());
    ASSERT_FALSE(failure) << formatLoadError("model.zvm", *failure);
    auto state = std::make_unique<AnimationState>();
    auto pose = std::make_unique<PoseTables>();
    PosedModel posed;
    computePose(*pose, posed, model, *state);
    size_t facing = 0, total = 0;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
      const PosedMesh& mesh = posed.meshes[m];
      for (const Vec3d& v : mesh.vertices) {
        for (double c : v) EXPECT_LT(std::fabs(c), 20000.0) << group.plan.name;
      }
      for (const Triangle& t : model.meshes[m].triangles) {
        const Vec3d& a = mesh.vertices[t.vertex[0]];
        const Vec3d& b = mesh.vertices[t.vertex[1]];
        const Vec3d& c = mesh.vertices[t.vertex[2]];
        const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        double along = 0;
        for (int k = 0; k < 3; ++k) {
          const Vec3d& normal = mesh.normals[t.normal[k]];
          along += n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2];
        }
        if (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]) < 1.0) continue;  // closing a pole
        ++total;
        facing += along < 0 ? 1 : 0;
      }
    }
    EXPECT_GT(total, 500u) << group.plan.name;
    EXPECT_EQ(facing, total) << group.plan.name;
  }
}

// Every animation played as the viewer plays it, tick by tick through a whole cycle and its
// restart: every skinned vertex stays finite and within the view, and some tick moves the model.
TEST(SampleImage, EveryAnimationPosesWithinTheViewAtEveryTick) {
  int animations = 0;
  for (size_t g = 0; g < sample::sampleGroupCount(); ++g) {
    sample::SampleGroup group;
    std::string error;
    ASSERT_TRUE(sample::makeSampleGroup(g, group, error)) << error;
    Model model;
    ASSERT_FALSE(loadModel(model, group.members[0].data(), group.members[0].size()));
    auto pose = std::make_unique<PoseTables>();
    PosedModel posed;
    for (const sample::SetPlan& set : group.plan.sets) {
      const std::vector<uint8_t>& bytes = group.members[1 + set.set];
      for (size_t a = 0; a < set.frameCounts.size(); ++a) {
        SCOPED_TRACE(group.plan.name + ": " + set.names[a]);
        auto state = std::make_unique<AnimationState>();
        computePose(*pose, posed, model, *state);
        const std::vector<Vec3d> rest = posed.meshes[0].vertices;
        selectAnimation(*state, bytes, model, static_cast<int>(a));
        ASSERT_EQ(state->frameCount, set.frameCounts[a]);
        state->frameCounter = 1;
        bool moved = false;
        for (int tick = 0; tick <= set.frameCounts[a]; ++tick) {
          stepAnimation(*state);
          computePose(*pose, posed, model, *state);
          for (const PosedMesh& mesh : posed.meshes) {
            for (const Vec3d& v : mesh.vertices) {
              for (double c : v) ASSERT_TRUE(std::isfinite(c) && std::fabs(c) < 40000.0) << "tick " << tick;
            }
          }
          moved = moved || posed.meshes[0].vertices != rest;
        }
        EXPECT_TRUE(moved);
        ++animations;
      }
    }
  }
  EXPECT_GT(animations, 20);
}

nlohmann::json info(const fs::path& dir, const std::string& arguments) {
  std::string out;
  const int status = run(dir, std::string(ZAVEL_PROGRAM) + " info --json " + arguments, &out);
  EXPECT_EQ(status, 0) << arguments;
  if (status != 0) return {};
  return nlohmann::json::parse(out);
}

bool finitePoints(const nlohmann::json& points, double limit) {
  for (const auto& p : points) {
    for (const auto& c : p) {
      if (!c.is_number() || std::fabs(c.get<double>()) > limit) return false;
    }
  }
  return true;
}

// The image dumped by the real zaveldumper, once per test program, in a folder that lives as long.
const fs::path& dumpedSample() {
  static ScratchFolder temp("sample");
  static const bool dumped = [] {
    const sample::SampleImage& image = sampleImage();
    std::ofstream out(temp.path / "sample.img", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    out.close();
    return run(temp.path, std::string(ZAVELDUMPER_PATH) + " sample.img") == 0;
  }();
  EXPECT_TRUE(dumped);
  return temp.path;
}

std::string bundleName(const sample::BundlePlan& b) {
  char name[32];
  std::snprintf(name, sizeof name, "%s/%04d.zvb", b.directory.c_str(), b.number);
  return name;
}

TEST(SampleImage, DumperWritesThePlannedBundles) {
  const fs::path& dir = dumpedSample();
  std::set<std::string> expected, written;
  for (const sample::BundlePlan& b : sampleImage().bundles) expected.insert(bundleName(b));
  for (const char* d : kDirectories) {
    for (const auto& entry : fs::directory_iterator(dir / d)) written.insert(std::string(d) + "/" + entry.path().filename().string());
  }
  EXPECT_EQ(written, expected);
}

// zavel info on one Bundle of the dump: the members, the model's counts and the animation sets are
// those planned, and every animation poses through its whole cycle.
class SampleBundle : public testing::TestWithParam<size_t> {};

TEST_P(SampleBundle, ZavelReadsWhatWasPlanned) {
  ASSERT_LT(GetParam(), sampleImage().bundles.size());
  const sample::BundlePlan& b = sampleImage().bundles[GetParam()];
  const fs::path& dir = dumpedSample();
  const std::string name = bundleName(b);
  SCOPED_TRACE(name + " (" + b.name + ")");
  const nlohmann::json j = info(dir, name);
  ASSERT_TRUE(j.is_object());

  std::vector<std::pair<std::string, uint32_t>> members, planned;
  for (const auto& m : j["members"]) members.emplace_back(m["name"], m["size"]);
  for (size_t m = 0; m < kMembers.size(); ++m) {
    if (b.memberSizes[m] != 0) planned.emplace_back(kMembers[m], b.memberSizes[m]);
  }
  EXPECT_EQ(members, planned);

  const nlohmann::json& model = j["model"];
  EXPECT_EQ(model["meshCount"], b.counts.meshCount);
  EXPECT_EQ(model["boneCount"], b.counts.boneCount);
  EXPECT_EQ(model["triangleTotal"], b.counts.triangleTotal);
  EXPECT_EQ(model["skinEntryCount"], b.counts.skinEntryCount);
  EXPECT_EQ(model["textureCount"], b.counts.textureCount);
  EXPECT_EQ(model["imageCount"], b.counts.imageCount);
  EXPECT_EQ(model["paletteCount"], b.counts.paletteCount);
  uint32_t lists = 0, strips = 0;
  for (const auto& mesh : model["meshes"]) {
    for (const auto& group : mesh["groups"]) {
      const uint32_t kind = group["flags"].get<uint32_t>() & 3;
      lists += kind == 2 ? 1 : 0;
      strips += kind == 3 ? 1 : 0;
    }
  }
  EXPECT_EQ(lists, b.counts.listGroups);
  EXPECT_EQ(strips, b.counts.stripGroups);

  const nlohmann::json rest = info(dir, "--pose -1 0 0 " + name);
  const nlohmann::json& sets = j["animationSets"];
  ASSERT_EQ(sets.size(), b.sets.size());
  for (size_t s = 0; s < b.sets.size(); ++s) {
    const sample::SetPlan& plan = b.sets[s];
    EXPECT_EQ(sets[s]["set"], plan.set);
    ASSERT_EQ(sets[s]["animations"].size(), plan.frameCounts.size());
    for (size_t a = 0; a < plan.frameCounts.size(); ++a) {
      const nlohmann::json& anim = sets[s]["animations"][a];
      EXPECT_EQ(anim["frameCount"], plan.frameCounts[a]);
      EXPECT_EQ(anim["boneCount"], plan.boneCounts[a]);
      // One whole cycle, its restart and half the next cycle: the pose stays within the view and
      // the skeleton has moved away from its rest pose.
      const uint16_t frames = plan.frameCounts[a];
      const std::string ticks = std::to_string(frames + frames / 2);
      const nlohmann::json p =
          info(dir, "--pose " + std::to_string(plan.set) + " " + std::to_string(a) + " " + ticks + " " + name);
      ASSERT_TRUE(p.is_object()) << plan.names[a];
      EXPECT_EQ(p["pose"]["frameCount"], frames);
      EXPECT_TRUE(finitePoints(p["pose"]["jointPositions"], 40000.0)) << plan.names[a];
      for (const auto& mesh : p["model"]["meshes"]) {
        EXPECT_TRUE(finitePoints(mesh["vertices"], 40000.0)) << plan.names[a];
        EXPECT_TRUE(finitePoints(mesh["normals"], 1.001)) << plan.names[a];
      }
      EXPECT_NE(p["pose"]["jointPositions"], rest["pose"]["jointPositions"]) << plan.names[a];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryGroup, SampleBundle, testing::Range<size_t>(0, sample::sampleGroupCount()));

}  // namespace
