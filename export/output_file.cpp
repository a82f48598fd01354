#include "export/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

std::string writeWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
  // The temporary file lies beside the target, so the rename stays on one file system and is
  // atomic. It is opened with O_EXCL and mode 0666, so the umask gives it the usual permissions
  // (mkstemp's 0600 would need a umask lookup, which is not safe beside other threads).
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return path + ": cannot create: " + std::strerror(errno);
  auto fail = [&](const char* what, int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return path + ": " + what + ": " + std::strerror(code);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return path + ": cannot write: " + std::strerror(code);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return path + ": cannot rename the temporary file into place: " + std::strerror(code);
  }
  return {};
}
