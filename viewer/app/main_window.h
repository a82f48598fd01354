#pragma once
// The main window of zavelviewer: the view as its central widget, the "View" toolbar with the five
// display toggles and the animation choice controls, the Help menu and the status line.

#include <QMainWindow>

class QAction;
class QComboBox;
class QMenu;
class QSpinBox;
class QToolBar;
class mywidget;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(const char* path);

 private slots:
  void textureToggle();
  void boneToggle();
  void normalToggle();
  void wireframeToggle();
  void weightToggle();
  void about();
  void bundleChanged(QString newBundle);
  void animChanged(int index);

 private:
  void createActions();
  void createMenus();
  void createToolBars();
  void createAnimControls();
  void createStatusBar();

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
};
