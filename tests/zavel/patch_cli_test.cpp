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
  // Named as the web page saves a group (a download's name cannot hold "/").
  const Outcome same = run("patch '" + path("game.img") + "' --in-place --replace pc_0001.zvb='" +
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
  shell("head -c 900000 game.img > short.img && ln -s game.img link.img");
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
      {"OUT is IMAGE", image + " " + image + " --replace pc/0000.zvb=" + q("dump/pc/0000.zvb"), 2,
       "zavel patch: " + path("game.img") + ": is the image itself; give another OUT.img, or --in-place instead of it"},
      {"OUT a link to IMAGE", image + " " + q("link.img") + " --replace pc/0000.zvb=" + q("dump/pc/0000.zvb"), 2,
       "zavel patch: " + path("link.img") + ": is the image itself; give another OUT.img, or --in-place instead of it"},
      {"OUT is a Bundle put in", image + " " + q("dump/pc/0000.zvb") + " --replace pc/0000.zvb=" + q("dump/pc/0000.zvb"), 2,
       "zavel patch: " + path("dump/pc/0000.zvb") + ": "},
      {"--in-place with an OUT", image + " " + out + " --in-place --replace pc/0000.zvb=" + q("dump/pc/0000.zvb"), 2,
       "zavel patch: "},
      {"no --replace", image + " " + out, 2, "zavel patch: "},
      {"--replace without =", image + " " + out + " --replace pc/0000.zvb", 2, "zavel patch: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome r = run("patch " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
    if (c.status == 1 || c.message.find("is the image itself") != std::string::npos) {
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

// The image a user owns is never replaced unless asked: an OUT that exists, whatever it holds, is
// refused by every program that writes an image, and --force (or, for patch, --in-place) replaces it.
TEST_F(PatchCommand, AnImageThatExistsIsReplacedOnlyWhenAsked) {
  shell("mkdir work && tar -xzf dump/pc/0001.zvb -C work && printf 'abc' >> work/1.zva");
  ASSERT_EQ(run("pack '" + path("work") + "' '" + path("new.zvb") + "'").status, 0);
  const std::vector<uint8_t> game = bytes("game.img");
  // An image none of the programs below writes again.
  shell("'" ZAVELMKIMAGE_PATH "' other.img 5 2048 >/dev/null");
  const std::vector<uint8_t> other = bytes("other.img");
  const std::string zavel = std::string("'") + ZAVEL_PROGRAM + "' ";
  const std::string patch = zavel + "patch '" + path("game.img") + "' OUT --replace pc/0001.zvb='" + path("new.zvb") + "'";
  const struct {
    const char* label;
    std::string command;  // OUT stands for the file
    std::string how;      // the way out the line offers
  } programs[] = {
      {"zavel sample", zavel + "sample OUT", "--force"},
      {"zavelsample", "'" ZAVELSAMPLE_PATH "' OUT", "--force"},
      {"zavelmkimage", "'" ZAVELMKIMAGE_PATH "' OUT 3 512", "--force"},
      {"zavel patch", patch, "--in-place to patch " + path("game.img") + " itself"},
  };
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
  } held[] = {
      {"text", {'n', 'o', 't', 'e', 's', '\n'}},
      {"a PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13}},
      {"an archive image", other},
  };
  for (const auto& program : programs) {
    for (const auto& h : held) {
      SCOPED_TRACE(std::string(program.label) + " over " + h.label);
      const std::string out = file("mine.img", h.bytes);
      std::string command = program.command;
      command.replace(command.find("OUT"), 3, "'" + out + "'");
      const Outcome refused = test_support::runShell(command);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
      EXPECT_NE(refused.err.find(out + ": exists"), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find(program.how), std::string::npos) << refused.err;
      EXPECT_EQ(bytes("mine.img"), h.bytes);

      const Outcome forced = test_support::runShell(command + " --force");
      EXPECT_EQ(forced.status, 0) << forced.err;
      EXPECT_NE(bytes("mine.img"), h.bytes);
    }
  }
  // In place: IMAGE itself, patched; the swapped pair of names is refused first.
  file("copy.img", game);
  const Outcome swapped = run("patch '" + path("out.img") + "' '" + path("copy.img") + "' --replace pc/0001.zvb='" +
                              path("new.zvb") + "'");
  EXPECT_NE(swapped.status, 0);
  EXPECT_EQ(bytes("copy.img"), game);
  const Outcome inPlace = run("patch '" + path("copy.img") + "' --in-place --replace pc/0001.zvb='" + path("new.zvb") + "'");
  EXPECT_EQ(inPlace.status, 0) << inPlace.err;
  EXPECT_NE(bytes("copy.img"), game);
  EXPECT_EQ(bytes("game.img"), game);
}

// An OUT.img that reads as an archive image is named as one, with what --force would lose; one that
// looks like the image meant to be read (older than IMAGE, or holding the replaced groups as IMAGE
// does) asks whether the two names were swapped.
TEST_F(PatchCommand, AnOutThatIsAnImageIsNamedAndASwapAsked) {
  auto groupCount = [&](const std::string& name) {
    const nlohmann::json listed = nlohmann::json::parse(run("image --json '" + path(name) + "'").out);
    size_t count = 0;
    for (const auto& folder : listed["folders"]) count += folder["groups"].size();
    return std::to_string(count);
  };
  shell("'" ZAVELMKIMAGE_PATH "' other.img 5 2048 >/dev/null && cp game.img copy.img");
  const struct {
    const char* label;
    std::string prepare;  // run in the folder before
    std::string out;
    std::string why;      // after the group count, "" when no swap is asked about
  } cases[] = {
      {"a newer image of other groups", "touch -d '+1 minute' other.img", "other.img", ""},
      {"an older image", "touch -d '2000-01-01' other.img", "other.img",
       ", older than " + path("game.img") + ": were the two swapped?"},
      {"the replaced group as IMAGE holds it", "touch -d '+1 minute' copy.img", "copy.img",
       ", holding pc/0001.zvb as " + path("game.img") + " does: were the two swapped? " + path("game.img") +
           " is the image read, " + path("copy.img") + " the one written"},
      {"both", "touch -d '2000-01-01' copy.img", "copy.img",
       ", older than " + path("game.img") + " and holding pc/0001.zvb as " + path("game.img") + " does: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    shell(c.prepare);
    const std::vector<uint8_t> before = bytes(c.out);
    const Outcome r = run("patch '" + path("game.img") + "' '" + path(c.out) + "' --replace pc/0001.zvb='" +
                          path("dump/pc/0001.zvb") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::string start = "zavel patch: " + path(c.out) + ": exists, and is an archive image of " +
                              groupCount(c.out) + " groups" + c.why;
    EXPECT_EQ(r.err.substr(0, start.size()), start) << r.err;
    EXPECT_EQ(r.err.find("swapped") != std::string::npos, !c.why.empty()) << r.err;
    EXPECT_TRUE(r.err.ends_with("; --force would replace it and lose what it holds: give another name, or "
                                "--in-place to patch " + path("game.img") + " itself\n"))
        << r.err;
    EXPECT_EQ(bytes(c.out), before);
  }
}

// --in-place and --force replace the file the name leads to: through a link, the target is written
// (the link stays, the target keeps its mode); a read-only target is refused and nothing changes.
TEST_F(PatchCommand, InPlaceAndForceWriteThroughALink) {
  shell("mkdir work && tar -xzf dump/pc/0001.zvb -C work && printf 'abc' >> work/1.zva");
  ASSERT_EQ(run("pack '" + path("work") + "' '" + path("new.zvb") + "'").status, 0);
  shell("'" ZAVELMKIMAGE_PATH "' other.img 5 2048 >/dev/null");
  const std::string zavel = std::string("'") + ZAVEL_PROGRAM + "' ";
  const std::string replace = " --replace pc/0001.zvb='" + path("new.zvb") + "'";
  const struct {
    const char* label;
    std::string command;  // OUT stands for the name given
    std::string before;   // what the target holds before
  } programs[] = {
      {"zavel patch --in-place", zavel + "patch OUT --in-place" + replace, "game.img"},
      {"zavel patch --force", zavel + "patch '" + path("game.img") + "' OUT --force" + replace, "other.img"},
      {"zavel sample --force", zavel + "sample OUT --force", "other.img"},
      {"zavelmkimage --force", "'" ZAVELMKIMAGE_PATH "' OUT 3 512 --force", "other.img"},
  };
  const struct {
    const char* label;
    bool link;
    fs::perms mode;
    std::string refusal;  // the end of the one line, when refused
  } targets[] = {
      {"a link into another folder", true, fs::perms(0640), ""},
      {"a read-only file", false, fs::perms(0444), "gamedir/mine.img: is read-only; it is not replaced\n"},
      {"a link to a read-only file", true, fs::perms(0444),
       "mine.img: leads to " + path("gamedir/mine.img") + ", which is read-only; it is not replaced\n"},
  };
  for (const auto& program : programs) {
    for (const auto& t : targets) {
      SCOPED_TRACE(std::string(program.label) + " on " + t.label);
      shell("rm -rf gamedir mine.img && mkdir gamedir && cp " + program.before + " gamedir/mine.img");
      fs::permissions(dir_ / "gamedir/mine.img", t.mode);
      if (t.link) fs::create_symlink(path("gamedir/mine.img"), dir_ / "mine.img");
      std::string command = program.command;
      command.replace(command.find("OUT"), 3, "'" + path(t.link ? "mine.img" : "gamedir/mine.img") + "'");
      const Outcome r = test_support::runShell(command);
      if (t.refusal.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(bytes("gamedir/mine.img"), bytes(program.before));
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.ends_with(t.refusal)) << r.err;
        EXPECT_EQ(bytes("gamedir/mine.img"), bytes(program.before));
      }
      EXPECT_EQ(fs::is_symlink(dir_ / "mine.img"), t.link);
      EXPECT_EQ(fs::status(dir_ / "gamedir/mine.img").permissions(), t.mode);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "gamedir"), fs::directory_iterator()), 1);
    }
  }
}

// What goes into the image is first opened and played as the viewer would: a damaged member is
// refused with the reader's own line, nothing written, unless --force; a member the Bundle lacks
// keeps its entry unless --empty-missing.
TEST_F(PatchCommand, MembersAreCheckedAndMissingOnesKept) {
  shell("mkdir work && tar -xzf dump/pc/0001.zvb -C work");
  auto packed = [&](const std::string& name, const std::string& edit, const std::string& members) {
    shell("rm -rf part && cp -r work part && cd part && " + edit);
    shell("tar -czf " + name + " -C part " + members);
    return path(name);
  };
  const std::string present = shell("cd work && ls | tr '\\n' ' '");
  const struct {
    const char* label;
    std::string bundle;
    const char* member;  // the member the refusal names
  } damaged[] = {
      {"4 KiB of the model overwritten", packed("ff.zvb", "head -c 4096 /dev/zero | tr '\\0' '\\377' | dd of=model.zvm bs=1 seek=256 conv=notrunc 2>/dev/null", present),
       "model.zvm"},
      {"the model cut", packed("cut.zvb", "truncate -s 5000 model.zvm", present), "model.zvm"},
      {"a set cut in its animations", packed("set.zvb", "truncate -s $(($(stat -c %s 1.zva) / 2)) 1.zva", present), "1.zva"},
  };
  const std::string image = "'" + path("game.img") + "' '" + path("out.img") + "'";
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.label);
    // zavel info tells the same fault in the same words.
    const Outcome info = run("info '" + c.bundle + "'");
    const Outcome r = run("patch " + image + " --replace pc/0001.zvb='" + c.bundle + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.bundle + ": " + c.member + ": "), std::string::npos) << r.err;
    if (std::string(c.member) == "model.zvm") {
      ASSERT_EQ(info.status, 1);
      const std::string line = info.err.substr(std::string("zavel info: ").size(), info.err.find('\n') - 12);
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err << "\nzavel info: " << info.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.img"));

    const Outcome forced = run("patch " + image + " --force --replace pc/0001.zvb='" + c.bundle + "'");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.out.find(std::string("forced: pc/0001.zvb ") + c.member + ": " + c.bundle), std::string::npos)
        << forced.out;
    fs::remove(dir_ / "out.img");
  }

  // The edited model alone keeps the group's sets; --empty-missing empties them, as asked.
  shell("cp work/model.zvm model-only && printf 'x' >> work/model.zvm && tar -czf alone.zvb -C work model.zvm");
  const Outcome alone = run("patch " + image + " --replace pc/0001.zvb='" + path("alone.zvb") + "'");
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out.find("pc/0001.zvb: model.zvm unchanged"), std::string::npos) << alone.out;
  EXPECT_NE(alone.out.find(", 1.zva kept, 2.zva kept, 3.zva kept, 4.zva kept"), std::string::npos) << alone.out;
  shell("mkdir again && cd again && '" ZAVELDUMPER_PATH "' ../out.img 2>/dev/null >/dev/null");
  shell("mkdir one && tar -xzf again/pc/0001.zvb -C one && mkdir two && tar -xzf dump/pc/0001.zvb -C two");
  for (const std::string set : {"1.zva", "2.zva", "3.zva", "4.zva"}) {
    EXPECT_EQ(fs::exists(dir_ / "one" / set), fs::exists(dir_ / "two" / set)) << set;
    if (fs::exists(dir_ / "two" / set)) {
      EXPECT_EQ(bytes("one/" + set), bytes("two/" + set)) << set;
    }
  }
  fs::remove(dir_ / "out.img");
  const Outcome emptied = run("patch " + image + " --empty-missing --replace dump/pc/0001.zvb='" + path("alone.zvb") + "'");
  ASSERT_EQ(emptied.status, 0) << emptied.err;
  EXPECT_NE(emptied.out.find("1.zva emptied"), std::string::npos) << emptied.out;
}

// An image's reader test is the dumper's: bytes of another kind are refused in its words.
TEST_F(PatchCommand, ImageRefusesWhatIsNoArchiveImage) {
  shell("head -c 2000000 /dev/urandom > random.img");
  const Outcome listed = run("image '" + path("random.img") + "'");
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err.find('\n'), listed.err.size() - 1) << listed.err;
  const test_support::CommandRun dumped =
      test_support::runShell("mkdir -p d && cd d && '" ZAVELDUMPER_PATH "' '" + path("random.img") + "' 2>&1 >/dev/null", dir_);
  const std::string said = listed.err.substr(std::string("zavel image: ").size());
  const std::string dumperSaid = dumped.out.substr(std::string("zaveldumper: ").size());
  EXPECT_NE(said.find(": does not look like an archive image: "), std::string::npos) << said;
  EXPECT_EQ(dumperSaid.substr(0, said.size() - 1), said.substr(0, said.size() - 1)) << dumped.out;

  // Tables of zeros hold no group: refused in the same words by the listing and the patch.
  shell("head -c 1000000 /dev/zero > zeros.img");
  const std::string none = path("zeros.img") + ": does not look like an archive image: its model folders hold no group\n";
  EXPECT_EQ(run("image '" + path("zeros.img") + "'").err, "zavel image: " + none);
  const Outcome patched = run("patch '" + path("zeros.img") + "' '" + path("out.img") + "' --replace pc/0000.zvb='" +
                              path("dump/pc/0000.zvb") + "'");
  EXPECT_EQ(patched.status, 1);
  EXPECT_EQ(patched.err, "zavel patch: damaged image: " + none);
  EXPECT_FALSE(fs::exists(dir_ / "out.img"));
}
