#pragma once
// The files of a folder that the viewer shows (".zvm" and ".zvb" in any letter case), in name
// order, so that a dump can be flipped through file by file.

#include <QString>
#include <QStringList>

struct FolderPlace {
  QStringList files;  // absolute paths of the folder's model files and Bundles, by name
  int index = -1;     // the file's place among them; -1 when it is not among them (gone, or another kind)
};

FolderPlace folderPlace(const QString& path);

// The neighbour files to try from place in direction +1 (next) or -1 (previous), nearest first.
// A file no longer listed counts from where its name would be.
QStringList neighbours(const FolderPlace& place, const QString& path, int direction);

// "pc/0003.zvb, 4 of 13": the folder's and the file's name, and the file's place when it has one.
QString placeText(const FolderPlace& place, const QString& path);
