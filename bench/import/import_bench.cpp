// Importing the export of the load benchmark's large model (20 000 triangles, 4000 vertices of up
// to 4 influences, 8 textures of 256 x 256): the whole import, from the GLB's bytes to the
// members' bytes; and the import of a 256 x 256 texture of many colours with --quantize.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "bench/model/large_model.h"
#include "export/gltf_document.h"
#include "export/gltf_export.h"
#include "formats/model/model_patch.h"
#include "import/gltf_import.h"
#include "output/png_encode.h"

namespace {

const std::vector<uint8_t>& largeExport() {
  static const std::vector<uint8_t> glb = [] {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!writeModel(largeModel(), bytes, error)) std::abort();
    Model model;
    if (loadModel(model, bytes.data(), bytes.size())) std::abort();
    std::vector<uint8_t> out;
    ExportReport report;
    exportGltf(model, {}, {}, out, report);
    return out;
  }();
  return glb;
}

void BM_ImportLargeModel(benchmark::State& state) {
  const std::vector<uint8_t>& glb = largeExport();
  for (auto _ : state) {
    ImportResult r = importGltf(glb, "", {});
    if (!r.error.empty()) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.members.model.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * glb.size()));
}
BENCHMARK(BM_ImportLargeModel)->Unit(benchmark::kMillisecond);

// One triangle with a 256 x 256 texture of 65536 colours (a red-green ramp with blue noise), which
// only --quantize imports.
std::vector<uint8_t> manyColours() {
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
  mesh.normals = {{0, 0, 4096}};
  WriterGroup list;
  list.corners = {{0, 0, texelsToFixed4(0), texelsToFixed4(0)}, {1, 0, texelsToFixed4(255), texelsToFixed4(0)},
                  {2, 0, texelsToFixed4(0), texelsToFixed4(255)}};
  mesh.groups.push_back(list);
  d.meshes.push_back(mesh);
  d.palettes.push_back({});
  d.images.push_back({256, 256, std::vector<uint8_t>(256 * 256, 0)});
  d.textures.push_back({0, 0, 256, 256});
  std::vector<uint8_t> bytes, glb;
  std::string error;
  if (!writeModel(d, bytes, error)) std::abort();
  Model model;
  if (loadModel(model, bytes.data(), bytes.size())) std::abort();
  ExportReport report;
  exportGltf(model, {}, {}, glb, report);
  // The image's PNG replaced by one of many colours.
  uint32_t jsonLength = 0, binLength = 0;
  std::memcpy(&jsonLength, glb.data() + 12, 4);
  std::memcpy(&binLength, glb.data() + 20 + jsonLength, 4);
  gltf::Document doc;
  doc.json = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
  doc.bin.assign(glb.begin() + 28 + jsonLength, glb.begin() + 28 + jsonLength + binLength);
  std::vector<uint8_t> rgba(256 * 256 * 4, 255), png;
  uint32_t noise = 1;
  for (size_t i = 0; i < 256 * 256; ++i) {
    noise = noise * 1103515245u + 12345u;
    rgba[4 * i] = static_cast<uint8_t>(i % 256);
    rgba[4 * i + 1] = static_cast<uint8_t>(i / 256);
    rgba[4 * i + 2] = static_cast<uint8_t>(noise >> 24);
  }
  if (!encodePng(rgba.data(), 256, 256, png, error)) std::abort();
  doc.json["images"][0]["bufferView"] = gltf::addView(doc, png, 0);
  return gltf::assembleGlb(doc);
}

void BM_ImportQuantize256(benchmark::State& state) {
  static const std::vector<uint8_t> glb = manyColours();
  ImportOptions options;
  options.quantize = true;
  for (auto _ : state) {
    ImportResult r = importGltf(glb, "", options);
    if (!r.error.empty()) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.members.model.data());
  }
}
BENCHMARK(BM_ImportQuantize256)->Unit(benchmark::kMillisecond);

// The large model's import patched into the large model's bytes, compared with the base itself
// (no reference), so that every skin record, corner, bone and texel is compared and those the
// round trip moved are written; the patched bytes are read back once. What --base adds to an
// import, beside the import itself.
void BM_PatchLargeModel(benchmark::State& state) {
  static const std::vector<uint8_t> base = [] {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!writeModel(largeModel(), bytes, error)) std::abort();
    return bytes;
  }();
  static const std::vector<uint8_t> edited = importGltf(largeExport(), "", {}).members.model;
  for (auto _ : state) {
    ModelPatch patch = patchModel(base, edited, base);
    if (!patch.fits()) state.SkipWithError(patch.misfit.c_str());
    benchmark::DoNotOptimize(patch.bytes.data());
  }
}
BENCHMARK(BM_PatchLargeModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
