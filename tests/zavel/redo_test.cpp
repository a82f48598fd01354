// `zavel export DIR OUTDIR` and `zavel gallery DIR OUTDIR` run again into the same OUTDIR: only the
// files whose bytes changed are redone, the outputs of the others are left as they are (same inode,
// same modification time), the outputs of a file that is gone go, --force and a damaged manifest
// redo everything, and what the command reports is the same as if it had redone everything.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/offscreen/sample_bundles.h"
#include "tests/zavel/zavel_program.h"

namespace fs = std::filesystem;
using test_support::readText;
using test_support::writeBytes;

namespace {

struct FolderCommand {
  const char* name;
  const char* manifest;       // its name in OUTDIR
};

void PrintTo(const FolderCommand& command, std::ostream* out) { *out << command.name; }

// Where each output was: inode and modification time, by path relative to OUTDIR. The page and the
// manifest are written on every run and left out.
using Snapshot = std::map<std::string, std::pair<ino_t, int64_t>>;

Snapshot snapshot(const fs::path& outDir) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(outDir)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().lexically_relative(outDir).generic_string();
    if (name == "index.html" || name.rfind(".zavel-", 0) == 0) continue;
    struct stat st {};
    EXPECT_EQ(stat(entry.path().c_str(), &st), 0);
    files[name] = {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return files;
}

// The outputs that are new or were written again since `before`.
std::vector<std::string> rewritten(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> names;
  for (const auto& [name, identity] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second != identity) names.push_back(name);
  }
  return names;
}

}  // namespace

class RedoTest : public ZavelProgramTest, public ::testing::WithParamInterface<FolderCommand> {
 protected:
  void SetUp() override {
    ZavelProgramTest::SetUp();
    source_ = dir_ / "dump";
    // Three Bundles in two folders, and a fourth group's bytes to change one of them with.
    for (size_t g = 0; g < 4; ++g) {
      sample::BundlePlan plan;
      std::string error;
      const std::string path = writeSampleBundle(g < 3 ? source_ : dir_ / "spare", g, plan, error);
      ASSERT_FALSE(path.empty()) << error;
      (g < 3 ? bundles_ : spare_).push_back(fs::path(path));
    }
  }

  // Runs the command with `options`; its redid count, checked against the files it says it had.
  size_t run(const std::string& options, size_t files, Outcome* outcome = nullptr) {
    const FolderCommand& command = GetParam();
    const Outcome r = ZavelProgramTest::run(std::string(command.name) + " " + options + " '" + source_.string() +
                                            "' '" + out_.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The count is a line of the summary, which is on standard error when standard output has JSON.
    const std::string& report = options.find("--json") != std::string::npos ? r.err : r.out;
    std::smatch m;
    if (!std::regex_search(report, m, std::regex("re(?:did|drew) (\\d+) of (\\d+) files"))) {
      ADD_FAILURE() << "no count of the files redone in:\n" << report;
      return 0;
    }
    EXPECT_EQ(std::stoul(m[2]), files) << report;
    if (outcome != nullptr) *outcome = r;
    return std::stoul(m[1]);
  }

  // The part of the outputs' names that says which input they came from ("pc/0000").
  static std::string stem(const fs::path& bundle, const fs::path& source) {
    return bundle.lexically_relative(source).replace_extension().generic_string();
  }

  fs::path source_;
  fs::path out_ = dir_ / "out";
  std::vector<fs::path> bundles_, spare_;
};

TEST_P(RedoTest, RedoesOnlyWhatChanged) {
  const bool gallery = std::string(GetParam().name) == "gallery";
  // The export's --json summary, or the gallery's page: what a rerun must say as a full run would.
  auto said = [&](const Outcome& r) { return gallery ? readText(out_ / "index.html") : r.out; };
  const std::string json = gallery ? "" : "--json";

  Outcome first, again;
  EXPECT_EQ(run(json, 3, &first), 3u);
  const Snapshot made = snapshot(out_);
  ASSERT_GE(made.size(), 3u);

  EXPECT_EQ(run(json, 3, &again), 0u);
  EXPECT_EQ(snapshot(out_), made) << "an unchanged rerun leaves every output untouched";
  EXPECT_EQ(said(again), said(first));

  // One Bundle's bytes change: its outputs alone are written again.
  fs::copy_file(spare_[0], bundles_[1], fs::copy_options::overwrite_existing);
  EXPECT_EQ(run("", 3), 1u);
  Snapshot now = snapshot(out_);
  const std::vector<std::string> changed = rewritten(made, now);
  ASSERT_FALSE(changed.empty());
  for (const std::string& name : changed) {
    EXPECT_NE(name.find(stem(bundles_[1], source_)), std::string::npos) << name << " was written again";
  }

  // An output removed by hand is made again, with its input's other outputs.
  const std::string some = changed.front();
  fs::remove(out_ / some);
  EXPECT_EQ(run("", 3), 1u);
  EXPECT_TRUE(fs::exists(out_ / some));

  // A Bundle that is gone takes its outputs with it; the rest stay untouched.
  now = snapshot(out_);
  fs::remove(bundles_[0]);
  EXPECT_EQ(run("", 2), 0u);
  const Snapshot left = snapshot(out_);
  for (const auto& [name, identity] : now) {
    if (name.find(stem(bundles_[0], source_)) != std::string::npos) {
      EXPECT_EQ(left.count(name), 0u) << name << " of the removed Bundle stays";
    } else {
      const auto kept = left.find(name);
      EXPECT_TRUE(kept != left.end() && kept->second == identity) << name << " was removed or written again";
    }
  }

  if (!gallery) {
    // Other export options, then the first ones again: each time every file is redone.
    EXPECT_EQ(run("--step", 2), 2u);
    EXPECT_EQ(run("--step", 2), 0u);
    EXPECT_EQ(run("", 2), 2u);
  }

  EXPECT_EQ(run("--force", 2), 2u);
  EXPECT_EQ(rewritten(left, snapshot(out_)).size(), left.size()) << "--force writes every output again";

  // A manifest altered in one byte, cut, or emptied is not trusted: everything is redone, and the
  // result is what a first run says.
  const fs::path manifest = out_ / GetParam().manifest;
  struct Damage {
    const char* what;
    void (*apply)(std::string&);
  };
  const Damage damages[] = {
      {"a digit changed", [](std::string& t) { t[t.find_last_of("0123456789")] ^= 1; }},
      {"cut", [](std::string& t) { t.resize(t.size() / 2); }},
      {"emptied", [](std::string& t) { t.clear(); }},
  };
  Outcome full;
  run(json, 2, &full);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string text = readText(manifest);
    ASSERT_FALSE(text.empty());
    damage.apply(text);
    writeBytes(manifest, {text.begin(), text.end()});
    Outcome redone;
    EXPECT_EQ(run(json, 2, &redone), 2u);
    EXPECT_EQ(said(redone), said(full));
  }
}

const FolderCommand kCommands[] = {
    {"export", ".zavel-export"},
#ifdef ZAVEL_PICTURES
    {"gallery", ".zavel-gallery"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Commands, RedoTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<FolderCommand>& command) {
                           return std::string(command.param.name);
                         });
