// zavel's command line as the declarations make it: every command's help and usage lines agree
// wherever they are shown, each option's faults give its own line, the first fault on the line is
// the one reported, and words are paths unless they are an option of the command.

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/zavel/zavel_program.h"

namespace {

class CommandLineTest : public ZavelProgramTest {
 protected:
  // The command names of zavel's usage lines, in order, each once.
  std::vector<std::string> commands() const {
    const Outcome r = run("--help");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    const std::regex form("^(usage: |       )zavel ([a-z]+) ?.*");
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_match(line, m, form) && (names.empty() || names.back() != m[2])) names.push_back(m[2]);
    }
    return names;
  }

  bool hasPictures() const { return run("help render").out.find("--size") != std::string::npos; }
};

TEST_F(CommandLineTest, EveryCommandsHelpOpensWithTheUsageLinesZavelsUsageShows) {
  const std::vector<std::string> names = commands();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.front(), "info");
  EXPECT_EQ(names.back(), "help");
  const std::string usage = run("--help").out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Outcome asked = run("help " + name), flag = run(name + " --help");
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(flag.status, 0);
    EXPECT_EQ(asked.out, flag.out);
    EXPECT_TRUE(asked.err.empty() && flag.err.empty());
    // The command's first usage form is zavel's too (its further forms may be shorter there).
    std::istringstream lines(asked.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_EQ(line.rfind("usage: zavel " + name, 0), 0u) << line;
    std::string form = line.substr(7) + "\n";
    while (std::getline(lines, line) && line.rfind(std::string(20, ' '), 0) == 0) form += line + "\n";
    EXPECT_NE(usage.find(form), std::string::npos) << form;
  }
}

struct UsageCase {
  std::string args;
  std::string firstLine;  // of standard error
  bool pictures = false;  // needs the picture commands
};

TEST_F(CommandLineTest, UsageErrorsNameTheFirstFault) {
  const std::vector<UsageCase> cases = {
      // An option at the end without its values.
      {"export a.zvb b.glb --set", "zavel export: --set takes a set number, 0 to 3"},
      {"export a.zvb b.glb --max-influences", "zavel export: --max-influences takes 1 to 8"},
      {"export a.zvb b.glb --scale", "zavel export: --scale takes a positive number of model units per metre"},
      {"info --pose 0 0", "zavel info: --pose takes SET ANIM TICKS"},
      {"gallery a b --jobs", "zavel gallery: --jobs takes 1 to 16"},
      {"render a b --turn 10", "zavel render: --turn takes YAW (-360 to 360) and PITCH (-90 to 90) in degrees", true},
      {"render a b --pose -1 0", "zavel render: --pose takes SET ANIM TICKS", true},
      // Values out of range; a value may look like an option.
      {"export --set 4 a.zvb b.glb", "zavel export: --set takes a set number, 0 to 3"},
      {"export --set --json a.zvb b.glb", "zavel export: --set takes a set number, 0 to 3"},
      {"export --scale -1 a.zvb b.glb", "zavel export: --scale takes a positive number of model units per metre"},
      {"export --scale 0 a.zvb b.glb", "zavel export: --scale takes a positive number of model units per metre"},
      {"gallery --jobs 17 a b", "zavel gallery: --jobs takes 1 to 16"},
      {"gallery --jobs 2x a b", "zavel gallery: --jobs takes 1 to 16"},
      {"info --pose 4 0 0 a.zvb", "zavel info: --pose SET must be -1 (bind pose) or 0 to 3, not 4"},
      {"info --pose 0 x 0 a.zvb", "zavel info: --pose ANIM must be 0 to 65535, not x"},
      {"info --pose 0 0 -1 a.zvb", "zavel info: --pose TICKS must be 0 or more, not -1"},
      {"render --size 8193x10 a b", "zavel render: --size takes WxH, each side 1 to 8192", true},
      {"render --show bones,hair a b", "zavel render: --show takes bones, normals, wireframe and skinning, not \"hair\"", true},
      {"render --camera far a b", "zavel render: --camera takes viewer or fit", true},
      {"render --turn 0 91 a b", "zavel render: --turn takes YAW (-360 to 360) and PITCH (-90 to 90) in degrees", true},
      // The first fault in the order of the words.
      {"export --set 9 --max-influences 0 a.zvb b.glb", "zavel export: --set takes a set number, 0 to 3"},
      {"export --max-influences 0 --set 9 a.zvb b.glb", "zavel export: --max-influences takes 1 to 8"},
      // Unknown words that look like options.
      {"export --bogus a.zvb b.glb", "zavel export: unknown option --bogus"},
      {"textures -x a.zvb d", "zavel textures: unknown option -x"},
      // Paths.
      {"info", "zavel info: info needs a FILE"},
      {"info a.zvb b.zvb", "zavel info: info takes one FILE"},
      {"info ./--help", "zavel info: ./--help: FILE must end in .zvm, .zvb or .zva"},
      {"export a.zvb", "zavel export: export takes FILE OUT.glb (or OUT.gltf), or DIR OUTDIR"},
      {"thumbnail a.zvb b.png 0", "zavel thumbnail: SIZE must be 1 to 2048", true},
      {"help a b", "zavel help: help takes one COMMAND"},
      {"help frob", "zavel help: no command frob"},
      // A command without options takes "-name" as a path, which its own check refuses.
      {"pack work -out.zvb",
       "zavel pack: -out.zvb: an output name must not start with \"-\" (write ./-out.zvb for a file of that name)"},
  };
  const bool pictures = hasPictures();
  for (const UsageCase& c : cases) {
    if (c.pictures && !pictures) continue;
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(CommandLineTest, UsageErrorsShowTheCommandsUsage) {
  // Each command its own usage lines, never zavel's whole usage.
  const Outcome info = run("info");
  EXPECT_EQ(info.err, "zavel info: info needs a FILE\nusage: zavel info [--json] FILE\n"
                      "       zavel info [--json] --pose SET ANIM TICKS FILE (zavel info --help tells more)\n");
  const Outcome pack = run("pack");
  EXPECT_EQ(pack.err, "zavel pack: pack takes DIR and OUT.zvb\nusage: zavel pack DIR OUT.zvb (zavel pack --help tells more)\n");
  if (!hasPictures()) return;
  const Outcome gallery = run("gallery a");
  EXPECT_EQ(gallery.err, "zavel gallery: gallery takes DIR and OUTDIR\nusage: zavel gallery DIR OUTDIR [--jobs N] [--force] (zavel gallery --help tells more)\n");
}

TEST_F(CommandLineTest, AWordNamingACommandIsAPath) {
  // Not taken for the render command: the folder "render" is not there.
  const Outcome r = run("pack render out.zvb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zavel pack: render: no such directory\n");
}

TEST_F(CommandLineTest, HelpAndVersion) {
  // Every command answers them anywhere among its words, -h as --help.
  EXPECT_EQ(run("info a.zvb --help").out, run("help info").out);
  EXPECT_EQ(run("info -h").out, run("help info").out);
  EXPECT_EQ(run("info --json --version").out, "zavel " ZAVEL_VERSION "\n");
  EXPECT_EQ(run("export --version").out, "zavel " ZAVEL_VERSION "\n");
  EXPECT_EQ(run("sample --version").out, "zavel sample " ZAVEL_VERSION "\n");
  const Outcome late = run("export a.zvb b.glb --help");
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.out, run("help export").out);
  EXPECT_EQ(run("pack work --help").out, run("help pack").out);
  EXPECT_EQ(run("help help").out, run("help --help").out);
  EXPECT_EQ(run("help help").status, 0);
}

}  // namespace
