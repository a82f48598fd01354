// The native side of the page's benchmarks, as one JSON line each:
//   web_bench_native OUT.zvm
// writes the load benchmark's large model (20 000 triangles) to a file, and times reading it as
// the programs do (the file read and loadModel) and one pose pass, each the best of many runs;
//   web_bench_native IMAGE FOLDER NUMBER [OUT.zvb]
// times listing an archive image as `zavel image` reads it and reading one group's Bundle as the
// dumper packs it, with the process's peak resident size during each (reset before it); the
// Bundle is written to OUT.zvb when given.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/model/large_model.h"
#include "dump/dump.h"
#include "formats/archive/archive.h"
#include "formats/model/model_writer.h"
#include "input/input_file.h"
#include "output/output_file.h"
#include "patch/image_listing.h"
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

// The peak resident size since the last reset, in kB; resetting sets it to the present size.
long peakKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  long kb = -1;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
  }
  if (status != nullptr) std::fclose(status);
  return kb;
}
void resetPeak() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

int imageTimes(const std::string& path, int folder, int number, const char* out) {
  std::string error;
  std::FILE* file = nullptr;
  Archive archive;
  archive.warnings = nullptr;
  size_t groups = 0;
  resetPeak();
  auto start = std::chrono::steady_clock::now();
  file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) error = path + ": cannot open";
  if (error.empty()) error = openArchive(archive, file, path);
  if (error.empty()) error = notAnArchiveImage(archive);
  if (error.empty()) {
    for (const ListedFolder& listed : listImage(archive).folders) groups += listed.groups.size();
  }
  const double list = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long listPeak = peakKb();
  resetPeak();
  start = std::chrono::steady_clock::now();
  GroupBundle group;
  if (error.empty()) group = dumpGroup(archive, folder, number);
  const double read = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long groupPeak = peakKb();
  if (file != nullptr) std::fclose(file);
  if (error.empty()) error = group.error;
  if (error.empty() && out != nullptr && writeOutputFile(out, group.packed.bytes).failed()) error = std::string(out) + ": cannot write";
  if (!error.empty()) {
    std::fprintf(stderr, "web_bench_native: %s\n", error.c_str());
    return 1;
  }
  std::printf("{\"listMs\": %.3f, \"listPeakKb\": %ld, \"groups\": %zu, \"groupMs\": %.3f, \"groupPeakKb\": %ld, \"groupBytes\": %zu}\n",
              list, listPeak, groups, read, groupPeak, group.packed.bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 || argc == 5) return imageTimes(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), argc == 5 ? argv[4] : nullptr);
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_bench_native OUT.zvm | web_bench_native IMAGE FOLDER NUMBER [OUT.zvb]\n");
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
