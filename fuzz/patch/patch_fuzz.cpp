// The patcher given damaged images and damaged Bundles: it must refuse or patch, never crash or
// hang. The input: a flags byte (bit 0: grow; bits 1-3: the folder; bits 4-7: the group), a
// 16-bit length and that many bytes of Bundle file, then the image as the image fuzz entry
// builds it (fuzz/archive/fuzz_input.h).
#include "fuzz/archive/fuzz_input.h"
#include "patch/patch.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t bundleBytes = std::min<size_t>(data[1] | (size_t{data[2]} << 8), size - 3);
  const uint8_t* bundle = data + 3;
  const uint8_t* rest = bundle + bundleBytes;
  const size_t restBytes = size - 3 - bundleBytes;

  GroupReplacement replacement;
  char name[32];
  std::snprintf(name, sizeof name, "%s/%04d.zvb", kDumpedFolders[(flags >> 1) % 6].directory, flags >> 4);
  replacement.group = name;

  if (!readReplacementBytes("fuzz.zvb", {bundle, bundleBytes}, replacement).empty()) {
    // A Bundle the reader refuses: its bytes as members all the same, to reach the image.
    replacement.members = {};
    replacement.members[0] = std::vector<uint8_t>(bundle, bundle + bundleBytes / 2);
    replacement.members[3] = std::vector<uint8_t>(bundle + bundleBytes / 2, bundle + bundleBytes);
  }

  static std::vector<uint8_t> image;
  fuzzImage(rest, restBytes, image);
  PatchOptions options;
  options.grow = (flags & 1) != 0;
  const PatchedBytes patched = patchImageBytes(image, {replacement}, options);
  if (patched.error.empty() == patched.bytes.empty()) __builtin_trap();
  return 0;
}
