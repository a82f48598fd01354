#include "output/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

// The temporary files being written, for the signal handler. A handler may only touch lock-free
// atomics and plain memory, so the names live in a fixed table, not in the objects: a slot is
// claimed (filling), its name copied in, then marked live; the handler removes live names only.
// Slots outnumber the files a program writes at once by far (a threaded dump or export keeps one
// per thread); a file that finds no free slot is still written safely, only a signal would leave
// it behind under its temporary name.
enum SlotState : int { kFree, kFilling, kLive };
struct LiveSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kLiveSlotCount = 64;
LiveSlot liveSlots[kLiveSlotCount];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// Threads between creating a temporary file and registering it. They block the signals, but a
// signal sent to the process runs the handler on another thread meanwhile, which must wait for
// them or their file would stay behind.
std::atomic<int> filesBeingMade{0};

extern "C" void removeLiveFilesAndDie(int signalNumber) {
  // A bounded wait (nanosleep may be called from a handler): a registration takes microseconds.
  for (int waited = 0; filesBeingMade.load() > 0 && waited < 2000; ++waited) {
    struct timespec pause {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  for (LiveSlot& slot : liveSlots) {
    if (slot.state.load() == kLive) ::unlink(slot.path);
  }
  // Blocked while the handler runs, the raised signal arrives on return with its default
  // action, so the process ends as the signal would have ended it.
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigemptyset(&original.sa_mask);
  ::sigaction(signalNumber, &original, nullptr);
  ::raise(signalNumber);
}

sigset_t cleanedSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kCleanedSignals) sigaddset(&set, signalNumber);
  return set;
}

// Only signals still at their default action get the handler: one the program handles itself
// keeps its handler, and one ignored from the start (nohup, a background job, SIGXFSZ turned off
// to get EFBIG) stays ignored.
void installHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signalNumber : kCleanedSignals) {
      struct sigaction current {};
      if (::sigaction(signalNumber, nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = removeLiveFilesAndDie;
      handler.sa_mask = cleanedSignalSet();
      handler.sa_flags = SA_RESTART;
      ::sigaction(signalNumber, &handler, nullptr);
    }
  });
}

// Claims a slot for `path`, or gives -1 when none is free or the name does not fit.
int registerLiveFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kLiveSlotCount; ++i) {
    int expected = kFree;
    if (!liveSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::copy(path.begin(), path.end(), liveSlots[i].path);
    liveSlots[i].path[path.size()] = '\0';
    liveSlots[i].state.store(kLive);
    return i;
  }
  return -1;
}

void releaseSlot(int& slot) {
  if (slot >= 0) liveSlots[slot].state.store(kFree);
  slot = -1;
}

// Six characters that make the temporary name unique; O_EXCL settles the rare clash.
std::string randomSuffix() {
  static std::atomic<uint64_t> counter{0};
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t x = counter.fetch_add(1) * 0x9e3779b97f4a7c15ull ^ uint64_t(::getpid()) << 32 ^
               uint64_t(now.tv_nsec) ^ uint64_t(now.tv_sec) << 20;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) {
    c = kLetters[x % 62];
    x /= 62;
  }
  return suffix;
}

// The final name's folder (with its slash) and a dot name in it. The final name is cut so the
// temporary one stays within the file system's name length limit.
std::string temporaryName(const std::string& finalPath) {
  const size_t slash = finalPath.rfind('/');
  const size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string base = finalPath.substr(baseStart, 200);
  return finalPath.substr(0, baseStart) + "." + base + ".tmp-" + randomSuffix();
}

std::mutex faultMutex;
OutputFault currentFault;

std::string reasonText(int code) { return std::generic_category().message(code); }

// The folder of a path, with its slash; empty for a name in the working folder.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The start of a refusal: `path`, and through a link the file it leads to.
std::string refusalHead(const std::string& path, const std::string& target) {
  return path == target ? path + ": " : path + ": leads to " + target + ", which ";
}

// Why the file `target` (reached from `path`), as `info` describes it, may not be replaced; empty
// when it may. Only a regular file is judged: a folder or a missing file fail at their own step.
// The superuser's writes pass any permission, but a file made read-only was made so to be kept.
std::string fileRefusal(const std::string& path, const std::string& target, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return {};
  if ((info.st_mode & 0222) == 0) return refusalHead(path, target) + "is read-only; it is not replaced";
  if (::access(target.c_str(), W_OK) != 0) {
    const int code = errno;
    if (code != ENOENT) return refusalHead(path, target) + "cannot be written: " + reasonText(code);
  }
  return {};
}

}  // namespace

OutputTarget outputTarget(const std::string& path) {
  OutputTarget target{path, 0};
  // As many links as the system itself follows before it gives up with ELOOP.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat info {};
    if (::lstat(target.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(target.path.c_str(), link.data(), link.size());
    if (length < 0) {
      target.code = errno;
      return target;
    }
    link.resize(static_cast<size_t>(length));
    target.path = link.starts_with('/') ? link : folderOf(target.path) + link;
  }
  target.code = ELOOP;
  return target;
}

std::string replacementRefusal(const std::string& path) {
  const OutputTarget target = outputTarget(path);
  if (target.code != 0) return path + ": cannot follow its link: " + reasonText(target.code);
  struct stat info {};
  if (::stat(target.path.c_str(), &info) == 0) {
    if (std::string refusal = fileRefusal(path, target.path, info); !refusal.empty()) return refusal;
  }
  // The temporary file is made in the target's folder; a folder that is missing fails later,
  // with the system's own reason.
  std::string folder = folderOf(target.path);
  if (folder.empty()) folder = ".";
  if (::access(folder.c_str(), W_OK | X_OK) != 0 && errno != ENOENT && errno != ENOTDIR) {
    const std::string reason = reasonText(errno);
    return path == target.path
               ? path + ": its folder cannot be written: " + reason
               : refusalHead(path, target.path) + "is in a folder that cannot be written: " + reason;
  }
  return {};
}

bool OutputError::outOfSpace() const { return code == ENOSPC || code == EDQUOT || code == EFBIG; }

OutputFile::~OutputFile() { abandon(); }

OutputError OutputFile::fail(const char* what, int code) {
  error_.code = code;
  error_.message = finalPath_ + ": " + what + ": " + reasonText(code);
  abandon();
  return error_;
}

OutputError OutputFile::create(const std::string& finalPath) {
  abandon();
  finalPath_ = finalPath;
  error_ = {};
  writtenBytes_ = 0;
  const OutputTarget target = outputTarget(finalPath);
  if (target.code != 0) return fail("cannot follow its link", target.code);
  targetPath_ = target.path;
  // A file replaced keeps its permission bits, and one that cannot be written stays as it is.
  struct stat replaced {};
  const bool replaces = ::stat(targetPath_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  if (replaces) {
    if (std::string refusal = fileRefusal(finalPath_, targetPath_, replaced); !refusal.empty()) {
      error_ = {EACCES, std::move(refusal)};
      return error_;
    }
  }
  {
    std::lock_guard<std::mutex> lock(faultMutex);
    faultAfterBytes_ = currentFault.afterBytes;
    faultAtCommit_ = currentFault.atCommit;
    faultCode_ = currentFault.code;
  }
  installHandlersOnce();

  // The file is made and registered with the signals blocked in this thread, so a signal cannot
  // come between the two and leave a file nobody knows about.
  const sigset_t cleaned = cleanedSignalSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &cleaned, &previous);
  filesBeingMade.fetch_add(1);
  int code = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath_ = temporaryName(targetPath_);
    fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ >= 0) {
    slot_ = registerLiveFile(tempPath_);
  } else {
    code = errno;
    tempPath_.clear();  // not ours: never removed
  }
  filesBeingMade.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ < 0) {
    fail("cannot create", code);
    error_.atCreate = true;
  } else if (replaces && ::fchmod(fd_, replaced.st_mode & 0777) != 0) {
    return fail("cannot set its permissions", errno);
  }
  return error_;
}

OutputError OutputFile::write(std::span<const uint8_t> bytes) {
  if (error_.failed()) return error_;
  if (fd_ < 0) return fail("cannot write", EBADF);
  size_t done = 0;
  while (done < bytes.size()) {
    size_t chunk = std::min<size_t>(bytes.size() - done, size_t{1} << 30);
    if (faultAfterBytes_ != UINT64_MAX) {
      const uint64_t room = faultAfterBytes_ - std::min(faultAfterBytes_, writtenBytes_);
      if (room == 0) return fail("cannot write", faultCode_);
      chunk = static_cast<size_t>(std::min<uint64_t>(chunk, room));
    }
    const ssize_t count = ::write(fd_, bytes.data() + done, chunk);
    if (count < 0 && errno == EINTR) continue;
    // A regular file that takes nothing without an error has no room either.
    if (count <= 0) return fail("cannot write", count < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(count);
    writtenBytes_ += static_cast<uint64_t>(count);
  }
  return error_;
}

OutputError OutputFile::commit(LateSignals* hold) {
  if (error_.failed()) return error_;
  if (fd_ < 0) return fail("cannot finish", EBADF);
  // The flush is where file systems that allocate late, and network ones, report a full disk.
  if (::fsync(fd_) != 0) return fail("cannot write to the disk", errno);
  if (faultAtCommit_) return fail("cannot write to the disk", faultCode_);
  const int fd = fd_;
  fd_ = -1;
  // After a good flush an interrupted close has still closed the file and lost nothing.
  if (::close(fd) != 0 && errno != EINTR) return fail("cannot close", errno);
  if (hold != nullptr) hold->hold();
  if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) return fail("cannot rename into place", errno);
  tempPath_.clear();
  releaseSlot(slot_);
  return error_;
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Removed before its slot is freed, so a signal in between still finds it.
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  releaseSlot(slot_);
}

OutputError writeOutputFile(const std::string& finalPath, std::span<const uint8_t> bytes, LateSignals* hold) {
  OutputFile out;
  if (OutputError error = out.create(finalPath); error.failed()) return error;
  out.write(bytes);
  return out.commit(hold);
}

void LateSignals::hold() {
  if (holding_) return;
  const sigset_t cleaned = cleanedSignalSet();
  pthread_sigmask(SIG_BLOCK, &cleaned, &previous_);
  holding_ = true;
}

int LateSignals::release() {
  if (!holding_) return 0;
  const sigset_t cleaned = cleanedSignalSet();
  int first = 0;
  struct timespec now {0, 0};
  // Each pending signal is taken once; the loop ends when none is left.
  for (int taken; (taken = ::sigtimedwait(&cleaned, nullptr, &now)) > 0;) {
    if (first == 0) first = taken;
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  holding_ = false;
  return first;
}

LateSignals::~LateSignals() {
  if (holding_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void setOutputFaultForTesting(const OutputFault& fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  currentFault = fault;
}
