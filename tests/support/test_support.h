#pragma once
// What the tests share: a scratch folder removed with everything in it, whole-file reads and writes,
// and a shell command run with its exit status, standard output and standard error captured.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary folder ("zavel-NAME-XXXXXX"), removed on destruction.
struct ScratchFolder {
  std::filesystem::path path;
  explicit ScratchFolder(const std::string& name = "test") {
    std::string pattern = (std::filesystem::temp_directory_path() / ("zavel-" + name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  const std::string text = readText(path);
  return {text.begin(), text.end()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// status is the exit status, -1 when the command did not exit (a signal ended it).
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `command` with /bin/sh, in `dir` unless it is empty. Standard output and standard error are
// kept apart; a command that wants them together says "2>&1" itself.
inline CommandRun runShell(const std::string& command, const std::filesystem::path& dir = {}) {
  ScratchFolder capture("run");
  const std::string out = capture.file("stdout"), err = capture.file("stderr");
  std::string line = "{ " + command + "\n} >'" + out + "' 2>'" + err + "'";
  if (!dir.empty()) line = "cd '" + dir.string() + "' && " + line;
  const int raw = std::system(line.c_str());
  CommandRun run;
  run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readText(out);
  run.err = readText(err);
  return run;
}

}  // namespace test_support
