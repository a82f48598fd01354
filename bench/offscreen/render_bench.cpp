// One 256 x 256 picture of the large generated model (20 000 triangles, 8 textures of 256 x 256),
// drawn with no display: the frame alone in a context that lives on (camera, draw passes, read
// back), and the whole `zavel render` command (start, load, context, frame, PNG, file).
//
//   build/bin/render_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/model/large_model.h"
#include "offscreen/pictures.h"
#include "output/output_file.h"

namespace {

constexpr int kSize = 256;

// The large model as a file, written once.
const std::string& largeModelPath() {
  static const std::string path = [] {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!writeModel(largeModel(), bytes, error)) {
      std::fprintf(stderr, "writeModel: %s\n", error.c_str());
      std::abort();
    }
    const std::string file = "/tmp/zavel-render-bench-" + std::to_string(getpid()) + ".zvm";
    if (const OutputError written = writeOutputFile(file, bytes); written.failed()) {
      std::fprintf(stderr, "%s\n", written.message.c_str());
      std::abort();
    }
    std::atexit([] { std::remove(largeModelPath().c_str()); });
    return file;
  }();
  return path;
}

StillOptions benchOptions() {
  StillOptions options;
  options.width = kSize;
  options.height = kSize;
  return options;
}

void BM_RenderFrame(benchmark::State& state) {
  std::string error;
  Scene scene;
  OffscreenContext context;
  if (!openScene(largeModelPath(), scene, error) || !context.create(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  RgbaImage image;
  // The first frame uploads the textures.
  renderStill(context, scene, benchOptions(), image, error);
  for (auto _ : state) {
    renderStill(context, scene, benchOptions(), image, error);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  releaseSceneTextures(scene);
  state.counters["triangles"] = getTriangleTotal(scene.session->model);
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderCommand(benchmark::State& state) {
  const std::string out = "/tmp/zavel-render-bench-" + std::to_string(getpid()) + ".png";
  const std::string command = std::string("env -u DISPLAY '") + ZAVEL_PROGRAM + "' render '" +
                              largeModelPath() + "' '" + out + "' --size 256x256";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("zavel render failed");
      break;
    }
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_RenderCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
