#pragma once
// Where a path's last folder ends: at its last '/', and on Windows at a '\' too (std::filesystem
// joins with it there, and users type it).

#include <string_view>

inline size_t lastSeparator(std::string_view path) {
#ifdef _WIN32
  return path.find_last_of("/\\");
#else
  return path.rfind('/');
#endif
}
