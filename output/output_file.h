// Output files that appear whole under their final name or not at all.
//
// Every program of the project writes its files through OutputFile: the bytes go to a temporary
// file beside the final one (".NAME.tmp-XXXXXX" in the same folder, so the rename stays on one
// file system and the name can never be taken for a finished output), every write is checked,
// and commit() flushes the file to the disk, closes it and only then renames it over the final
// name. Any failure, and any object destroyed before its commit, removes the temporary file and
// leaves the final name as it was: an older complete file stays.
//
// SIGINT, SIGTERM, SIGHUP and SIGXFSZ, when their action is still the default one, get a handler
// while output files are being written: it removes every live temporary file, of every thread,
// then lets the signal end the process with the conventional status. A signal the program was
// started with ignored stays ignored (with SIGXFSZ ignored, a write past the file size limit
// fails with EFBIG and is reported like a full disk). On Windows the console's Ctrl+C and
// Ctrl+Break do the same: the live temporary files are removed, then the process ends as Ctrl+C
// ends it; a file that another program holds open is replaced after a short wait.
//
// A final name that is a symbolic link is followed to the file it leads to: that file is the one
// replaced (the temporary file is made beside it) and the link stays, as a write through the link
// would leave it. A file replaced keeps its permission bits; one that cannot be written (its
// permissions allow no writing, to anyone, or not to this process) is refused and stays as it was.
//
// Typical use:
//
//   OutputFile out;
//   if (OutputError error = out.create(path); error.failed()) return error;
//   out.write(header);
//   out.write(body);
//   return out.commit();  // the first failure of any step, or success
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

#include <cstdint>
#include <span>
#include <string>

// Success when `message` is empty. `message` names the final path and gives the system's reason,
// e.g. "pc/0001.zvb: cannot write: No space left on device". `code` is the errno of the call that
// failed, 0 for a failure that is not the system's (e.g. content over a format's limit).
struct OutputError {
  int code = 0;
  std::string message;
  bool atCreate = false;  // the file could not even be created (its folder refuses new files)

  bool failed() const { return !message.empty(); }
  // The file system, the user's quota or the process's file size limit has no room left
  // (ENOSPC, EDQUOT, EFBIG): further files written to the same place would fail the same way.
  bool outOfSpace() const;
};

// Holds the signals above back in the calling thread, for a program whose last file is in place:
// one that arrives after the final rename must not end the program as failed (status 130) when
// the work it reports is done. Held from hold() to release(), or to the end of the object, which
// lets a held signal take its course.
class LateSignals {
 public:
  LateSignals() = default;
  ~LateSignals();
  LateSignals(const LateSignals&) = delete;
  LateSignals& operator=(const LateSignals&) = delete;

  void hold();
  // Takes every held signal that arrived and stops holding: the number of the first, or 0.
  int release();
  // The name of a signal release() gave: "SIGINT".
  static std::string name(int signal);

 private:
  bool holding_ = false;
#ifndef _WIN32
  sigset_t previous_{};
#endif
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandon() unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file beside `finalPath`, or beside the file it leads to when it is a
  // link (which need not exist; its folder must). A new file gets the permissions a plain create
  // would give it (0666 less the umask); a file replaced keeps its own. Fails with the line of
  // replacementRefusal when the file replaced cannot be written.
  OutputError create(const std::string& finalPath);

  // Writes all of `bytes` after what was written before. After a failure the temporary file
  // is already removed, later writes do nothing and return the same error, and so does commit().
  OutputError write(std::span<const uint8_t> bytes);

  // Flushes the file to the disk, closes it and renames it over the final name, checking each
  // step. On failure the temporary file is removed and the final name is untouched. With `hold`,
  // the signals are held from just before the rename.
  OutputError commit(LateSignals* hold = nullptr);

  // Closes and removes the temporary file; the final name is untouched. Harmless when nothing
  // is open or the file is already committed.
  void abandon();

 private:
  OutputError fail(const char* what, int code);

  std::string finalPath_;   // as the caller named it, for the messages
  std::string targetPath_;  // where it lands, through links: the rename's target
  std::string tempPath_;
  int fd_ = -1;
  int slot_ = -1;              // place in the table of live temporary files, -1 when none
  uint64_t writtenBytes_ = 0;
  uint64_t faultAfterBytes_ = UINT64_MAX;
  bool faultAtCommit_ = false;
  int faultCode_ = 0;
  OutputError error_;          // the first failure, repeated by later calls
};

// Where a file written under `path` lands: `path` itself, or, when it is a symbolic link, the file
// the link leads to through every link (a relative link read from the link's own folder), which
// need not exist. `code` is the errno when the links cannot be followed (ELOOP, a link unreadable).
struct OutputTarget {
  std::string path;
  int code = 0;
};
OutputTarget outputTarget(const std::string& path);

// Empty when a file written under `path` may replace what is there, else one line naming `path`
// (and the file it leads to, through a link): that file cannot be written, because its
// permissions allow no writing (a read-only file is never replaced, not even by the superuser)
// or not to this process, or its folder takes no new file. For a program to check before its
// work; create() checks the file itself again.
std::string replacementRefusal(const std::string& path);

// create, one write and commit: the whole file from one buffer.
OutputError writeOutputFile(const std::string& finalPath, std::span<const uint8_t> bytes,
                            LateSignals* hold = nullptr);

// Test seam. Output files created after this call fail as a full disk or a broken device would:
// a write that would go past `afterBytes` bytes writes up to there and then fails with `code`;
// with `atCommit` the flush in commit() fails with `code` (as file systems that allocate late
// report it). OutputFault{} turns the faults off. Not for use while other threads create files.
struct OutputFault {
  uint64_t afterBytes = UINT64_MAX;
  bool atCommit = false;
  int code = 0;
};
void setOutputFaultForTesting(const OutputFault& fault);
