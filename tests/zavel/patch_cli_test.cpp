// `zavel image` and `zavel patch` as a user runs them: the sample image written by `zavel sample`,
// dumped by zaveldumper, a Bundle changed with `zavel pack`, patched back and dumped again.
#include "tests/zavel/zavel_program.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

class PatchCommand : public ZavelProgramTest {
 protected:
  void SetUp() override {
    ZavelProgramTest::SetUp();
    ASSERT_EQ(run("sample '" + path("game.img") + "'").status, 0);
    shell("mkdir dump && cd dump && '" ZAVELDUMPER_PATH "' ../game.img 2>/dev/null >/dev/null");
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<uint8_t> bytes(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

}  // namespace

TEST_F(PatchCommand, ImageListsTheGroupsTheDumperWrites) {
  std::set<std::string> dumped;
  for (const auto& folder : fs::directory_iterator(dir_ / "dump")) {
    for (const auto& bundle : fs::directory_iterator(folder.path())) {
      dumped.insert(folder.path().filename().string() + "/" + bundle.path().filename().string());
    }
  }
  const Outcome listed = run("image --json '" + path("game.img") + "'");
  ASSERT_EQ(listed.status, 0) << listed.err;
  const nlohmann::json json = nlohmann::json::parse(listed.out);
  std::set<std::string> names;
  for (const auto& folder : json["folders"]) {
    for (const auto& group : folder["groups"]) {
      if (group["dumped"].get<bool>()) names.insert(group["name"].get<std::string>());
    }
  }
  EXPECT_EQ(names, dumped);
  EXPECT_EQ(json["otherFolders"]["folders"], 1);

  const Outcome text = run("image '" + path("game.img") + "'");
  ASSERT_EQ(text.status, 0) << text.err;
  for (const std::string& name : dumped) EXPECT_NE(text.out.find("  " + name + "\n"), std::string::npos) << name;
  EXPECT_NE(text.out.find("left out by the dumper: 1 other folder with 16 entries"), std::string::npos) << text.out;
}

// The round trip: unpack a Bundle, change a member, pack it, patch it in, dump again.
TEST_F(PatchCommand, ARepackedBundleGoesBackAndDumpsAsPacked) {
  shell("mkdir work && tar -xzf dump/pc/0001.zvb -C work && printf 'abc' >> work/1.zva");
  ASSERT_EQ(run("pack '" + path("work") + "' '" + path("new.zvb") + "'").status, 0);
  const Outcome patched = run("patch '" + path("game.img") + "' '" + path("out.img") + "' --replace pc/0001.zvb='" +
                              path("new.zvb") + "'");
  ASSERT_EQ(patched.status, 0) << patched.err;
  EXPECT_NE(patched.out.find("pc/0001.zvb: model.zvm unchanged, 1.zva "), std::string::npos) << patched.out;
  shell("mkdir again && cd again && '" ZAVELDUMPER_PATH "' ../out.img 2>/dev/null >/dev/null");
  for (const auto& folder : fs::directory_iterator(dir_ / "dump")) {
    for (const auto& bundle : fs::directory_iterator(folder.path())) {
      const std::string name = folder.path().filename().string() + "/" + bundle.path().filename().string();
      if (name == "pc/0001.zvb") continue;
      EXPECT_EQ(bytes("again/" + name), bytes("dump/" + name)) << name;
    }
  }
  // The set comes back padded with zeros to a multiple of 8 bytes.
  shell("mkdir check && tar -xzf again/pc/0001.zvb -C check");
  std::vector<uint8_t> set = bytes("work/1.zva");
  set.resize((set.size() + 7) / 8 * 8, 0);
  EXPECT_EQ(bytes("check/1.zva"), set);

  // Itself again, in place: the same image.
  const std::vector<uint8_t> before = bytes("game.img");
  const Outcome same = run("patch '" + path("game.img") + "' '" + path("game.img") + "' --in-place --replace pc/0001.zvb='" +
                           path("dump/pc/0001.zvb") + "'");
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(bytes("game.img"), before);
}

// Each refusal: status 1, one line on standard error, no OUT.
TEST_F(PatchCommand, RefusalsAndUsage) {
  shell("mkdir big && tar -xzf dump/pc/0000.zvb -C big && head -c 300000 /dev/urandom >> big/model.zvm");
  ASSERT_EQ(run("pack '" + path("big") + "' '" + path("big.zvb") + "'").status, 0);
  shell("mkdir nomodel && tar -xzf dump/pc/0000.zvb -C nomodel && rm nomodel/model.zvm && tar -czf nomodel.zvb -C nomodel 1.zva");
  shell("mkdir extra && tar -xzf dump/pc/0000.zvb -C extra && cp extra/1.zva extra/5.zva && tar -czf extra.zvb -C extra model.zvm 5.zva");
  shell("mkdir obj && tar -xzf dump/obj/0001.zvb -C obj && printf 'abcdefgh' > obj/3.zva && tar -czf obj.zvb -C obj model.zvm 3.zva");
  shell("head -c 900000 game.img > short.img");
  auto q = [&](const std::string& name) { return "'" + path(name) + "'"; };
  const std::string image = q("game.img"), out = q("out.img");
  const struct {
    const char* label;
    std::string args;
    int status;
    std::string message;  // the start of the one line on standard error
  } cases[] = {
      {"unknown group", image + " " + out + " --replace pc/0009.zvb=" + q("dump/pc/0000.zvb"), 1,
       "zavel patch: pc/0009.zvb: the image has no such group"},
      {"no model.zvm", image + " " + out + " --replace pc/0000.zvb=" + q("nomodel.zvb"), 1,
       "zavel patch: " + path("nomodel.zvb") + ": no \"model.zvm\""},
      {"a member no entry takes", image + " " + out + " --replace pc/0000.zvb=" + q("extra.zvb"), 1,
       "zavel patch: " + path("extra.zvb") + ": holds \"5.zva\", which no entry of a group takes"},
      {"damaged image", q("short.img") + " " + out + " --replace pc/0000.zvb=" + q("dump/pc/0000.zvb"), 1,
       "zavel patch: damaged image: "},
      {"past the last folder", image + " " + out + " --replace obj/0001.zvb=" + q("obj.zvb"), 1,
       "zavel patch: obj/0001.zvb 3.zva (file-table entry 79): the entry lies past the last folder"},
      {"too large without --grow", image + " " + out + " --replace pc/0000.zvb=" + q("big.zvb"), 1,
       "zavel patch: pc/0000.zvb model.zvm (file-table entry 16): needs "},
      {"OUT is IMAGE", image + " " + image + " --replace pc/0000.zvb=" + q("dump/pc/0000.zvb"), 1,
       "zavel patch: " + path("game.img") + ": is the image itself"},
      {"no --replace", image + " " + out, 2, "zavel patch: "},
      {"--replace without =", image + " " + out + " --replace pc/0000.zvb", 2, "zavel patch: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome r = run("patch " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
    if (c.status == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.img"));
  }
  // With --grow the large model goes in, and the image grows by whole sectors.
  const Outcome grown = run("patch " + image + " " + out + " --grow --replace pc/0000.zvb=" + q("big.zvb"));
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_EQ((fs::file_size(dir_ / "out.img") - fs::file_size(dir_ / "game.img")) % 2048, 0u);
  EXPECT_GT(fs::file_size(dir_ / "out.img"), fs::file_size(dir_ / "game.img"));
}
