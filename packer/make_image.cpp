// zavelmkimage OUT [GROUPS [ENTRY_BYTES]]: writes a generated archive image for the demo and
// the benchmarks. Exit status 0 on success, 2 on a usage error, 1 when the image cannot be
// built or written.
#include "packer/demo_image.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: zavelmkimage OUT [GROUPS [ENTRY_BYTES]]\n");
    return 2;
  }
  DemoImageOptions options;
  if (argc > 2) options.groupCount = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  if (argc > 3) options.entryBytes = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  if (options.groupCount == 0 || options.groupCount > 6000 || options.entryBytes > (1u << 26)) {
    std::fprintf(stderr, "zavelmkimage: GROUPS must be 1 to 6000 and ENTRY_BYTES at most 64 MiB\n");
    return 2;
  }
  std::string error;
  std::vector<uint8_t> image = buildImage(makeDemoLayout(options), &error);
  if (!error.empty()) {
    std::fprintf(stderr, "zavelmkimage: %s\n", error.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "zavelmkimage: %s: cannot create\n", argv[1]);
    return 1;
  }
  bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "zavelmkimage: %s: write failed\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes, %u model groups\n", argv[1], image.size(), options.groupCount);
  return 0;
}
