// `zavel pack DIR OUT.zvb`: the files model.zvm and 1.zva to 4.zva of DIR become a Bundle written
// by the same Bundle writer as the dumper's, so a repacked Bundle has the format's member order,
// header fields and trailing zero blocks, which a tar made by hand need not have.

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "formats/bundle/bundle.h"
#include "cli/command_line.h"
#include "input/input_file.h"
#include "programs/zavel/command.h"

namespace {

namespace fs = std::filesystem;

// Compares the exact name, letter case included: 1.ZVA is not a member name.
bool isMemberName(const std::string& name) {
  for (const char* member : kBundleMemberNames) {
    if (name == member) return true;
  }
  return false;
}

class PackCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"DIR OUT.zvb"});
    cli.overview("  pack writes the model and animation sets of DIR as the Bundle OUT.zvb\n");
    cli.description(
        "Packs the files model.zvm and 1.zva to 4.zva found in DIR (the model is needed, the sets are\n"
        "taken when present) into the Bundle OUT.zvb, in the Bundle's own member order and header\n"
        "fields, as zaveldumper writes them. Other files of DIR are left out; .zvm and .zva files of\n"
        "other names are named on standard error. One line on standard output lists the members\n"
        "packed. OUT.zvb appears whole or not at all; a name starting with \"-\" is refused.\n"
        "\n"
        "To change a model: unpack its Bundle with tar -xzf B.zvb -C DIR, change the files, then\n"
        "zavel pack DIR B.zvb and zavel info B.zvb.\n");
    cli.exitStatus(
        "Exit status: 0 when written, 1 when a file cannot be read or the Bundle cannot be written,\n"
        "2 on a usage error.\n");
    cli.everyWordAPath();
  }

  int run(const CommandLine& cli) override {
    if (cli.paths().size() != 2) return cli.usageError("pack takes DIR and OUT.zvb");
    return pack(cli.paths()[0], cli.paths()[1]);
  }

 private:
  static int pack(const std::string& dir, const std::string& out);
};

// Checks OUT first, then the folder, then reads the members into memory, and writes after all of
// that has succeeded. A member that cannot be read therefore ends the command before writeBundle
// is called.
int PackCommand::pack(const std::string& dir, const std::string& out) {
  if (outputNameRefused("zavel pack", out.c_str())) return 2;
  std::vector<std::string> inputs;
  // The paths are listed whether or not the files exist, so that OUT can be checked against the
  // files about to be read.
  for (const char* member : kBundleMemberNames) inputs.push_back((fs::path(dir) / member).string());
  if (outputRefused("zavel pack", out, OutputKind::Bundle, std::span<const std::string>(inputs))) return 2;
  std::error_code code;
  if (!fs::is_directory(dir, code)) {
    std::fprintf(stderr, "zavel pack: %s: %s\n", dir.c_str(),
                 fs::exists(dir, code) ? "not a directory" : "no such directory");
    return 1;
  }

  // buffers owns the bytes and members points into them, so buffers has to live until writeBundle
  // returns. Both are indexed like kBundleMemberNames.
  std::array<std::unique_ptr<uint8_t[]>, kBundleMemberCount> buffers;
  std::array<BundleMember, kBundleMemberCount> members{};
  std::string packed;
  for (uint32_t k = 0; k < kBundleMemberCount; ++k) {
    const fs::path path = fs::path(dir) / kBundleMemberNames[k];
    // An absent file leaves its slot with null data. That is fine for a set; for the model it is
    // caught after the loop.
    if (!fs::exists(path, code)) continue;
    size_t size = 0;
    std::string error;
    // A folder named like a member gets its own message. Success leaves through continue, so the
    // lines at the end of the loop body run for failures alone.
    if (fs::is_directory(path, code)) {
      error = path.string() + ": is a directory, not a file";
    } else if (readWholeFile(path.string(), buffers[k], size, error)) {
      members[k] = {buffers[k].get(), static_cast<uint32_t>(size)};  // at most 1 GiB
      // Builds the list for the final line, for example "model.zvm 5000 bytes, 1.zva 800 bytes".
      packed += std::string(packed.empty() ? "" : ", ") + kBundleMemberNames[k] + " " + std::to_string(size) + " bytes";
      continue;
    }
    std::fprintf(stderr, "zavel pack: %s\n", error.c_str());
    return 1;
  }
  if (members[0].data == nullptr) {
    std::fprintf(stderr, "zavel pack: %s: no model.zvm to pack (a Bundle holds model.zvm and 1.zva to 4.zva)\n",
                 dir.c_str());
    return 1;
  }
  // Files that look like members under another name are the likely mistakes; name them.
  std::vector<std::string> leftOut;
  // If the folder cannot be opened for listing, the iterator starts at its end and no names are
  // collected; the members read above are still packed.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, code)) {
    const std::string name = entry.path().filename().string();
    const FileKind kind = fileKind(name);
    // hero.zvm and 5.zva are reported, being of a member's kind under a name no member has. A
    // readme.txt is of neither kind and is passed over in silence.
    if ((kind == FileKind::Model || kind == FileKind::AnimationSet) && !isMemberName(name)) {
      leftOut.push_back(entry.path().string());
    }
  }
  // A directory is listed in no particular order; sorting makes the messages come out the same on
  // each run.
  std::sort(leftOut.begin(), leftOut.end());
  for (const std::string& path : leftOut) {
    std::fprintf(stderr, "zavel pack: %s: left out: a Bundle takes only model.zvm and 1.zva to 4.zva\n", path.c_str());
  }
  if (const OutputError error = writeBundle(out, members); error.failed()) {
    std::fprintf(stderr, "zavel pack: %s\n", error.message.c_str());
    return 1;
  }
  // Printed after writeBundle has succeeded, so the line on standard output means that OUT was
  // written.
  std::printf("%s: %s\n", out.c_str(), packed.c_str());
  return finishStandardOutput();
}

}  // namespace

std::unique_ptr<Command> packCommand() { return std::make_unique<PackCommand>(); }
