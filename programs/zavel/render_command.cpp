// `zavel render`: one picture of a model file or Bundle, drawn offscreen, as the viewer shows it.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "offscreen/image_files.h"
#include "offscreen/pictures.h"
#include "output/output_file.h"
#include "programs/zavel/command.h"
#include "programs/zavel/model_input.h"
#include "programs/zavel/pictures.h"

namespace {

// The help text of --size states 640x480 on its own, so a change here has to be made there as
// well.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// "WxH" with each side from 1 to the framebuffer's limit.
bool parseSize(std::string_view text, int& width, int& height) {
  // Splits at the first "x": "640x480" gives "640" and "480", while "640x480x2" leaves "480x2" to
  // be parsed as the height.
  const size_t x = text.find('x');
  return x != std::string_view::npos && parseNumber(text.substr(0, x), 1, kMaxFramebufferSide, width) &&
         parseNumber(text.substr(x + 1), 1, kMaxFramebufferSide, height);
}

// Takes one word per turn from the front of list: "bones,wireframe" sets bones, then wireframe,
// then stops as no comma is left. An empty word, as in "bones,", is refused like an unknown one.
// Flags are only ever set, and those set before a bad word stay set.
bool parseShow(std::string_view list, DisplayFlags& flags, std::string& problem) {
  for (bool more = true; more;) {
    const size_t comma = list.find(',');
    const std::string_view word = list.substr(0, comma);
    if (word == "bones") {
      flags.bones = true;
    } else if (word == "normals") {
      flags.normals = true;
    } else if (word == "wireframe") {
      flags.wireframe = true;
    } else if (word == "skinning") {
      flags.skinning = true;
    } else {
      problem = "--show takes bones, normals, wireframe and skinning, not \"" + std::string(word) + "\"";
      return false;
    }
    more = comma != std::string_view::npos;
    if (more) list = list.substr(comma + 1);
  }
  return true;
}

}  // namespace

int pictureFailure(const char* command, const std::string& message) {
  std::fprintf(stderr, "zavel %s: %s\n", command, message.c_str());
  return 1;
}

int drawAndWrite(const char* command, const std::string& path, const std::string& out,
                 const StillOptions& options, bool keepAlpha) {
  // Asked before the model is loaded, so a refused OUT costs no drawing. This is the one path that
  // returns 2, the status of a usage error.
  if (outputRefused(("zavel " + std::string(command)).c_str(), out, OutputKind::Png, {path})) return 2;
  std::string error;
  Scene scene;
  if (!openScene(path, scene, error)) return pictureFailure(command, error);
  // Declared outside the block because the bytes outlive the drawing context, which is gone before
  // the file is written.
  std::vector<uint8_t> png;
  {
    OffscreenContext context;
    if (!context.create(error)) return pictureFailure(command, error);
    RgbaImage image;
    const bool drawn = renderStill(context, scene, options, image, error);
    // Runs before drawn is tested, so the textures are released after a failed drawing too, and
    // while the context they were made in still exists.
    releaseSceneTextures(scene);
    if (!drawn) return pictureFailure(command, error);
    if (!encodePng(image, keepAlpha, png, error)) return pictureFailure(command, out + ": " + error);
  }
  if (const OutputError written = writeOutputFile(out, png); written.failed()) {
    return pictureFailure(command, written.message);
  }
  return 0;
}

namespace {

// The handlers set up in declare() store their values in the members, and run() then merges those
// into options_ and draws. They capture this, so the command object must outlive their use.
class RenderCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"FILE OUT.png {options}"});
    cli.overview("  render draws FILE as the viewer shows it into a PNG, with no display needed\n");
    cli.description("Draws the model file or Bundle FILE as the viewer shows it into a PNG, with no display needed.\n");
    cli.optionColumn(23);
    const std::string sizeProblem = "--size takes WxH, each side 1 to " + std::to_string(kMaxFramebufferSide);
    cli.option("--size", "WxH", "picture size (default 640x480)", 1, sizeProblem,
               [this, sizeProblem](std::span<const std::string> v, std::string& problem) {
                 problem = sizeProblem;
                 return parseSize(v[0], options_.width, options_.height);
               });
    declarePoseOption(cli, "the pose after TICKS ticks of animation ANIM of set SET (-1: bind pose)", pose_);
    cli.option("--show", "LIST", "overlays: bones, normals, wireframe, skinning, separated by commas", 1,
               "--show takes a LIST",
               [this](std::span<const std::string> v, std::string& problem) {
                 // parseShow replaces the general message with one that quotes the word it
                 // refused.
                 return parseShow(v[0], options_.display, problem);
               });
    cli.flag("--no-textures", "draw without textures", noTextures_);
    cli.flag("--no-grid", "the model alone, on a transparent background", noGrid_);
    cli.option("--camera", "viewer|fit", "the viewer's start-up camera, or (default) that view framing the model", 1,
               "--camera takes viewer or fit", [this](std::span<const std::string> v, std::string& problem) {
                 problem = "--camera takes viewer or fit";
                 // Needed before the assignment below, which would otherwise take every word but
                 // "viewer" as fit.
                 if (v[0] != "viewer" && v[0] != "fit") return false;
                 options_.camera.placement = v[0] == "viewer" ? CameraPlacement::Viewer : CameraPlacement::Fit;
                 return true;
               });
    const std::string turnProblem = "--turn takes YAW (-360 to 360) and PITCH (-90 to 90) in degrees";
    cli.option("--turn", "YAW PITCH", "turn the camera about the model, in degrees", 2, turnProblem,
               [this, turnProblem](std::span<const std::string> v, std::string& problem) {
                 problem = turnProblem;
                 // "--turn 30 -10" sets yaw to 30 and pitch to -10; the pitch ends at 90 either
                 // way, straight above or below.
                 return parseNumber(v[0], -360.0, 360.0, options_.camera.yaw) &&
                        parseNumber(v[1], -90.0, 90.0, options_.camera.pitch);
               });
    cli.exitStatus(
        "Exit status: 0 on success; 1 when FILE cannot be read, no OpenGL can be had or OUT.png cannot\n"
        "be written; 2 on a usage error.\n");
    cli.usageNote("\n  LIST: bones, normals, wireframe, skinning, separated by commas\n");
  }

  int run(const CommandLine& cli) override {
    if (cli.paths().size() != 2) return cli.usageError("render takes FILE and OUT.png");
    if (!holdsModel(fileKind(cli.paths()[0]))) return cli.usageError(cli.paths()[0] + ": FILE must end in .zvm or .zvb");
    if (noTextures_) options_.display.textures = false;
    // Without a given pose, the set, animation and ticks that StillOptions starts with stay in
    // force.
    if (pose_.given) {
      options_.set = pose_.set;
      options_.animation = pose_.animation;
      options_.ticks = pose_.ticks;
    }
    options_.grid = !noGrid_;
    // noGrid_ serves twice: it drops the grid above and is passed as keepAlpha here, so only a
    // picture without the grid keeps its transparent background.
    return drawAndWrite("render", cli.paths()[0], cli.paths()[1], options_, noGrid_);
  }

 private:
  // The lambda is called on the spot to change just the two sides; every other option keeps the
  // default of StillOptions, and --size can still replace both.
  StillOptions options_ = [] {
    StillOptions options;
    options.width = kDefaultWidth;
    options.height = kDefaultHeight;
    return options;
  }();
  PoseChoice pose_;
  bool noTextures_ = false;
  bool noGrid_ = false;
};

}  // namespace

std::unique_ptr<Command> renderCommand() { return std::make_unique<RenderCommand>(); }
