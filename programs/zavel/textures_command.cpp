// `zavel textures FILE DIR`: every texture of a model as a PNG, as the export embeds it.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "export/gltf_export.h"
#include "output/output_check.h"
#include "output/output_file.h"
#include "programs/zavel/batch.h"
#include "programs/zavel/command.h"
#include "programs/zavel/model_input.h"

namespace {

namespace fs = std::filesystem;

// Works in the order check, load, check names, make the folder, write, so a bad argument or a
// refused name ends the run before this code creates anything.
class TexturesCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"FILE DIR"});
    cli.overview("  textures writes every texture of FILE as DIR/texture-N.png\n");
    cli.description(
        "Writes every texture of the model file or Bundle FILE as DIR/texture-N.png, with the colours\n"
        "and transparency the viewer draws.\n");
    cli.exitStatus("Exit status: 0 on success; 1 when FILE cannot be read or a picture written; 2 on a usage error.\n");
  }

  int run(const CommandLine& cli) override {
    const std::vector<std::string>& paths = cli.paths();
    if (paths.size() != 2) return cli.usageError("textures takes FILE DIR");
    if (!holdsModel(fileKind(paths[0]))) return cli.usageError(paths[0] + ": FILE must end in .zvm or .zvb");
    // Any status but 0 becomes the exit status, before time is spent on loading the model.
    if (const int status = outputFolderStatus("textures", paths[1]); status != 0) return status;
    ModelInput loaded;
    std::string error;
    std::vector<std::vector<uint8_t>> pngs;
    // The second call runs only when the first succeeded, so error holds the message of whichever
    // failed.
    if (!loadModelInput(paths[0], loaded, error) || !texturePngs(loaded.model, pngs, error)) {
      std::fprintf(stderr, "zavel textures: %s\n", error.c_str());
      return 1;
    }
    auto pathOf = [&](size_t t) { return (fs::path(paths[1]) / ("texture-" + std::to_string(t) + ".png")).string(); };
    // Every name is checked before the first is written.
    for (size_t t = 0; t < pngs.size(); ++t) {
      // The span views just the first path, FILE, without copying it; DIR is not part of it.
      error = outputRefusal(pathOf(t), OutputKind::Png, std::span<const std::string>(&paths[0], 1));
      if (!error.empty()) {
        std::fprintf(stderr, "zavel textures: %s\n", error.c_str());
        return 2;
      }
    }
    std::error_code ec;
    fs::create_directories(paths[1], ec);
    // create_directories also returns false when the folder already exists, so ec is tested and
    // not the result.
    if (ec) {
      std::fprintf(stderr, "zavel textures: %s: cannot make the folder: %s\n", paths[1].c_str(), ec.message().c_str());
      return 1;
    }
    size_t written = 0;
    for (size_t t = 0; t < pngs.size(); ++t) {
      // A texture without texels is skipped but keeps its number: with three textures and the
      // second empty, texture-0.png and texture-2.png are written and the count is 2. The run
      // still goes on to its normal end.
      if (pngs[t].empty()) {
        std::fprintf(stderr, "zavel textures: texture %zu has no texels (%u x %u), no PNG\n", t,
                     loaded.model.textures[t].width, loaded.model.textures[t].height);
        continue;
      }
      // An empty message means the file was written. The first failure stops the run, and pictures
      // written before it stay in DIR.
      error = writeOutputFile(pathOf(t), pngs[t]).message;
      if (!error.empty()) {
        std::fprintf(stderr, "zavel textures: %s\n", error.c_str());
        return 1;
      }
      ++written;
    }
    std::printf("zavel textures: %zu PNGs in %s\n", written, paths[1].c_str());
    return finishStandardOutput();
  }
};

}  // namespace

std::unique_ptr<Command> texturesCommand() { return std::make_unique<TexturesCommand>(); }
