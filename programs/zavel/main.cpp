// zavel: the command-line inspector. Exit status 0 on success, 1 when a file cannot be read or
// fails the loaders' checks (one line on standard error), 2 on a usage error. --help and --version
// answer on standard output, for the program and for each command.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "sample/sample.h"
#include "programs/zavel/export_command.h"
#include "programs/zavel/info.h"
#include "programs/zavel/pack.h"
#include "programs/zavel/pictures.h"

namespace {

constexpr const char* kUsage =
    "usage: zavel info [--json] FILE\n"
    "       zavel info --pose SET ANIM TICKS FILE\n"
    "       zavel export [--set S] [--max-influences N] [--step] [--scale K] [--json] FILE OUT.glb\n"
    "       zavel export [options as above] DIR OUTDIR\n"
    "       zavel textures FILE DIR\n"
    "       zavel pack DIR OUT.zvb\n"
    "       zavel sample IMAGE\n"
    "       zavel render FILE OUT.png [--size WxH] [--pose SET ANIM TICKS] [--show LIST] [--no-textures]\n"
    "                    [--camera viewer|fit] [--turn YAW PITCH]\n"
    "       zavel thumbnail IN OUT SIZE\n"
    "       zavel gallery DIR OUTDIR [--jobs N]\n"
    "       zavel help [COMMAND]\n"
    "  FILE is a model file (.zvm), a Bundle (.zvb) or an animation set (.zva)\n"
    "  info describes FILE as the viewer reads it (--json: as one JSON object)\n"
    "  --pose plays animation ANIM of set SET (0 to 3; -1 is the bind pose) for TICKS ticks\n"
    "  export writes FILE (.zvm or .zvb) as binary glTF with its skin, animations and textures,\n"
    "    or every .zvb and .zvm under DIR into the same layout under OUTDIR; --set S (0 to 3) only\n"
    "    that set's animations, --max-influences N (1 to 8, default 4) joints per vertex, --step\n"
    "    step keys instead of linear ones, --scale K model units per metre (default 10000), --json\n"
    "    the report as JSON on standard output\n"
    "  textures writes every texture of FILE as DIR/texture-N.png\n"
    "  pack writes the model and animation sets of DIR as the Bundle OUT.zvb\n"
    "  sample writes the built-in sample archive image to IMAGE\n"
    "  render draws FILE as the viewer shows it into a PNG, with no display needed\n"
    "  thumbnail writes a square PNG of SIZE pixels for file managers\n"
    "  gallery draws every model file and Bundle under DIR into OUTDIR/index.html\n"
    "  zavel COMMAND --help (or zavel help COMMAND) tells more; --version shows the version\n";

constexpr const char* kInfoHelp =
    "usage: zavel info [--json] FILE\n"
    "       zavel info [--json] --pose SET ANIM TICKS FILE\n"
    "Describes FILE as the viewer reads it: a model file (.zvm), a Bundle (.zvb: every member of its\n"
    "tar stream, marked with what the viewer reads) or an animation set (.zva), told apart by the\n"
    "extension in any letter case; the meshes, bones, textures and auxiliary tables of the model, and\n"
    "each animation set with its animations, or why the viewer does not offer it.\n"
    "\n"
    "  --json   the whole loaded structure as one JSON object\n"
    "  --pose SET ANIM TICKS\n"
    "           (JSON) the pose the viewer shows after choosing animation ANIM of set SET (0 to 3,\n"
    "           -1 for the bind pose) and TICKS ticks: skinned vertices, normals, joint positions;\n"
    "           needs a model file or a Bundle\n"
    "\n"
    "Exit status: 0 on success; 1 when FILE cannot be read or fails the loader's checks (one line\n"
    "on standard error naming the file, the table and the byte offset), also when a set is damaged\n"
    "(the rest is still described); 2 on a usage error.\n";

constexpr const char* kExportHelp =
    "usage: zavel export [--set S] [--max-influences N] [--step] [--scale K] [--json] FILE OUT.glb\n"
    "       zavel export [options as above] DIR OUTDIR\n"
    "Writes a model file or Bundle as binary glTF: meshes, skin, textures and one clip per animation,\n"
    "posed as the viewer poses it; a report says how exactly the file carries the viewer's pose. With\n"
    "DIR, every .zvb and .zvm under it goes to the same layout under OUTDIR.\n"
    "\n"
    "  --set S               only the animations of set S (0 to 3)\n"
    "  --max-influences N    joints per vertex, 1 to 8 (default 4)\n"
    "  --step                step keys instead of linear ones\n"
    "  --scale K             model units per metre (default 10000)\n"
    "  --json                the report as JSON on standard output\n"
    "\n"
    "Exit status: 0 on success; 1 when a file cannot be read or written; 2 on a usage error.\n";

constexpr const char* kTexturesHelp =
    "usage: zavel textures FILE DIR\n"
    "Writes every texture of the model file or Bundle FILE as DIR/texture-N.png, with the colours\n"
    "and transparency the viewer draws.\n"
    "\n"
    "Exit status: 0 on success; 1 when FILE cannot be read or a picture written; 2 on a usage error.\n";

constexpr const char* kRenderHelp =
    "usage: zavel render FILE OUT.png [--size WxH] [--pose SET ANIM TICKS] [--show LIST] [--no-textures]\n"
    "                    [--camera viewer|fit] [--turn YAW PITCH]\n"
    "Draws the model file or Bundle FILE as the viewer shows it into a PNG, with no display needed.\n"
    "\n"
    "  --size WxH             picture size (default 640x480)\n"
    "  --pose SET ANIM TICKS  the pose after TICKS ticks of animation ANIM of set SET (-1: bind pose)\n"
    "  --show LIST            overlays: bones, normals, wireframe, skinning, separated by commas\n"
    "  --no-textures          draw without textures\n"
    "  --camera viewer|fit    the viewer's start-up camera, or (default) that view framing the model\n"
    "  --turn YAW PITCH       turn the camera about the model, in degrees\n"
    "\n"
    "Exit status: 0 on success; 1 when FILE cannot be read, no OpenGL can be had or OUT.png cannot\n"
    "be written; 2 on a usage error.\n";

constexpr const char* kThumbnailHelp =
    "usage: zavel thumbnail IN OUT SIZE\n"
    "Writes a square PNG of SIZE pixels (1 to 2048) of the model file or Bundle IN with a clear\n"
    "background, for file managers (the installed thumbnailer calls it). Files above 32 MiB are left\n"
    "alone.\n";

constexpr const char* kGalleryHelp =
    "usage: zavel gallery DIR OUTDIR [--jobs N]\n"
    "Draws every model file and Bundle under DIR (a dump's folders) into OUTDIR: a thumbnail of each\n"
    "and a looping preview of each animation, and OUTDIR/index.html, a page that works offline with a\n"
    "card per file grouped by folder and a filter box. A file that fails gets a card with its error.\n"
    "\n"
    "  --jobs N   pictures drawn at once (default: one per core)\n"
    "\n"
    "Exit status: 0 when every file was drawn; 1 when any failed; 2 on a usage error.\n";

int usage(const char* problem) {
  std::fprintf(stderr, "zavel: %s\n%s", problem, kUsage);
  return 2;
}

int runInfo(int argc, char** argv) {
  InfoOptions options;
  std::string path;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    int status = 0;
    if (answerInfoOption(arg, "zavel", kInfoHelp, status)) return status;
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--pose") {
      // SET may be -1, so the three values are taken here, before the option test below.
      if (argc - i <= 3) return usage("--pose takes SET ANIM TICKS");
      std::string problem;
      if (!parsePoseArguments(argv[i + 1], argv[i + 2], argv[i + 3], options, problem)) return usage(problem.c_str());
      i += 3;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(("unknown option " + std::string(arg)).c_str());
    } else if (!path.empty()) {
      return usage("info takes one FILE");
    } else {
      path = arg;
    }
  }
  if (path.empty()) return usage("info needs a FILE");
  if (fileKind(path) == FileKind::Other) return usage((path + ": FILE must end in .zvm, .zvb or .zva").c_str());
  // A pose is JSON only; it needs a model's bones, which a set file alone does not have.
  options.json = options.json || options.pose;
  if (options.pose && fileKind(path) == FileKind::AnimationSet) {
    return usage((path + ": --pose needs a model file or a Bundle, not an animation set").c_str());
  }

  InfoInput input;
  std::string error;
  if (!loadInfoInput(path, input, error)) {
    std::fprintf(stderr, "zavel: %s\n", error.c_str());
    return 1;
  }
  if (options.json) {
    nlohmann::json out;
    if (!infoJson(input, options, out, error)) {
      std::fprintf(stderr, "zavel: %s\n", error.c_str());
      return 1;
    }
    std::cout << out.dump() << "\n";
  } else if (!printInfo(std::cout, input, options, error)) {
    std::fprintf(stderr, "zavel: %s\n", error.c_str());
    return 1;
  }
  std::cout.flush();
  // A damaged set is described above; the status and one line each still say it failed.
  const std::vector<std::string> damaged = damagedSetErrors(input);
  for (const std::string& line : damaged) std::fprintf(stderr, "zavel: %s\n", line.c_str());
  return std::cout && damaged.empty() ? 0 : 1;
}

int help(const char* command) {
  const std::string_view name = command != nullptr ? command : "";
  if (name == "info") return printHelp(kInfoHelp);
  if (name == "pack") return printHelp(kPackHelp);
  if (name == "sample") return printHelp(sample::sampleHelp("zavel sample").c_str());
  if (name == "export") return printHelp(kExportHelp);
  if (name == "textures") return printHelp(kTexturesHelp);
  if (name == "render") return printHelp(kRenderHelp);
  if (name == "thumbnail") return printHelp(kThumbnailHelp);
  if (name == "gallery") return printHelp(kGalleryHelp);
  if (!name.empty()) return usage(("no command " + std::string(name)).c_str());
  return printHelp(kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command");
  const std::string_view command = argv[1];
  int status = 0;
  if (answerInfoOption(command, "zavel", kUsage, status)) return status;
  if (command == "-h") return printHelp(kUsage);
  if (command == "help") return argc > 3 ? usage("help takes one COMMAND") : help(argc == 3 ? argv[2] : nullptr);
  // `zavel COMMAND --help` and `--version` alone after a command answer for that command.
  if (argc == 3 && command != "info" && command != "pack" && command != "sample") {
    const InfoOption option = infoOption(argv[2]);
    if (option == InfoOption::Help) return help(argv[1]);
    if (option == InfoOption::Version) return printVersion("zavel");
  }
  if (command == "info") return runInfo(argc, argv);
  if (command == "export") return runExport(argc - 2, argv + 2, usage);
  if (command == "textures") return runTextures(argc - 2, argv + 2, usage);
  if (command == "pack") return packCommand(argc - 2, argv + 2);
  if (command == "sample") return sample::sampleCommand("zavel sample", argc - 2, argv + 2);
  if (command == "render") return renderCommand(argc - 2, argv + 2);
  if (command == "thumbnail") return thumbnailCommand(argc - 2, argv + 2);
  if (command == "gallery") return galleryCommand(argc - 2, argv + 2);
  return usage(("unknown command " + std::string(command)).c_str());
}
