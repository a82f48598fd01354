#include "output/output_file.h"

#include "output/path_separator.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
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

// Threads between creating a temporary file and registering it. They block the signals, but a
// signal sent to the process runs the handler on another thread meanwhile, which must wait for
// them or their file would stay behind.
std::atomic<int> filesBeingMade{0};

#ifdef _WIN32

// The console's events come on a thread of their own, which may wait and call anything. While a
// LateSignals holds them, Ctrl+C is kept as a held SIGINT.
std::atomic<int> holders{0};
std::atomic<int> heldSignal{0};

BOOL WINAPI removeLiveFilesAndEnd(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (holders.load() > 0 && event != CTRL_CLOSE_EVENT) {
    int none = 0;
    heldSignal.compare_exchange_strong(none, SIGINT);
    return TRUE;
  }
  for (int waited = 0; filesBeingMade.load() > 0 && waited < 2000; ++waited) Sleep(1);
  // Open for deleting, so the name goes now and the file with the process's last handle.
  for (LiveSlot& slot : liveSlots) {
    if (slot.state.load() == kLive) DeleteFileA(slot.path);
  }
  return FALSE;  // the next handler, the system's, ends the process
}

void installHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(removeLiveFilesAndEnd, TRUE); });
}

// The system's error as the errno the messages and outOfSpace() go by.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
  }
}

std::wstring wide(const std::string& path) {
  const int size = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), text.data(), size);
  return text;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The final file is replaced as rename() replaces it on Linux; a file another program has open
// (a viewer, a virus scanner) refuses for a moment, so the replace is tried again for 2 s.
int replaceFile(const std::string& from, const std::string& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!held || attempt == 40) return errnoOf(error);
    Sleep(50);
  }
}

#else

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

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

#endif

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
  const size_t slash = lastSeparator(finalPath);
  const size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string base = finalPath.substr(baseStart, 200);
  return finalPath.substr(0, baseStart) + "." + base + ".tmp-" + randomSuffix();
}

std::mutex faultMutex;
OutputFault currentFault;

std::string reasonText(int code) { return std::generic_category().message(code); }

// The folder of a path, with its slash; empty for a name in the working folder.
std::string folderOf(const std::string& path) {
  const size_t slash = lastSeparator(path);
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
#ifdef _WIN32
  // Links there are rare and need the administrator's leave to make: the name is written itself.
  return target;
#else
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
#endif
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
#ifdef _WIN32
  constexpr int kEnterable = 0;  // a folder has no such permission there
#else
  constexpr int kEnterable = X_OK;
#endif
  if (::access(folder.c_str(), W_OK | kEnterable) != 0 && errno != ENOENT && errno != ENOTDIR) {
    const std::string reason = reasonText(errno);
    return path == target.path
               ? path + ": its folder cannot be written: " + reason
               : refusalHead(path, target.path) + "is in a folder that cannot be written: " + reason;
  }
  return {};
}

bool OutputError::outOfSpace() const {
#ifdef EDQUOT
  if (code == EDQUOT) return true;
#endif
  return code == ENOSPC || code == EFBIG;
}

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
#ifndef _WIN32
  const sigset_t cleaned = cleanedSignalSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &cleaned, &previous);
#endif
  filesBeingMade.fetch_add(1);
  int code = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath_ = temporaryName(targetPath_);
#ifdef _WIN32
    // Binary, and open for deleting, so Ctrl+C can take the name while it is being written.
    const HANDLE file = CreateFileW(wide(tempPath_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      errno = errnoOf(GetLastError());
    } else if (fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_WRONLY); fd_ < 0) {
      CloseHandle(file);
      DeleteFileW(wide(tempPath_).c_str());
      errno = EMFILE;
    }
#else
    fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ >= 0) {
    slot_ = registerLiveFile(tempPath_);
  } else {
    code = errno;
    tempPath_.clear();  // not ours: never removed
  }
  filesBeingMade.fetch_sub(1);
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
  if (fd_ < 0) {
    fail("cannot create", code);
    error_.atCreate = true;
  }
#ifndef _WIN32
  // Windows has no permission bits to keep (a read-only file is refused above).
  else if (replaces && ::fchmod(fd_, replaced.st_mode & 0777) != 0) {
    return fail("cannot set its permissions", errno);
  }
#endif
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
#ifdef _WIN32
    DWORD written = 0;
    const bool wrote = WriteFile(handleOf(fd_), bytes.data() + done, static_cast<DWORD>(chunk), &written, nullptr);
    if (!wrote) errno = errnoOf(GetLastError());
    const long long count = wrote ? static_cast<long long>(written) : -1;
#else
    const ssize_t count = ::write(fd_, bytes.data() + done, chunk);
    if (count < 0 && errno == EINTR) continue;
#endif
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
#ifdef _WIN32
  if (!FlushFileBuffers(handleOf(fd_))) return fail("cannot write to the disk", errnoOf(GetLastError()));
#else
  if (::fsync(fd_) != 0) return fail("cannot write to the disk", errno);
#endif
  if (faultAtCommit_) return fail("cannot write to the disk", faultCode_);
  const int fd = fd_;
  fd_ = -1;
  // After a good flush an interrupted close has still closed the file and lost nothing.
  if (::close(fd) != 0 && errno != EINTR) return fail("cannot close", errno);
  if (hold != nullptr) hold->hold();
#ifdef _WIN32
  if (const int code = replaceFile(tempPath_, targetPath_); code != 0) return fail("cannot rename into place", code);
#else
  if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) return fail("cannot rename into place", errno);
#endif
  tempPath_.clear();
  releaseSlot(slot_);
  return error_;
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Removed before its slot is freed, so a signal in between still finds it.
  if (!tempPath_.empty()) ::remove(tempPath_.c_str());
  tempPath_.clear();
  releaseSlot(slot_);
}

OutputError writeOutputFile(const std::string& finalPath, std::span<const uint8_t> bytes, LateSignals* hold) {
  OutputFile out;
  if (OutputError error = out.create(finalPath); error.failed()) return error;
  out.write(bytes);
  return out.commit(hold);
}

#ifdef _WIN32

void LateSignals::hold() {
  if (holding_) return;
  holders.fetch_add(1);
  holding_ = true;
}

int LateSignals::release() {
  if (!holding_) return 0;
  holders.fetch_sub(1);
  holding_ = false;
  return heldSignal.exchange(0);
}

// A Ctrl+C held to the end takes its course: the process ends as it would have.
LateSignals::~LateSignals() {
  if (holding_ && release() != 0) ExitProcess(0xC000013A);  // STATUS_CONTROL_C_EXIT
}

#else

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

#endif

std::string LateSignals::name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#ifndef _WIN32
    case SIGHUP: return "SIGHUP";
    case SIGXFSZ: return "SIGXFSZ";
#endif
    default: return "signal " + std::to_string(signal);
  }
}

void setOutputFaultForTesting(const OutputFault& fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  currentFault = fault;
}
