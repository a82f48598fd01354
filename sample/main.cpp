// zavelsample IMAGE: writes the built-in sample archive image. Exit status 0 on success, 2 on a
// usage error, 1 when the image cannot be made or written.
#include <cstdio>
#include <string>

#include "sample/sample.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zavelsample IMAGE\n");
    return 2;
  }
  std::string summary, error;
  if (!sample::writeSampleImage(argv[1], summary, error)) {
    std::fprintf(stderr, "zavelsample: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", summary.c_str());
  return 0;
}
