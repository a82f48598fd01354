// `zavel import IN.glb|IN.gltf OUT.zvb|OUT.zvm [--base ORIG] [--scale K]`: an edited glTF back into
// a Bundle or a model file.

#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "formats/bundle/bundle.h"
#include "import/import_file.h"
#include "input/input_file.h"
#include "output/output_check.h"
#include "output/output_file.h"
#include "programs/zavel/command.h"

namespace {

// Turns the command's words into one ImportFileRequest and writes what importFile returns. declare
// ties the options to the fields below, so parsing must be over before run reads them. run tests
// the words and the output first, then reads IN, imports and writes, so a refusal comes before any
// work on the glTF.
class ImportCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"{options} IN.glb|IN.gltf OUT.zvb|OUT.zvm"});
    cli.overview(
        "  import writes an (edited) glTF back as a Bundle or a model file; --base ORIG the file it was\n"
        "    exported from, whose members stay byte for byte where the import leaves them unchanged,\n"
        "    --scale K model units per metre (default: what the export recorded, else 10000), --quantize\n"
        "    images of more than 256 colours reduced, --strips triangle strips instead of lists,\n"
        "    --new-skeleton the edit's bones kept where they differ from ORIG's\n");
    cli.description(
        "Reads a glTF 2.0 file (binary, or text with its separate files) and writes its meshes, skin,\n"
        "textures and clips as a Bundle (OUT.zvb: model.zvm and the sets 1.zva to 4.zva) or a model\n"
        "file alone (OUT.zvm). The root's half turn and scale are undone; triangles become triangle\n"
        "lists, one group per texture; images become images with exact palettes; each clip is sampled\n"
        "at every viewer tick. What the formats cannot hold is refused with one line naming it.\n"
        "With --base, a member whose import equals that of ORIG's own export is ORIG's member; an\n"
        "edited model that keeps ORIG's counts and structure is patched into ORIG's bytes, so that every\n"
        "byte the edit does not change stays, and an edited set gets its changed animations appended to\n"
        "ORIG's (a note says how many values or animations changed, or why it is written anew).\n"
        "ORIG is refused when the glTF cannot have come from it: by the members the export recorded,\n"
        "or, where an editor kept none of its records, by the triangles at rest. An edit whose bones\n"
        "differ from ORIG's in number or parents is refused with the likely cause (Blender's default\n"
        "glTF export leaves out the bones' numbers) unless --new-skeleton keeps the edit's bones.\n");
    cli.optionColumn(22);
    // The callback captures this, so the command object must stay alive and in place until the
    // words are parsed. It accepts whatever value it gets: whether ORIG can be used shows later,
    // in run.
    cli.option("--base", "ORIG", "the .zvb or .zvm the glTF was exported from", 1, "--base takes a file",
               [this](std::span<const std::string> values, std::string&) {
                 base_ = values[0];
                 return true;
               });
    // The lower bound is the smallest positive double, which puts 0 and negative numbers out of
    // range. That leaves 0 free to mean in scale_ that no --scale was given.
    cli.number("--scale", "K", "model units per metre", std::numeric_limits<double>::denorm_min(),
               std::numeric_limits<double>::max(), scale_, "--scale takes a positive number of model units per metre");
    cli.flag("--quantize", "reduce images of more than 256 colours with libimagequant", options_.quantize);
    cli.flag("--strips", "triangle strips (meshoptimizer) instead of lists", options_.strips);
    cli.flag("--new-skeleton", "with --base, keep the edit's bones where they differ from ORIG's", options_.newSkeleton);
    cli.exitStatus(
        "Exit status: 0 when written; 1 when a file cannot be read or written, holds what the formats\n"
        "cannot, or ORIG is refused or its bones differ (without --new-skeleton); 2 on a usage error.\n");
  }

  // Returns 2 for what is wrong with the words or the output chosen, and 1 once reading, importing
  // or writing fails.
  int run(const CommandLine& cli) override {
    if (cli.paths().size() != 2) return cli.usageError("import takes IN.glb or IN.gltf, and OUT.zvb or OUT.zvm");
    const std::string& in = cli.paths()[0];
    const std::string& out = cli.paths()[1];
    if (outputNameRefused("zavel import", out.c_str())) return 2;
    // kind settles three things: whether OUT can hold a model at all, which OutputKind is checked,
    // and whether the import builds a Bundle or a model file alone.
    const FileKind kind = fileKind(out);
    if (!holdsModel(kind)) return cli.usageError(out + ": OUT ends in .zvb or .zvm");
    // The output check is told of IN, and of ORIG when there is one, so that it can weigh OUT
    // against the files about to be read. It has to run before anything is written.
    std::vector<std::string> inputs = {in};
    if (!base_.empty()) inputs.push_back(base_);
    const std::string refusal = outputRefusal(out, kind == FileKind::Bundle ? OutputKind::Bundle : OutputKind::Model, inputs);
    if (!refusal.empty()) {
      std::fprintf(stderr, "zavel import: %s\n", refusal.c_str());
      return 2;
    }
    // bytes owns the glTF's contents, while the request gets only the pointer and the size. It
    // must therefore stay in scope until importFile has returned.
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    std::string error;
    if (!readWholeFile(in, bytes, size, error)) {
      std::fprintf(stderr, "zavel import: %s\n", error.c_str());
      return 1;
    }
    ImportFileRequest request{in, {bytes.get(), size}, base_, options_, kind == FileKind::Bundle};
    // Without --scale, scale_ is still 0 and unitsPerMetre is left alone, so the import can fall
    // back on its own default. With --scale 100 it becomes 100.
    if (scale_ > 0) request.options.unitsPerMetre = scale_;
    const ImportFileResult result = importFile(request);
    // Tested before the writers below are called, so a failed import writes nothing to OUT.
    if (!result.error.empty()) {
      std::fprintf(stderr, "zavel import: %s\n", result.error.c_str());
      return 1;
    }
    // Notes do not change the exit status. They go to standard error, apart from the summary on
    // standard output.
    for (const std::string& note : result.notes) std::fprintf(stderr, "zavel import: %s\n", note.c_str());
    // A Bundle is written from the packed result, a model file from the model member alone.
    const OutputError written = request.bundle ? writePackedBundle(out, result.packed)
                                               : writeOutputFile(out, result.import.members.model);
    if (written.failed()) {
      std::fprintf(stderr, "zavel import: %s\n", written.message.c_str());
      return 1;
    }
    // The summary is printed only after the write succeeded, so its presence means that OUT was
    // written.
    std::printf("%s: %s\n", out.c_str(), result.summary.c_str());
    return finishStandardOutput();
  }

 private:
  // Empty when no --base was given; run then leaves it out of the inputs it checks.
  std::string base_;
  double scale_ = 0;
  ImportOptions options_;
};

}  // namespace

std::unique_ptr<Command> importCommand() { return std::make_unique<ImportCommand>(); }
