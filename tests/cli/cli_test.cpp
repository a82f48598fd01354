// Every program as a newcomer first meets it: --help and --version, no argument, a missing file, a
// directory, an empty file, random bytes and an output folder that takes no files. For each run:
// the exit status, what it says on which stream, and what it leaves in its folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Wraps a word in single quotes so the shell passes it on unchanged, spaces and dollar signs
// included. A single quote can't stand inside such quotes, so it closes them, adds an escaped
// quote and opens them again: it's becomes 'it'\''s'. An empty word becomes '' and still counts as
// an argument.
std::string quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A text matched as it is inside a regular expression.
std::string literal(const std::string& text) {
  // The expression is built once, on the first call, because compiling a std::regex costs far more
  // than using it.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement, $& stands for the matched character, so each special one gets a backslash
  // before it: x.img becomes x\.img, and the dot no longer matches any character.
  return std::regex_replace(text, special, R"(\$&)");
}

using test_support::readText;
using test_support::writeBytes;

// Bytes of no format: no compressor's magic, no tar header, tables of nonsense.
std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // A xorshift generator: the same seed gives the same bytes in each run, so a failure can be
  // repeated. The seed must not be 0, since shifting and xoring 0 gives 0 for ever.
  uint32_t x = seed;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Takes bits 11 to 18 of the state; the cast drops those above.
    b = static_cast<uint8_t>(x >> 11);
  }
  return bytes;
}

// Every file and folder under dir with its size (-1 for folders): what a run added or changed.
std::map<std::string, int64_t> contents(const fs::path& dir) {
  std::map<std::string, int64_t> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Keys are relative to dir, in the form that Case::created uses, such as pc/0000.zvb. With -1
    // for folders, an empty file (0) and a folder of the same name stay distinct.
    out[fs::relative(entry.path(), dir).string()] =
        entry.is_directory() ? -1 : static_cast<int64_t>(entry.file_size());
  }
  return out;
}

// How check() sets up the environment for Qt: Offscreen picks the platform plugin that needs no
// screen, None removes the variables through which a display would be found.
enum class Display { Offscreen, None };

// One run and what it must give. The tables fill these members by position, so a new member
// belongs at the end, with a default, or the existing rows shift. Most rows stop at err and take
// the defaults for the rest.
struct Case {
  std::string label;
  std::vector<std::string> words;  // the program and its arguments
  int status;
  // An empty expression demands an empty stream. A dot does not match a newline here, so each
  // expected line spells out its \n, and text of any number of lines is written [\s\S]*.
  std::string out;                 // a regular expression the whole standard output matches
  std::string err;                 // and the whole standard error
  // Compared as a whole set, so both a missing and an unexpected name fail. Folders count too.
  // Files written outside the work folder are not seen here.
  std::set<std::string> created{};  // what the run adds to the work folder
  bool inReadOnlyFolder = false;   // run with the read-only folder as the working directory
  Display display = Display::Offscreen;
};

// "P 0.2" and "usage: P ..." on standard output, nothing on standard error.
Case helpCase(const std::vector<std::string>& words, const std::string& usage) {
  // Only the start of the first line is fixed, the rest of that line is free: "zavel info" also
  // accepts "usage: zavel info [--json] FILE". At least one newline must follow.
  return {"--help", words, 0, "usage: " + literal(usage) + "[^\n]*\n[\\s\\S]*", ""};
}
// Expects exactly one line, the program's name and kZavelVersion. The name is passed apart from
// the words because they can differ: "zavel info --version" answers as zavel, while "zavel sample
// --version" answers as zavel sample.
Case versionCase(const std::string& program, const std::vector<std::string>& words) {
  return {"--version", words, 0, literal(program + " " + kZavelVersion) + "\n", ""};
}

// Gives each test its own scratch tree. Programs run with the work folder as their current one, so
// the tables can use short relative names; helper files such as images and whole Bundles lie
// beside it under root_, where the before and after listings don't see them.
class ProgramRuns : public testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, root_ / "work" would be relative and the whole tree would be made in the
    // current directory. A fatal failure here also keeps the test body from running.
    ASSERT_FALSE(scratch_.path.empty());
    root_ = scratch_.path;
    work_ = root_ / "work";
    // Folders whose names end like files get past a check of the name's ending, so the cases reach
    // the check for a directory.
    fs::create_directories(work_ / "folder.zvb");
    fs::create_directories(work_ / "folder");
    fs::create_directories(work_ / "models");
    // The size shows up in the expected output of a pack case ("model.zvm 3000 bytes"), and random
    // bytes hardly compress, which cutBundle() relies on.
    writeBytes(work_ / "models" / "model.zvm", randomBytes(3000, 7));
    fs::create_directories(work_ / "nomodel");
    fs::create_directories(work_ / "folder.glb");
    fs::create_directories(work_ / "folder.png");
    for (const char* name : {"empty.img", "empty.zvb", "empty.zvm", "empty.zva"}) writeBytes(work_ / name, {});
    // The dumper cases expect 65536 bytes to be too short for an archive image, so enlarging these
    // files would lead to another message.
    for (const char* name : {"random.img", "random.zvb", "random.zvm"}) writeBytes(work_ / name, randomBytes(65536, 3));
    // The Qt platform warns on standard error without a private runtime folder.
    fs::create_directories(root_ / "runtime");
    // Replaces the whole mode, leaving rwx for the owner and nothing for others, which is what Qt
    // asks of XDG_RUNTIME_DIR.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    makeReadOnlyFolder();
  }

  void TearDown() override {
    // Gives back the mode changed in makeReadOnlyFolder() while the folder still exists; the
    // fixture's members are destroyed only after this. A kernel folder is left as it is.
    if (readOnlyIsOurs_) fs::permissions(readOnly_, fs::perms::owner_all);
  }

  // A folder that takes no new file. Root writes into any folder whatever its mode, so for root
  // it is one of the kernel's, where nobody creates files.
  void makeReadOnlyFolder() {
    readOnly_ = root_ / "readonly";
    fs::create_directories(readOnly_);
    // Read and search permission stay, so a program can still change into the folder and check()
    // can list it; only creating entries is refused.
    fs::permissions(readOnly_, fs::perms::owner_read | fs::perms::owner_exec);
    readOnlyIsOurs_ = true;
    // Decided by a real attempt and not by the user id or the mode, so it also holds for a process
    // that may write past modes without being root.
    if (!takesFiles(readOnly_)) return;
    // Must come before readOnly_ is pointed elsewhere: with readOnlyIsOurs_ false, TearDown() will
    // not restore this mode any more.
    fs::permissions(readOnly_, fs::perms::owner_all);
    readOnly_ = "/sys";
    readOnlyIsOurs_ = false;
    ASSERT_FALSE(takesFiles(readOnly_)) << "no folder that refuses new files";
  }

  static bool takesFiles(const fs::path& dir) {
    const fs::path probe = dir / "zavel-cli-probe";
    // The stream is a temporary and is closed at the end of this statement, before the probe is
    // removed. If it was never created, fs::remove just returns false.
    const bool made = std::ofstream(probe).good();
    fs::remove(probe);
    return made;
  }

  // Runs one case and compares status, both streams and the work folder, then deletes what the run
  // added, so that the next case in a table starts from the same folder. Mismatches are mostly
  // EXPECTs: one run can report several, and the table goes on.
  void check(const Case& c) {
    // Adds the label and the words to each failure reported below, which is what tells the rows of
    // a table apart.
    SCOPED_TRACE(c.label + ": " + [&] {
      std::string line;
      for (const std::string& w : c.words) line += " " + w;
      return line;
    }());
    // Taken right before the run, so files a test prepares earlier, such as cut.zvb, count as
    // already there and not as added.
    const auto before = contents(work_);
    // Relative names in the words are resolved from this folder, so a case that runs in the
    // read-only one has to give its input as an absolute path. If cd fails, && keeps the program
    // from starting elsewhere.
    std::string command = "cd " + quote((c.inReadOnlyFolder ? readOnly_ : work_).string()) + " && env";
    // The -u options have to stand directly after env: it reads its options first, then NAME=VALUE
    // words, then the command. That is why XDG_RUNTIME_DIR is appended after this part.
    command += c.display == Display::Offscreen ? " QT_QPA_PLATFORM=offscreen"
                                               : " -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
    command += " XDG_RUNTIME_DIR=" + quote((root_ / "runtime").string());
    for (const std::string& word : c.words) command += " " + quote(word);
    const test_support::CommandRun run = test_support::runShell(command);
    // A failure leaves only this function; the caller's loop goes on with its next case.
    ASSERT_NE(run.status, -1);
    const std::string& out = run.out;
    const std::string& err = run.err;
    EXPECT_EQ(run.status, c.status) << err;
    // regex_match needs the expression to cover the whole text, so one extra line of output is a
    // failure.
    EXPECT_TRUE(std::regex_match(out, std::regex(c.out))) << "standard output:\n" << out;
    EXPECT_TRUE(std::regex_match(err, std::regex(c.err))) << "standard error:\n" << err;

    const auto after = contents(work_);
    std::set<std::string> added;
    for (const auto& [name, size] : after) {
      if (before.count(name) == 0) added.insert(name);
    }
    EXPECT_EQ(added, c.created);
    for (const auto& [name, size] : before) {
      // The -2 stands for a name that is gone, since -1 already means a folder. A deleted file of
      // 3000 bytes shows as -2 against 3000, one replaced by a folder as -1 against 3000.
      EXPECT_EQ(after.count(name) == 1 ? after.at(name) : -2, size) << name << " changed";
    }
    // Checked after each case, wherever it ran. A kernel folder has entries of its own, so
    // emptiness says nothing there.
    if (readOnlyIsOurs_) {
      EXPECT_TRUE(fs::is_empty(readOnly_));
    }
    // The set is sorted, so pc comes before pc/0000.zvb and takes it along; remove_all on a path
    // already gone is no error.
    for (const std::string& name : added) fs::remove_all(work_ / name);
  }

  // The sample image dumped into a folder outside the work folder; its path.
  std::string sampleDump() {
    const fs::path dump = root_ / "dump";
    fs::create_directories(dump);
    // The image goes one level up, to root_/sample.img, and the dumper then unpacks into the
    // current folder, so the dump holds Bundles only and its files can be counted.
    const std::string command = "cd " + quote(dump.string()) + " && " + quote(ZAVELSAMPLE_PATH) +
                                " ../sample.img >/dev/null && " + quote(ZAVELDUMPER_PATH) + " ../sample.img >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dump.string();
  }

  // A Bundle cut short in the work folder as NAME, from one packed outside it.
  void cutBundle(const std::string& name, size_t keep) {
    const fs::path whole = root_ / "whole.zvb";
    const std::string command = quote(ZAVEL_PROGRAM) + " pack " + quote((work_ / "models").string()) + " " +
                                quote(whole.string()) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> bytes = test_support::readBytes(whole);
    // Makes sure the resize really shortens the file; a Bundle of keep bytes or fewer would be
    // left whole or padded with zeros.
    ASSERT_GT(bytes.size(), keep);
    bytes.resize(keep);
    writeBytes(work_ / name, bytes);
  }

  // An archive image of a few generated model groups, outside the work folder.
  std::string smallImage() {
    const std::string path = (root_ / "small.img").string();
    // Asks for 6 groups with entries of 1024 bytes. The dumper test depends on the 6: it expects
    // "6 Bundles written" and one Bundle in each of six folders.
    const std::string command = quote(ZAVELMKIMAGE_PATH) + " " + quote(path) + " 6 1024 >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
  }

  // Built with the fixture, before SetUp() reads its path, and destroyed after TearDown().
  test_support::ScratchFolder scratch_{"cli"};
  fs::path root_;
  fs::path work_;
  fs::path readOnly_;
  // True while readOnly_ is the folder made under root_ with its mode reduced. It decides whether
  // the mode is given back and whether check() may demand an empty folder.
  bool readOnlyIsOurs_ = false;
};

const std::string kAnyLines = "(.*\n)*";

// Runs the dumper from wrong arguments to a complete dump. Unusable arguments or paths end with
// 255, images it can open but not dump, or not write out, with 1.
TEST_F(ProgramRuns, Zaveldumper) {
  const std::string dumper = ZAVELDUMPER_PATH;
  const std::string image = smallImage();
  const std::string prefix = "zaveldumper: ";
  // 1 << 20 is 1048576, the size named in the expected message. The length matters: the 65536
  // bytes of random.img are refused as too short before any table is looked at.
  writeBytes(work_ / "random-large.img", randomBytes(1 << 20, 5));
  writeBytes(work_ / "zeros.img", std::vector<uint8_t>(1 << 20, 0));
  // In the last row each of the 6 groups lands in a folder of its own as 0000.zvb, so created
  // lists 6 folders and 6 files. The read-only row passes the image by its absolute path, as it
  // runs in another folder.
  const std::vector<Case> cases = {
      helpCase({dumper, "--help"}, "zaveldumper [--output-dir DIR] ARCHIVE_IMAGE"),
      helpCase({dumper, "-h"}, "zaveldumper [--output-dir DIR] ARCHIVE_IMAGE"),
      versionCase("zaveldumper", {dumper, "--version"}),
      {"no argument", {dumper}, 255, "", "zaveldumper: usage: zaveldumper \\[--output-dir DIR\\] ARCHIVE_IMAGE .*\n"},
      {"two arguments", {dumper, "random.img", "random.img"}, 255, "", "zaveldumper: usage: zaveldumper \\[--output-dir DIR\\] ARCHIVE_IMAGE .*\n"},
      {"missing file", {dumper, "missing.img"}, 255, "",
       prefix + "missing\\.img: cannot open: No such file or directory\n"},
      {"directory", {dumper, "folder"}, 255, "", prefix + "folder: is a directory, not an archive image\n"},
      {"empty file", {dumper, "empty.img"}, 1, "", prefix + "empty\\.img: image of 0 bytes is too short .*\n"},
      {"random bytes", {dumper, "random.img"}, 1, "", prefix + "random\\.img: image of 65536 bytes is too short .*\n"},
      // Long enough for the tables, whose entries then point anywhere: one line, nothing written.
      {"random bytes that hold tables", {dumper, "random-large.img"}, 1, "",
       prefix + "random-large\\.img: does not look like an archive image: [0-9]+ of the [0-9]+ entries of its model "
                "folders lie outside its 1048576 bytes or its tables; nothing written\n"},
      // Tables of zeros: folders without a single group.
      {"zeros", {dumper, "zeros.img"}, 1, "",
       prefix + "zeros\\.img: does not look like an archive image: its model folders hold no group; nothing written\n"},
      // Where nothing can be created the first Bundle fails and the run stops there: only its
      // group was unpacked.
      {"read-only output folder", {dumper, image}, 1, "(Unpack type [0-2]\nUnpack done\n){1,5}",
       "(" + prefix + literal(image) + ": pc: cannot create the folder: .*\n)?" + prefix + literal(image) +
           ": pc/0000\\.zvb: cannot create: .*\n" + prefix + literal(image) +
           ": the first Bundle cannot be created, so the dump stops here .*\n" + prefix + literal(image) +
           ": stopped: 0 Bundles written, 1 Bundle not written, .*\n",
       {}, true},
      // A whole run: the summary is the one line on standard error.
      {"a generated image", {dumper, image}, 0, "(Unpack type [0-2]\nUnpack done\n)+",
       prefix + literal(image) + ": done: 6 Bundles written, 0 groups empty, 0 entries skipped, 0 cut\n",
       {"pc", "mon", "npc", "sum", "wep", "obj", "pc/0000.zvb", "mon/0000.zvb", "npc/0000.zvb", "sum/0000.zvb",
        "wep/0000.zvb", "obj/0000.zvb"}},
  };
  for (const Case& c : cases) check(c);
}

#ifdef ZAVELVIEWER_PATH
// Each case ends by itself with help, a version or an error, so none leaves a window open and
// waiting. Refusals end with 255.
TEST_F(ProgramRuns, Zavelviewer) {
  const std::string viewer = ZAVELVIEWER_PATH;
  const std::string prefix = "zavelviewer: ";
  const std::string howToPack = "a Bundle is a gzip-compressed tar stream .*zavel pack DIR OUT\\.zvb.*\n";
  // The row without a display opens the same random.zvb as the row of random bytes, yet expects
  // the display message alone: that error comes before the one about the file's contents.
  const std::vector<Case> cases = {
      helpCase({viewer, "--help"}, "zavelviewer FILE"),
      helpCase({viewer, "-h"}, "zavelviewer FILE"),
      helpCase({viewer, "random.zvb", "--help"}, "zavelviewer FILE"),
      versionCase("zavelviewer", {viewer, "--version"}),
      {"no argument", {viewer}, 255, "", "zavelviewer: usage: zavelviewer FILE\\.zvm\\|FILE\\.zvb .*\n"},
      {"missing file", {viewer, "missing.zvb"}, 255, "",
       prefix + "missing\\.zvb: cannot open: No such file or directory\n"},
      {"missing model file", {viewer, "missing.zvm"}, 255, "",
       prefix + "missing\\.zvm: cannot open: No such file or directory\n"},
      {"directory", {viewer, "folder.zvb"}, 255, "", prefix + "folder\\.zvb: is a directory, not a file\n"},
      {"directory without a kind", {viewer, "folder"}, 255, "",
       prefix + "folder: not a model file \\(\\.zvm\\) or Bundle \\(\\.zvb\\)\n"},
      {"animation set", {viewer, "empty.zva"}, 255, "",
       prefix + "empty\\.zva: an animation set is not shown on its own; open the Bundle that holds it\n"},
      {"empty Bundle", {viewer, "empty.zvb"}, 255, "", prefix + "empty\\.zvb: empty file; " + howToPack},
      {"empty model file", {viewer, "empty.zvm"}, 255, "", prefix + "empty\\.zvm: .* at offset 0x[0-9a-f]+\n"},
      {"random bytes as a Bundle", {viewer, "random.zvb"}, 255, "", prefix + "random\\.zvb: not a gzip file; " + howToPack},
      {"random bytes as a model", {viewer, "random.zvm"}, 255, "", prefix + "random\\.zvm: .* at offset 0x[0-9a-f]+\n"},
      {"no display", {viewer, "random.zvb"}, 255, "",
       prefix + "cannot open a display; run it under a desktop session or xvfb-run\n", {}, false, Display::None},
      // It writes nothing, so a folder that takes no files changes nothing.
      {"read-only working folder", {viewer, (work_ / "random.zvb").string()}, 255, "",
       prefix + literal((work_ / "random.zvb").string()) + ": not a gzip file; " + howToPack, {}, true},
  };
  for (const Case& c : cases) check(c);
}
#endif

// Status 2 stands for words or output names that are refused, 1 for input that cannot be used or
// output that cannot be made, 0 for success.
TEST_F(ProgramRuns, ZavelAndItsCommands) {
  const std::string zavel = ZAVEL_PROGRAM;
  const std::string prefix = "zavel info: ";  // of the lines info gives
  // The first dot-star stays on one line, so the problem must fit on a single line with the usage
  // text starting on the next.
  const std::string usage = "zavel: .*\nusage: zavel info [\\s\\S]*";  // the problem, then the usage text
  const std::string howToPack = "a Bundle is a gzip-compressed tar stream .*zavel pack DIR OUT\\.zvb.*\n";
  // Either the scratch folder or the kernel's one, so the expressions take it through literal().
  // The export row below accepts two wordings because the two folders refuse at different steps.
  const std::string ro = readOnly_.string();
  // The first 1500 bytes keep the gzip header, so the file is still recognised as gzip and the
  // case reaches the message about a cut file.
  cutBundle("cut.zvb", 1500);
  // Rows can reuse a name such as out.zvb: what the successful pack row writes is deleted by
  // check() before the next row. Since model.zvm is random bytes, the rows that give it with a
  // wrong output also show that the output is refused before the model is read.
  const std::vector<Case> cases = {
      helpCase({zavel, "--help"}, "zavel info"),
      versionCase("zavel", {zavel, "--version"}),
      {"no argument", {zavel}, 2, "", usage},
      {"unknown command", {zavel, "frob"}, 2, "", usage},
      helpCase({zavel, "help"}, "zavel info"),
      helpCase({zavel, "help", "info"}, "zavel info [--json] FILE"),
      helpCase({zavel, "help", "pack"}, "zavel pack DIR OUT.zvb"),
      helpCase({zavel, "help", "sample"}, "zavel sample [--force] IMAGE"),
      {"help on no command", {zavel, "help", "frob"}, 2, "",
       "zavel help: no command frob\nusage: zavel help \\[COMMAND\\] \\(zavel help --help tells more\\)\n"},
      helpCase({zavel, "help", "help"}, "zavel help [COMMAND]"),
      helpCase({zavel, "-h"}, "zavel info"),
      helpCase({zavel, "export", "--help"}, "zavel export [--set S]"),
      helpCase({zavel, "textures", "--help"}, "zavel textures FILE DIR"),
      helpCase({zavel, "render", "--help"}, "zavel render FILE OUT.png"),
      helpCase({zavel, "thumbnail", "--help"}, "zavel thumbnail IN OUT SIZE"),
      helpCase({zavel, "help", "gallery"}, "zavel gallery DIR OUTDIR"),
      versionCase("zavel", {zavel, "gallery", "--version"}),

      helpCase({zavel, "info", "--help"}, "zavel info [--json] FILE"),
      versionCase("zavel", {zavel, "info", "--version"}),
      {"info without FILE", {zavel, "info"}, 2, "",
       "zavel info: info needs a FILE\nusage: zavel info \\[--json\\] FILE\n +zavel info .*--pose .*\n"},
      {"info on a missing file", {zavel, "info", "missing.zvb"}, 1, "",
       prefix + "missing\\.zvb: cannot open: No such file or directory\n"},
      {"info on a directory", {zavel, "info", "folder.zvb"}, 1, "", prefix + "folder\\.zvb: is a directory, not a file\n"},
      {"info on an empty Bundle", {zavel, "info", "empty.zvb"}, 1, "", prefix + "empty\\.zvb: empty file; " + howToPack},
      {"info on an empty model", {zavel, "info", "empty.zvm"}, 1, "", prefix + "empty\\.zvm: .* at offset 0x[0-9a-f]+\n"},
      {"info on an empty set", {zavel, "info", "empty.zva"}, 0,
       "empty\\.zva: animation set\nanimation sets: 1\n  set 0  empty\\.zva  0 bytes, not offered \\(16 bytes or fewer\\)\n",
       ""},
      {"info on random bytes", {zavel, "info", "random.zvb"}, 1, "", prefix + "random\\.zvb: not a gzip file; " + howToPack},
      {"info on random model bytes", {zavel, "info", "--json", "random.zvm"}, 1, "",
       prefix + "random\\.zvm: .* at offset 0x[0-9a-f]+\n"},

      helpCase({zavel, "pack", "--help"}, "zavel pack DIR OUT.zvb"),
      versionCase("zavel", {zavel, "pack", "--version"}),
      {"pack without arguments", {zavel, "pack"}, 2, "", "zavel pack: .*\nusage: zavel pack DIR OUT\\.zvb .*\n"},
      {"pack from a missing folder", {zavel, "pack", "missing", "out.zvb"}, 1, "",
       "zavel pack: missing: no such directory\n"},
      {"pack from an empty file", {zavel, "pack", "empty.zvm", "out.zvb"}, 1, "", "zavel pack: empty\\.zvm: not a directory\n"},
      {"pack from a folder without a model", {zavel, "pack", "nomodel", "out.zvb"}, 1, "",
       "zavel pack: nomodel: no model\\.zvm to pack .*\n"},
      {"pack onto a directory", {zavel, "pack", "models", "folder.zvb"}, 2, "",
       "zavel pack: folder\\.zvb: is a folder; a file is written here\n"},
      {"pack to a name like an option", {zavel, "pack", "models", "-x.zvb"}, 2, "",
       "zavel pack: -x\\.zvb: an output name must not start with \"-\" .*\n"},
      {"pack to a name of another kind", {zavel, "pack", "models", "out.tar.gz"}, 2, "",
       "zavel pack: out\\.tar\\.gz: the name must end in \\.zvb: a Bundle is written\n"},
      // The packer takes the bytes as they are: random model bytes make a Bundle (zavel info tells
      // what is wrong with them).
      {"pack random model bytes", {zavel, "pack", "models", "out.zvb"}, 0,
       "out\\.zvb: model\\.zvm 3000 bytes\n", "", {"out.zvb"}},
      {"pack into a read-only folder", {zavel, "pack", "models", ro + "/out.zvb"}, 1, "",
       "zavel pack: " + literal(ro) + "/out\\.zvb: cannot create: .*\n"},

      helpCase({zavel, "sample", "--help"}, "zavel sample [--force] IMAGE"),
      versionCase("zavel sample", {zavel, "sample", "--version"}),
      {"sample without IMAGE", {zavel, "sample"}, 2, "", "zavel sample: usage: zavel sample \\[--force\\] IMAGE .*\n"},
      {"sample to a name like an option", {zavel, "sample", "-o"}, 2, "",
       "zavel sample: -o: an output name must not start with \"-\" .*\n"},
      {"sample into a missing folder", {zavel, "sample", "missing/x.img"}, 1, "",
       "zavel sample: missing/x\\.img: cannot create: No such file or directory\n"},
      {"sample onto a directory", {zavel, "sample", "folder"}, 2, "", "zavel sample: folder: is a folder; a file is written here\n"},

      // Outputs checked before any work: a folder where a file goes, a file where a folder goes.
      {"export onto a directory", {zavel, "export", "models/model.zvm", "folder.glb"}, 2, "",
       "zavel export: folder\\.glb: is a folder; a file is written here\n"},
      {"render onto a directory", {zavel, "render", "models/model.zvm", "folder.png"}, 2, "",
       "zavel render: folder\\.png: is a folder; a file is written here\n"},
      {"export a folder into a file", {zavel, "export", "models", "empty.zvm"}, 2, "",
       "zavel export: empty\\.zvm: is a file, not a folder; a folder of files is written here\n"},
      {"export a folder into a new folder named like a file", {zavel, "export", "models", "hero.glb"}, 2, "",
       "zavel export: hero\\.glb: a folder of files is written here, and a new folder is not named \\.glb .*\n"},
      {"textures into a file", {zavel, "textures", "models/model.zvm", "empty.zvm"}, 2, "",
       "zavel textures: empty\\.zvm: is a file, not a folder; a folder of files is written here\n"},
      {"gallery into a file", {zavel, "gallery", "models", "empty.zvm"}, 2, "",
       "zavel gallery: empty\\.zvm: is a file, not a folder; a folder of files is written here\n"},
      // Told before any work where the folder's mode says so; root writes past modes, and then the
      // kernel's folder refuses the file's own folder, named with the file.
      {"export into a read-only folder", {zavel, "export", "models", ro + "/out"}, 1,
       "(zavel export: 1 file under models: 0 exported exactly, 0 exported with approximations, 1 failed\n(  .*\n)*)?",
       "zavel export: (" + literal(ro) + "/out: cannot be made: " + literal(ro) +
           " cannot be written: .*|models/model\\.zvm: " + literal(ro) + "/out: cannot make the folder: .*)\n"},
      // A folder without any model file is one line, whatever the command.
      {"export an empty folder", {zavel, "export", "nomodel", "out"}, 1, "",
       "zavel export: nomodel: no model file \\(\\.zvm\\) or Bundle \\(\\.zvb\\) under it\n"},
      {"gallery of an empty folder", {zavel, "gallery", "nomodel", "out"}, 1, "",
       "zavel gallery: nomodel: no model file \\(\\.zvm\\) or Bundle \\(\\.zvb\\) under it\n"},
      // A cut Bundle says so before anything about its model.
      {"info on a cut Bundle", {zavel, "info", "cut.zvb"}, 1, "", prefix + "cut\\.zvb: the file is cut: .*\n"},
      // One input of the wrong kind is the same usage error everywhere.
      {"render a file of another kind", {zavel, "render", "empty.img", "o.png"}, 2, "",
       "zavel render: empty\\.img: FILE must end in \\.zvm or \\.zvb\nusage: zavel render .*\n[\\s\\S]*"},
      {"export a file of another kind", {zavel, "export", "empty.img", "o.glb"}, 2, "",
       "zavel export: empty\\.img: FILE must end in .*\nusage: zavel export [\\s\\S]*"},
      {"sample into a read-only folder", {zavel, "sample", ro + "/x.img"}, 1, "",
       "zavel sample: " + literal(ro) + "/x\\.img: cannot create: .*\n"},
  };
  for (const Case& c : cases) check(c);
}

// --help and -h anywhere among a command's words answer for that command, whatever the other words.
TEST_F(ProgramRuns, HelpInEveryPosition) {
  const std::string zavel = ZAVEL_PROGRAM;
  std::vector<Case> cases;
  for (const char* command : {"info", "export", "textures", "pack", "image", "patch", "sample", "render",
                              "thumbnail", "gallery", "help"}) {
    for (const char* word : {"--help", "-h"}) {
      // Five positions for each of 11 commands and 2 spellings make 110 runs. The default empty
      // created set also requires that none of them writes x.glb.
      const std::vector<std::vector<std::string>> positions = {
          {word}, {word, "x"}, {"models", word}, {"models", "x.glb", word}, {"--set", "1", word, "y"}};
      for (const std::vector<std::string>& words : positions) {
        // Built with the program and command only; the varying words are appended next. The cases
        // share the label --help, so the words in the trace identify a failing one.
        Case c = helpCase({zavel, command}, std::string("zavel ") + command);
        c.words.insert(c.words.end(), words.begin(), words.end());
        cases.push_back(c);
      }
    }
  }
  for (const Case& c : cases) check(c);
}

// A folder where some files lack the set asked for: they are left out, counted apart and named,
// and the status is that of one such file.
TEST_F(ProgramRuns, BatchWithAMissingSet) {
  const std::string zavel = ZAVEL_PROGRAM;
  const std::string dump = sampleDump();
  // Lies outside the work folder, so the exported files don't count as added and created can stay
  // empty.
  const std::string out = (root_ / "glb").string();
  // The 13 files are the 13 model groups of the sample image. The count left out must start with 1
  // to 9, so at least one file has to lack set 3, and each is named on a line of its own on
  // standard error.
  const std::vector<Case> cases = {
      {"export with a set some files lack", {zavel, "export", "--set", "3", dump, out}, 1,
       "zavel export: 13 files under " + literal(dump) +
           ": [0-9]+ exported exactly, [0-9]+ exported with approximations, [1-9][0-9]* left out: no set 3, 0 failed\n(  .*\n)*",
       "(zavel export: " + literal(dump) + "/[a-z]+/[0-9]{4}\\.zvb: left out: no set 3\n)+"},
  };
  for (const Case& c : cases) check(c);
}

// The two programs that write archive images follow the same pattern: 2 for refused arguments or
// names, 1 when the file cannot be created.
TEST_F(ProgramRuns, ImageWriters) {
  const std::string sample = ZAVELSAMPLE_PATH;
  const std::string mkimage = ZAVELMKIMAGE_PATH;
  const std::string ro = readOnly_.string();
  // 4294967308 is 2^32 + 12; cut to 32 bits it would pass as 12 groups, so the row requires a
  // refusal instead. x.PNG is refused as .png, so the ending is compared without regard to case.
  // Both written rows use x.img, which check() deletes in between, so the second finds no file in
  // its way.
  const std::vector<Case> cases = {
      helpCase({sample, "--help"}, "zavelsample [--force] IMAGE"),
      versionCase("zavelsample", {sample, "--version"}),
      {"no argument", {sample}, 2, "", "zavelsample: usage: zavelsample \\[--force\\] IMAGE .*\n"},
      helpCase({sample, "-h"}, "zavelsample [--force] IMAGE"),
      {"a name like an option", {sample, "-x"}, 2, "", "zavelsample: -x: an output name must not start with \"-\" .*\n"},
      {"missing folder", {sample, "missing/x.img"}, 1, "",
       "zavelsample: missing/x\\.img: cannot create: No such file or directory\n"},
      {"directory", {sample, "folder"}, 2, "", "zavelsample: folder: is a folder; a file is written here\n"},
      {"read-only output folder", {sample, ro + "/x.img"}, 1, "",
       "zavelsample: " + literal(ro) + "/x\\.img: cannot create: .*\n"},
      {"a name of a kept kind", {sample, "x.zvb"}, 2, "",
       "zavelsample: x\\.zvb: an archive image may not be named \\.zvb, the name of another kind of file\n"},
      {"written", {sample, "x.img"}, 0, "x\\.img: [0-9]+ bytes, 13 model groups in folders 28 to 33\n", "", {"x.img"}},

      helpCase({mkimage, "--help"}, "zavelmkimage [--force] OUT [GROUPS [ENTRY_BYTES]]"),
      versionCase("zavelmkimage", {mkimage, "--version"}),
      {"no argument", {mkimage}, 2, "", "zavelmkimage: usage: zavelmkimage \\[--force\\] OUT .*\n"},
      {"a name like an option", {mkimage, "-o", "3"}, 2, "",
       "zavelmkimage: -o: an output name must not start with \"-\" .*\n"},
      {"not a number of groups", {mkimage, "x.img", "many"}, 2, "", "zavelmkimage: GROUPS must be .*\n"},
      {"a number with more after it", {mkimage, "x.img", "12abc"}, 2, "", "zavelmkimage: GROUPS must be .*\n"},
      {"a number past 32 bits", {mkimage, "x.img", "4294967308"}, 2, "", "zavelmkimage: GROUPS must be .*\n"},
      {"entry bytes not a number", {mkimage, "x.img", "2", "abc"}, 2, "", "zavelmkimage: GROUPS must be .*\n"},
      {"a name of a kept kind", {mkimage, "x.PNG", "2", "64"}, 2, "",
       "zavelmkimage: x\\.PNG: an archive image may not be named \\.png, the name of another kind of file\n"},
      {"missing folder", {mkimage, "missing/x.img"}, 1, "",
       "zavelmkimage: missing/x\\.img: cannot create: No such file or directory\n"},
      {"directory", {mkimage, "folder", "2", "64"}, 2, "", "zavelmkimage: folder: is a folder; a file is written here\n"},
      {"read-only output folder", {mkimage, ro + "/x.img", "2", "64"}, 1, "",
       "zavelmkimage: " + literal(ro) + "/x\\.img: cannot create: .*\n"},
      {"written", {mkimage, "x.img", "2", "64"}, 0, "x\\.img: [0-9]+ bytes, 2 model groups\n", "", {"x.img"}},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
