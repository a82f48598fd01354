/*
 * Carries a folder run from listing to exit status: the walk fills a sorted vector of paths,
 * numbered items are handed out to threads, and a tally turns the outcomes into a summary and a
 * status. Sorting gives files an order that does not hang on how the directory lists them. The
 * workers share an atomic counter for the next item and, on a terminal, a finished count under a
 * mutex. The tally holds no lock, so calls to it from several workers need one of the caller's.
 */
#include "programs/zavel/batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "input/input_file.h"
#include "output/output_check.h"

namespace fs = std::filesystem;

bool findModelFiles(const fs::path& dir, Unlistable unlistable, std::vector<fs::path>& files, std::string& error) {
  const fs::directory_options options =
      unlistable == Unlistable::Skip ? fs::directory_options::skip_permission_denied : fs::directory_options::none;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, options, ec), end; !ec && it != end; it.increment(ec)) {
    if (!holdsModel(fileKind(it->path().filename().string()))) continue;
    std::error_code typeError;
    if (it->is_regular_file(typeError)) files.push_back(it->path());
  }
  if (ec) {
    error = dir.string() + ": cannot list: " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  return true;
}

void runOnWorkers(size_t count, size_t threads, const std::function<ItemWork()>& startWorker,
                  const std::function<std::string(size_t)>& name) {
  const bool terminal = isatty(STDERR_FILENO) == 1;
  std::mutex progressLock;
  size_t done = 0;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    const ItemWork work = startWorker();
    // Each index is drawn once without a lock. With 3 items and 2 workers the counter ends at 5,
    // as each worker draws one index too many before it stops.
    for (size_t i = next++; i < count; i = next++) {
      work(i);
      if (!terminal) continue;
      // Counting and printing under one lock keeps the shown numbers rising and calls name for one
      // item at a time.
      const std::lock_guard<std::mutex> lock(progressLock);
      ++done;
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done, count, name(i).c_str());
      std::fflush(stderr);
    }
  };
  std::vector<std::thread> pool;
  // No items or 0 threads still give one worker; 8 threads for 3 items give 3.
  const size_t workers = std::max<size_t>(1, std::min(threads, count));
  for (size_t t = 0; t < workers; ++t) pool.emplace_back(worker);
  // The threads use this function's locals by reference, so all must end before it returns.
  for (std::thread& thread : pool) thread.join();
  if (terminal && count > 0) std::fputs("\r\033[K", stderr);
}

bool findSomeModelFiles(const fs::path& dir, Unlistable unlistable, std::vector<fs::path>& files, std::string& error) {
  if (!findModelFiles(dir, unlistable, files, error)) return false;
  if (!files.empty()) return true;
  error = dir.string() + ": no model file (.zvm) or Bundle (.zvb) under it";
  return false;
}

int outputFolderStatus(const char* command, const std::string& dir) {
  std::string refusal = outputFolderRefusal(dir);
  // Taken before the second check reuses refusal, so 2 stays tied to the first check alone.
  const int status = refusal.empty() ? 1 : 2;
  if (refusal.empty()) refusal = unwritableFolder(dir);
  if (refusal.empty()) return 0;
  std::fprintf(stderr, "zavel %s: %s\n", command, refusal.c_str());
  return status;
}

// ways_ is declared first, so it is filled before doneCounts_ takes its size.
BatchTally::BatchTally(std::vector<std::string> ways) : ways_(std::move(ways)), doneCounts_(ways_.size(), 0) {}

void BatchTally::leftOut(const std::string& input, const std::string& reason) { leftOut_.emplace_back(input, reason); }

void BatchTally::failed(const std::string& input, const std::string& error) {
  failures_.push_back(error.starts_with(input + ":") ? error : input + ": " + error);
}

int BatchTally::finish(const std::string& command, const std::string& dir, std::FILE* summary) const {
  size_t files = leftOut_.size() + failures_.size();
  // 3 exported, 2 left out for "no set 3" and 1 failed give "6 files under DIR: 3 exported, 2 left
  // out: no set 3, 1 failed".
  for (const size_t count : doneCounts_) files += count;
  std::string line = "zavel " + command + ": " + std::to_string(files) + (files == 1 ? " file" : " files") +
                     " under " + dir + ":";
  for (size_t w = 0; w < ways_.size(); ++w) line += " " + std::to_string(doneCounts_[w]) + " " + ways_[w] + ",";
  // Left out by reason, in the order the reasons first came.
  std::vector<std::pair<std::string, size_t>> reasons;
  for (const auto& entry : leftOut_) {
    const std::string& reason = entry.second;  // a named reference: lambdas cannot capture a binding here
    auto it = std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == reason; });
    if (it == reasons.end()) {
      reasons.emplace_back(reason, 1);
    } else {
      ++it->second;
    }
  }
  for (const auto& [reason, count] : reasons) line += " " + std::to_string(count) + " left out: " + reason + ",";
  line += " " + std::to_string(failures_.size()) + " failed";
  std::fprintf(summary, "%s\n", line.c_str());
  for (const std::string& note : notes_) std::fprintf(summary, "  %s\n", note.c_str());
  // Flushed here so the summary comes before the lines on standard error when both reach one
  // terminal.
  std::fflush(summary);
  for (const auto& [input, reason] : leftOut_) {
    std::fprintf(stderr, "zavel %s: %s: left out: %s\n", command.c_str(), input.c_str(), reason.c_str());
  }
  for (const std::string& failure : failures_) std::fprintf(stderr, "zavel %s: %s\n", command.c_str(), failure.c_str());
  return allDone() ? 0 : 1;
}
