// zavelviewer: shows the model file (".zvm") or Bundle (".zvb") given on the command line; further
// files given make the list the next and previous file commands go through.

#include <QApplication>
#include <QStringList>

#include <cstdlib>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "programs/viewer/app/display_check.h"
#include "programs/viewer/app/main_window.h"
#include "session/session.h"

namespace {

constexpr const char* kHelp =
    "usage: zavelviewer FILE [MORE_FILES...]\n"
    "Shows the model file (.zvm) or Bundle (.zvb) FILE, the extension in any letter case, lit and\n"
    "textured in a 3D view over a ground grid, and plays the animation sets a Bundle holds. With\n"
    "more files, PageDown and PageUp (the next and previous file) go through FILE and them in the\n"
    "order given, instead of through FILE's folder; one that is not a .zvm or .zvb file is left out\n"
    "of the list with a line on standard error.\n"
    "\n"
    "The View toolbar toggles the texture, the bones, the normals, the wireframe and the skinning\n"
    "display, and chooses the animation set and the animation in it. The triangle under the pointer\n"
    "turns red; Space tells which it is. Left drag turns the camera, right drag moves it, the wheel\n"
    "zooms, Return stops and restarts the animation, H shows the view's help, Escape quits.\n"
    "\n"
    "Needs a display: run it in a desktop session, or under xvfb-run.\n"
    "\n"
    "Exit status: 0 when the window is closed; 255 (-1), with one line on standard error, without a\n"
    "FILE, for a FILE that is not .zvm or .zvb or cannot be shown, and without a display.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

constexpr const char* kUsageLine = "zavelviewer: usage: zavelviewer FILE.zvm|FILE.zvb (zavelviewer --help tells more)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsageLine, stderr);
    return -1;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (answerInfoOption(argv[i], "zavelviewer", kHelp, status)) return status;
  }
  if (!displayAvailable(argc, argv)) {
    std::fputs("zavelviewer: cannot open a display; run it under a desktop session or xvfb-run\n", stderr);
    return -1;
  }
  QApplication app(argc, argv);
  // QApplication has taken its own options ("-style fusion", "-reverse") out of argv; the path is the
  // first argument left, and with none left there is nothing to show.
  if (argc < 2) {
    std::fputs(kUsageLine, stderr);
    return -1;
  }
  // A file that cannot be shown ends the program before any window exists, with one line saying why.
  const char* path = argv[1];
  const FileKind kind = fileKind(path);
  if (!holdsModel(kind)) {
    std::fprintf(stderr, "zavelviewer: %s: %s\n", path,
                 kind == FileKind::AnimationSet ? "an animation set is not shown on its own; open the Bundle that holds it"
                                                : "not a model file (.zvm) or Bundle (.zvb)");
    // Ends with the application still alive, as before any window: destroying it here would free
    // the platform's screen objects only in part.
    std::exit(-1);
  }
  std::string error;
  std::unique_ptr<Session> session = openSession(path, error);
  if (session == nullptr) {
    std::fprintf(stderr, "zavelviewer: %s\n", error.c_str());
    std::exit(-1);
  }
  MainWindow window(std::move(session));
  if (argc > 2) {
    QStringList files{QString::fromLocal8Bit(path)};
    for (int i = 2; i < argc; ++i) {
      if (holdsModel(fileKind(argv[i]))) {
        files << QString::fromLocal8Bit(argv[i]);
      } else {
        std::fprintf(stderr, "zavelviewer: %s: not a model file (.zvm) or Bundle (.zvb); left out of the list\n", argv[i]);
      }
    }
    window.setFileList(files);
  }
  window.show();
  return app.exec();
}
