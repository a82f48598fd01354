// `zavel gallery` on a folder like a dump's: the pictures decode with libpng and libwebp and show
// the model and one cycle of each animation, and the page, opened from the file system by headless
// Chromium, has a card for every file, loads every picture and shows the failed file's error.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "offscreen/pictures.h"
#include "tests/offscreen/decoded_pictures.h"
#include "tests/offscreen/sample_bundles.h"
#include "tests/zavel/zavel_program.h"

namespace {

constexpr uint8_t kBackground[3] = {128, 128, 128};
constexpr int kThumbnailSize = 256;
constexpr int kPreviewSize = 192;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

class GalleryTest : public ZavelProgramTest {
 protected:
  struct Expected {
    std::string path;  // relative to the gallery's folder
    sample::BundlePlan plan;
  };

  void SetUp() override {
    ZavelProgramTest::SetUp();
    source_ = dir_ / "dump";
    // The first humanoid, the first weapon, and a group without animation sets.
    std::set<std::string> wanted = {"pc", "wep", "none"};
    for (size_t g = 0; g < sample::sampleGroupCount() && !wanted.empty(); ++g) {
      sample::SampleGroup group;
      std::string error;
      ASSERT_TRUE(sample::makeSampleGroup(g, group, error)) << error;
      const std::string key = group.plan.sets.empty() ? "none" : group.plan.directory;
      if (wanted.erase(key) == 0) continue;
      sample::BundlePlan plan;
      const std::string bundle = writeSampleBundle(source_, g, plan, error);
      ASSERT_FALSE(bundle.empty()) << error;
      expected_.push_back({std::filesystem::path(bundle).lexically_relative(source_).generic_string(), plan});
    }
    ASSERT_TRUE(wanted.empty());
    // A Bundle that is not gzip data, and a file that is neither model nor Bundle.
    std::filesystem::create_directories(source_ / "obj");
    file("dump/obj/0009.zvb", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});
    file("dump/obj/notes.txt", {'h', 'i'});
  }

  // Headless Chromium's DOM of the page after its scripts and pictures have had their time.
  std::string browserDom(const std::filesystem::path& page, const std::string& fragment) const {
    return shell("chromium --headless --no-sandbox --disable-gpu --user-data-dir='" +
                 (dir_ / "browser").string() + "' --virtual-time-budget=20000 --dump-dom 'file://" +
                 page.string() + fragment + "' 2>/dev/null");
  }

  std::filesystem::path source_;
  std::vector<Expected> expected_;
};

TEST_F(GalleryTest, DrawsEveryFileAndReportsTheFailedOne) {
  const std::filesystem::path out = dir_ / "gallery";
  const Outcome r = run("gallery '" + source_.string() + "' '" + out.string() + "'");
  EXPECT_EQ(r.status, 1) << "one file failed";
  EXPECT_EQ(r.out, "zavel gallery: 4 files under " + source_.string() + ": 3 drawn, 1 failed\n  page: " +
                       (out / "index.html").string() +
                       "\n  redrew 4 of 4 files; the others are unchanged since their pictures were drawn\n");
  // The failed file's line, and no progress line off a terminal.
  EXPECT_EQ(r.err.rfind("zavel gallery: " + (source_ / "obj/0009.zvb").string() + ": not a gzip file; a Bundle is ", 0),
            0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  size_t pictures = 0;
  for (const Expected& e : expected_) {
    SCOPED_TRACE(e.path);
    const Picture thumbnail = readPng((out / "pictures" / (e.path + ".png")).string());
    ASSERT_EQ(thumbnail.width, kThumbnailSize);
    ASSERT_EQ(thumbnail.height, kThumbnailSize);
    EXPECT_GT(modelSpan(thumbnail, kBackground, true), 0.85);
    ++pictures;
    for (const sample::SetPlan& set : e.plan.sets) {
      for (size_t a = 0; a < set.frameCounts.size(); ++a) {
        const std::string name =
            e.path + "." + std::to_string(set.set) + "-" + std::to_string(a) + ".webp";
        SCOPED_TRACE(name);
        const Animation preview = readWebp((out / "pictures" / name).string());
        ASSERT_EQ(preview.width, kPreviewSize);
        ASSERT_EQ(preview.height, kPreviewSize);
        EXPECT_EQ(preview.loopCount, 0u) << "loops for ever";
        // One frame a tick over one cycle, the steps 1 to N - 1: the encoder shows a frame equal to
        // the one before as a longer one, so the frames' times add up to the cycle's.
        const int frameCount = set.frameCounts[a];
        const int ticks = frameCount >= 2 ? std::min(frameCount - 1, kMaxCycleFrames) : 1;
        ASSERT_FALSE(preview.frames.empty());
        EXPECT_EQ(preview.timestamps.back(), ticks * kTickMilliseconds);
        for (int t : preview.timestamps) EXPECT_EQ(t % kTickMilliseconds, 0);
        EXPECT_GT(preview.frames.size(), static_cast<size_t>(ticks) / 2) << "most ticks move the model";
        // The camera frames every pose of the cycle: the widest one spans most of the picture.
        double widest = 0.0;
        for (const Picture& frame : preview.frames)
          widest = std::max(widest, modelSpan(frame, kBackground, true));
        EXPECT_GT(widest, 0.7);
        ++pictures;
      }
    }
  }

  const std::string dom = browserDom(out / "index.html", "#check");
  ASSERT_NE(dom.find("<body data-check=\"passed\">"), std::string::npos) << dom.substr(0, 2000);
  EXPECT_NE(dom.find("checked " + std::to_string(pictures) + " pictures: " + std::to_string(pictures) +
                     " loaded, 0 failed"),
            std::string::npos);
  EXPECT_EQ(count(dom, "class=\"card\""), expected_.size());
  EXPECT_EQ(count(dom, "class=\"card failed\""), 1u);
  for (const Expected& e : expected_) EXPECT_NE(dom.find("data-path=\"" + e.path + "\""), std::string::npos);
  // Each thumbnail the page shows loaded at its size.
  EXPECT_EQ(count(dom, "data-loaded=\"256x256\""), expected_.size());
  EXPECT_EQ(count(dom, "data-loaded=\"192x192\""), pictures - expected_.size());
  const std::regex failedCard(
      "<article class=\"card failed\" data-path=\"obj/0009.zvb\"[\\s\\S]*?</article>");
  std::smatch card;
  ASSERT_TRUE(std::regex_search(dom, card, failedCard));
  EXPECT_NE(card.str().find("not a gzip file; a Bundle is "), std::string::npos) << card.str();
  // Grouped by folder, in order.
  const size_t obj = dom.find("<section class=\"folder\" data-folder=\"obj\">");
  const size_t pc = dom.find("<section class=\"folder\" data-folder=\"pc\">");
  EXPECT_NE(obj, std::string::npos);
  EXPECT_LT(obj, pc);
}

TEST_F(GalleryTest, AFolderOfGoodFilesExitsWithZero) {
  const std::filesystem::path out = dir_ / "pc-gallery";
  const Outcome r = run("gallery '" + (source_ / "pc").string() + "' '" + out.string() + "' --jobs 1");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1 file under " + (source_ / "pc").string() + ": 1 drawn, 0 failed"), std::string::npos) << r.out;
  // Files at the top of the folder are grouped under ".".
  const std::string dom = browserDom(out / "index.html", "");
  EXPECT_NE(dom.find("<section class=\"folder\" data-folder=\".\">"), std::string::npos);
  EXPECT_NE(dom.find("1 of 1 shown"), std::string::npos) << "the filter's script ran";
}

TEST_F(GalleryTest, ShowsProgressOnATerminal) {
  // script(1) gives the program a terminal; its output there is what a person would see.
  const std::string out = (dir_ / "tty-gallery").string();
  const std::string seen = shell("script -qec \"env -u DISPLAY '" + std::string(ZAVEL_PROGRAM) +
                                 "' gallery '" + (source_ / "pc").string() + "' '" + out + "'\" /dev/null");
  const std::string summary = "zavel gallery: 1 file under " + (source_ / "pc").string() + ": 1 drawn, 0 failed";
  EXPECT_NE(seen.find("\r\033[K[1/1] " + std::string("0000.zvb") + "\r\033[K" + summary), std::string::npos)
      << seen;
}

TEST_F(GalleryTest, UsageAndMissingFolders) {
  EXPECT_EQ(run("gallery").status, 2);
  EXPECT_EQ(run("gallery one").status, 2);
  EXPECT_EQ(run("gallery a b --jobs 0").status, 2);
  const Outcome r = run("gallery '" + (dir_ / "nothing").string() + "' '" + (dir_ / "out").string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing: not a folder"), std::string::npos) << r.err;
  // Places the page cannot go are told before any drawing, and nothing is made.
  std::filesystem::create_directories(dir_ / "empty");
  std::filesystem::create_directories(dir_ / "page" / "index.html");
  std::ofstream(dir_ / "afile") << "x";
  std::filesystem::create_directories(dir_ / "pics");
  std::ofstream(dir_ / "pics" / "pictures") << "x";
  const struct {
    std::string args;
    int status;
    std::string says;
  } refusals[] = {
      {"'" + (dir_ / "empty").string() + "' '" + (dir_ / "out").string() + "'", 1, "empty: no model file (.zvm) or Bundle (.zvb) under it"},
      {"'" + source_.string() + "' '" + (dir_ / "afile").string() + "'", 2, "afile: is a file, not a folder"},
      {"'" + source_.string() + "' '" + (dir_ / "afile" / "out").string() + "'", 2, "afile is a file, not a folder"},
      {"'" + source_.string() + "' '" + (dir_ / "pics").string() + "'", 2, "pictures: is a file, not a folder"},
      {"'" + source_.string() + "' '" + (dir_ / "page").string() + "'", 2, "index.html: is a folder; a file is written here"},
  };
  for (const auto& c : refusals) {
    const Outcome refused = run("gallery " + c.args);
    EXPECT_EQ(refused.status, c.status) << c.args;
    EXPECT_EQ(refused.out, "") << c.args;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pics" / "index.html"));
  const Outcome noGl = run("gallery '" + source_.string() + "' '" + (dir_ / "out").string() + "'",
                           "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json");
  EXPECT_EQ(noGl.status, 1);
  EXPECT_NE(noGl.err.find("zavel gallery: no usable OpenGL"), std::string::npos) << noGl.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "index.html"));
}
