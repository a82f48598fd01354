// Bundles as a modder makes them by hand, and `zavel pack`: each way a file fails to be a Bundle
// gets its own one-line message from `zavel info` (the viewer says the same, through the same
// loader), and a packed folder is a Bundle in the format's own order and header fields.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/zavel/zavel_program.h"

#include "formats/bundle/bundle.h"
#include "tests/model/model_fixtures.h"
#include "tests/output/output_fixtures.h"
#include "formats/anim/anim_writer.h"

namespace {

namespace fs = std::filesystem;

// One animation of two frames that leaves its bone as it is: valid for any model.
std::vector<uint8_t> stillSet(uint16_t frames) {
  AnimationDesc still;
  still.frameCount = frames;
  still.boneCount = 1;
  still.channels.resize(9);
  for (uint32_t k = 6; k < 9; ++k) still.channels[k].kind = zva::ChannelKind::One;
  AnimationSetDesc set;
  set.animations = {still, still};
  return writeAnimationSet(set);
}

std::vector<uint8_t> noise(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

class ZavelBundles : public ZavelProgramTest {
 protected:
  void SetUp() override {
    ZavelProgramTest::SetUp();
    model_ = writeOrDie(richModel());
    fs::create_directories(dir_ / "m");
    file("m/model.zvm", model_);
    file("m/1.zva", stillSet(2));
  }

  // `zavel info PATH` must fail with exactly one line: "zavel info: PATH: " and then `reason`.
  void expectRefused(const std::string& path, const std::string& reason) {
    SCOPED_TRACE(path);
    const Outcome r = run("info '" + path + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string prefix = "zavel info: " + path + ": ";
    ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_TRUE(std::regex_match(r.err.substr(prefix.size()), std::regex(reason + "\n"))) << r.err;
  }

  std::vector<uint8_t> model_;
};

const std::string kHowToPack =
    "a Bundle is a gzip-compressed tar stream of model\\.zvm and 1\\.zva to 4\\.zva: make one with "
    "\"zavel pack DIR OUT\\.zvb\"";

TEST_F(ZavelBundles, EachWayOfNotBeingABundleHasItsMessage) {
  file("plain.zvb", {'n', 'o', 't', ' ', 'a', ' ', 'B', 'u', 'n', 'd', 'l', 'e', '\n'});
  expectRefused((dir_ / "plain.zvb").string(), "not a gzip file; " + kHowToPack);

  file("empty.zvb", {});
  expectRefused((dir_ / "empty.zvb").string(), "empty file; " + kHowToPack);

  shell("tar --format=v7 -cjf bzip2.zvb -C m model.zvm 1.zva");
  expectRefused((dir_ / "bzip2.zvb").string(), "a bzip2 file, not gzip; " + kHowToPack);

  shell("gzip -9 -c m/model.zvm > nottar.zvb");
  expectRefused((dir_ / "nottar.zvb").string(),
                "its content is not a tar stream \\(no tar header at offset 0\\); " + kHowToPack);

  shell("gzip -9 -c < /dev/null > nothing.zvb");
  expectRefused((dir_ / "nothing.zvb").string(), "the gzip stream holds no content");

  // What `tar -czf x.zvb -C dir .` makes: every member named "./NAME".
  shell("tar -czf dot.zvb -C m .");
  expectRefused((dir_ / "dot.zvb").string(),
                "no \"model\\.zvm\" in the Bundle: its members are named like \"\\./model\\.zvm\", and the "
                "reader takes \"model\\.zvm\" only; " +
                    kHowToPack + ", or with tar from inside DIR naming the files");

  // Names differ in letter case only: the members there are named.
  fs::create_directories(dir_ / "upper");
  file("upper/MODEL.ZVM", model_);
  shell("tar --format=v7 -czf upper.zvb -C upper MODEL.ZVM");
  expectRefused((dir_ / "upper.zvb").string(), "no \"model\\.zvm\" in the Bundle: its members are \"MODEL\\.ZVM\"");

  // A gzip stream cut short: before any header, and inside a set that comes before the model.
  std::array<BundleMember, 5> members{};
  members[0] = {model_.data(), static_cast<uint32_t>(model_.size())};
  ASSERT_EQ(writeBundle((dir_ / "whole.zvb").string(), members).message, "");
  const std::vector<uint8_t> whole = output_test::readBytes(dir_ / "whole.zvb");
  std::vector<uint8_t> damaged = whole;
  damaged[10] ^= 0xff;  // the first deflate block's header
  file("damaged.zvb", damaged);
  expectRefused((dir_ / "damaged.zvb").string(), "damaged gzip data: .+");
  file("cut.zvb", std::vector<uint8_t>(whole.begin(), whole.begin() + 12));
  expectRefused((dir_ / "cut.zvb").string(),
                "the file is cut: the gzip stream stops with the file's 12 bytes, after 0 bytes of content, "
                "before any tar header");
  fs::create_directories(dir_ / "late");
  file("late/1.zva", noise(200000));
  file("late/model.zvm", model_);
  shell("tar --format=v7 -cf - -C late 1.zva model.zvm | gzip -1 > late.zvb");
  const std::vector<uint8_t> late = output_test::readBytes(dir_ / "late.zvb");
  file("latecut.zvb", std::vector<uint8_t>(late.begin(), late.begin() + static_cast<long>(late.size() / 2)));
  expectRefused((dir_ / "latecut.zvb").string(),
                "the file is cut: [0-9]+ bytes of content held of the [0-9]+ its tar stream needs, the gzip stream "
                "stopping with the file's [0-9]+ bytes; no \"model\\.zvm\" in the Bundle: its members are \"1\\.zva\"");
}

TEST_F(ZavelBundles, WhatTheReaderAcceptsStaysAccepted) {
  // Not gzip, but a tar stream zlib hands over as it is: read.
  shell("tar --format=v7 -cf plaintar.zvb -C m model.zvm 1.zva");
  const Outcome plain = run("info '" + (dir_ / "plaintar.zvb").string() + "'");
  EXPECT_EQ(plain.status, 0) << plain.err;
  // A gzip stream cut inside a set after the model: the model and what is held of the set are read.
  std::array<BundleMember, 5> members{};
  const std::vector<uint8_t> big = noise(300000);
  members[0] = {model_.data(), static_cast<uint32_t>(model_.size())};
  members[1] = {big.data(), static_cast<uint32_t>(big.size())};
  ASSERT_EQ(writeBundle((dir_ / "long.zvb").string(), members).message, "");
  const std::vector<uint8_t> whole = output_test::readBytes(dir_ / "long.zvb");
  file("longcut.zvb", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
  const Outcome cut = run("info --json '" + (dir_ / "longcut.zvb").string() + "'");
  EXPECT_NE(cut.out.find("\"readAs\":\"model\""), std::string::npos) << cut.err;
}

TEST_F(ZavelBundles, PackWritesTheFormatsBundle) {
  const std::vector<uint8_t> set1 = stillSet(2);
  const std::vector<uint8_t> set3 = stillSet(3);
  file("m/3.zva", set3);
  file("m/notes.txt", {'x'});
  file("m/5.zva", set1);
  file("m/Model.ZVM", model_);
  const std::string out = (dir_ / "out.zvb").string();
  const Outcome packed = run("pack '" + (dir_ / "m").string() + "' '" + out + "'");
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, out + ": model.zvm " + std::to_string(model_.size()) + " bytes, 1.zva " +
                            std::to_string(set1.size()) + " bytes, 3.zva " + std::to_string(set3.size()) + " bytes\n");
  const std::string m = (dir_ / "m").string();
  EXPECT_EQ(packed.err, "zavel pack: " + m + "/5.zva: left out: a Bundle takes only model.zvm and 1.zva to 4.zva\n" +
                            "zavel pack: " + m + "/Model.ZVM: left out: a Bundle takes only model.zvm and 1.zva to 4.zva\n");

  // Byte for byte what the dumper's Bundle writer makes of the same members.
  std::array<BundleMember, 5> members{};
  members[0] = {model_.data(), static_cast<uint32_t>(model_.size())};
  members[1] = {set1.data(), static_cast<uint32_t>(set1.size())};
  members[3] = {set3.data(), static_cast<uint32_t>(set3.size())};
  ASSERT_EQ(writeBundle((dir_ / "reference.zvb").string(), members).message, "");
  EXPECT_EQ(output_test::readBytes(out), output_test::readBytes(dir_ / "reference.zvb"));

  // zavel info and tar list the members in the format's order.
  const Outcome info = run("info '" + out + "'");
  EXPECT_EQ(info.status, 0) << info.err;
  const std::string listing = "members:\n  model.zvm  " + std::to_string(model_.size()) + " bytes  read: model\n" +
                              "  1.zva  " + std::to_string(set1.size()) + " bytes  read: set 0\n" + "  3.zva  " +
                              std::to_string(set3.size()) + " bytes  read: set 2\n  end-of-archive block at 0x";
  EXPECT_NE(info.out.find(listing), std::string::npos) << info.out;
  const std::string tar = shell("tar -tvf '" + out + "'");
  const std::regex line(R"(-rw-r--r-- 0/0 +([0-9]+) [-0-9]+ [0-9:]+ (\S+)\n)");
  std::vector<std::string> names;
  for (std::sregex_iterator it(tar.begin(), tar.end(), line), end; it != end; ++it) names.push_back((*it)[2]);
  EXPECT_EQ(names, (std::vector<std::string>{"model.zvm", "1.zva", "3.zva"})) << tar;

  // Unpacked and packed again: the same Bundle.
  fs::create_directories(dir_ / "x");
  shell("tar -xzf '" + out + "' -C x");
  const Outcome again = run("pack '" + (dir_ / "x").string() + "' '" + (dir_ / "again.zvb").string() + "'");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(output_test::readBytes(dir_ / "again.zvb"), output_test::readBytes(out));
}

}  // namespace
