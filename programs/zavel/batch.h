#pragma once
// What the commands that take a whole folder share: finding its model files and Bundles, and
// working through them on several threads with a progress line on a terminal.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What to do with a folder under DIR that cannot be listed.
enum class Unlistable { Fail, Skip };

// Every regular file under dir (following links) whose extension makes it a model file or a
// Bundle, sorted. False with "DIR: cannot list: REASON".
bool findModelFiles(const std::filesystem::path& dir, Unlistable unlistable, std::vector<std::filesystem::path>& files,
                    std::string& error);

// Items 0 to count - 1, each handed once to one of up to `threads` workers (no more than there are
// items). startWorker runs on each worker's thread and gives the function that does one item (so a
// worker can hold what it needs for all its items, such as an OpenGL context). On a terminal,
// standard error shows "[done/count] name(i)" as items finish, cleared at the end.
using ItemWork = std::function<void(size_t item)>;
void runOnWorkers(size_t count, size_t threads, const std::function<ItemWork()>& startWorker,
                  const std::function<std::string(size_t item)>& name);

// Every regular file under dir as findModelFiles finds it, where none found is a failure:
// "DIR: no model file (.zvm) or Bundle (.zvb) under it".
bool findSomeModelFiles(const std::filesystem::path& dir, Unlistable unlistable,
                        std::vector<std::filesystem::path>& files, std::string& error);

// The checks on the folder a run writes into, before any work, with "zavel COMMAND: " before the
// one line: 2 for a folder that is a file (or the like), 1 for one that cannot be written, 0 when
// it may be written.
int outputFolderStatus(const char* command, const std::string& dir);

// How a folder run went, told the same way by every command. Each input is done (in one of the
// ways the command names, such as "exported exactly"), left out for a reason (such as "no set 3")
// or failed. The exit status follows one rule, as for one file: 0 when every input was done, 1
// when any was left out or failed.
class BatchTally {
 public:
  // The ways an input can be done, in the order the summary names them.
  explicit BatchTally(std::vector<std::string> ways);

  void done(size_t way) { ++doneCounts_[way]; }
  void leftOut(const std::string& input, const std::string& reason);
  // `error` gets "INPUT: " before it unless it names the input already.
  void failed(const std::string& input, const std::string& error);
  // A line shown under the summary, such as how an input strays.
  void note(std::string line) { notes_.push_back(std::move(line)); }

  // "zavel COMMAND: N files under DIR: a WAY, b WAY, c left out: REASON, d failed" and the notes on
  // `summary` (standard output, or standard error when standard output carries JSON); a line for
  // each input left out or failed on standard error. Returns the exit status.
  int finish(const std::string& command, const std::string& dir, std::FILE* summary) const;
  bool allDone() const { return leftOut_.empty() && failures_.empty(); }

 private:
  std::vector<std::string> ways_;
  std::vector<size_t> doneCounts_;
  std::vector<std::pair<std::string, std::string>> leftOut_;  // input, reason
  std::vector<std::string> failures_;
  std::vector<std::string> notes_;
};
