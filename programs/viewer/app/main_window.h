#pragma once
// The main window of zavelviewer: the view as its central widget, the "View" toolbar with the five
// display toggles and the animation choice controls, the Help menu and the status line; around
// them the File menu (open, recent files, reload, screenshot, the folder's next and previous file),
// animation review (play/pause, tick steps, speed) and camera commands on a toolbar row of their
// own, ending with the tick of the playing animation, and a status field with the file's place in
// its folder or in the list of files given, which gives way to the status line when room is short.

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

#include "programs/viewer/app/folder_files.h"

class QAction;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFileSystemWatcher;
class QLabel;
class QMenu;
class QSpinBox;
class QTimer;
class QToolBar;
class mywidget;
struct Session;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The window of an opened session (main opens the file named on the command line and reports a
  // failure itself).
  explicit MainWindow(std::unique_ptr<Session> session);

  // Opens path in place of the current file, as every open command does; on a failure the current
  // model stays and error holds the one-line reason.
  bool openPath(const QString& path, QString& error);
  // The same, telling a failure in a message box.
  void openPathOrTell(const QString& path);
  // The files the next and previous file commands go through while the file shown is one of them
  // (the files named on the command line), instead of its folder's.
  void setFileList(const QStringList& files);

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private slots:
  void textureToggle();
  void boneToggle();
  void normalToggle();
  void wireframeToggle();
  void weightToggle();
  void about();
  void bundleChanged(QString newBundle);
  void animChanged(int index);

  void openDialog();
  void reload();
  void saveScreenshot();
  void nextFile();
  void previousFile();
  void fileChangedOnDisk();
  void folderChangedOnDisk();
  void playToggle();
  void animationToggled(bool started);
  void speedChanged(int index);
  void poseChanged();
  void keys();

 private:
  void createActions();
  void createMenus();
  void createToolBars();
  void createAnimControls();
  void createStatusBar();

  void createFileActions();
  void createReviewActions();
  void createCameraActions();
  void createFileMenu();
  void createReviewMenus();
  void createReviewToolBar();
  void createStatusFields();
  void describeAddedKeys();

  QList<QAction*> addedKeyActions() const;
  void followFile();
  void fillAnimSetCombo();
  void showChoiceWhileStopped();
  void sessionReplaced();
  bool reopen(QString& error);
  bool saveViewImage(const QString& path, QString& error);
  void openNeighbour(int direction);
  FolderPlace placeOf(const QString& path) const;
  void rebuildRecentMenu();
  void watchCurrentFile();
  void updateFileField();
  void fitFileField();
  void updateTickField();

  mywidget* viewer = nullptr;
  QToolBar* viewToolBar = nullptr;
  QMenu* helpMenu = nullptr;
  QComboBox* animSetCombo = nullptr;
  QSpinBox* animSpinBox = nullptr;
  QAction* textureAct = nullptr;
  QAction* boneAct = nullptr;
  QAction* normalAct = nullptr;
  QAction* wireframeAct = nullptr;
  QAction* weightAct = nullptr;
  QAction* aboutAct = nullptr;
  QAction* aboutQtAct = nullptr;

  QString statusText;  // the status line of the file shown ("Loaded 2 objects ...")
  QMenu* fileMenu = nullptr;
  QMenu* recentMenu = nullptr;
  QMenu* animationMenu = nullptr;
  QMenu* cameraMenu = nullptr;
  QToolBar* reviewToolBar = nullptr;
  QComboBox* speedCombo = nullptr;
  QLabel* fileField = nullptr;
  QLabel* tickField = nullptr;
  QStringList fileList;  // absolute paths; empty: the folder's files
  QFileSystemWatcher* watcher = nullptr;
  QTimer* reloadTimer = nullptr;
  QString reloadProblem;  // why the last reload after a change on disk failed, empty when it did not
  QAction* openAct = nullptr;
  QAction* reloadAct = nullptr;
  QAction* screenshotAct = nullptr;
  QAction* nextFileAct = nullptr;
  QAction* previousFileAct = nullptr;
  QAction* quitAct = nullptr;
  QAction* playAct = nullptr;
  QAction* stepForwardAct = nullptr;
  QAction* stepBackAct = nullptr;
  QAction* backToChoiceAct = nullptr;
  QAction* fitAct = nullptr;
  QAction* frontViewAct = nullptr;
  QAction* sideViewAct = nullptr;
  QAction* topViewAct = nullptr;
  QAction* startupCameraAct = nullptr;
  QAction* fitOnOpenAct = nullptr;
  QAction* keysAct = nullptr;
  QAction* viewerHelpAct = nullptr;
};
