// The Bundle reader: the input searched as a tar stream, and read through zlib as a file.
#include "formats/bundle/bundle.h"
#include "formats/bundle/bundle_format.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void searchAll(const uint8_t* buffer, uint32_t length) {
  for (const char* name : kBundleMemberNames) {
    const uint8_t* data = bundleMemberData(buffer, name, length);
    int32_t size = bundleMemberSize(buffer, name, length);
    if (data == nullptr) continue;
    // A found member lies wholly inside the buffer: touch its last byte.
    if (size > 0) {
      volatile uint8_t last = data[size - 1];
      (void)last;
    }
  }
  // The listing walks every header, whatever its name or checksum form, inside the buffer.
  const BundleListing listing = listBundleMembers(buffer, length);
  if (listing.endOffset > length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  if (size > 0) std::copy(data, data + size, copy.get());
  searchAll(copy.get(), static_cast<uint32_t>(size));

  static const std::string path = "/tmp/zavel-bundle-fuzz-" + std::to_string(getpid()) + ".zvb";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  LoadedBundle bundle = loadBundle(path, 1 << 22);
  searchAll(bundle.buffer.get(), bundle.length);
  // The message about a missing member walks the same buffer.
  if (bundle.error.empty() && bundleMemberMissingReason(bundle, "model.zvm").empty()) std::abort();
  std::remove(path.c_str());
  return 0;
}
