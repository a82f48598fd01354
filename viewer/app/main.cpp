// zavelviewer: shows one model file (".zvm") or Bundle (".zvb") given on the command line.

#include <QApplication>

#include "viewer/app/main_window.h"

int main(int argc, char** argv) {
  if (argc < 2) return -1;
  QApplication app(argc, argv);
  // QApplication has taken its own options ("-style fusion", "-reverse") out of argv; the path is the
  // first argument left, and with none left there is nothing to show.
  if (argc < 2) return -1;
  MainWindow window(argv[1]);
  window.show();
  return app.exec();
}
