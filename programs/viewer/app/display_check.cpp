#include "programs/viewer/app/display_check.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The value of Qt's option `name` on the command line, or null.
const char* qtOption(int argc, char** argv, std::string_view name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return nullptr;
}

bool set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool displayAvailable(int argc, char** argv) {
  const char* option = qtOption(argc, argv, "-platform");
  std::string platform = option != nullptr ? option : set("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  platform = platform.substr(0, platform.find(':'));  // "xcb:arguments"
  // Without a platform named, Qt may choose Wayland on a Wayland session: its own choice then.
  if (platform.empty() && set("WAYLAND_DISPLAY")) return true;
  if (!platform.empty() && platform != "xcb") return true;
  Display* display = XOpenDisplay(qtOption(argc, argv, "-display"));
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}
