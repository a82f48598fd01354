// zavelviewer: shows one model file (".zvm") or Bundle (".zvb") given on the command line.

#include <QApplication>

#include "viewer/app/main_window.h"

int main(int argc, char** argv) {
  if (argc < 2) return -1;
  // Taken before QApplication removes its own options from argv, which could leave argv[1] null.
  const char* path = argv[1];
  QApplication app(argc, argv);
  MainWindow window(path);
  window.show();
  return app.exec();
}
