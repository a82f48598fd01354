/*
 * Turns a path into the sorted list of model files beside it and the path's index there, from
 * which the neighbours to try and the status text are worked out.
 */
#include "programs/viewer/app/folder_files.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "input/input_file.h"

FolderPlace folderPlace(const QString& path) {
  const QFileInfo info(path);
  FolderPlace place;
  const QDir folder = info.absoluteDir();
  for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
    if (holdsModel(fileKind(name.toStdString()))) place.files << folder.absoluteFilePath(name);
  }
  // The match is on the exact absolute path string; indexOf gives -1 when nothing equals it.
  place.index = static_cast<int>(place.files.indexOf(info.absoluteFilePath()));
  return place;
}

QStringList neighbours(const FolderPlace& place, const QString& path, int direction) {
  const auto count = static_cast<int>(place.files.size());
  int first = 0;
  if (place.index >= 0) {
    first = place.index + direction;
  } else {
    // The first listed name after the file's own (QDir's name order is the strings' order).
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The binary search needs files in ascending order.
    const auto after = std::upper_bound(place.files.begin(), place.files.end(), absolute);
    first = static_cast<int>(after - place.files.begin());
    // With a, c, e listed and b gone, after is c at 1: next starts at 1, previous at 0.
    if (direction < 0) --first;
  }
  QStringList out;
  // Stops at either end without wrapping; direction must not be 0, or i would never move.
  for (int i = first; i >= 0 && i < count; i += direction) out << place.files[i];
  return out;
}

QString placeText(const FolderPlace& place, const QString& path) {
  const QFileInfo info(path);
  const QString name = info.absoluteDir().dirName() + "/" + info.fileName();
  if (place.index < 0) return name;
  return QStringLiteral("%1, %2 of %3").arg(name).arg(place.index + 1).arg(place.files.size());
}
