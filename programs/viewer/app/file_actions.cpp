// The File menu and everything that replaces the file shown: the open dialog, recent files, reload
// (by hand and when the file changes on disk), the folder's next and previous file, a file dropped
// on the window, and the screenshot of the view.

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <span>
#include <string>

#include "input/input_file.h"
#include "output/output_file.h"
#include "programs/viewer/app/folder_files.h"
#include "programs/viewer/app/main_window.h"
#include "programs/viewer/app/viewer_settings.h"
#include "programs/viewer/view/mywidget.h"

namespace {

// A change on disk comes as several events (a write in pieces, a rename over the name): the file is
// read once they have stopped for this long.
constexpr int kReloadDelayMs = 150;

// The first local file of a drag that the viewer can show, or an empty string.
QString droppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && holdsModel(fileKind(url.toLocalFile().toStdString()))) return url.toLocalFile();
  }
  return {};
}

}  // namespace

void MainWindow::createFileActions() {
  openAct = new QAction(tr("&Open..."), this);
  openAct->setObjectName(QStringLiteral("openAct"));
  openAct->setShortcut(QKeySequence::Open);
  openAct->setStatusTip(tr("Open a model file or Bundle"));
  connect(openAct, &QAction::triggered, this, &MainWindow::openDialog);

  reloadAct = new QAction(tr("&Reload"), this);
  reloadAct->setObjectName(QStringLiteral("reloadAct"));
  reloadAct->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
  reloadAct->setStatusTip(tr("Read the file shown again"));
  connect(reloadAct, &QAction::triggered, this, &MainWindow::reload);

  // Ctrl+S is the framework's own snapshot (with its own dialog).
  screenshotAct = new QAction(tr("&Save Screenshot..."), this);
  screenshotAct->setObjectName(QStringLiteral("screenshotAct"));
  screenshotAct->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  screenshotAct->setStatusTip(tr("Save the view as a PNG image"));
  connect(screenshotAct, &QAction::triggered, this, &MainWindow::saveScreenshot);

  nextFileAct = new QAction(tr("&Next File in Folder"), this);
  nextFileAct->setObjectName(QStringLiteral("nextFileAct"));
  nextFileAct->setShortcut(QKeySequence(Qt::Key_PageDown));
  nextFileAct->setStatusTip(tr("Open the next model file or Bundle of the folder, by name"));
  connect(nextFileAct, &QAction::triggered, this, &MainWindow::nextFile);

  previousFileAct = new QAction(tr("&Previous File in Folder"), this);
  previousFileAct->setObjectName(QStringLiteral("previousFileAct"));
  previousFileAct->setShortcut(QKeySequence(Qt::Key_PageUp));
  previousFileAct->setStatusTip(tr("Open the previous model file or Bundle of the folder, by name"));
  connect(previousFileAct, &QAction::triggered, this, &MainWindow::previousFile);

  quitAct = new QAction(tr("&Quit"), this);
  quitAct->setObjectName(QStringLiteral("quitAct"));
  quitAct->setShortcut(QKeySequence::Quit);
  quitAct->setStatusTip(tr("Close the window"));
  connect(quitAct, &QAction::triggered, this, &QWidget::close);

  watcher = new QFileSystemWatcher(this);
  reloadTimer = new QTimer(this);
  reloadTimer->setSingleShot(true);
  reloadTimer->setInterval(kReloadDelayMs);
  connect(watcher, &QFileSystemWatcher::fileChanged, reloadTimer, qOverload<>(&QTimer::start));
  connect(watcher, &QFileSystemWatcher::directoryChanged, this, &MainWindow::folderChangedOnDisk);
  connect(reloadTimer, &QTimer::timeout, this, &MainWindow::fileChangedOnDisk);
  setAcceptDrops(true);
}

void MainWindow::createFileMenu() {
  fileMenu = menuBar()->addMenu(tr("&File"));
  fileMenu->setObjectName(QStringLiteral("fileMenu"));
  fileMenu->addAction(openAct);
  recentMenu = fileMenu->addMenu(tr("Open &Recent"));
  recentMenu->setObjectName(QStringLiteral("recentMenu"));
  fileMenu->addAction(reloadAct);
  fileMenu->addSeparator();
  fileMenu->addAction(nextFileAct);
  fileMenu->addAction(previousFileAct);
  fileMenu->addSeparator();
  fileMenu->addAction(screenshotAct);
  fileMenu->addSeparator();
  fileMenu->addAction(quitAct);
  rebuildRecentMenu();
}

void MainWindow::rebuildRecentMenu() {
  // Rebuilt from within an entry's own triggered signal: the old entries go once it has returned.
  for (QAction* entry : recentMenu->actions()) {
    recentMenu->removeAction(entry);
    entry->deleteLater();
  }
  const QStringList files = recentFiles();
  for (int i = 0; i < files.size(); ++i) {
    // Numbered 1 to 9 and 0 for the keyboard, as menus of recent files are.
    QAction* action = recentMenu->addAction(QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(files[i]));
    const QString path = files[i];
    connect(action, &QAction::triggered, this, [this, path] { openPathOrTell(path); });
  }
  recentMenu->setEnabled(!files.isEmpty());
}

bool MainWindow::openPath(const QString& path, QString& error) {
  std::string reason;
  if (!viewer->openFile(QFile::encodeName(path).constData(), reason)) {
    error = QString::fromLocal8Bit(reason.c_str());
    return false;
  }
  sessionReplaced();
  return true;
}

void MainWindow::openPathOrTell(const QString& path) {
  QString error;
  if (!openPath(path, error)) QMessageBox::warning(this, tr("Open"), error);
}

void MainWindow::openDialog() {
  const QString folder = QFileInfo(QFile::decodeName(viewer->session().path().c_str())).absolutePath();
  const QString path = QFileDialog::getOpenFileName(this, tr("Open"), folder,
                                                    tr("Models and Bundles (*.zvm *.zvb *.ZVM *.ZVB)"));
  if (!path.isEmpty()) openPathOrTell(path);
}

bool MainWindow::reopen(QString& error) {
  const Session& session = viewer->session();
  const int animation = session.currentAnimation;
  const QString setText = session.currentAnimSet >= 0 ? animSetCombo->currentText() : QString();
  if (!openPath(QFile::decodeName(session.path().c_str()), error)) return false;
  const int index = setText.isEmpty() ? -1 : animSetCombo->findText(setText);
  if (index >= 0) {
    animSetCombo->setCurrentIndex(index);
    bundleChanged(setText);
    if (animation <= animSpinBox->maximum()) animSpinBox->setValue(animation);
  }
  return true;
}

void MainWindow::reload() {
  QString error;
  if (!reopen(error)) QMessageBox::warning(this, tr("Reload"), error);
}

void MainWindow::fileChangedOnDisk() {
  // Gone for now (removed, or between a removal and a new file): the folder's watch tells when a
  // file of that name is back.
  if (!QFileInfo::exists(QFile::decodeName(viewer->session().path().c_str()))) return;
  QString error;
  if (reopen(error)) {
    reloadProblem.clear();
    return;
  }
  // A file caught half written fails here and is read again on its next change; the model shown
  // stays, and the file field says why it is not the file on disk.
  reloadProblem = error;
  watchCurrentFile();
  updateFileField();
}

void MainWindow::folderChangedOnDisk() {
  const QString path = QFile::decodeName(viewer->session().path().c_str());
  if (!watcher->files().contains(path) && QFileInfo::exists(path)) reloadTimer->start();
}

// The file itself for its changes, and its folder for a file that comes back under its name. A
// file renamed over the name, or removed, ends the watch of the old one, so the name is watched
// anew after every open.
void MainWindow::watchCurrentFile() {
  if (!watcher->files().isEmpty()) watcher->removePaths(watcher->files());
  if (!watcher->directories().isEmpty()) watcher->removePaths(watcher->directories());
  const QString path = QFile::decodeName(viewer->session().path().c_str());
  watcher->addPath(path);
  watcher->addPath(QFileInfo(path).absolutePath());
}

void MainWindow::setFileList(const QStringList& files) {
  fileList.clear();
  for (const QString& file : files) fileList << QFileInfo(file).absoluteFilePath();
  updateFileField();
}

FolderPlace MainWindow::placeOf(const QString& path) const {
  FolderPlace place;
  place.index = static_cast<int>(fileList.indexOf(QFileInfo(path).absoluteFilePath()));
  if (place.index < 0) return folderPlace(path);
  place.files = fileList;
  return place;
}

void MainWindow::nextFile() { openNeighbour(1); }

void MainWindow::previousFile() { openNeighbour(-1); }

// Opens the nearest neighbour that loads. Files that fail on the way are skipped, so that one
// damaged Bundle does not stop the flipping, and told together in one box.
void MainWindow::openNeighbour(int direction) {
  const QString path = QFile::decodeName(viewer->session().path().c_str());
  QStringList failures;
  for (const QString& candidate : neighbours(placeOf(path), path, direction)) {
    QString error;
    if (openPath(candidate, error)) break;
    failures << error;
  }
  if (!failures.isEmpty()) QMessageBox::warning(this, tr("Open"), failures.join('\n'));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (!droppedFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
  const QString path = droppedFile(e->mimeData());
  if (path.isEmpty()) return;
  e->acceptProposedAction();
  openPathOrTell(path);
}

void MainWindow::saveScreenshot() {
  const QFileInfo shown(QFile::decodeName(viewer->session().path().c_str()));
  QString path = QFileDialog::getSaveFileName(this, tr("Save Screenshot"),
                                              shown.absoluteDir().filePath(shown.completeBaseName() + ".png"),
                                              tr("PNG images (*.png)"));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += ".png";
  QString error;
  if (!saveViewImage(path, error)) QMessageBox::warning(this, tr("Save Screenshot"), error);
}

// The frame as the view shows it, written whole or not at all like every file the programs write.
bool MainWindow::saveViewImage(const QString& path, QString& error) {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !viewer->grabFramebuffer().save(&buffer, "PNG")) {
    error = path + tr(": cannot encode the view as PNG");
    return false;
  }
  const OutputError written = writeOutputFile(
      QFile::encodeName(path).toStdString(),
      std::span(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size())));
  if (!written.failed()) return true;
  error = QString::fromLocal8Bit(written.message.c_str());
  return false;
}

// Everything of the window that follows the file: the set choices (back to "bind pose"), the status
// line and fields, and followFile. The toggles belong to the view and stay.
void MainWindow::sessionReplaced() {
  fillAnimSetCombo();
  animSetCombo->setCurrentIndex(0);
  bundleChanged(animSetCombo->itemText(0));
  createStatusBar();
  followFile();
  viewer->showPose();
}

// What every file opened gets, the first one included: the watch, the status fields, a place in
// the recent files and, when chosen, the camera fitted to it.
void MainWindow::followFile() {
  reloadProblem.clear();
  watchCurrentFile();
  updateFileField();
  updateTickField();
  rememberRecentFile(QFile::decodeName(viewer->session().path().c_str()));
  rebuildRecentMenu();
  if (fitOnOpenAct->isChecked()) viewer->fitModel();
}

void MainWindow::updateFileField() {
  const QString path = QFile::decodeName(viewer->session().path().c_str());
  QString text = placeText(placeOf(path), path);
  if (!reloadProblem.isEmpty()) text += tr(" (not read again: %1)").arg(reloadProblem);
  // The field's whole text is its accessible name; what it shows may be elided. The tooltip holds
  // what an elided field may not show: the whole path, and why the file was not read again.
  fileField->setAccessibleName(text);
  QString tip = QFileInfo(path).absoluteFilePath();
  if (!reloadProblem.isEmpty()) tip += "\n" + tr("not read again: %1").arg(reloadProblem);
  fileField->setToolTip(tip);
  fitFileField();
}

// The status line's text comes first: the file field takes the room it leaves and shows its text
// elided in the middle when that is short. The status bar draws its message from 6 pixels in up to
// 2 pixels before its first permanent field. The field's right end is where the bar's layout puts
// it, whatever its text; when the layout moves it (a new width, the size grip shown), this runs again.
void MainWindow::fitFileField() {
  const QFontMetrics metrics = fileField->fontMetrics();
  const int messageEnd = 6 + statusBar()->fontMetrics().horizontalAdvance(statusText) + 2;
  const int room = fileField->geometry().right() + 1 - messageEnd;
  // What the label adds around its text: margins and indent.
  const int frame = fileField->sizeHint().width() - metrics.horizontalAdvance(fileField->text());
  const QString shown = metrics.elidedText(fileField->accessibleName(), Qt::ElideMiddle, std::max(0, room - frame));
  if (shown != fileField->text()) fileField->setText(shown);
}
