// `zavel export FILE OUT.glb`, `zavel export DIR OUTDIR` and `zavel textures FILE DIR`.

#include "programs/zavel/export_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "export/gltf_export.h"
#include "output/output_file.h"
#include "programs/zavel/info.h"

namespace {

namespace fs = std::filesystem;

struct ExportArguments {
  ExportOptions options;
  bool json = false;
  std::vector<std::string> paths;
};

bool parseInt(std::string_view text, long low, long high, long& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty() && value >= low && value <= high;
}

// Parses the options and paths; returns 0 when they are fine, else the usage error's status.
int parseExportArguments(int argc, char** args, UsageFunction usage, ExportArguments& out) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = args[i];
    const bool hasValue = i + 1 < argc;
    long value = 0;
    if (arg == "--json") {
      out.json = true;
    } else if (arg == "--step") {
      out.options.step = true;
    } else if (arg == "--set") {
      if (!hasValue || !parseInt(args[i + 1], 0, 3, value)) return usage("--set takes a set number, 0 to 3");
      out.options.onlySet = static_cast<int>(value);
      ++i;
    } else if (arg == "--max-influences") {
      if (!hasValue || !parseInt(args[i + 1], 1, kMaxExportInfluences, value)) {
        return usage("--max-influences takes 1 to 8");
      }
      out.options.maxInfluences = static_cast<int>(value);
      ++i;
    } else if (arg == "--scale") {
      char* end = nullptr;
      const double scale = hasValue ? std::strtod(args[i + 1], &end) : 0.0;
      if (!hasValue || end == args[i + 1] || *end != 0 || !std::isfinite(scale) || scale <= 0) {
        return usage("--scale takes a positive number of model units per metre");
      }
      out.options.unitsPerMetre = scale;
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(("unknown option " + std::string(arg)).c_str());
    } else {
      out.paths.emplace_back(arg);
    }
  }
  if (out.paths.size() != 2) return usage("export takes FILE OUT.glb, or DIR OUTDIR");
  return 0;
}

// One file's export: load, convert, write. False with a one-line message.
bool exportOne(const std::string& input, const std::string& output, const ExportOptions& options, bool checkSet,
               ExportReport& report, std::string& error) {
  InfoInput loaded;
  if (!loadInfoInput(input, loaded, error)) return false;
  if (checkSet && options.onlySet >= 0 && loaded.file.sets[options.onlySet].data() == nullptr) {
    error = input + ": set " + std::to_string(options.onlySet) + " (\"" + std::to_string(options.onlySet + 1) +
            ".zva\") is not there";
    return false;
  }
  std::vector<uint8_t> glb;
  exportGltf(loaded.model, loaded.file.sets, options, glb, report);
  error = writeOutputFile(output, glb).message;
  return error.empty();
}

bool isModelInput(const fs::path& path) {
  const FileKind kind = fileKind(path.string());
  return kind == FileKind::Model || kind == FileKind::Bundle;
}

// The outputs of a batch: the input's place under OUTDIR with ".glb" for its extension, or with
// ".glb" added when another input (0000.zvm beside 0000.zvb) already took that name.
std::vector<std::pair<fs::path, fs::path>> batchFiles(const fs::path& dir, const fs::path& outDir, std::string& error) {
  std::vector<fs::path> inputs;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && isModelInput(it->path())) inputs.push_back(it->path());
  }
  if (ec) {
    error = dir.string() + ": cannot list: " + ec.message();
    return {};
  }
  std::sort(inputs.begin(), inputs.end());
  std::vector<std::pair<fs::path, fs::path>> files;
  std::map<fs::path, int> taken;
  for (const fs::path& in : inputs) {
    const fs::path relative = in.lexically_relative(dir);
    fs::path out = outDir / relative;
    out.replace_extension(".glb");
    if (taken[out]++ > 0) out = outDir / fs::path(relative.string() + ".glb");
    files.emplace_back(in, out);
  }
  return files;
}

struct BatchResult {
  bool done = false;
  bool ok = false;
  std::string error;
  ExportReport report;
};

// The clip that strays most, for the summary line of an approximate export.
const ClipReport* worstClip(const ExportReport& report) {
  const ClipReport* worst = nullptr;
  for (const ClipReport& c : report.clips) {
    if (worst == nullptr || c.maxDistance > worst->maxDistance) worst = &c;
  }
  return worst;
}

int runBatch(const ExportArguments& a) {
  const fs::path dir = a.paths[0], outDir = a.paths[1];
  std::string error;
  const auto files = batchFiles(dir, outDir, error);
  if (!error.empty()) {
    std::fprintf(stderr, "zavel: %s\n", error.c_str());
    return 1;
  }
  std::vector<BatchResult> results(files.size());
  std::atomic<size_t> next{0};
  std::mutex progressLock;
  size_t finished = 0;
  const bool terminal = isatty(STDERR_FILENO) != 0;
  auto worker = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      const auto& [in, out] = files[i];
      BatchResult& r = results[i];
      std::error_code ec;
      fs::create_directories(out.parent_path(), ec);
      if (ec) {
        r.error = out.parent_path().string() + ": cannot create: " + ec.message();
      } else {
        r.ok = exportOne(in.string(), out.string(), a.options, false, r.report, r.error);
      }
      r.done = true;
      if (terminal) {
        std::lock_guard<std::mutex> lock(progressLock);
        ++finished;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", finished, files.size(), in.string().c_str());
        std::fflush(stderr);
      }
    }
  };
  const unsigned threads = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                           static_cast<unsigned>(std::max<size_t>(files.size(), 1))));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  if (terminal && !files.empty()) std::fputs("\r\033[K", stderr);

  size_t exact = 0, approximate = 0, failed = 0;
  std::string approximations, failures;
  nlohmann::json list = nlohmann::json::array();
  for (size_t i = 0; i < files.size(); ++i) {
    const BatchResult& r = results[i];
    const std::string in = files[i].first.string();
    nlohmann::json entry = {{"input", in}, {"output", files[i].second.string()}};
    if (!r.ok) {
      ++failed;
      failures += "  " + r.error + "\n";
      entry["status"] = "failed";
      entry["error"] = r.error;
    } else {
      entry["status"] = r.report.exact ? "exact" : "approximate";
      entry["report"] = reportJson(r.report);
      if (r.report.exact) {
        ++exact;
      } else {
        ++approximate;
        const ClipReport* worst = worstClip(r.report);
        char line[256];
        std::snprintf(line, sizeof line, "largest distance %.3g units (%.2g of the size) in %s; %zu vertices not carried exactly",
                      worst->maxDistance, worst->maxDistance / (r.report.modelSize > 0 ? r.report.modelSize : 1.0),
                      worst->name.c_str(), r.report.vertices.size());
        approximations += "  " + in + ": " + line + "\n";
      }
    }
    list.push_back(std::move(entry));
  }
  std::fprintf(stderr, "zavel export: %zu files under %s: %zu exported exactly, %zu exported with approximations, %zu failed\n",
               files.size(), dir.string().c_str(), exact, approximate, failed);
  if (approximate > 0) std::fprintf(stderr, "with approximations:\n%s", approximations.c_str());
  if (failed > 0) std::fprintf(stderr, "failed:\n%s", failures.c_str());
  if (a.json) {
    std::cout << nlohmann::json{{"files", std::move(list)}, {"exact", exact}, {"approximate", approximate}, {"failed", failed}}.dump()
              << "\n";
    std::cout.flush();
    if (!std::cout) return 1;
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace

int runExport(int argc, char** args, UsageFunction usage) {
  ExportArguments a;
  if (const int status = parseExportArguments(argc, args, usage, a)) return status;
  std::error_code ec;
  if (fs::is_directory(a.paths[0], ec)) return runBatch(a);
  if (!isModelInput(a.paths[0])) return usage((a.paths[0] + ": FILE must end in .zvm or .zvb, or be a folder").c_str());

  ExportReport report;
  std::string error;
  if (!exportOne(a.paths[0], a.paths[1], a.options, true, report, error)) {
    std::fprintf(stderr, "zavel: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "zavel export: %s -> %s: %s", a.paths[0].c_str(), a.paths[1].c_str(), reportText(report).c_str());
  if (a.json) {
    nlohmann::json out = reportJson(report);
    out["input"] = a.paths[0];
    out["output"] = a.paths[1];
    std::cout << out.dump() << "\n";
    std::cout.flush();
    if (!std::cout) return 1;
  }
  return 0;
}

int runTextures(int argc, char** args, UsageFunction usage) {
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = args[i];
    if (arg.size() > 1 && arg[0] == '-') return usage(("unknown option " + std::string(arg)).c_str());
    paths.emplace_back(arg);
  }
  if (paths.size() != 2) return usage("textures takes FILE DIR");
  if (!isModelInput(paths[0])) return usage((paths[0] + ": FILE must end in .zvm or .zvb").c_str());
  InfoInput loaded;
  std::string error;
  std::vector<std::vector<uint8_t>> pngs;
  if (!loadInfoInput(paths[0], loaded, error) || !texturePngs(loaded.model, pngs, error)) {
    std::fprintf(stderr, "zavel: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(paths[1], ec);
  if (ec) {
    std::fprintf(stderr, "zavel: %s: cannot create: %s\n", paths[1].c_str(), ec.message().c_str());
    return 1;
  }
  size_t written = 0;
  for (size_t t = 0; t < pngs.size(); ++t) {
    if (pngs[t].empty()) {
      std::fprintf(stderr, "zavel textures: texture %zu has no texels (%u x %u), no PNG\n", t,
                   loaded.model.textures[t].width, loaded.model.textures[t].height);
      continue;
    }
    const std::string path = (fs::path(paths[1]) / ("texture-" + std::to_string(t) + ".png")).string();
    error = writeOutputFile(path, pngs[t]).message;
    if (!error.empty()) {
      std::fprintf(stderr, "zavel: %s\n", error.c_str());
      return 1;
    }
    ++written;
  }
  std::fprintf(stderr, "zavel textures: %zu PNGs in %s\n", written, paths[1].c_str());
  return 0;
}
