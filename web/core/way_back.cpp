// The page's way back: import, compare and patch, the entry points over the same library calls as
// `zavel import`, `zavel compare --json` and `zavel patch`, on files the page's script has written
// into the module's memory file system under the names the user gave them. Each answers one JSON
// text, valid until the next of these calls; a refusal is the command's own line ("error").

#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "compare/compare.h"
#include "import/import_file.h"
#include "input/input_file.h"
#include "patch/patch.h"

namespace {

std::string text;            // the last JSON answer
std::vector<uint8_t> bytes;  // the last import's output file

const char* answer(const nlohmann::json& value) {
  // A file name need not be UTF-8: such bytes are replaced, never thrown over.
  text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.c_str();
}

const char* refusal(const std::string& line) { return answer({{"error", line}}); }

// The lines of a text, one per line.
std::vector<std::string> lines(const std::string& all) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    out.push_back(all.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace

extern "C" {

// `zavel import IN OUT [--base BASE] [--new-skeleton] [--quantize] [--strips] [--scale K]`, OUT a
// Bundle (bundle != 0) or a model file named `out` in the lines; a text glTF's separate files are
// read beside it. scale 0: the recorded one. The output's bytes at zavelWayBackData(); the JSON
// holds "error" (the command's line), or "notes" (the lines it writes on its standard error),
// "summary" (its line on standard output), "fromBase" (per member) and "modelPatched".
EMSCRIPTEN_KEEPALIVE const char* zavelImport(const char* in, const char* out, const char* base, int newSkeleton,
                                             int quantize, int strips, double scale, int bundle) {
  bytes.clear();
  std::unique_ptr<uint8_t[]> file;
  size_t size = 0;
  std::string error;
  if (!readWholeFile(in, file, size, error)) return refusal("zavel import: " + error);
  ImportFileRequest request;
  request.in = in;
  request.bytes = {file.get(), size};
  request.base = base;
  request.options.newSkeleton = newSkeleton != 0;
  request.options.quantize = quantize != 0;
  request.options.strips = strips != 0;
  if (scale > 0) request.options.unitsPerMetre = scale;
  request.bundle = bundle != 0;
  ImportFileResult result = importFile(request);
  if (!result.error.empty()) return refusal("zavel import: " + result.error);
  nlohmann::json notes = nlohmann::json::array();
  for (const std::string& note : result.notes) notes.push_back("zavel import: " + note);
  if (request.bundle) {
    if (!result.packed.problem.empty()) return refusal("zavel import: " + std::string(out) + ": " + result.packed.problem);
    bytes = std::move(result.packed.bytes);
  } else {
    bytes = std::move(result.import.members.model);
  }
  return answer({{"notes", std::move(notes)},
                 {"summary", std::string(out) + ": " + result.summary},
                 {"fromBase", result.import.fromBase},
                 {"modelPatched", result.import.modelPatched}});
}

// `zavel compare A B --json [--pose-tolerance D]` (D below 0: its default) on two model files or
// Bundles: the JSON text the command writes, each difference with the mesh and vertex, the
// triangle (and its side) or the bone it names; or "error" with the command's line.
EMSCRIPTEN_KEEPALIVE const char* zavelCompare(const char* a, const char* b, double poseTolerance) {
  CompareTolerances tolerances;
  if (poseTolerance >= 0) tolerances.posed = poseTolerance;
  std::array<InputFile, 2> files;
  std::array<Model, 2> models;
  const std::array<std::string, 2> paths = {a, b};
  for (size_t k = 0; k < 2; ++k) {
    if (!holdsModel(fileKind(paths[k]))) return refusal("zavel compare: " + paths[k] + ": A and B must end in .zvm or .zvb");
  }
  for (size_t k = 0; k < 2; ++k) {
    std::string error;
    if (!readInputFile(paths[k], files[k], error) || !loadInputModel(files[k], models[k], error)) {
      return refusal("zavel compare: " + error);
    }
  }
  const std::vector<Difference> differences =
      compareModels({&models[0], files[0].sets}, {&models[1], files[1].sets}, tolerances);
  return answer(differencesJson(paths[0], paths[1], differences));
}

// `zavel patch IMAGE OUT --replace GROUP=BUNDLE ... [--grow] [--force] [--empty-missing]`, each
// replacement a line "GROUP=BUNDLE". OUT is written whole, as the command writes it, for the page
// to take and remove. The JSON holds "error" (the command's line) and "grow" (--grow would make
// room for a member that does not fit), or "lines": what the command prints.
EMSCRIPTEN_KEEPALIVE const char* zavelPatch(const char* image, const char* out, const char* replacements, int grow,
                                            int force, int emptyMissing) {
  PatchRequest request;
  request.image = image;
  request.out = out;
  for (const std::string& line : lines(replacements)) {
    const size_t at = line.find('=');
    if (at == std::string::npos || at == 0 || at + 1 == line.size()) {
      return refusal("zavel patch: --replace " + line + ": give FOLDER/NNNN.zvb=NEW.zvb");
    }
    request.replacements.emplace_back(line.substr(0, at), line.substr(at + 1));
  }
  if (request.replacements.empty()) return refusal("zavel patch: patch needs at least one --replace");
  request.options.grow = grow != 0;
  request.options.emptyMissing = emptyMissing != 0;
  request.force = force != 0;
  const PatchReport report = patchImageFile(request);
  if (!report.error.empty()) {
    // The two refusals of a member that does not fit its entry say what --grow would do.
    const bool growHelps = !request.options.grow && report.error.find("; --grow ") != std::string::npos;
    return answer({{"error", "zavel patch: " + report.error}, {"grow", growHelps}});
  }
  nlohmann::json printed = nlohmann::json::array();
  for (const std::string& line : report.summary) printed.push_back(line);
  printed.push_back(request.out + ": " + std::to_string(report.imageBytes) + " bytes");
  return answer({{"lines", std::move(printed)}});
}

// The last import's output file.
EMSCRIPTEN_KEEPALIVE const uint8_t* zavelWayBackData() { return bytes.data(); }
EMSCRIPTEN_KEEPALIVE double zavelWayBackSize() { return static_cast<double>(bytes.size()); }

}  // extern "C"
