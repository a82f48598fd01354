// Importing the export of the load benchmark's large model (20 000 triangles, 4000 vertices of up
// to 4 influences, 8 textures of 256 x 256): the whole import, from the GLB's bytes to the
// members' bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/model/large_model.h"
#include "export/gltf_export.h"
#include "import/gltf_import.h"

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

}  // namespace

BENCHMARK_MAIN();
