/*
 * Two independent helpers, one finding the running executable's path and one readying the standard
 * streams, which needs work only on Windows.
 */
#include "output/process.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#endif

std::filesystem::path currentProgram() {
#ifdef _WIN32
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (got == 0) return {};
    // A name that does not fit fills the whole buffer, so a count equal to its size means cut off:
    // 260 characters are retried as 520.
    if (got < name.size()) {
      name.resize(got);
      return name;
    }
    name.resize(name.size() * 2);
  }
#else
  std::error_code ec;
  // With `ec` a failure gives an empty path instead of throwing.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return program;
#endif
}

void prepareStandardStreams() {
#ifdef _WIN32
  // Text mode would turn each "\n" written into "\r\n", corrupting binary data.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Windows 10 and later; on an older console the codes show as they are, as on a dumb terminal.
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // Fails when stderr is redirected to a file or pipe, which has no console mode to change.
  if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
    SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
#endif
}
