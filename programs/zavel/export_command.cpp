// `zavel export FILE OUT.glb|OUT.gltf` and `zavel export DIR OUTDIR`.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <span>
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
#include "programs/zavel/kept_results.h"
#include "programs/zavel/model_input.h"
#include "programs/zavel/redo_manifest.h"

namespace {

namespace fs = std::filesystem;

// Turns one model file, or the model files under a folder, into binary or JSON glTF and tells how
// exact the results are. ExportCommand takes the options and picks the route: a single file goes
// straight to exportOne, a folder to runBatch, which calls the same exportOne from worker threads.
// A batch fixes its output names, refuses bad ones, lets the redo manifest stand in for unchanged
// inputs, and sums up once the workers are done. The workers share vectors, but an item writes
// only to the slots of its own index. LeftOut marks a file that was read but lacks the wanted set.
enum class Exported { Done, LeftOut, Failed };

// The members the export reads, stamped so that an import can check its base against them.
std::vector<SourceMember> sourceMembers(const InputFile& file) {
  std::vector<SourceMember> members;
  const bool bundle = file.kind == FileKind::Bundle;
  // A Bundle's model is stamped under the fixed member name; a loose file goes by its own file
  // name, without its folders.
  members.push_back(stampMember(bundle ? "model.zvm" : fs::path(file.path).filename().string(),
                                {file.modelData, file.modelSize}));
  for (size_t s = 0; s < file.sets.size(); ++s) {
    // Sets count from 0 here but from 1 in their member names, so sets[2] is stamped as 3.zva. A
    // null data pointer means the file has no such set, and it gets no stamp.
    if (file.sets[s].data() != nullptr) members.push_back(stampMember(std::to_string(s + 1) + ".zva", file.sets[s]));
  }
  return members;
}

bool isGltfName(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  // Lower-cased first, so that OUT.GLTF counts as well. The lambda takes an unsigned char because
  // std::tolower is undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".gltf";
}

// The files of a .gltf beside it: the buffer and the images. Empty when `output` may be written
// with them, else the refusal of the first that may not.
std::string siblingRefusal(const std::string& input, const fs::path& output, const std::vector<gltf::File>& files) {
  // Starts at 1 because files[0] is the .gltf itself, whose name both callers of exportOne have
  // checked beforehand.
  for (size_t i = 1; i < files.size(); ++i) {
    const std::string path = (output.parent_path() / files[i].name).string();
    // Whatever is not named .png is taken for the buffer.
    const OutputKind kind = fs::path(files[i].name).extension() == ".png" ? OutputKind::Png : OutputKind::GltfBuffer;
    if (std::string refusal = outputRefusal(path, kind, {&input, 1}); !refusal.empty()) return refusal;
  }
  return {};
}

// A .gltf with the files beside it: each appears whole or not at all, the .gltf last, so that it
// never names a file that is not there.
std::string writeGltfFiles(const fs::path& output, const std::vector<gltf::File>& files) {
  // Keeps all the files open and uncommitted until the last one is written, so that a failed
  // create or write returns before any commit has run.
  std::vector<std::unique_ptr<OutputFile>> outs;
  std::vector<std::string> paths;
  for (size_t i = 0; i < files.size(); ++i) {
    paths.push_back(i == 0 ? output.string() : (output.parent_path() / files[i].name).string());
    auto& out = outs.emplace_back(std::make_unique<OutputFile>());
    if (OutputError e = out->create(paths.back()); e.failed()) return e.message;
    if (OutputError e = out->write(files[i].bytes); e.failed()) return e.message;
  }
  // With a .gltf, a .bin and one image the commits run in the order 1, 2, 0. A failure here
  // returns before the .gltf is committed.
  for (size_t i = 1; i < files.size(); ++i) {
    if (OutputError e = outs[i]->commit(); e.failed()) return e.message;
  }
  // The message is empty on success, and exportOne reads an empty string as Done.
  return outs[0]->commit().message;
}

// One file's export: load, convert, write (a GLB, or a .gltf with its files when OUT is named so).
// Anything but Done comes with a one-line message (for LeftOut the reason, "no set S").
Exported exportOne(const std::string& input, const std::string& output, const ExportOptions& options,
                   ExportReport& report, std::string& error) {
  ModelInput loaded;
  if (!loadModelInput(input, loaded, error)) return Exported::Failed;
  // A negative onlySet means no single set was asked for, so it must be ruled out before it serves
  // as an index. With --set 2 and a file without that set the reason is "no set 2", and nothing
  // has been written yet.
  if (options.onlySet >= 0 && loaded.file.sets[options.onlySet].data() == nullptr) {
    error = "no set " + std::to_string(options.onlySet);
    return Exported::LeftOut;
  }
  // Works on a copy because a batch passes one ExportOptions to all its workers, while the stamps
  // differ from file to file.
  ExportOptions stamped = options;
  stamped.sources = sourceMembers(loaded.file);
  if (isGltfName(output)) {
    std::vector<gltf::File> files;
    // The stem of the output goes in as the base for the names of the files beside it: for
    // out/cat.gltf it is "cat".
    exportGltfFiles(loaded.model, loaded.file.sets, stamped, fs::path(output).stem().string(), files, report);
    // The image names are known only now that the conversion has filled `files`; this check still
    // comes before the first byte is written.
    error = siblingRefusal(input, output, files);
    if (error.empty()) error = writeGltfFiles(output, files);
    return error.empty() ? Exported::Done : Exported::Failed;
  }
  std::vector<uint8_t> glb;
  exportGltf(loaded.model, loaded.file.sets, stamped, glb, report);
  error = writeOutputFile(output, glb).message;
  return error.empty() ? Exported::Done : Exported::Failed;
}

// The outputs of a batch: the input's place under OUTDIR with `extension` (".glb" or ".gltf") for
// its own, or with it added when another input (0000.zvm beside 0000.zvb) already took that name.
std::vector<std::pair<fs::path, fs::path>> batchFiles(const fs::path& dir, const fs::path& outDir,
                                                      const std::string& extension, std::string& error) {
  std::vector<fs::path> inputs;
  // The empty list returned here is told from a real one by `error`, which the caller must test
  // first.
  if (!findSomeModelFiles(dir, Unlistable::Fail, inputs, error)) return {};
  std::vector<std::pair<fs::path, fs::path>> files;
  std::map<fs::path, int> taken;
  for (const fs::path& in : inputs) {
    const fs::path relative = in.lexically_relative(dir);
    fs::path out = outDir / relative;
    out.replace_extension(extension);
    // operator[] starts a new name at 0, so the first input to claim it keeps it. If 0000.zvb
    // comes first it gets 0000.glb, and 0000.zvm then finds a count of 1 and becomes 0000.zvm.glb.
    if (taken[out]++ > 0) out = outDir / fs::path(relative.string() + extension);
    files.emplace_back(in, out);
  }
  return files;
}

// What one input leaves behind for the summary. The outcome starts as Failed so that a refused
// output name or an early return in exportItem, which set only `error`, count as failures without
// further steps.
struct BatchResult {
  Exported outcome = Exported::Failed;
  std::string error;
  ExportReport report;
};

// The clip that strays most, for the summary line of an approximate export.
const ClipReport* worstClip(const ExportReport& report) {
  const ClipReport* worst = nullptr;
  for (const ClipReport& c : report.clips) {
    // Only a strictly larger distance replaces the current one, so the earlier clip wins a tie.
    if (worst == nullptr || c.maxDistance > worst->maxDistance) worst = &c;
  }
  return worst;
}

int runBatch(const fs::path& dir, const fs::path& outDir, const ExportOptions& options, bool json,
             const std::string& extension, bool force) {
  // A status other than 0 is already the exit status, and ends the run before the input folder is
  // searched.
  if (const int status = outputFolderStatus("export", outDir.string()); status != 0) return status;
  std::string error;
  const auto files = batchFiles(dir, outDir, extension, error);
  if (!error.empty()) {
    std::fprintf(stderr, "zavel export: %s\n", error.c_str());
    return 1;
  }
  // The form is part of the options: outputs of the other form are never taken for this one's.
  RedoManifest manifest(outDir, kExportManifest, exportKey(options) + " form " + extension);
  // Must come before the workers start, since they ask the manifest for reusable entries.
  manifest.load(force);
  // `files`, `kept`, `redone` and `results` run in parallel: index i means the same input in all
  // four.
  KeptList kept(files.size());
  // Holds char rather than bool because vector<bool> packs its elements into shared bytes, which
  // worker threads could not set independently. An item counts as redone until its kept result is
  // taken over.
  std::vector<char> redone(files.size(), 1);
  std::vector<BatchResult> results(files.size());
  // Every output is checked before any work; a refused one fails its input.
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string in = files[i].first.string();
    const OutputKind kind = extension == ".gltf" ? OutputKind::Gltf : OutputKind::Glb;
    // An empty string means the name is accepted. A refusal stays in the result, where exportItem
    // sees it and leaves the file alone.
    results[i].error = outputRefusal(files[i].second.string(), kind, std::span<const std::string>(&in, 1));
  }
  auto exportItem = [&](size_t i) {
    const auto& [in, out] = files[i];
    BatchResult& r = results[i];
    auto& [name, entry] = kept[i];
    // Set before any return, so that a failed input has its name in the kept list too. The generic
    // form uses '/' on every platform.
    name = in.lexically_relative(dir).generic_string();
    if (!r.error.empty()) return;
    if (!hashFile(in, entry.hash, r.error)) return;
    // Reuse takes two things: an entry the manifest accepts for this name and hash, and a stored
    // report that can be read back. If either is missing the file is exported afresh.
    if (const KeptInput* same = manifest.reusable(name, entry.hash);
        same != nullptr && restoreReport(same->result, r.report)) {
      // Takes over the whole old entry, so that the manifest saved at the end still describes the
      // output that was not touched.
      entry = *same;
      r.outcome = Exported::Done;
      redone[i] = 0;
      return;
    }
    std::error_code ec;
    // A folder that already exists is no error, so inputs that share one can each ask for it.
    fs::create_directories(out.parent_path(), ec);
    if (ec) {
      r.error = out.parent_path().string() + ": cannot make the folder: " + ec.message();
    } else {
      r.outcome = exportOne(in.string(), out.string(), options, r.report, r.error);
    }
    // The order matters: the manifest is asked to describe the output only after Done, when there
    // is one. In the other cases the entry gives up its hash, so that it does not pass for a
    // finished export of these bytes.
    if (r.outcome != Exported::Done || !manifest.describe({out.lexically_relative(outDir).generic_string()}, entry)) {
      entry.hash.clear();
    }
    // Kept so that a later run can restore the report, and with it the summary line, without
    // exporting again.
    entry.result = reportJson(r.report);
  };
  // hardware_concurrency may return 0 when the number of cores is unknown, hence at least 1. The
  // lambdas refer to locals of this function and the results are read right below, so the work
  // must be over when this returns.
  runOnWorkers(files.size(), std::max(1u, std::thread::hardware_concurrency()), [&] { return ItemWork(exportItem); },
               [&](size_t i) { return files[i].first.string(); });

  const size_t redid = finishManifest(manifest, kept, redone, "zavel export");

  // The position of a label is the number passed to tally.done: 0 for exact, 1 for approximate.
  BatchTally tally({"exported exactly", "exported with approximations"});
  nlohmann::json list = nlohmann::json::array();
  size_t exact = 0, approximate = 0, leftOut = 0, failed = 0;
  // Goes by input order, not by the order in which workers finished, so that the summary and the
  // JSON do not depend on thread timing.
  for (size_t i = 0; i < files.size(); ++i) {
    const BatchResult& r = results[i];
    const std::string in = files[i].first.string();
    // Input, output and status are in each record; a left-out file adds "reason", a failed one
    // "error", an exported one "report".
    nlohmann::json entry = {{"input", in}, {"output", files[i].second.string()}};
    if (r.outcome == Exported::LeftOut) {
      ++leftOut;
      tally.leftOut(in, r.error);
      entry["status"] = "leftOut";
      entry["reason"] = r.error;
    } else if (r.outcome == Exported::Failed) {
      ++failed;
      tally.failed(in, r.error);
      entry["status"] = "failed";
      entry["error"] = r.error;
    } else {
      entry["status"] = r.report.exact ? "exact" : "approximate";
      entry["report"] = reportJson(r.report);
      if (r.report.exact) {
        ++exact;
        tally.done(0);
      } else {
        ++approximate;
        tally.done(1);
        const ClipReport* worst = worstClip(r.report);
        char line[256];
        // The second number is a ratio: a distance of 0.5 on a model of size 20 prints as 0.025 of
        // the size. A size of 0 is replaced by 1 to avoid dividing by zero. A long clip name is
        // cut off at the end of the buffer.
        std::snprintf(line, sizeof line, "largest distance %.3g units (%.2g of the size) in %s; %zu vertices not carried exactly",
                      worst->maxDistance, worst->maxDistance / (r.report.modelSize > 0 ? r.report.modelSize : 1.0),
                      worst->name.c_str(), r.report.vertices.size());
        tally.note(in + ": " + line);
      }
    }
    list.push_back(std::move(entry));
  }
  tally.note("redid " + std::to_string(redid) + " of " + std::to_string(files.size()) +
             " files; the others are unchanged since their outputs were made");
  // Standard output carries the summary, or the JSON with --json (the summary then goes beside the failures).
  const int status = tally.finish("export", dir.string(), json ? stderr : stdout);
  if (json) {
    std::cout << nlohmann::json{{"files", std::move(list)}, {"exact", exact}, {"approximate", approximate},
                                {"leftOut", leftOut}, {"failed", failed}}
                     .dump()
              << "\n";
    // Output is buffered, so a failed write may show only after the flush. The stream is tested
    // then, and an incomplete JSON gives 1 whatever the tally said.
    std::cout.flush();
    if (!std::cout) return 1;
  }
  return status;
}

// declare() binds the options to the fields below and run() reads them, so the command line has to
// be parsed between the two calls.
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
        "DIR, every .zvb and .zvm under it goes to the same layout under OUTDIR; a rerun into the same\n"
        "OUTDIR exports only the files whose bytes or options changed (OUTDIR/.zavel-export keeps what\n"
        "each was), removes the outputs of files that are gone, and --force exports all again. An output\n"
        "named .gltf is the same glTF as JSON, with its buffer STEM.bin and its images STEM-texture-N.png\n"
        "beside it.\n");
    cli.optionColumn(22);
    // The range also protects exportOne, which uses the number as an index into the sets without
    // an upper check of its own.
    cli.number("--set", "S", "only the animations of set S (0 to 3)", 0, 3, options_.onlySet,
               "--set takes a set number, 0 to 3");
    cli.number("--max-influences", "N", "joints per vertex, 1 to 8 (default 4)", 1, kMaxExportInfluences,
               options_.maxInfluences, "--max-influences takes 1 to 8");
    cli.flag("--step", "step keys instead of linear ones", options_.step);
    // The lowest bound is the smallest positive double, which shuts out 0 and negative scales but
    // no positive one.
    cli.number("--scale", "K", "model units per metre (default 10000)", std::numeric_limits<double>::denorm_min(),
               std::numeric_limits<double>::max(), options_.unitsPerMetre,
               "--scale takes a positive number of model units per metre");
    cli.flag("--json", "the report as JSON on standard output", json_);
    cli.flag("--gltf", "with DIR: .gltf files with their .bin and PNGs instead of .glb", gltf_);
    cli.flag("--force", "with DIR, export every file again, changed or not", force_);
    cli.exitStatus(
        "Exit status, the same for FILE and for DIR: 0 when every file was exported; 1 when any was left\n"
        "out (it has no set S), could not be read or written, or DIR holds no model file; 2 on a usage\n"
        "error or a refused output name.\n");
  }

  int run(const CommandLine& cli) override {
    const std::vector<std::string>& paths = cli.paths();
    if (paths.size() != 2) return cli.usageError("export takes FILE OUT.glb (or OUT.gltf), or DIR OUTDIR");
    std::error_code ec;
    // The kind of the first path decides between the two forms. With an error code passed in, a
    // path that cannot be examined gives false instead of throwing, and goes on to the checks for
    // a single file.
    if (fs::is_directory(paths[0], ec)) return runBatch(paths[0], paths[1], options_, json_, gltf_ ? ".gltf" : ".glb", force_);
    if (gltf_) return cli.usageError("--gltf is for DIR OUTDIR; name FILE's output .gltf instead");
    if (!holdsModel(fileKind(paths[0]))) return cli.usageError(paths[0] + ": FILE must end in .zvm or .zvb, or be a folder");
    const bool gltf = isGltfName(paths[1]);
    if (outputRefused("zavel export", paths[1], gltf ? OutputKind::Gltf : OutputKind::Glb, {paths[0]})) return 2;
    // The buffer's name is known now; the images' once the textures are read.
    if (gltf) {
      // For cat.gltf this is cat.bin. Refusing it here stops the command before the model is
      // loaded.
      const fs::path bin = fs::path(paths[1]).replace_extension(".bin");
      if (outputRefused("zavel export", bin.string(), OutputKind::GltfBuffer, {paths[0]})) return 2;
    }

    ExportReport report;
    std::string error;
    switch (exportOne(paths[0], paths[1], options_, report, error)) {
      case Exported::LeftOut:
        std::fprintf(stderr, "zavel export: %s: left out: %s; nothing written\n", paths[0].c_str(), error.c_str());
        return 1;
      case Exported::Failed:
        std::fprintf(stderr, "zavel export: %s\n", error.c_str());
        return 1;
      case Exported::Done:
        break;
    }
    // The summary is on standard output, or beside the failures when that carries the JSON.
    std::fprintf(json_ ? stderr : stdout, "zavel export: %s -> %s: %s", paths[0].c_str(), paths[1].c_str(),
                 reportText(report).c_str());
    std::fflush(stdout);
    if (json_) {
      // For one file the JSON is the report itself with two keys added, not the "files" list that
      // a batch prints.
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
  bool force_ = false;
};

}  // namespace

// The class is local to this file, so callers hold it through the Command interface.
std::unique_ptr<Command> exportCommand() { return std::make_unique<ExportCommand>(); }
