// `zavel patch IMAGE OUT.img --replace FOLDER/NNNN.zvb=NEW.zvb ...`: Bundles put back into the
// entries their groups came from (patch/patch.h), the result read back before OUT is written.

#include <cstdio>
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
    cli.synopsis({"IMAGE OUT.img --replace FOLDER/NNNN.zvb=NEW.zvb [--replace ...] [--grow] [--in-place]"});
    cli.overview("  patch puts Bundles back into an archive image's groups and writes the image OUT.img\n");
    cli.description(
        "Puts the members of each NEW.zvb (model.zvm, needed, and 1.zva to 4.zva) into the entries of\n"
        "the group FOLDER/NNNN.zvb (as zaveldumper and zavel image name it), each packed with its\n"
        "entry's own packing type or stored as the entry was, and writes the image to OUT.img. A\n"
        "member whose size is not a multiple of 8 is padded with zero bytes (the format counts sizes in\n"
        "8-byte units). Members that did not change are left as they are. A member NEW.zvb lacks\n"
        "empties its entry. The result is read back through the dumper's reader before it is written;\n"
        "a group sharing entries with a replaced one (the last group of a folder runs into the next\n"
        "folder) is named with the members it shares. OUT.img appears whole or not at all.\n");
    cli.exitStatus(
        "Exit status: 0 when written; 1 when a Bundle or the image cannot be read, a group is unknown,\n"
        "a member does not fit its entry (without --grow), cannot go where it should, or the result\n"
        "does not read back; 2 on a usage error.\n");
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
    cli.flag("--in-place", "allow OUT.img to be IMAGE (a new file renamed over it)", request_.inPlace);
  }

  int run(const CommandLine& cli) override {
    if (cli.paths().size() != 2) return cli.usageError("patch takes IMAGE and OUT.img");
    if (request_.replacements.empty()) return cli.usageError("patch needs at least one --replace");
    request_.image = cli.paths()[0];
    request_.out = cli.paths()[1];
    // OUT may be IMAGE only with --in-place, which the patcher itself checks; never one of the
    // Bundles put in, nor a file of another kind.
    std::vector<std::string> bundles;
    for (const auto& [group, bundle] : request_.replacements) bundles.push_back(bundle);
    if (outputRefused("zavel patch", request_.out, OutputKind::ArchiveImage, std::span<const std::string>(bundles))) {
      return 2;
    }
    const PatchReport report = patchImageFile(request_);
    if (!report.error.empty()) {
      std::fprintf(stderr, "zavel patch: %s\n", report.error.c_str());
      return 1;
    }
    for (const std::string& line : report.summary) std::printf("%s\n", line.c_str());
    std::printf("%s: %llu bytes\n", request_.out.c_str(), static_cast<unsigned long long>(report.imageBytes));
    return finishStandardOutput();
  }

 private:
  PatchRequest request_;
};

}  // namespace

std::unique_ptr<Command> patchCommand() { return std::make_unique<PatchCommand>(); }
