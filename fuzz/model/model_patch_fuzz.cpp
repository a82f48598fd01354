// libFuzzer entry for patchModel: the input is the base, laid out any way; the edit is the base
// with one byte changed at a place the input chooses, so that it mostly keeps the base's
// structure and the patch walks the base's tables, writes and reads back. The patch either does
// not fit or gives bytes of the base's size that load.
#include <cstdlib>
#include <vector>

#include "formats/model/model.h"
#include "formats/model/model_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<uint8_t> base(data, data + size);
  std::vector<uint8_t> edited = base;
  const size_t at = (size_t{data[0]} * 2654435761u + size * 40503u) % size;
  edited[at] = static_cast<uint8_t>(edited[at] + 1 + data[size - 1] % 7);
  const ModelPatch patch = patchModel(base, edited);
  if (!patch.fits()) {
    if (!patch.bytes.empty() || patch.misfit.empty()) std::abort();
    return 0;
  }
  if (patch.bytes.size() != base.size()) std::abort();
  Model model;
  if (loadModel(model, patch.bytes.data(), patch.bytes.size())) std::abort();
  return 0;
}
