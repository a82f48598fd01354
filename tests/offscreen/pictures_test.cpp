// `zavel render` and `zavel thumbnail` run for real with no display (ctest unsets DISPLAY for them):
// the pictures decode with libpng, show the model and what each option asks for, and every failure
// is a message and an exit status with no picture left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/offscreen/decoded_pictures.h"
#include "tests/offscreen/sample_bundles.h"
#include "tests/zavel/zavel_program.h"

namespace {

// The view's clear colour, grey 0.5.
constexpr uint8_t kBackground[3] = {128, 128, 128};

bool allGrey(const Picture& picture) {
  for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
    if (picture.pixels[i] != picture.pixels[i + 1] || picture.pixels[i] != picture.pixels[i + 2])
      return false;
  }
  return true;
}

size_t differingPixels(const Picture& a, const Picture& b) {
  size_t count = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i += 4) {
    if (a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] ||
        a.pixels[i + 2] != b.pixels[i + 2])
      ++count;
  }
  return count;
}

}  // namespace

class RenderTest : public ZavelProgramTest {
 protected:
  void SetUp() override {
    ZavelProgramTest::SetUp();
    std::string error;
    bundle_ = writeSampleBundle(dir_, 0, plan_, error);
    ASSERT_FALSE(bundle_.empty()) << error;
    ASSERT_FALSE(plan_.sets.empty());
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // `zavel render BUNDLE NAME OPTIONS`, which must succeed; the picture it wrote.
  Picture render(const std::string& options, const std::string& name = "out.png") {
    const Outcome r = run("render '" + bundle_ + "' '" + path(name) + "' " + options);
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    EXPECT_EQ(r.err, "");
    return readPng(path(name));
  }

  std::string bundle_;
  sample::BundlePlan plan_;
};

TEST_F(RenderTest, DrawsTheModelWithNoDisplay) {
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "the render tests run without a display";
  const Picture picture = render("");
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 480);
  EXPECT_FALSE(picture.hasAlpha) << "a render is opaque, as the view is";
  // The fit camera frames the model: a standing figure spans most of the picture's height and
  // covers a fair part of it, grid lines besides.
  const double share = modelShare(picture, kBackground, false);
  EXPECT_GT(share, 0.06);
  EXPECT_LT(share, 0.6);
  EXPECT_GT(modelSpan(picture, kBackground, false), 0.8);
  EXPECT_FALSE(allGrey(picture)) << "textured";
  // The same file and options give the same pixels.
  EXPECT_EQ(differingPixels(picture, render("", "again.png")), 0u);
}

TEST_F(RenderTest, EachDisplayToggleShowsItsColours) {
  struct Case {
    const char* options;
    bool grey;  // every pixel grey: no texture colours
    std::array<uint8_t, 3> colour;
    size_t atLeast;  // pixels of exactly that colour, which the plain picture lacks; 0: no colour check
  };
  const Case cases[] = {
      {"--show bones", false, {255, 0, 0}, 30},         // red bone lines
      {"--show bones", false, {0, 255, 0}, 10},         // green joint dots
      {"--show normals", false, {0, 255, 255}, 100},    // cyan normal lines
      {"--show wireframe", false, {255, 0, 255}, 100},  // magenta wireframe
      {"--show skinning", true, {207, 207, 207}, 500},  // vertices of one influence
      {"--no-textures", true, {0, 0, 0}, 0},            // the model lit in greys
      {"--show bones,wireframe --no-textures", false, {255, 0, 255}, 100},
  };
  const Picture plain = render("", "plain.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Picture picture = render(c.options);
    EXPECT_EQ(allGrey(picture), c.grey);
    EXPECT_GT(differingPixels(plain, picture), 1000u);
    if (c.atLeast == 0) continue;
    EXPECT_GE(pixelsOf(picture, c.colour[0], c.colour[1], c.colour[2]), c.atLeast);
    EXPECT_LT(pixelsOf(plain, c.colour[0], c.colour[1], c.colour[2]), c.atLeast)
        << "absent without the option";
  }
}

TEST_F(RenderTest, PoseSizeCameraAndTurnChangeThePicture) {
  const sample::SetPlan& set = plan_.sets[0];
  const std::string pose = "--pose " + std::to_string(set.set) + " 0 9";
  const Picture rest = render("");
  const Picture posed = render(pose);
  EXPECT_GT(differingPixels(rest, posed), 2000u) << "the pose moves the model";
  EXPECT_EQ(differingPixels(posed, render(pose, "again.png")), 0u);
  EXPECT_EQ(differingPixels(rest, render("--pose -1 0 9", "bind.png")), 0u) << "set -1 is the bind pose";

  const Picture small = render("--size 200x120");
  EXPECT_EQ(small.width, 200);
  EXPECT_EQ(small.height, 120);

  // The view's start-up camera frames a sphere of 20000 units about the origin; the fit camera the
  // model alone.
  const Picture viewer = render("--camera viewer");
  EXPECT_LT(modelShare(viewer, kBackground, false), modelShare(rest, kBackground, false));
  EXPECT_GT(differingPixels(rest, render("--turn 90 0")), 2000u);
  EXPECT_GT(differingPixels(rest, render("--turn 0 30")), 2000u);
}

TEST_F(RenderTest, AnyNumberOfTicksGivesThePoseOfItsEquivalent) {
  // After the choice an animation of N frames restarts with tick N and then repeats every N - 1
  // ticks, so TICKS shows the pose of N + (TICKS - N) mod (N - 1). The largest TICKS must come
  // back (played one by one it never would) with that pose.
  const sample::SetPlan& set = plan_.sets[0];
  ASSERT_FALSE(set.frameCounts.empty());
  const int64_t n = set.frameCounts[0];
  ASSERT_GT(n, 2) << "the fixture's animation has a cycle of more than one pose";
  const std::string head = "--pose " + std::to_string(set.set) + " 0 ";
  struct Case {
    int64_t ticks;
    int64_t equivalent;
  };
  const Case cases[] = {
      {INT64_MAX, n + (INT64_MAX - n) % (n - 1)},
      {INT64_MAX - 1, n + (INT64_MAX - 1 - n) % (n - 1)},
      {1000000007, n + (1000000007 - n) % (n - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    const Picture far = render(head + std::to_string(c.ticks), "far.png");
    const Picture near = render(head + std::to_string(c.equivalent), "near.png");
    EXPECT_EQ(differingPixels(far, near), 0u);
  }
  // The cases stand on different poses of the cycle, or they would not tell one tick from another.
  EXPECT_GT(differingPixels(render(head + std::to_string(cases[0].equivalent), "a.png"),
                            render(head + std::to_string(cases[1].equivalent), "b.png")),
            0u);
}

TEST_F(RenderTest, UsageErrorsExitWithTwo) {
  const char* cases[] = {
      "render",
      "render only-one.zvb",
      "render a.zvb b.png c.png",
      "render a.zvb b.png --size 0x10",
      "render a.zvb b.png --size 10",
      "render a.zvb b.png --size 9000x10",
      "render a.zvb b.png --size",
      "render a.zvb b.png --camera top",
      "render a.zvb b.png --show hat",
      "render a.zvb b.png --show bones,",
      "render a.zvb b.png --turn 10",
      "render a.zvb b.png --turn 10 100",
      "render a.zvb b.png --pose 5 0 0",
      "render a.zvb b.png --pose 0 0",
      "render a.zvb b.png --frob",
      "thumbnail a.zvb b.png",
      "thumbnail a.zvb b.png 0",
      "thumbnail a.zvb b.png 5000",
      "thumbnail a.zvb b.png big",
      // An input of another kind, by its name, as for every command.
      "render set.zva b.png",
      "thumbnail notes.txt b.png 64",
  };
  for (const char* args : cases) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("usage: zavel"), std::string::npos) << args << ": " << r.err;
  }
}

TEST_F(RenderTest, FailuresSayWhyAndLeaveNoPicture) {
  sample::SampleGroup group;
  std::string error;
  ASSERT_TRUE(sample::makeSampleGroup(0, group, error)) << error;
  const std::string bare = file("bare.zvm", group.members[0]);
  const std::string out = path("out.png");
  struct Case {
    std::string args;
    std::string environment;
    std::string message;
  };
  const Case cases[] = {
      {"render '" + path("missing.zvb") + "' '" + out + "'", "", "missing.zvb: cannot open"},
      {"render '" + bare + "' '" + out + "' --pose 0 0 0", "", "(\"1.zva\") is not there"},
      {"render '" + bundle_ + "' '" + out + "' --pose " + std::to_string(plan_.sets[0].set) + " 999 0", "",
       "animation 999 out of range"},
      {"render '" + bundle_ + "' '" + path("no-folder/out.png") + "'", "", "no-folder/out.png: cannot"},
      // Without Mesa's EGL driver there is no OpenGL to be had.
      {"render '" + bundle_ + "' '" + out + "'", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json",
       "zavel render: no usable OpenGL: EGL offers no Mesa surfaceless platform"},
      {"thumbnail '" + bundle_ + "' '" + out + "' 64", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json",
       "zavel thumbnail: no usable OpenGL"},
      {"thumbnail '" + path("missing.zvb") + "' '" + out + "' 64", "", "missing.zvb: cannot open"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args, c.environment);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
  }
}

TEST_F(RenderTest, ThumbnailsShowEverySampleModelOnATransparentSquare) {
  for (size_t g = 0; g < sample::sampleGroupCount(); ++g) {
    sample::BundlePlan plan;
    std::string error;
    const std::string bundle = writeSampleBundle(dir_ / "thumbnails", g, plan, error);
    ASSERT_FALSE(bundle.empty()) << error;
    SCOPED_TRACE(bundle);
    const std::string out = path("thumb" + std::to_string(g) + ".png");
    const Outcome r = run("thumbnail '" + bundle + "' '" + out + "' 128");
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture picture = readPng(out);
    ASSERT_EQ(picture.width, 128);
    ASSERT_EQ(picture.height, 128);
    EXPECT_TRUE(picture.hasAlpha);
    for (auto [x, y] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}}) EXPECT_EQ(picture.at(x, y)[3], 0);
    // Framed: the model spans most of the square, and covers a fair part of it (a sword less).
    const double share = modelShare(picture, kBackground, true);
    EXPECT_GT(share, 0.04) << plan.name;
    EXPECT_LT(share, 0.85) << plan.name;
    EXPECT_GT(modelSpan(picture, kBackground, true), 0.85) << plan.name;
  }
}

TEST_F(RenderTest, ThumbnailerSkipsFilesOverItsLimit) {
  const std::string big = path("big.zvb");
  std::filesystem::copy_file(bundle_, big);
  std::filesystem::resize_file(big, std::uintmax_t{33} << 20);  // sparse: no disk space taken
  const std::string out = path("out.png");
  const Outcome r = run("thumbnail '" + big + "' '" + out + "' 128");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("big.zvb: skipped: 34603008 bytes, over the 33554432"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}
