// The native side of the page's benchmark: writes the load benchmark's large model (20 000
// triangles) to a file, and times reading it as the programs do (the file read and loadModel) and
// one pose pass, each the best of many runs, as one JSON line.
//   web_bench_native OUT.zvm

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/model/large_model.h"
#include "formats/model/model_writer.h"
#include "input/input_file.h"
#include "output/output_file.h"
#include "pose/pose.h"

namespace {

template <typename F>
double bestMilliseconds(int runs, F&& work) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_bench_native OUT.zvm\n");
    return 2;
  }
  const std::string path = argv[1];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!writeModel(largeModel(), bytes, error) || writeOutputFile(path, bytes).failed()) {
    std::fprintf(stderr, "web_bench_native: %s: cannot write the model %s\n", path.c_str(), error.c_str());
    return 1;
  }
  bool ok = true;
  const double load = bestMilliseconds(20, [&] {
    InputFile input;
    Model model;
    ok = ok && readInputFile(path, input, error) && loadInputModel(input, model, error);
  });
  InputFile input;
  Model model;
  ok = ok && readInputFile(path, input, error) && loadInputModel(input, model, error);
  if (!ok) {
    std::fprintf(stderr, "web_bench_native: %s\n", error.c_str());
    return 1;
  }
  static AnimationState state;
  static PoseTables tables;
  PosedModel posed;
  computePose(tables, posed, model, state);
  const double pose = bestMilliseconds(50, [&] { computePose(tables, posed, model, state); });
  std::printf("{\"loadMs\": %.4f, \"poseMs\": %.4f, \"modelBytes\": %zu}\n", load, pose, bytes.size());
  return 0;
}
