// Decompressor throughput (MB/s of output) for packing types 1 and 2 beside zlib's inflate of
// the same content, packed at zlib's level 9.
#include "sample/demo_image.h"
#include "formats/archive/packer.h"
#include "formats/archive/unpack.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Packs a generated source before the timed loop, then times the unpacking alone into a buffer
// already sized for the output. content() builds both sources on its first call and hands out
// references to them, so the three unpackers work on identical bytes. After the loop each
// benchmark compares its last output with the source and reports throughput and packing ratio.
constexpr size_t kContentBytes = 16 << 20;

// 0: the generated model-like mix (text, tables, runs, noise); 1: text only.
const std::vector<uint8_t>& content(int64_t kind) {
  static const std::vector<uint8_t> mixed = makeDemoContent(7, kContentBytes);
  static const std::vector<uint8_t> text = [] {
    static const char* words[] = {"bone ", "mesh ", "strip ", "palette ", "texture ", "joint ",
                                  "frame ", "track ", "vertex ", "normal ", "weight "};
    std::vector<uint8_t> out;
    uint32_t x = 12345;
    while (out.size() < kContentBytes) {
      // Unsigned arithmetic wraps at 32 bits. The word is picked from bits 16 and up, because the
      // low bits of such a generator repeat with short periods.
      x = x * 1103515245 + 12345;
      for (const char* w = words[(x >> 16) % 11]; *w != 0; ++w) out.push_back(static_cast<uint8_t>(*w));
    }
    // The last word can overshoot by up to 7 bytes, so the tail is cut.
    out.resize(kContentBytes);
    return out;
  }();
  return kind == 0 ? mixed : text;
}

const char* label(int64_t kind) { return kind == 0 ? "model-like mix" : "text"; }

void unpackLz(benchmark::State& state, uint8_t type) {
  const std::vector<uint8_t>& source = content(state.range(0));
  const std::vector<uint8_t> packed = packEntry(source, type);
  std::vector<uint8_t> out(source.size());
  for (auto _ : state) {
    UnpackResult result = type == kPackType1 ? unpackType1(packed, out) : unpackType2(packed, out);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.data());
  }
  // Checked outside the timing, so the comparison costs the result nothing.
  if (out != source) state.SkipWithError("round trip failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  // Packed size over source size: 0.25 means four to one, and lower is better.
  state.SetLabel(std::string(label(state.range(0))) + ", ratio " +
                 std::to_string(static_cast<double>(packed.size()) / static_cast<double>(source.size())));
}

void BM_UnpackType1(benchmark::State& state) { unpackLz(state, kPackType1); }
void BM_UnpackType2(benchmark::State& state) { unpackLz(state, kPackType2); }

void BM_ZlibInflate(benchmark::State& state) {
  const std::vector<uint8_t>& source = content(state.range(0));
  // Goes into compress2 as the buffer's capacity and comes out as the packed length. The vector
  // keeps its larger size, so later code must use packedSize.
  uLongf packedSize = compressBound(source.size());
  std::vector<uint8_t> packed(packedSize);
  compress2(packed.data(), &packedSize, source.data(), source.size(), 9);
  std::vector<uint8_t> out(source.size());
  for (auto _ : state) {
    // uncompress overwrites this with the length it produced, so the capacity is set again for
    // each call.
    uLongf outSize = out.size();
    int result = uncompress(out.data(), &outSize, packed.data(), packedSize);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != source) state.SkipWithError("round trip failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.SetLabel(std::string(label(state.range(0))) + ", ratio " +
                 std::to_string(static_cast<double>(packedSize) / static_cast<double>(source.size())));
}

BENCHMARK(BM_UnpackType1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackType2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
