// libFuzzer entry for patchAnimationSet: the input is the original set, laid out any way, and the
// reference; the edit is the input with one byte changed at a place the input chooses. The patch
// either does not fit or gives a set that reads, holding the original's bytes but for entry words.
#include <cstdlib>
#include <vector>

#include "formats/anim/anim_patch.h"
#include "formats/anim/animation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<uint8_t> original(data, data + size);
  std::vector<uint8_t> edited = original;
  const size_t at = (size_t{data[0]} * 2654435761u + size * 40503u) % size;
  edited[at] = static_cast<uint8_t>(edited[at] + 1 + data[size - 1] % 7);
  const AnimSetPatch patch = patchAnimationSet(original, edited, original);
  if (!patch.fits()) {
    if (!patch.bytes.empty() || patch.misfit.empty()) std::abort();
    return 0;
  }
  if (patch.bytes.size() < original.size()) std::abort();
  AnimationSet set;
  if (readAnimationSet(patch.bytes, "patched", set)) std::abort();
  return 0;
}
