#include "programs/zavel/batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "input/input_file.h"

namespace fs = std::filesystem;

bool findModelFiles(const fs::path& dir, Unlistable unlistable, std::vector<fs::path>& files, std::string& error) {
  const fs::directory_options options =
      unlistable == Unlistable::Skip ? fs::directory_options::skip_permission_denied : fs::directory_options::none;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, options, ec), end; !ec && it != end; it.increment(ec)) {
    const FileKind kind = fileKind(it->path().filename().string());
    if (kind != FileKind::Model && kind != FileKind::Bundle) continue;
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
    for (size_t i = next++; i < count; i = next++) {
      work(i);
      if (!terminal) continue;
      const std::lock_guard<std::mutex> lock(progressLock);
      ++done;
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done, count, name(i).c_str());
      std::fflush(stderr);
    }
  };
  std::vector<std::thread> pool;
  const size_t workers = std::max<size_t>(1, std::min(threads, count));
  for (size_t t = 0; t < workers; ++t) pool.emplace_back(worker);
  for (std::thread& thread : pool) thread.join();
  if (terminal && count > 0) std::fputs("\r\033[K", stderr);
}
