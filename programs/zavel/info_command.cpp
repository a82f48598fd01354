// `zavel info [--json] [--pose SET ANIM TICKS] FILE`: the command line; info.cpp and anim_info.cpp
// describe the file.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "programs/zavel/command.h"
#include "programs/zavel/info.h"
#include "programs/zavel/model_input.h"

namespace {

// declare ties json_ and pose_ to the options, the parse fills them, and run copies them into
// InfoOptions. So declare and the parse have to come before run, on an object that lives through
// all three.
class InfoCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"[--json] FILE", "[--json] --pose SET ANIM TICKS FILE"}, {"[--json] FILE", "--pose SET ANIM TICKS FILE"});
    cli.overview(
        "  info describes FILE as the viewer reads it (--json: as one JSON object)\n"
        "  --pose plays animation ANIM of set SET (0 to 3; -1 is the bind pose) for TICKS ticks\n");
    cli.description(
        "Describes FILE as the viewer reads it: a model file (.zvm), a Bundle (.zvb: every member of its\n"
        "tar stream, marked with what the viewer reads) or an animation set (.zva), told apart by the\n"
        "extension in any letter case; the meshes, bones, textures and auxiliary tables of the model, and\n"
        "each animation set with its animations, or why the viewer does not offer it.\n");
    cli.optionColumn(9);
    cli.flag("--json", "the whole loaded structure as one JSON object", json_);
    declarePoseOption(cli,
                      "(JSON) the pose the viewer shows after choosing animation ANIM of set SET (0 to 3,\n"
                      "-1 for the bind pose) and TICKS ticks: skinned vertices, normals, joint positions;\n"
                      "needs a model file or a Bundle",
                      pose_);
    cli.exitStatus(
        "Exit status: 0 on success; 1 when FILE cannot be read or fails the loader's checks (one line\n"
        "on standard error naming the file, the table and the byte offset), also when a set is damaged\n"
        "(the rest is still described); 2 on a usage error.\n");
  }

  int run(const CommandLine& cli) override {
    const std::vector<std::string>& paths = cli.paths();
    if (paths.empty()) return cli.usageError("info needs a FILE");
    if (paths.size() > 1) return cli.usageError("info takes one FILE");
    const std::string& path = paths[0];
    // Decided from the name before the file is opened, so a wrong extension is a usage error and
    // not a read failure.
    if (fileKind(path) == FileKind::Other) return cli.usageError(path + ": FILE must end in .zvm, .zvb or .zva");
    InfoOptions options;
    // A pose is JSON only; it needs a model's bones, which a set file alone does not have.
    options.json = json_ || pose_.given;
    options.pose = pose_.given;
    // Without --pose these carry the defaults -1, 0 and 0, which also spell the bind pose at tick
    // 0. options.pose is what tells a request for that pose from no request.
    options.poseSet = pose_.set;
    options.poseAnimation = pose_.animation;
    options.poseTicks = pose_.ticks;
    if (options.pose && fileKind(path) == FileKind::AnimationSet) {
      return cli.usageError(path + ": --pose needs a model file or a Bundle, not an animation set");
    }

    // Owns the buffer the Model and the member pointers point into, so it has to stay in scope
    // until damagedSetErrors has read it.
    InfoInput input;
    std::string error;
    if (!loadInfoInput(path, input, error)) return failed(error);
    if (options.json) {
      // The object is built whole before a byte is printed, so when the pose fails, standard
      // output stays empty. printInfo writes straight to the stream and may have printed a part by
      // the time it fails.
      nlohmann::json out;
      if (!infoJson(input, options, out, error)) return failed(error);
      std::cout << out.dump() << "\n";
    } else if (!printInfo(std::cout, input, options, error)) {
      return failed(error);
    }
    // Flushing here puts the description ahead of the lines on standard error when both go to one
    // terminal, and lets a failed write show in the stream state tested below.
    std::cout.flush();
    // A damaged set is described above; the status and one line each still say it failed.
    const std::vector<std::string> damaged = damagedSetErrors(input);
    for (const std::string& line : damaged) std::fprintf(stderr, "zavel info: %s\n", line.c_str());
    // One damaged set or a failed write to standard output is enough for status 1.
    return std::cout && damaged.empty() ? 0 : 1;
  }

 private:
  static int failed(const std::string& error) {
    std::fprintf(stderr, "zavel info: %s\n", error.c_str());
    return 1;
  }

  bool json_ = false;
  PoseChoice pose_;
};

}  // namespace

std::unique_ptr<Command> infoCommand() { return std::make_unique<InfoCommand>(); }
