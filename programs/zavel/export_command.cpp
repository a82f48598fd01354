// `zavel export FILE OUT.glb` and `zavel export DIR OUTDIR`.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_line.h"
#include "export/gltf_export.h"
#include "output/output_file.h"
#include "programs/zavel/batch.h"
#include "programs/zavel/command.h"
#include "programs/zavel/kept_results.h"
#include "programs/zavel/model_input.h"
#include "programs/zavel/redo_manifest.h"

namespace {

namespace fs = std::filesystem;

// One file's export: load, convert, write. False with a one-line message.
bool exportOne(const std::string& input, const std::string& output, const ExportOptions& options, bool checkSet,
               ExportReport& report, std::string& error) {
  ModelInput loaded;
  if (!loadModelInput(input, loaded, error)) return false;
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

bool isGltfName(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".gltf";
}

// The outputs of a batch: the input's place under OUTDIR with ".glb" for its extension, or with
// ".glb" added when another input (0000.zvm beside 0000.zvb) already took that name.
std::vector<std::pair<fs::path, fs::path>> batchFiles(const fs::path& dir, const fs::path& outDir, std::string& error) {
  std::vector<fs::path> inputs;
  if (!findModelFiles(dir, Unlistable::Fail, inputs, error)) return {};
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

int runBatch(const fs::path& dir, const fs::path& outDir, const ExportOptions& options, bool json, bool force) {
  std::string error;
  const auto files = batchFiles(dir, outDir, error);
  if (!error.empty()) {
    std::fprintf(stderr, "zavel: %s\n", error.c_str());
    return 1;
  }
  RedoManifest manifest(outDir, kExportManifest, exportKey(options));
  manifest.load(force);
  KeptList kept(files.size());
  std::vector<char> redone(files.size(), 1);
  std::vector<BatchResult> results(files.size());
  auto exportItem = [&](size_t i) {
    const auto& [in, out] = files[i];
    BatchResult& r = results[i];
    auto& [name, entry] = kept[i];
    name = in.lexically_relative(dir).generic_string();
    if (!hashFile(in, entry.hash, r.error)) {
      r.done = true;
      return;
    }
    if (const KeptInput* same = manifest.reusable(name, entry.hash);
        same != nullptr && restoreReport(same->result, r.report)) {
      entry = *same;
      r.ok = r.done = true;
      redone[i] = 0;
      return;
    }
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    if (ec) {
      r.error = out.parent_path().string() + ": cannot create: " + ec.message();
    } else {
      r.ok = exportOne(in.string(), out.string(), options, false, r.report, r.error);
    }
    if (!r.ok || !manifest.describe({out.lexically_relative(outDir).generic_string()}, entry)) entry.hash.clear();
    entry.result = reportJson(r.report);
    r.done = true;
  };
  runOnWorkers(files.size(), std::max(1u, std::thread::hardware_concurrency()), [&] { return ItemWork(exportItem); },
               [&](size_t i) { return files[i].first.string(); });

  const size_t redid = finishManifest(manifest, kept, redone, "zavel export");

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
  std::fprintf(stderr, "zavel export: redid %zu of %zu files; the others are unchanged since their outputs were made\n",
               redid, files.size());
  if (json) {
    std::cout << nlohmann::json{{"files", std::move(list)}, {"exact", exact}, {"approximate", approximate}, {"failed", failed}}.dump()
              << "\n";
    std::cout.flush();
    if (!std::cout) return 1;
  }
  return failed > 0 ? 1 : 0;
}

class ExportCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"{options} FILE OUT.glb", "[options as above] DIR OUTDIR"});
    cli.overview(
        "  export writes FILE (.zvm or .zvb) as binary glTF with its skin, animations and textures,\n"
        "    or every .zvb and .zvm under DIR into the same layout under OUTDIR; --set S (0 to 3) only\n"
        "    that set's animations, --max-influences N (1 to 8, default 4) joints per vertex, --step\n"
        "    step keys instead of linear ones, --scale K model units per metre (default 10000), --json\n"
        "    the report as JSON on standard output\n");
    cli.description(
        "Writes a model file or Bundle as binary glTF: meshes, skin, textures and one clip per animation,\n"
        "posed as the viewer poses it; a report says how exactly the file carries the viewer's pose. With\n"
        "DIR, every .zvb and .zvm under it goes to the same layout under OUTDIR; a rerun into the same\n"
        "OUTDIR exports only the files whose bytes or options changed (OUTDIR/.zavel-export keeps what\n"
        "each was), removes the outputs of files that are gone, and --force exports all again.\n");
    cli.optionColumn(22);
    cli.number("--set", "S", "only the animations of set S (0 to 3)", 0, 3, options_.onlySet,
               "--set takes a set number, 0 to 3");
    cli.number("--max-influences", "N", "joints per vertex, 1 to 8 (default 4)", 1, kMaxExportInfluences,
               options_.maxInfluences, "--max-influences takes 1 to 8");
    cli.flag("--step", "step keys instead of linear ones", options_.step);
    cli.number("--scale", "K", "model units per metre (default 10000)", std::numeric_limits<double>::denorm_min(),
               std::numeric_limits<double>::max(), options_.unitsPerMetre,
               "--scale takes a positive number of model units per metre");
    cli.flag("--json", "the report as JSON on standard output", json_);
    cli.flag("--force", "with DIR, export every file again, changed or not", force_);
    cli.exitStatus("Exit status: 0 on success; 1 when a file cannot be read or written; 2 on a usage error.\n");
  }

  int run(const CommandLine& cli) override {
    const std::vector<std::string>& paths = cli.paths();
    if (paths.size() != 2) return cli.usageError("export takes FILE OUT.glb, or DIR OUTDIR");
    std::error_code ec;
    if (fs::is_directory(paths[0], ec)) return runBatch(paths[0], paths[1], options_, json_, force_);
    if (!isModelInput(paths[0])) return cli.usageError(paths[0] + ": FILE must end in .zvm or .zvb, or be a folder");
    if (OutputKind written = OutputKind::Glb; isGltfName(paths[1])) {
      // Only the binary form is written so far: GLB bytes under a .gltf name would fail every reader.
      std::fprintf(stderr, "zavel export: %s: a .gltf (JSON beside its .bin) is not written yet; name it .glb\n",
                   paths[1].c_str());
      return 2;
    } else if (outputRefused("zavel export", paths[1], written, {paths[0]})) {
      return 2;
    }

    ExportReport report;
    std::string error;
    if (!exportOne(paths[0], paths[1], options_, true, report, error)) {
      std::fprintf(stderr, "zavel: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "zavel export: %s -> %s: %s", paths[0].c_str(), paths[1].c_str(), reportText(report).c_str());
    if (json_) {
      nlohmann::json out = reportJson(report);
      out["input"] = paths[0];
      out["output"] = paths[1];
      std::cout << out.dump() << "\n";
      std::cout.flush();
      if (!std::cout) return 1;
    }
    return 0;
  }

 private:
  ExportOptions options_;
  bool json_ = false;
  bool force_ = false;
};

}  // namespace

std::unique_ptr<Command> exportCommand() { return std::make_unique<ExportCommand>(); }
