// `zavel render` and `zavel thumbnail`: one picture of a model file or Bundle, drawn offscreen.

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "offscreen/image_files.h"
#include "offscreen/pictures.h"
#include "output/output_file.h"
#include "programs/zavel/info.h"
#include "programs/zavel/pictures.h"

namespace {

constexpr const char* kRenderUsage =
    "usage: zavel render FILE OUT.png [--size WxH] [--pose SET ANIM TICKS] [--show LIST] [--no-textures]\n"
    "                    [--camera viewer|fit] [--turn YAW PITCH]\n"
    "  LIST: bones, normals, wireframe, skinning, separated by commas\n";
constexpr const char* kThumbnailUsage = "usage: zavel thumbnail IN OUT SIZE\n";

// File managers run thumbnailers on whatever the user browses: a file larger than any real model or
// Bundle (a few hundred kilobytes) is left alone rather than read whole.
constexpr off_t kThumbnailMaxInputBytes = off_t{32} << 20;
constexpr int kMaxThumbnailSize = 2048;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

int usage(const char* command, const char* text, const std::string& problem) {
  std::fprintf(stderr, "zavel %s: %s\n%s", command, problem.c_str(), text);
  return 2;
}

int failure(const char* command, const std::string& message) {
  std::fprintf(stderr, "zavel %s: %s\n", command, message.c_str());
  return 1;
}

template <typename Number>
bool parseNumber(std::string_view text, Number low, Number high, Number& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty() && value >= low && value <= high;
}

// "WxH" with each side from 1 to the framebuffer's limit.
bool parseSize(std::string_view text, int& width, int& height) {
  const size_t x = text.find('x');
  return x != std::string_view::npos && parseNumber(text.substr(0, x), 1, kMaxFramebufferSide, width) &&
         parseNumber(text.substr(x + 1), 1, kMaxFramebufferSide, height);
}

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

// Loads path, draws it as options say and writes the PNG to out. The status to exit with.
int drawAndWrite(const char* command, const std::string& path, const std::string& out,
                 const StillOptions& options, bool keepAlpha) {
  std::string error;
  Scene scene;
  if (!openScene(path, scene, error)) return failure(command, error);
  std::vector<uint8_t> png;
  {
    OffscreenContext context;
    if (!context.create(error)) return failure(command, error);
    RgbaImage image;
    const bool drawn = renderStill(context, scene, options, image, error);
    releaseSceneTextures(context);
    if (!drawn) return failure(command, error);
    if (!encodePng(image, keepAlpha, png, error)) return failure(command, out + ": " + error);
  }
  if (const OutputError written = writeOutputFile(out, png); written.failed()) {
    return failure(command, written.message);
  }
  return 0;
}

}  // namespace

int renderCommand(int argc, char** args) {
  const char* command = "render";
  StillOptions options;
  options.width = kDefaultWidth;
  options.height = kDefaultHeight;
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = args[i];
    const int left = argc - 1 - i;
    std::string problem;
    if (arg == "--size") {
      if (left < 1 || !parseSize(args[i + 1], options.width, options.height)) {
        return usage(command, kRenderUsage,
                     "--size takes WxH, each side 1 to " + std::to_string(kMaxFramebufferSide));
      }
      i += 1;
    } else if (arg == "--pose") {
      // SET may be -1, so the values are taken before the option test below.
      if (left < 3) return usage(command, kRenderUsage, "--pose takes SET ANIM TICKS");
      InfoOptions pose;
      if (!parsePoseArguments(args[i + 1], args[i + 2], args[i + 3], pose, problem)) {
        return usage(command, kRenderUsage, problem);
      }
      options.set = pose.poseSet;
      options.animation = pose.poseAnimation;
      options.ticks = pose.poseTicks;
      i += 3;
    } else if (arg == "--show") {
      if (left < 1) return usage(command, kRenderUsage, "--show takes a LIST");
      if (!parseShow(args[i + 1], options.display, problem)) return usage(command, kRenderUsage, problem);
      i += 1;
    } else if (arg == "--no-textures") {
      options.display.textures = false;
    } else if (arg == "--camera") {
      const std::string_view placement = left < 1 ? std::string_view() : std::string_view(args[i + 1]);
      if (placement == "viewer") {
        options.camera.placement = CameraPlacement::Viewer;
      } else if (placement == "fit") {
        options.camera.placement = CameraPlacement::Fit;
      } else {
        return usage(command, kRenderUsage, "--camera takes viewer or fit");
      }
      i += 1;
    } else if (arg == "--turn") {
      if (left < 2 || !parseNumber(std::string_view(args[i + 1]), -360.0, 360.0, options.camera.yaw) ||
          !parseNumber(std::string_view(args[i + 2]), -90.0, 90.0, options.camera.pitch)) {
        return usage(command, kRenderUsage,
                     "--turn takes YAW (-360 to 360) and PITCH (-90 to 90) in degrees");
      }
      i += 2;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(command, kRenderUsage, "unknown option " + std::string(arg));
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) return usage(command, kRenderUsage, "render takes FILE and OUT.png");
  return drawAndWrite(command, paths[0], paths[1], options, false);
}

int thumbnailCommand(int argc, char** args) {
  const char* command = "thumbnail";
  if (argc != 3) return usage(command, kThumbnailUsage, "thumbnail takes IN, OUT and SIZE");
  const std::string in = args[0];
  const std::string out = args[1];
  int size = 0;
  if (!parseNumber(std::string_view(args[2]), 1, kMaxThumbnailSize, size)) {
    return usage(command, kThumbnailUsage, "SIZE must be 1 to " + std::to_string(kMaxThumbnailSize));
  }
  struct stat status {};
  if (stat(in.c_str(), &status) != 0) return failure(command, in + ": cannot open: " + std::strerror(errno));
  if (S_ISREG(status.st_mode) && status.st_size > kThumbnailMaxInputBytes) {
    return failure(command, in + ": skipped: " + std::to_string(status.st_size) + " bytes, over the " +
                                std::to_string(kThumbnailMaxInputBytes) + " a thumbnail is drawn for");
  }
  return drawAndWrite(command, in, out, thumbnailOptions(size), true);
}
