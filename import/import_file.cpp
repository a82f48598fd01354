/*
 * Turns an import request into output bytes, notes and a summary. An optional base is loaded
 * first, the glTF is imported against it, and the resulting members are packed into a Bundle or
 * left as a model alone. A failure in either of the first two steps returns early with the error
 * line set, before any notes, packing or summary.
 */
#include "import/import_file.h"

#include <array>
#include <filesystem>
#include <optional>

#include "import/gltf_import.h"
#include "input/input_file.h"

namespace {

// The base's members, from a Bundle or a bare model file.
bool readBase(const std::string& path, ImportBase& base, std::string& error) {
  InputFile file;
  if (!readInputFile(path, file, error)) return false;
  if (file.modelData == nullptr) {
    error = path + ": not a model file or Bundle";
    return false;
  }
  if (!file.cut.empty()) {
    error = path + ": " + file.cut;
    return false;
  }
  base.name = path;
  base.members.model.assign(file.modelData, file.modelData + file.modelSize);
  for (size_t k = 0; k < 4; ++k) {
    // An absent set stays unset rather than becoming an empty vector.
    if (file.sets[k].data() != nullptr) base.members.sets[k] = std::vector<uint8_t>(file.sets[k].begin(), file.sets[k].end());
  }
  return true;
}

}  // namespace

ImportFileResult importFile(const ImportFileRequest& request) {
  ImportFileResult out;
  std::optional<ImportBase> base;
  if (!request.base.empty()) {
    base.emplace();
    if (!readBase(request.base, *base, out.error)) return out;
  }
  const std::string dir = std::filesystem::path(request.in).parent_path().string();
  // A bare name such as a.gltf has no parent path, and an empty folder would mean no separate file
  // may be read, so "." replaces it.
  out.import = importGltf(request.bytes, dir.empty() ? "." : dir, request.options, base ? &*base : nullptr);
  const ImportResult& result = out.import;
  if (!result.error.empty()) {
    out.error = request.in + ": " + result.error;
    return out;
  }
  for (const std::string& note : result.notes) out.notes.push_back(request.in + ": " + note);
  if (request.bundle) {
    std::array<BundleMember, 5> members{};
    members[0] = {result.members.model.data(), static_cast<uint32_t>(result.members.model.size())};
    for (size_t k = 0; k < 4; ++k) {
      // The slots point into out.import, so its vectors must stay unchanged until packBundle
      // returns.
      if (result.members.sets[k]) members[k + 1] = {result.members.sets[k]->data(), static_cast<uint32_t>(result.members.sets[k]->size())};
    }
    out.packed = packBundle(members);
  } else {
    size_t sets = 0;
    for (const auto& s : result.members.sets) sets += s ? 1 : 0;
    if (sets > 0) {
      out.notes.push_back(request.in + ": " + std::to_string(sets) +
                          " animation sets left out: a model file holds no sets (write a .zvb)");
    }
  }
  out.summary = "model.zvm " + std::to_string(result.members.model.size()) + " bytes" + (result.fromBase[0] ? " (base)" : "");
  // The model takes index 0 of fromBase, so k = 0 is named 1.zva and looks up fromBase[1].
  for (size_t k = 0; k < 4 && request.bundle; ++k) {
    if (result.members.sets[k]) {
      out.summary += ", " + std::to_string(k + 1) + ".zva " + std::to_string(result.members.sets[k]->size()) + " bytes" +
                     (result.fromBase[k + 1] ? " (base)" : "");
    }
  }
  return out;
}
