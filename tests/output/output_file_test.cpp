// The output file helper: a file appears under its final name whole or not at all, whatever
// fails and whenever the process is stopped by a signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "output/output_file.h"
#include "tests/output/output_fixtures.h"

namespace fs = std::filesystem;
using namespace output_test;

namespace {

using TempDir = ScratchFolder;  // the name the other test files use

std::vector<uint8_t> bytesOf(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

// Temporary names: hidden, beside the final name, never a finished output's name.
bool isTemporaryOf(const std::string& name, const std::string& finalName) {
  return name.rfind("." + finalName + ".tmp-", 0) == 0;
}

// Writes `bytes` in three pieces and commits.
OutputError writeInPieces(const fs::path& path, const std::vector<uint8_t>& bytes) {
  OutputFile out;
  if (OutputError error = out.create(path.string()); error.failed()) return error;
  const size_t third = bytes.size() / 3;
  out.write({bytes.data(), third});
  out.write({bytes.data() + third, third});
  out.write({bytes.data() + 2 * third, bytes.size() - 2 * third});
  return out.commit();
}

}  // namespace

TEST(OutputFile, WritesTheWholeFileUnderItsFinalName) {
  TempDir dir;
  const fs::path path = dir.path / "model.bin";
  const mode_t previousMask = umask(022);
  for (const auto& [label, older] : {std::pair{"new file", false}, std::pair{"over an older file", true}}) {
    SCOPED_TRACE(label);
    if (older) writeBytes(path, bytesOf(50, 9));
    const std::vector<uint8_t> bytes = bytesOf(100000, 1);
    ASSERT_EQ(writeInPieces(path, bytes).message, "");
    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"model.bin"});
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644)) << "the permissions a plain create gives";
  }
  umask(previousMask);
}

TEST(OutputFile, WhileWritingOnlyAHiddenTemporaryFileExists) {
  TempDir dir;
  // A name near the file system's limit still gets a temporary name that fits.
  for (const std::string& name : {std::string("0001.zvb"), std::string(250, 'n')}) {
    OutputFile out;
    ASSERT_EQ(out.create((dir.path / name).string()).message, "");
    ASSERT_EQ(out.write(bytesOf(10, 2)).message, "");
    const std::set<std::string> names = namesIn(dir.path);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(isTemporaryOf(*names.begin(), name.substr(0, 200))) << *names.begin();
    ASSERT_EQ(out.commit().message, "");
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{name});
    fs::remove(dir.path / name);
  }
}

TEST(OutputFile, AnInjectedFailureLeavesNothingButTheOlderFile) {
  TempDir dir;
  const std::vector<uint8_t> bytes = bytesOf(30000, 3);
  expectFaultsLeaveOnlyOlderFiles(dir.path, "image.bin", bytes.size(), [&](const fs::path& path, const FaultCase& c) {
    const OutputError error = writeInPieces(path, bytes);
    EXPECT_EQ(error.code, c.fault.code);
    EXPECT_EQ(error.outOfSpace(), c.outOfSpace);
    return error.message;
  });
}

TEST(OutputFile, AFailedWriteIsRepeatedByLaterCalls) {
  TempDir dir;
  const fs::path path = dir.path / "x.bin";
  FaultScope scope({10, false, ENOSPC});
  OutputFile out;
  ASSERT_EQ(out.create(path.string()).message, "");
  EXPECT_EQ(out.write(bytesOf(8, 0)).message, "");
  const OutputError first = out.write(bytesOf(8, 0));
  EXPECT_TRUE(first.failed());
  EXPECT_TRUE(namesIn(dir.path).empty()) << "removed at the failure, not at the commit";
  EXPECT_EQ(out.write(bytesOf(1, 0)).message, first.message);
  EXPECT_EQ(out.commit().message, first.message);
  EXPECT_TRUE(namesIn(dir.path).empty());
}

TEST(OutputFile, SystemFailuresNameThePathAndTheReason) {
  TempDir dir;
  writeBytes(dir.path / "plain", {1});
  fs::create_directory(dir.path / "folder");
  struct SystemCase {
    const char* label;
    fs::path path;
    std::string message;  // after the path
  };
  const SystemCase cases[] = {
      {"missing folder", dir.path / "missing" / "a.zvb", ": cannot create: No such file or directory"},
      {"a file where the folder should be", dir.path / "plain" / "a.zvb", ": cannot create: Not a directory"},
      {"a folder under the final name", dir.path / "folder", ": cannot rename into place: Is a directory"},
  };
  for (const SystemCase& c : cases) {
    SCOPED_TRACE(c.label);
    const OutputError error = writeOutputFile(c.path.string(), bytesOf(10, 5));
    EXPECT_EQ(error.message, c.path.string() + c.message);
    EXPECT_FALSE(error.outOfSpace());
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"folder", "plain"}));
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
  }
}

TEST(OutputFile, AbandonedFilesLeaveTheFinalNameAsItWas) {
  TempDir dir;
  const fs::path path = dir.path / "a.bin";
  writeBytes(path, {1, 2, 3});
  {
    OutputFile out;
    ASSERT_EQ(out.create(path.string()).message, "");
    out.write(bytesOf(100, 6));
    out.abandon();
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"a.bin"});
    out.abandon();
  }
  {
    OutputFile out;
    ASSERT_EQ(out.create(path.string()).message, "");
    out.write(bytesOf(100, 6));
  }  // destroyed before its commit
  EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"a.bin"});
  EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{1, 2, 3}));
}

// A file replaced is the one the name leads to, through any link, and keeps its permission bits;
// one that cannot be written stays as it was, and so does the link.
TEST(OutputFile, ALinkIsFollowedAndAReplacedFileKeepsItsMode) {
  const mode_t previousMask = umask(022);
  struct LinkCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it holds ("@" the folder)
    std::string written;  // the name given to the output
    std::string target;   // the file it lands in, "" when refused
    fs::perms mode;       // the target's mode before (none: no file there) and after
    std::string refusal;  // after the folder's path and "/", when refused
  };
  const std::string game = "gamedir/game.img";
  const LinkCase cases[] = {
      {"a plain file", {}, game, game, fs::perms(0640), ""},
      {"a link into another folder", {{"game.img", game}}, "game.img", game, fs::perms(0640), ""},
      {"a link to a link, one of them absolute", {{"b.img", "@/" + game}, {"game.img", "b.img"}}, "game.img",
       game, fs::perms(0600), ""},
      {"a link to no file yet", {{"game.img", "gamedir/new.img"}}, "game.img", "gamedir/new.img",
       fs::perms::none, ""},
      {"a read-only file", {}, game, "", fs::perms(0444), game + ": is read-only; it is not replaced"},
      {"a link to a read-only file", {{"game.img", game}}, "game.img", "", fs::perms(0444),
       "game.img: leads to @/" + game + ", which is read-only; it is not replaced"},
      {"a link to itself", {{"game.img", "game.img"}}, "game.img", "", fs::perms(0644),
       "game.img: cannot follow its link: Too many levels of symbolic links"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    auto expand = [&](std::string text) {
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.path.string());
      return text;
    };
    fs::create_directory(dir.path / "gamedir");
    const std::vector<uint8_t> older = bytesOf(40, 4);
    if (c.mode != fs::perms::none) {
      writeBytes(dir.path / "gamedir/game.img", older);
      fs::permissions(dir.path / "gamedir/game.img", c.mode);
    }
    for (const auto& [name, to] : c.links) fs::create_symlink(expand(to), dir.path / name);
    const std::vector<uint8_t> bytes = bytesOf(100, 8);
    const std::string refusal = replacementRefusal((dir.path / c.written).string());
    const OutputError error = writeOutputFile((dir.path / c.written).string(), bytes);
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir.path / name)) << name;
      EXPECT_EQ(fs::read_symlink(dir.path / name).string(), expand(to));
    }
    if (c.target.empty()) {
      EXPECT_EQ(error.message, dir.path.string() + "/" + expand(c.refusal));
      EXPECT_EQ(refusal, error.message) << "the same line before the work as at the write";
      if (c.mode != fs::perms::none) {
        EXPECT_EQ(readBytes(dir.path / "gamedir/game.img"), older);
      }
      EXPECT_EQ(namesIn(dir.path / "gamedir").size(), c.mode != fs::perms::none ? 1u : 0u);
      continue;
    }
    EXPECT_EQ(refusal, "");
    ASSERT_EQ(error.message, "");
    EXPECT_EQ(readBytes(dir.path / c.target), bytes);
    EXPECT_EQ(fs::status(dir.path / c.target).permissions(),
              c.mode == fs::perms::none ? fs::perms(0644) : c.mode);
    EXPECT_FALSE(fs::is_symlink(dir.path / c.target));
  }
  umask(previousMask);
}

TEST(OutputFile, ThreadsWriteFilesAtTheSameTime) {
  TempDir dir;
  constexpr int kThreads = 6, kFilesEach = 30;
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int f = 0; f < kFilesEach; ++f) {
        const fs::path path = dir.path / (std::to_string(t) + "-" + std::to_string(f) + ".bin");
        const OutputError error = writeInPieces(path, bytesOf(3000 + f, static_cast<uint8_t>(t)));
        if (error.failed()) failures[t] += error.message + "\n";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(namesIn(dir.path).size(), size_t{kThreads * kFilesEach});
  for (int t = 0; t < kThreads; ++t) {
    for (int f = 0; f < kFilesEach; ++f) {
      const fs::path path = dir.path / (std::to_string(t) + "-" + std::to_string(f) + ".bin");
      ASSERT_EQ(readBytes(path), bytesOf(3000 + f, static_cast<uint8_t>(t))) << path;
    }
  }
}

namespace {

struct SignalCase {
  const char* label;
  int ignoredAtStart;     // 0 or a signal the child ignores before writing anything
  std::vector<int> sent;  // in this order, once the child is ready
  bool overSizeLimit;     // the child writes past its file size limit instead of waiting
  int deathSignal;
};

// Starts the child with its standard output on a pipe; gives its pid and the pipe's read end.
pid_t startChild(const fs::path& dir, const SignalCase& c, int& readFd) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const std::string ignored = std::to_string(c.ignoredAtStart);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::execl(OUTPUT_SIGNAL_CHILD, OUTPUT_SIGNAL_CHILD, dir.c_str(), ignored.c_str(),
            c.overSizeLimit ? "oversize" : "wait", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  readFd = pipeFds[0];
  return child;
}

}  // namespace

TEST(OutputSignals, RemoveTheFilesBeingWrittenAndEndTheProcessAsTheSignalWould) {
  const SignalCase cases[] = {
      {"Ctrl+C", 0, {SIGINT}, false, SIGINT},
      {"termination", 0, {SIGTERM}, false, SIGTERM},
      {"hang-up", 0, {SIGHUP}, false, SIGHUP},
      {"a signal ignored from the start stays ignored", SIGHUP, {SIGHUP, SIGTERM}, false, SIGTERM},
      {"the file size limit with SIGXFSZ at its default", 0, {}, true, SIGXFSZ},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    int readFd = -1;
    const pid_t child = startChild(dir.path, c, readFd);
    ASSERT_GT(child, 0);
    char ready[5] = {};
    const ssize_t got = ::read(readFd, ready, sizeof ready);
    ::close(readFd);
    if (!c.overSizeLimit) {
      ASSERT_EQ(got, 5) << "the child did not get ready";
      // Before the signal: the finished file and the two temporary ones.
      const std::set<std::string> names = namesIn(dir.path);
      ASSERT_EQ(names.size(), 3u);
      EXPECT_TRUE(names.count("done.bin"));
      int temporary = 0;
      for (const std::string& name : names) {
        temporary += isTemporaryOf(name, "first.bin") || isTemporaryOf(name, "second.bin") ? 1 : 0;
      }
      EXPECT_EQ(temporary, 2);
      // Signals from one sender arrive lowest number first, so an ignored SIGHUP comes before SIGTERM.
      for (int signalNumber : c.sent) ::kill(child, signalNumber);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.deathSignal);
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"done.bin"});
    EXPECT_EQ(readBytes(dir.path / "done.bin"), std::vector<uint8_t>(4096, 8));
  }
}

// A program whose last file is in place holds the signals from its rename on: one arriving then
// is taken, not left to end the process as failed, and the file stays whole.
TEST(OutputSignals, ASignalAfterTheLastRenameIsHeldAndTaken) {
  TempDir dir;
  const std::vector<uint8_t> bytes(4096, 5);
  for (const int sent : {0, SIGINT, SIGTERM}) {
    SCOPED_TRACE(sent);
    LateSignals hold;
    ASSERT_FALSE(writeOutputFile((dir.path / "image.bin").string(), bytes, &hold).failed());
    if (sent != 0) ::raise(sent);
    EXPECT_EQ(hold.release(), sent);
    EXPECT_EQ(readBytes(dir.path / "image.bin"), bytes);
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"image.bin"});
  }
}
