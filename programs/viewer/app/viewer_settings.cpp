#include "programs/viewer/app/viewer_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace {

constexpr const char* kRecentFilesKey = "recentFiles";
constexpr const char* kFitOnOpenKey = "fitOnOpen";

// The one store: named after the program alone, whatever the application object is called (the GUI
// tests run the window in programs of other names).
QSettings store() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("zavelviewer")); }

}  // namespace

QStringList recentFiles() {
  QStringList files = store().value(kRecentFilesKey).toStringList();
  files.removeAll(QString());
  return QStringList(files.mid(0, kRecentFileCount));
}

void rememberRecentFile(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList files = recentFiles();
  files.removeAll(absolute);
  files.prepend(absolute);
  store().setValue(kRecentFilesKey, QStringList(files.mid(0, kRecentFileCount)));
}

bool fitOnOpen() { return store().value(kFitOnOpenKey, false).toBool(); }

void setFitOnOpen(bool on) { store().setValue(kFitOnOpenKey, on); }
