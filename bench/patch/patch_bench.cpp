// Patching one Bundle into the benchmark image (the one bench/dump/dump_run.sh dumps: 1000 model
// groups of about 84000 bytes an entry, some 225 MB), with the Bundle fitting its entries and with
// one that needs --grow (the first group's model, so every later entry moves), beside a plain copy
// of the same file in the same run: as `cp` makes it, and as the output helper writes files (flushed
// to the disk before the rename).
#include "formats/archive/archive.h"
#include "formats/bundle/bundle.h"
#include "output/output_file.h"
#include "patch/patch.h"
#include "sample/demo_image.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// A program run to its end: its exit status (-1 when it did not end normally) and its peak
// resident memory.
struct ChildRun {
  int status = -1;
  long peakKiB = 0;
};

ChildRun spawnAndWait(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ChildRun run;
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.peakKiB = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

std::string writeMembersIn(const fs::path& dir, const char* name, const std::array<std::vector<uint8_t>, 5>& members) {
  std::array<BundleMember, 5> list{};
  for (size_t k = 0; k < 5; ++k) {
    if (!members[k].empty()) list[k] = {members[k].data(), static_cast<uint32_t>(members[k].size())};
  }
  const std::string path = (dir / name).string();
  if (writeBundle(path, list).failed()) std::abort();
  return path;
}

struct Fixture {
  fs::path dir;
  std::string image, fitting, growing, out;
  uint64_t imageBytes = 0;

  Fixture() {
    dir = fs::temp_directory_path() / ("zavel-patch-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    image = (dir / "image.img").string();
    out = (dir / "out.img").string();
    DemoImageOptions options;
    options.groupCount = 1000;
    options.entryBytes = 84000;
    const std::vector<uint8_t> bytes = buildImage(makeDemoLayout(options));
    imageBytes = bytes.size();
    if (writeOutputFile(image, bytes).failed()) std::abort();

    // The first group's members as the dumper reads them.
    MemorySource source(bytes, image);
    Archive archive;
    if (!openArchive(archive, source).empty()) std::abort();
    selectFolder(archive, kDumpedFolders[0].folder);
    std::array<std::vector<uint8_t>, 5> members;
    for (int64_t k = 0; k < 5; ++k) {
      members[k].resize(static_cast<size_t>(entrySize(archive, k)));
      std::string progress;
      readEntry(archive, k, members[k], progress);
    }
    // Fitting: a stretch of the model painted over, so it packs smaller. Growing: 64 KiB of noise more.
    std::fill(members[0].begin() + 1000, members[0].begin() + 9000, uint8_t{7});
    fitting = writeMembers("fitting.zvb", members);
    std::mt19937 random(3);
    for (int i = 0; i < 65536; ++i) members[0].push_back(static_cast<uint8_t>(random()));
    growing = writeMembers("growing.zvb", members);
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  std::string writeMembers(const char* name, const std::array<std::vector<uint8_t>, 5>& members) {
    return writeMembersIn(dir, name, members);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CopyImage(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    fs::copy_file(f.image, f.out, fs::copy_options::overwrite_existing);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.imageBytes));
}

// The same copy as every program writes its files: whole, flushed to the disk, then renamed.
void BM_CopyImageThroughOutputFile(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::FILE* in = std::fopen(f.image.c_str(), "rb");
    std::vector<uint8_t> bytes(f.imageBytes);
    const bool read = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    std::fclose(in);
    if (!read || writeOutputFile(f.out, bytes).failed()) {
      state.SkipWithError("cannot copy");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.imageBytes));
}

void patchOne(benchmark::State& state, bool grow) {
  Fixture& f = fixture();
  PatchRequest request;
  request.image = f.image;
  request.out = f.out;
  request.replacements = {{"pc/0000.zvb", grow ? f.growing : f.fitting}};
  request.options.grow = grow;
  // The demo image's members are made-up bytes, not models: the member check would refuse them.
  request.force = true;
  for (auto _ : state) {
    const PatchReport report = patchImageFile(request);
    if (!report.error.empty()) {
      state.SkipWithError(report.error.c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.imageBytes));
  state.SetLabel(std::to_string(f.imageBytes) + " bytes" + (grow ? ", every later entry moved" : ""));
}

void BM_PatchOneBundle(benchmark::State& state) { patchOne(state, false); }
void BM_PatchOneBundleGrow(benchmark::State& state) { patchOne(state, true); }

// An image of about 800 MB (1000 model groups of about 300000 bytes an entry, made by
// zavelmkimage), patched by `zavel patch` in a child process, with a Bundle that fits and with one
// that needs --grow: the time of the whole run and, as counters, the child's peak resident memory
// (its ru_maxrss) in MB and as a share of the image. The patch reads the image a range at a time
// and writes its result as pieces, so the peak is about its tables and the changed group, whatever
// the image's size: the aim is under a quarter of the image.
struct LargeFixture {
  fs::path dir;
  std::string image, fitting, growing, out;
  uint64_t imageBytes = 0;

  LargeFixture() {
    dir = fs::temp_directory_path() / ("zavel-patch-large-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    image = (dir / "large.img").string();
    out = (dir / "out.img").string();
    if (spawnAndWait({ZAVELMKIMAGE_PATH, image, "1000", "300000"}).status != 0) std::abort();
    imageBytes = fs::file_size(image);
    // The first group's members as the dumper reads them, through a file source: never the whole image.
    std::string error;
    std::unique_ptr<FileSource> source = FileSource::open(image, error);
    if (source == nullptr) std::abort();
    Archive archive;
    if (!openArchive(archive, *source).empty()) std::abort();
    selectFolder(archive, kDumpedFolders[0].folder);
    std::array<std::vector<uint8_t>, 5> members;
    for (int64_t k = 0; k < 5; ++k) {
      members[k].resize(static_cast<size_t>(entrySize(archive, k)));
      std::string progress;
      readEntry(archive, k, members[k], progress);
    }
    std::fill(members[0].begin() + 1000, members[0].begin() + 9000, uint8_t{7});
    fitting = writeMembersIn(dir, "fitting.zvb", members);
    std::mt19937 random(3);
    for (int i = 0; i < 65536; ++i) members[0].push_back(static_cast<uint8_t>(random()));
    growing = writeMembersIn(dir, "growing.zvb", members);
  }
  ~LargeFixture() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

LargeFixture& largeFixture() {
  static LargeFixture f;
  return f;
}

void patchLarge(benchmark::State& state, bool grow) {
  LargeFixture& f = largeFixture();
  std::vector<std::string> command = {ZAVEL_PATH, "patch", f.image, f.out, "--force", "--replace",
                                      "pc/0000.zvb=" + (grow ? f.growing : f.fitting)};
  if (grow) command.push_back("--grow");
  long peakKiB = 0;
  for (auto _ : state) {
    const ChildRun run = spawnAndWait(command);
    if (run.status != 0) {
      state.SkipWithError("zavel patch failed");
      return;
    }
    peakKiB = std::max(peakKiB, run.peakKiB);
    fs::remove(f.out);
  }
  state.counters["peak_MB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["image_MB"] = static_cast<double>(f.imageBytes) / 1048576.0;
  state.counters["peak_per_image"] = static_cast<double>(peakKiB) * 1024.0 / static_cast<double>(f.imageBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.imageBytes));
}

void BM_PatchLargeImage(benchmark::State& state) { patchLarge(state, false); }
void BM_PatchLargeImageGrow(benchmark::State& state) { patchLarge(state, true); }

BENCHMARK(BM_CopyImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyImageThroughOutputFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatchOneBundle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatchOneBundleGrow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatchLargeImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PatchLargeImageGrow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
