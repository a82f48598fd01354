// Loading a large model beside a plain read of the same file's bytes and beside allocating and
// writing the arrays the loaded model holds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/model/large_model.h"
#include "formats/model/model.h"

namespace {

// Measures loadModel against two baselines that share the same generated bytes. The model is
// written once into a static buffer, and a failure to write it aborts the program. One baseline
// loads the model untimed, lists the sizes of its arrays and then only allocates and fills blocks
// of those sizes. The other puts the bytes in a temporary file and reads it back with stdio.
const std::vector<uint8_t>& largeModelBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    std::string error;
    if (!writeModel(largeModel(), out, error)) {
      std::fprintf(stderr, "writeModel: %s\n", error.c_str());
      std::abort();
    }
    return out;
  }();
  return bytes;
}

void BM_LoadModel(benchmark::State& state) {
  const auto& bytes = largeModelBytes();
  for (auto _ : state) {
    // Declared inside the loop, so each load starts from an empty model and the time includes
    // freeing it.
    Model model;
    const auto error = loadModel(model, bytes.data(), bytes.size());
    if (error) state.SkipWithError(formatLoadError("large.zvm", *error).c_str());
    benchmark::DoNotOptimize(model.meshes.data());
  }
  // Loaded once more outside the timing, only to count its triangles.
  Model model;
  loadModel(model, bytes.data(), bytes.size());
  state.counters["triangles"] = getTriangleTotal(model);
  state.counters["fileBytes"] = static_cast<double>(bytes.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

// The byte sizes of the arrays a loaded model holds, one per array.
std::vector<size_t> arraySizes(const Model& model) {
  std::vector<size_t> sizes;
  auto add = [&](const auto& array) {
    // Empty arrays are skipped since they need no block. Elements in use are counted, not
    // capacity, so 1000 elements of 6 bytes give 6000.
    if (!array.empty()) sizes.push_back(array.size() * sizeof(array[0]));
  };
  add(model.palettes);
  for (const Image& image : model.images) add(image.pixels);
  for (const Texture& texture : model.textures) add(texture.pixels);
  for (const Mesh& mesh : model.meshes) {
    add(mesh.vertices);
    add(mesh.normals);
    add(mesh.vertexSkins.records);
    add(mesh.vertexSkins.influences);
    add(mesh.normalSkins.records);
    add(mesh.normalSkins.influences);
    add(mesh.triangles);
    for (const PrimitiveGroup& group : mesh.groups) {
      add(group.listTriangles);
      for (const StripPacket& packet : group.stripPackets) {
        // Each strip is a vector of its own and so adds a separate block.
        for (const std::vector<Corner>& strip : packet.strips) add(strip);
      }
    }
  }
  return sizes;
}

// The floor of any load that builds the same model: its arrays allocated, written once and freed
// (on this machine's virtual memory, first touches of fresh pages cost more than the reading).
void BM_AllocateModelArrays(benchmark::State& state) {
  const auto& bytes = largeModelBytes();
  Model model;
  loadModel(model, bytes.data(), bytes.size());
  const std::vector<size_t> sizes = arraySizes(model);
  size_t total = 0;
  for (size_t size : sizes) total += size;
  for (auto _ : state) {
    std::vector<std::vector<uint8_t>> arrays;
    // Reserved so that the outer vector does not regrow while the blocks are added.
    arrays.reserve(sizes.size());
    for (size_t size : sizes) arrays.emplace_back(size, uint8_t{1});
    benchmark::DoNotOptimize(arrays.data());
  }
  state.counters["arrays"] = static_cast<double>(sizes.size());
  state.counters["arrayBytes"] = static_cast<double>(total);
}
BENCHMARK(BM_AllocateModelArrays)->Unit(benchmark::kMillisecond);

void BM_ReadFileBytes(benchmark::State& state) {
  const auto& bytes = largeModelBytes();
  // mkstemp replaces the X's in place, so this must be a writable array.
  char path[] = "/tmp/zavel-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("mkstemp");
    return;
  }
  close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the first read.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  for (auto _ : state) {
    std::FILE* file = std::fopen(path, "rb");
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // The vector zeroes its bytes before fread fills them, so the time covers open, size lookup,
    // allocation, zeroing, read and close.
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), file));
    std::fclose(file);
    benchmark::DoNotOptimize(buffer.data());
  }
  // Removed only after the loop, since each iteration opens the file again by name.
  std::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
