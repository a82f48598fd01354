// The decompressor: the first two bytes choose the destination size, the rest is the packed entry.
#include "formats/archive/unpack.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t outSize = (data[0] | (size_t{data[1]} << 8)) * 4;
  std::span<const uint8_t> packed(data + 2, size - 2);
  std::unique_ptr<uint8_t[]> out(new uint8_t[outSize]);
  for (int pass = 0; pass < 3; ++pass) {
    std::span<uint8_t> destination(out.get(), outSize);
    std::string progress;
    UnpackResult result = pass == 0   ? unpackData1Sub1(destination, packed, progress)
                          : pass == 1 ? unpackType1(packed, destination)
                                      : unpackType2(packed, destination);
    if (result.outputBytes > outSize) __builtin_trap();
  }
  return 0;
}
