// The process the signal tests stop: started fresh, as a program is from a shell, it finishes
// one file and leaves two being written (one created from another thread), then either says
// "ready" on standard output and waits for a signal, or writes past its file size limit.
//
//   output_signal_child DIR IGNORED MODE
//
// IGNORED is a signal number to ignore before anything is written (0 for none); MODE is "wait"
// or "oversize". Exit statuses 10 and up mean the child failed before the signal could end it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "output/output_file.h"

int main(int argc, char** argv) {
  if (argc != 4) return 10;
  const std::string dir = argv[1];
  const int ignored = std::atoi(argv[2]);
  const std::string mode = argv[3];
  // Whatever the test runner ignores, this process starts as an interactive program would.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) ::signal(signalNumber, SIG_DFL);
  if (ignored != 0) ::signal(ignored, SIG_IGN);

  const std::vector<uint8_t> bytes(4096, 8);
  if (writeOutputFile(dir + "/done.bin", bytes).failed()) return 11;
  OutputFile first, second;
  if (first.create(dir + "/first.bin").failed() || first.write(bytes).failed()) return 12;
  bool secondOk = false;
  std::thread other([&] { secondOk = !second.create(dir + "/second.bin").failed() && !second.write(bytes).failed(); });
  other.join();
  if (!secondOk) return 13;

  if (mode == "oversize") {
    const rlimit noCore{0, 0}, size{8192, 8192};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setrlimit(RLIMIT_FSIZE, &size);
    first.write(std::vector<uint8_t>(3 * 4096, 9));
    return 14;
  }
  if (::write(STDOUT_FILENO, "ready", 5) != 5) return 15;
  ::alarm(60);  // a child the signal failed to end does not hang the test
  for (;;) ::pause();
}
