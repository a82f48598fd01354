#include "dump/dump.h"

#include "formats/bundle/bundle.h"
#include "formats/bundle/bundle_format.h"
#include "formats/archive/archive_format.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Members read but not yet compressed may hold this much memory before the reading waits for the
// writer (a group alone may hold more: it is then the only one).
constexpr uint64_t kMaxWaitingBytes = uint64_t{256} << 20;

// One step of the run, in the order a run on one thread takes them: the start of a folder (its
// directory is created) or one model group (its entries read, its Bundle written). What a group
// prints waits in it for the writer's turn.
struct Step {
  const char* directory = nullptr;
  bool startsFolder = false;
  int group = 0;  // the group's number in its folder
  struct Line {
    bool warning = false;  // for the archive's warnings stream, else standard output
    std::string text;
  };
  std::vector<Line> lines;
  // Entries the run could not take whole, counted by the writer for the summary.
  struct Problem {
    std::string what;
    bool leftOut = false;
  };
  std::vector<Problem> problems;
  bool badType = false;  // an unknown packing type: the run stops after the step's lines
  bool empty = false;    // no member to write
  std::array<std::vector<uint8_t>, kGroupEntryCount> buffers;
  std::array<BundleMember, kGroupEntryCount> members{};
  uint64_t memberBytes = 0;
  PackedBundle packed;
  // Set under the workers' lock by the one that packed it; from the start when there is nothing
  // to pack.
  bool packedYet = false;

  bool needsPacking() const { return !startsFolder && !badType && !empty; }
};

std::string describeForWarning(const Archive& archive, int64_t index, const EntryInfo& info) {
  char text[96];
  std::snprintf(text, sizeof text, "folder %d entry %lld (file-table entry %lld)",
                archive.currentFolder, static_cast<long long>(index),
                static_cast<long long>(info.absolute));
  return text;
}

// "pc/0001.zvb": where the dump writes a group's Bundle.
std::string groupPath(const char* directory, int group) {
  char name[64];
  std::snprintf(name, sizeof name, "%s/%04d.zvb", directory, group);
  return name;
}

// Reads the five entries of the group at `g` in the current folder, with their messages.
Step readGroup(Archive& archive, int64_t g, const char* directory) {
  Step step;
  step.directory = directory;
  step.group = static_cast<int>(g / kGroupEntryCount);
  auto warning = [&](std::string line) { step.lines.push_back({true, std::move(line)}); };
  bool any = false;
  for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
    EntryInfo info = describeEntry(archive, g + k);
    if (!info.problem.empty()) {
      const std::string what = describeForWarning(archive, g + k, info) + ": " + info.problem;
      warning(warningLine(archive, "%s; member %s left out", what.c_str(), kBundleMemberNames[k]));
      step.problems.push_back({what, true});
      continue;
    }
    if (info.empty || info.size <= 0) continue;
    step.buffers[k].assign(static_cast<size_t>(info.size), 0);
    std::string progress;
    ReadResult read = readEntry(archive, g + k, step.buffers[k], progress);
    if (!progress.empty()) step.lines.push_back({false, std::move(progress)});
    if (read.unpack.status == UnpackStatus::kBadType) {
      // The decompressor's own line is on standard output; this one says where.
      warning(warningLine(archive, "%s: unknown packing type %d: the dump stops here",
                          describeForWarning(archive, g + k, info).c_str(), read.packingType));
      step.badType = true;
      step.buffers = {};
      return step;
    }
    const bool leftOut = read.memberBytes == 0;
    if (!read.problem.empty()) {
      const std::string what = describeForWarning(archive, g + k, info) + ": " + read.problem;
      if (leftOut) {
        warning(warningLine(archive, "%s; member %s left out", what.c_str(), kBundleMemberNames[k]));
      } else {
        warning(warningLine(archive, "%s", what.c_str()));
      }
      step.problems.push_back({what, leftOut});
    }
    if (leftOut && !read.problem.empty()) continue;
    step.members[k] = {step.buffers[k].data(), static_cast<uint32_t>(read.memberBytes)};
    step.memberBytes += read.memberBytes;
    any = true;
  }
  step.empty = !any;
  if (step.empty) step.buffers = {};
  return step;
}

// Reads the image in the order of a run on one thread and hands every step to `take`, which
// returns false when the run stops there. An unknown packing type ends the reading too.
template <typename Take>
void readSteps(Archive& archive, Take&& take) {
  for (const DumpedFolder& dumped : kDumpedFolders) {
    selectFolder(archive, dumped.folder);
    Step start;
    start.directory = dumped.directory;
    start.startsFolder = true;
    if (!take(std::move(start))) return;
    if (dumped.folder + 1 >= static_cast<int>(archive.folderIndex.size())) continue;
    const int64_t count = int64_t{archive.folderIndex[dumped.folder + 1]} - archive.folderIndex[dumped.folder];
    // The last group of a folder whose count is not a multiple of five takes its missing members
    // from the entries after the folder; numbers of groups without members are not reused.
    for (int64_t g = 0; g < count; g += kGroupEntryCount) {
      Step step = readGroup(archive, g, dumped.directory);
      const bool badType = step.badType;
      if (!take(std::move(step)) || badType) return;
    }
  }
}

// Compresses the step's Bundle, on any thread; its members are let go.
void packStep(Step& step) {
  if (!step.needsPacking()) return;
  step.packed = packBundle(step.members);
  step.members = {};
  step.buffers = {};
}

// Counts an entry the run could not take whole. A member left out weighs more than one cut short;
// among equals the first is the one the summary names.
void noteProblem(DumpRun& run, const std::string& what, bool leftOut) {
  if (leftOut) {
    ++run.entriesSkipped;
    if (run.entriesSkipped == 1) run.worstProblem = what;
  } else {
    ++run.entriesCut;
    if (run.worstProblem.empty()) run.worstProblem = what;
  }
}

// The writer's part of a step, in the run's order: the folder made, or the group's lines printed,
// its problems counted and its Bundle written. Anything but kDone ends the run.
DumpStatus finishStep(Archive& archive, DumpRun& run, Step& step) {
  if (step.startsFolder) {
    // An existing directory is fine. Any other failure is said here, as the Bundles' own messages
    // would only tell that the folder is missing.
    std::error_code ec;
    std::filesystem::create_directory(step.directory, ec);
    if (ec && ec != std::errc::file_exists) {
      putWarning(archive, run,
                 warningLine(archive, "%s: cannot create the folder: %s", step.directory, ec.message().c_str()));
    }
    return DumpStatus::kDone;
  }
  for (const Step::Line& line : step.lines) {
    if (line.warning) {
      putWarning(archive, run, line.text);
    } else {
      std::fputs(line.text.c_str(), stdout);
    }
  }
  for (const Step::Problem& problem : step.problems) noteProblem(run, problem.what, problem.leftOut);
  if (step.badType) return DumpStatus::kBadType;
  if (step.empty) {
    ++run.groupsEmpty;
    return DumpStatus::kDone;
  }
  const OutputError error = writePackedBundle(groupPath(step.directory, step.group), step.packed);
  step.packed = {};
  if (!error.failed()) {
    ++run.bundlesWritten;
    return DumpStatus::kDone;
  }
  putWarning(archive, run, warningLine(archive, "%s", error.message.c_str()));
  run.failed = true;
  const bool first = run.bundlesWritten == 0 && run.bundlesFailed == 0;
  ++run.bundlesFailed;
  if (error.outOfSpace()) return DumpStatus::kOutOfSpace;
  if (first && error.atCreate) return DumpStatus::kFirstCannotBeCreated;
  return DumpStatus::kDone;
}

// Threads that pack the steps handed to them, in the order they take them. Steps still queued
// when the workers are let go are dropped; the one each is packing is finished first.
class Packers {
 public:
  explicit Packers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Packers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Packers(const Packers&) = delete;
  Packers& operator=(const Packers&) = delete;

  void hand(Step& step) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(&step);
    }
    wake_.notify_one();
  }
  bool packed(const Step& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    return step.packedYet;
  }
  void await(const Step& step) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return step.packedYet; });
  }

 private:
  void work() {
    for (;;) {
      Step* step = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        step = queue_.front();
        queue_.pop_front();
      }
      packStep(*step);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        step->packedYet = true;
      }
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a step was handed, or the workers are let go
  std::condition_variable done_;  // a step was packed
  std::deque<Step*> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

std::string counted(uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

GroupBundle dumpGroup(Archive& archive, int folder, int number) {
  GroupBundle out;
  const DumpedFolder* dumped = nullptr;
  for (const DumpedFolder& d : kDumpedFolders) {
    if (d.folder == folder) dumped = &d;
  }
  const int64_t offset = int64_t{number} * kGroupEntryCount;
  int64_t count = 0;
  if (dumped != nullptr && folder + 1 < static_cast<int>(archive.folderIndex.size())) {
    count = int64_t{archive.folderIndex[folder + 1]} - archive.folderIndex[folder];
  }
  if (dumped == nullptr || number < 0 || offset >= count) {
    out.error = archive.path + ": no group " + std::to_string(number) + " in model folder " + std::to_string(folder);
    return out;
  }
  selectFolder(archive, folder);
  Step step = readGroup(archive, offset, dumped->directory);
  for (Step::Line& line : step.lines) {
    if (line.warning) out.warnings.push_back(std::move(line.text));
  }
  if (step.badType) {
    out.error = out.warnings.empty() ? archive.path + ": unknown packing type" : out.warnings.back();
  } else if (step.empty) {
    out.error = archive.path + ": " + groupPath(dumped->directory, step.group) + " has no member";
  } else {
    packStep(step);
    if (!step.packed.problem.empty()) out.error = archive.path + ": " + step.packed.problem;
    out.packed = std::move(step.packed);
  }
  return out;
}

void putWarning(Archive& archive, DumpRun& run, const std::string& line) {
  if (run.warningsShown >= kMaxWarningsShown) {
    ++run.warningsHeld;
    return;
  }
  ++run.warningsShown;
  if (archive.warningSink) {
    archive.warningSink(line);
  } else {
    archive.warnings.push_back(line);
  }
}

DumpStatus dumpFolders(Archive& archive, DumpRun& run, unsigned workers) {
  DumpStatus status = DumpStatus::kDone;
  if (workers <= 1) {
    readSteps(archive, [&](Step&& step) {
      packStep(step);
      status = finishStep(archive, run, step);
      return status == DumpStatus::kDone;
    });
    return status;
  }

  // Steps read and not yet written, oldest first. Declared before the workers, so that these are
  // let go (and finish what they pack) before the steps go.
  std::deque<std::unique_ptr<Step>> waiting;
  uint64_t waitingBytes = 0;
  Packers packers(workers);
  auto writeOldest = [&] {
    Step& step = *waiting.front();
    packers.await(step);
    status = finishStep(archive, run, step);
    waitingBytes -= step.memberBytes;
    waiting.pop_front();
    return status == DumpStatus::kDone;
  };
  // Enough groups wait for every worker to have one at hand while the writer writes.
  const size_t maxWaiting = size_t{2} * workers;
  readSteps(archive, [&](Step&& read) {
    waiting.push_back(std::make_unique<Step>(std::move(read)));
    Step& step = *waiting.back();
    waitingBytes += step.memberBytes;
    if (step.needsPacking()) {
      packers.hand(step);
    } else {
      step.packedYet = true;  // not handed to any worker
    }
    while (!waiting.empty() &&
           (packers.packed(*waiting.front()) || waiting.size() > maxWaiting || waitingBytes > kMaxWaitingBytes)) {
      if (!writeOldest()) return false;
    }
    return true;
  });
  while (status == DumpStatus::kDone && !waiting.empty()) writeOldest();
  return status;
}

unsigned dumpWorkerCount(const char* setting, std::string& error) {
  if (setting == nullptr || *setting == '\0') {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMaxDumpWorkers);
  }
  unsigned value = 0;
  for (const char* c = setting; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || value > kMaxDumpWorkers) {
      value = 0;
      break;
    }
    value = value * 10 + static_cast<unsigned>(*c - '0');
  }
  if (value >= 1 && value <= kMaxDumpWorkers) return value;
  error = "ZAVEL_DUMP_WORKERS must be a whole number from 1 to " + std::to_string(kMaxDumpWorkers) + ", not \"" +
          setting + "\"";
  return 0;
}

std::string runSummary(const DumpRun& run, bool stopped) {
  std::string text = std::string(stopped ? "stopped: " : "done: ") +
                     counted(run.bundlesWritten, "Bundle", "Bundles") + " written";
  if (run.bundlesFailed > 0) text += ", " + counted(run.bundlesFailed, "Bundle", "Bundles") + " not written";
  text += ", " + counted(run.groupsEmpty, "group", "groups") + " empty, " +
          counted(run.entriesSkipped, "entry", "entries") + " skipped, " + std::to_string(run.entriesCut) +
          " cut";
  if (!run.worstProblem.empty()) {
    text += "; worst: " + run.worstProblem;
  } else if (run.bundlesWritten == 0 && run.bundlesFailed == 0 && !stopped) {
    text += "; the image's model folders hold nothing to write";
  }
  return text;
}
