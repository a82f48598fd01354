#pragma once
// What zavelviewer remembers between runs, kept by QSettings under the program's name
// (~/.config/zavelviewer.conf on Linux): the recently opened files and whether to fit the model
// on open.

#include <QString>
#include <QStringList>

inline constexpr int kRecentFileCount = 10;

// Most recent first, at most kRecentFileCount absolute paths.
QStringList recentFiles();
// Puts path (made absolute) first, dropping an older entry of it and the oldest beyond the count.
void rememberRecentFile(const QString& path);

// Off unless the user turned it on.
bool fitOnOpen();
void setFitOnOpen(bool on);
