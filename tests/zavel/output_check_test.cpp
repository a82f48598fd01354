// Every writing command refuses, in one line and before any work, an output that is one of its
// inputs (whatever the spelling), a file already there of another kind, or a name without the
// extension of what it writes; inputs and kept files stay byte for byte as they were.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/bundle/bundle.h"
#include "tests/model/model_fixtures.h"
#include "tests/zavel/zavel_program.h"

namespace {

namespace fs = std::filesystem;

class OutputCheck : public ZavelProgramTest {
 protected:
  void SetUp() override {
    ZavelProgramTest::SetUp();
    model_ = writeOrDie(richModel());
    modelPath_ = file("model.zvm", model_);
    fs::create_directory(dir_ / "parts");
    test_support::writeBytes(dir_ / "parts" / "model.zvm", model_);
    std::array<BundleMember, 5> members{};
    members[0] = {model_.data(), static_cast<uint32_t>(model_.size())};
    bundlePath_ = (dir_ / "bundle.zvb").string();
    ASSERT_EQ(writeBundle(bundlePath_, members).message, "");
    bundle_ = test_support::readBytes(bundlePath_);
    // Files a user keeps, each of one kind under the name of another kind's output.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    file("bundle.png", bundle_);
    file("picture.glb", png);
    file("picture.zvb", png);
    file("bundle.img", bundle_);
    file("picture.gltf", png);
    // Data a .gltf export would name as its buffer, which no .gltf beside it names.
    file("kept.bin", {1, 2, 3, 4});
    // The same file as an input under another name: a hard link and a symbolic link.
    fs::create_hard_link(bundlePath_, dir_ / "hard.png");
    fs::create_symlink("bundle.zvb", dir_ / "soft.glb");
    fs::create_hard_link(dir_ / "parts" / "model.zvm", dir_ / "hard.zvb");
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::vector<uint8_t> model_, bundle_;
  std::string modelPath_, bundlePath_;
};

TEST_F(OutputCheck, EveryWritingCommandRefusesAnOutputItMustNotWrite) {
  struct Case {
    std::string command;  // with OUT where the output goes
    std::string out;      // a name in the scratch folder
    std::string refusal;  // part of the one line
  };
  const std::string bundle = "'" + bundlePath_ + "'";
  const std::string model = "'" + modelPath_ + "'";
  const Case cases[] = {
      // The output is the input itself.
      {"render " + bundle + " OUT", "bundle.zvb", "must end in .png"},
      {"thumbnail " + bundle + " OUT 64", "bundle.zvb", "must end in .png"},
      {"export " + bundle + " OUT", "bundle.zvb", "must end in .glb"},
      {"export " + model + " OUT", "model.zvm", "must end in .glb"},
      {"pack '" + path("parts") + "' OUT", "parts/model.zvm", "must end in .zvb"},
      // The input under another name with the right extension.
      {"render " + bundle + " OUT", "hard.png", "is the input"},
      {"thumbnail " + bundle + " OUT 64", "hard.png", "is the input"},
      {"export " + bundle + " OUT", "soft.glb", "is the input"},
      {"pack '" + path("parts") + "' OUT", "hard.zvb", "is the input"},
      // A file already there of another kind.
      {"render " + model + " OUT", "bundle.png", "holds gzip data"},
      {"thumbnail " + model + " OUT 64", "bundle.png", "holds gzip data"},
      {"export " + model + " OUT", "picture.glb", "holds a PNG"},
      {"pack '" + path("parts") + "' OUT", "picture.zvb", "holds a PNG"},
      {"sample OUT", "bundle.zvb", "may not be named .zvb"},
      {"sample OUT", "model.zvm", "may not be named .zvm"},
      {"sample OUT", "bundle.png", "may not be named .png"},
      // A name without the extension of what is written.
      {"render " + model + " OUT", "new.jpg", "must end in .png"},
      {"thumbnail " + model + " OUT 64", "new", "must end in .png"},
      {"export " + model + " OUT", "new.png", "must end in .glb"},
      {"export " + model + " OUT", "picture.gltf", "holds a PNG"},
      {"export " + model + " OUT", "kept.gltf", "kept.bin: is not the buffer of the .gltf beside it"},
      {"pack '" + path("parts") + "' OUT", "new.zva", "must end in .zvb"},
      // A folder of files, named like one file.
      {"web OUT", "page.glb", "a new folder is not named .glb"},
  };
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
  for (const Case& c : cases) {
    const std::string out = path(c.out);
    std::string command = c.command;
    command.replace(command.find("OUT"), 3, "'" + out + "'");
    SCOPED_TRACE(command);
    const bool existed = fs::exists(out);
    const std::vector<uint8_t> before = existed ? test_support::readBytes(out) : std::vector<uint8_t>();
    const Outcome r = run(command);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    EXPECT_EQ(existed, fs::exists(out));
    if (existed) {
      EXPECT_EQ(test_support::readBytes(out), before);
    }
    EXPECT_EQ(test_support::readBytes(bundlePath_), bundle_);
    EXPECT_EQ(test_support::readBytes(modelPath_), model_);
    EXPECT_EQ(test_support::readBytes(dir_ / "parts" / "model.zvm"), model_);
    EXPECT_EQ(test_support::readBytes(dir_ / "kept.bin"), std::vector<uint8_t>({1, 2, 3, 4}));
  }
  // Nothing was left beside them either: no temporary file, no output under another name.
  size_t after = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++after;
  EXPECT_EQ(after, entries);
}

// A file of its own kind is replaced, in any letter case of the extension.
TEST_F(OutputCheck, AFileOfItsOwnKindIsReplaced) {
  const std::string out = path("again.ZVB");
  for (int i = 0; i < 2; ++i) {
    const Outcome r = run("pack '" + path("parts") + "' '" + out + "'");
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // A .gltf export replaces its own buffer and images: its .gltf names them.
  for (const std::string name : {"again.gltf", "AGAIN.GLTF"}) {
    for (int i = 0; i < 2; ++i) {
      const Outcome r = run("export '" + modelPath_ + "' '" + path(name) + "'");
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }
  // An archive image only when asked (a file there may be the user's own image).
  const std::string image = path("sample.img");
  for (const char* force : {"", " --force"}) {
    const Outcome r = run("sample '" + image + "'" + force);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

}  // namespace
