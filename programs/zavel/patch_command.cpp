// `zavel patch IMAGE OUT.img|--in-place --replace FOLDER/NNNN.zvb=NEW.zvb ...`: Bundles put back
// into the entries their groups came from (patch/patch.h), the result read back before OUT is written.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "cli/command_line.h"
#include "patch/patch.h"
#include "programs/zavel/command.h"

namespace {

class PatchCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"IMAGE OUT.img --replace FOLDER/NNNN.zvb=NEW.zvb [--replace ...] [--grow] [--force] [--empty-missing]",
                  "IMAGE --in-place --replace FOLDER/NNNN.zvb=NEW.zvb [--replace ...] [--grow] [--force] [--empty-missing]"});
    cli.overview("  patch puts Bundles back into an archive image's groups and writes the image OUT.img\n");
    cli.description(
        "Puts the members of each NEW.zvb (model.zvm, needed, and 1.zva to 4.zva) into the entries of\n"
        "the group FOLDER/NNNN.zvb (as zaveldumper and zavel image name it; a path that ends in it, such\n"
        "as dump/pc/0001.zvb, names it too), each packed with its entry's own packing type or stored as\n"
        "the entry was, and writes the image to OUT.img. A member whose size is not a multiple of 8 is\n"
        "padded with zero bytes (the format counts sizes in 8-byte units). Members that did not change\n"
        "are left as they are. A member NEW.zvb lacks keeps its entry as it is (\"kept\"), unless\n"
        "--empty-missing; an empty member empties its entry.\n"
        "Each NEW.zvb is first opened as the viewer opens it: its model through the model reader, each\n"
        "set through the set reader, and every animation of an offered set played through the pose\n"
        "pass over all its frames. A member that fails is refused with the reader's line, unless\n"
        "--force. The result is read back through the dumper's reader before it is written; a group\n"
        "sharing entries with a replaced one (the last group of a folder runs into the next folder) is\n"
        "named with the members it shares. OUT.img appears whole or not at all; an OUT.img that exists\n"
        "is replaced only with --force, and IMAGE only with --in-place (a new file renamed over it).\n");
    cli.exitStatus(
        "Exit status: 0 when written (also when an interrupt arrives after the image is complete); 1\n"
        "when a Bundle or the image cannot be read, a member fails its check (without --force), OUT.img\n"
        "exists (without --force), a group is unknown, a member does not fit its entry (without\n"
        "--grow), cannot go where it should, or the result does not read back; 2 on a usage error, OUT.img\n"
        "one of the inputs included.\n");
    cli.option("--replace", "FOLDER/NNNN.zvb=NEW.zvb", "the group and the Bundle that replaces it (repeatable)", 1,
               "--replace needs FOLDER/NNNN.zvb=NEW.zvb", [this](std::span<const std::string> values, std::string& problem) {
                 const size_t at = values[0].find('=');
                 if (at == std::string::npos || at == 0 || at + 1 == values[0].size()) {
                   problem = "--replace " + values[0] + ": give FOLDER/NNNN.zvb=NEW.zvb";
                   return false;
                 }
                 request_.replacements.emplace_back(values[0].substr(0, at), values[0].substr(at + 1));
                 return true;
               });
    cli.flag("--grow", "move later entries by whole sectors to make room", request_.options.grow);
    cli.flag("--force", "replace an OUT.img that exists; put in members that fail their check", request_.force);
    cli.flag("--empty-missing", "empty the entries of members NEW.zvb lacks instead of keeping them",
             request_.options.emptyMissing);
    cli.flag("--in-place", "patch IMAGE itself (no OUT.img: a new file is renamed over it)", request_.inPlace);
  }

  int run(const CommandLine& cli) override {
    if (request_.inPlace) {
      if (cli.paths().size() != 1) return cli.usageError("patch --in-place takes IMAGE only, no OUT.img");
    } else if (cli.paths().size() != 2) {
      return cli.usageError("patch takes IMAGE and OUT.img, or IMAGE and --in-place");
    }
    if (request_.replacements.empty()) return cli.usageError("patch needs at least one --replace");
    request_.image = cli.paths()[0];
    request_.out = request_.inPlace ? request_.image : cli.paths()[1];
    if (!request_.inPlace) {
      std::error_code unknown;
      if (std::filesystem::equivalent(request_.image, request_.out, unknown)) {
        std::fprintf(stderr, "zavel patch: %s: is the image itself; give another OUT.img, or --in-place instead of it\n",
                     request_.out.c_str());
        return 2;
      }
      // Never one of the inputs, nor a file of another kind; an image that exists only when asked.
      std::vector<std::string> inputs = {request_.image};
      for (const auto& [group, bundle] : request_.replacements) inputs.push_back(bundle);
      if (outputRefused("zavel patch", request_.out, OutputKind::ArchiveImage, std::span<const std::string>(inputs))) {
        return 2;
      }
      const std::string refusal =
          existingImageRefusal(request_.out, request_.force, "--in-place to patch " + request_.image + " itself");
      if (!refusal.empty()) {
        std::fprintf(stderr, "zavel patch: %s\n", refusal.c_str());
        return 1;
      }
    }
    LateSignals hold;
    const PatchReport report = patchImageFile(request_, &hold);
    if (!report.error.empty()) {
      std::fprintf(stderr, "zavel patch: %s\n", report.error.c_str());
      return 1;
    }
    for (const std::string& line : report.summary) std::printf("%s\n", line.c_str());
    std::printf("%s: %llu bytes\n", request_.out.c_str(), static_cast<unsigned long long>(report.imageBytes));
    const int status = finishStandardOutput();
    if (const int signal = hold.release(); signal != 0) {
      const std::string said = LateSignals::name(signal);
      std::fprintf(stderr, "zavel patch: %s is complete; the %s that arrived after it was written changes nothing\n",
                   request_.out.c_str(), said.c_str());
    }
    return status;
  }

 private:
  PatchRequest request_;
};

}  // namespace

std::unique_ptr<Command> patchCommand() { return std::make_unique<PatchCommand>(); }
