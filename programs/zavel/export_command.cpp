// `zavel export FILE OUT.glb|OUT.gltf` and `zavel export DIR OUTDIR`.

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
#include "output/output_check.h"
#include "output/output_file.h"
#include "programs/zavel/batch.h"
#include "programs/zavel/command.h"
#include "programs/zavel/model_input.h"

namespace {

namespace fs = std::filesystem;

// The members the export reads, stamped so that an import can check its base against them.
std::vector<SourceMember> sourceMembers(const InputFile& file) {
  std::vector<SourceMember> members;
  const bool bundle = file.kind == FileKind::Bundle;
  members.push_back(stampMember(bundle ? "model.zvm" : fs::path(file.path).filename().string(),
                                {file.modelData, file.modelSize}));
  for (size_t s = 0; s < file.sets.size(); ++s) {
    if (file.sets[s].data() != nullptr) members.push_back(stampMember(std::to_string(s + 1) + ".zva", file.sets[s]));
  }
  return members;
}

bool isGltfName(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".gltf";
}

// The files of a .gltf beside it: the buffer and the images. Empty when `output` may be written
// with them, else the refusal of the first that may not.
std::string siblingRefusal(const std::string& input, const fs::path& output, const std::vector<gltf::File>& files) {
  for (size_t i = 1; i < files.size(); ++i) {
    const std::string path = (output.parent_path() / files[i].name).string();
    const OutputKind kind = fs::path(files[i].name).extension() == ".png" ? OutputKind::Png : OutputKind::GltfBuffer;
    if (std::string refusal = outputRefusal(path, kind, {&input, 1}); !refusal.empty()) return refusal;
  }
  return {};
}

// A .gltf with the files beside it: each appears whole or not at all, the .gltf last, so that it
// never names a file that is not there.
std::string writeGltfFiles(const fs::path& output, const std::vector<gltf::File>& files) {
  std::vector<std::unique_ptr<OutputFile>> outs;
  std::vector<std::string> paths;
  for (size_t i = 0; i < files.size(); ++i) {
    paths.push_back(i == 0 ? output.string() : (output.parent_path() / files[i].name).string());
    auto& out = outs.emplace_back(std::make_unique<OutputFile>());
    if (OutputError e = out->create(paths.back()); e.failed()) return e.message;
    if (OutputError e = out->write(files[i].bytes); e.failed()) return e.message;
  }
  for (size_t i = 1; i < files.size(); ++i) {
    if (OutputError e = outs[i]->commit(); e.failed()) return e.message;
  }
  return outs[0]->commit().message;
}

// One file's export: load, convert, write (a GLB, or a .gltf with its files when OUT is named so).
// False with a one-line message.
bool exportOne(const std::string& input, const std::string& output, const ExportOptions& options, bool checkSet,
               ExportReport& report, std::string& error) {
  ModelInput loaded;
  if (!loadModelInput(input, loaded, error)) return false;
  if (checkSet && options.onlySet >= 0 && loaded.file.sets[options.onlySet].data() == nullptr) {
    error = input + ": set " + std::to_string(options.onlySet) + " (\"" + std::to_string(options.onlySet + 1) +
            ".zva\") is not there";
    return false;
  }
  ExportOptions stamped = options;
  stamped.sources = sourceMembers(loaded.file);
  if (isGltfName(output)) {
    std::vector<gltf::File> files;
    exportGltfFiles(loaded.model, loaded.file.sets, stamped, fs::path(output).stem().string(), files, report);
    error = siblingRefusal(input, output, files);
    if (error.empty()) error = writeGltfFiles(output, files);
    return error.empty();
  }
  std::vector<uint8_t> glb;
  exportGltf(loaded.model, loaded.file.sets, stamped, glb, report);
  error = writeOutputFile(output, glb).message;
  return error.empty();
}

bool isModelInput(const fs::path& path) {
  const FileKind kind = fileKind(path.string());
  return kind == FileKind::Model || kind == FileKind::Bundle;
}

// The outputs of a batch: the input's place under OUTDIR with `extension` (".glb" or ".gltf") for
// its own, or with it added when another input (0000.zvm beside 0000.zvb) already took that name.
std::vector<std::pair<fs::path, fs::path>> batchFiles(const fs::path& dir, const fs::path& outDir,
                                                      const std::string& extension, std::string& error) {
  std::vector<fs::path> inputs;
  if (!findModelFiles(dir, Unlistable::Fail, inputs, error)) return {};
  std::vector<std::pair<fs::path, fs::path>> files;
  std::map<fs::path, int> taken;
  for (const fs::path& in : inputs) {
    const fs::path relative = in.lexically_relative(dir);
    fs::path out = outDir / relative;
    out.replace_extension(extension);
    if (taken[out]++ > 0) out = outDir / fs::path(relative.string() + extension);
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

int runBatch(const fs::path& dir, const fs::path& outDir, const ExportOptions& options, bool json,
             const std::string& extension) {
  std::string error;
  const auto files = batchFiles(dir, outDir, extension, error);
  if (!error.empty()) {
    std::fprintf(stderr, "zavel: %s\n", error.c_str());
    return 1;
  }
  std::vector<BatchResult> results(files.size());
  auto exportItem = [&](size_t i) {
    const auto& [in, out] = files[i];
    BatchResult& r = results[i];
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    if (ec) {
      r.error = out.parent_path().string() + ": cannot create: " + ec.message();
    } else {
      r.ok = exportOne(in.string(), out.string(), options, false, r.report, r.error);
    }
    r.done = true;
  };
  runOnWorkers(files.size(), std::max(1u, std::thread::hardware_concurrency()), [&] { return ItemWork(exportItem); },
               [&](size_t i) { return files[i].first.string(); });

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
    cli.synopsis({"{options} FILE OUT.glb|OUT.gltf", "[options as above] DIR OUTDIR"});
    cli.overview(
        "  export writes FILE (.zvm or .zvb) as binary glTF with its skin, animations and textures,\n"
        "    or every .zvb and .zvm under DIR into the same layout under OUTDIR; --set S (0 to 3) only\n"
        "    that set's animations, --max-influences N (1 to 8, default 4) joints per vertex, --step\n"
        "    step keys instead of linear ones, --scale K model units per metre (default 10000), --json\n"
        "    the report as JSON on standard output; OUT.gltf (or --gltf with DIR) writes JSON glTF with\n"
        "    its .bin and PNG files beside it\n");
    cli.description(
        "Writes a model file or Bundle as binary glTF: meshes, skin, textures and one clip per animation,\n"
        "posed as the viewer poses it; a report says how exactly the file carries the viewer's pose. With\n"
        "DIR, every .zvb and .zvm under it goes to the same layout under OUTDIR. An output named .gltf is\n"
        "the same glTF as JSON, with its buffer STEM.bin and its images STEM-texture-N.png beside it.\n");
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
    cli.flag("--gltf", "with DIR: .gltf files with their .bin and PNGs instead of .glb", gltf_);
    cli.exitStatus("Exit status: 0 on success; 1 when a file cannot be read or written; 2 on a usage error.\n");
  }

  int run(const CommandLine& cli) override {
    const std::vector<std::string>& paths = cli.paths();
    if (paths.size() != 2) return cli.usageError("export takes FILE OUT.glb (or OUT.gltf), or DIR OUTDIR");
    std::error_code ec;
    if (fs::is_directory(paths[0], ec)) return runBatch(paths[0], paths[1], options_, json_, gltf_ ? ".gltf" : ".glb");
    if (gltf_) return cli.usageError("--gltf is for DIR OUTDIR; name FILE's output .gltf instead");
    if (!isModelInput(paths[0])) return cli.usageError(paths[0] + ": FILE must end in .zvm or .zvb, or be a folder");
    const bool gltf = isGltfName(paths[1]);
    if (outputRefused("zavel export", paths[1], gltf ? OutputKind::Gltf : OutputKind::Glb, {paths[0]})) return 2;
    // The buffer's name is known now; the images' once the textures are read.
    if (gltf) {
      const fs::path bin = fs::path(paths[1]).replace_extension(".bin");
      if (outputRefused("zavel export", bin.string(), OutputKind::GltfBuffer, {paths[0]})) return 2;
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
  bool gltf_ = false;
};

}  // namespace

std::unique_ptr<Command> exportCommand() { return std::make_unique<ExportCommand>(); }
