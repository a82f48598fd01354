#include "programs/viewer/app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>

#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"

MainWindow::MainWindow(std::unique_ptr<Session> session) : QMainWindow(nullptr) {
  viewer = new mywidget(std::move(session));
  setCentralWidget(viewer);
  createActions();
  createMenus();
  createToolBars();
  createStatusBar();
  createStatusFields();
  describeAddedKeys();
  setWindowTitle(tr("ZavelViewer 0.2"));
  setMinimumSize(160, 160);
  resize(480, 320);
  followFile();
}

// One checkable toolbar action; object names let tests and tools find them.
static QAction* makeToggle(QMainWindow* window, const char* icon, const QString& text, bool on,
                           const char* objectName) {
  auto* action = new QAction(QIcon(QString::fromLatin1(icon)), text, window);
  action->setObjectName(QString::fromLatin1(objectName));
  action->setCheckable(true);
  action->setChecked(on);
  return action;
}

void MainWindow::createActions() {
  textureAct = makeToggle(this, ":/images/textureToggle.png", tr("&Texture On/Off"), true, "textureAct");
  connect(textureAct, &QAction::triggered, this, &MainWindow::textureToggle);
  boneAct = makeToggle(this, ":/images/boneToggle.png", tr("&Bones On/Off"), false, "boneAct");
  connect(boneAct, &QAction::triggered, this, &MainWindow::boneToggle);
  normalAct = makeToggle(this, ":/images/normalToggle.png", tr("&Normales On/Off"), false, "normalAct");
  connect(normalAct, &QAction::triggered, this, &MainWindow::normalToggle);
  wireframeAct =
      makeToggle(this, ":/images/wireframeToggle.png", tr("&Wireframe On/Off"), false, "wireframeAct");
  connect(wireframeAct, &QAction::triggered, this, &MainWindow::wireframeToggle);
  weightAct = makeToggle(this, ":/images/weightToggle.png", tr("&Skinning On/Off"), false, "weightAct");
  connect(weightAct, &QAction::triggered, this, &MainWindow::weightToggle);

  aboutAct = new QAction(tr("&About"), this);
  aboutAct->setObjectName(QStringLiteral("aboutAct"));
  aboutAct->setStatusTip(tr("Show the application's About box"));
  connect(aboutAct, &QAction::triggered, this, &MainWindow::about);

  aboutQtAct = new QAction(tr("About &Qt"), this);
  aboutQtAct->setObjectName(QStringLiteral("aboutQtAct"));
  aboutQtAct->setStatusTip(tr("Show the Qt library's About box"));
  connect(aboutQtAct, &QAction::triggered, qApp, &QApplication::aboutQt);

  keysAct = new QAction(tr("&Keys"), this);
  keysAct->setObjectName(QStringLiteral("keysAct"));
  keysAct->setStatusTip(tr("List the keys added to the framework's"));
  connect(keysAct, &QAction::triggered, this, &MainWindow::keys);
  // H is the framework's own key for the same window; the menu only shows it.
  viewerHelpAct = new QAction(tr("Mouse and Keyboard &Help") + "\t" + tr("H"), this);
  viewerHelpAct->setObjectName(QStringLiteral("viewerHelpAct"));
  viewerHelpAct->setStatusTip(tr("Show the framework's help with every mouse binding and key"));
  connect(viewerHelpAct, &QAction::triggered, viewer, &QGLViewer::help);

  createFileActions();
  createReviewActions();
  createCameraActions();
}

void MainWindow::createMenus() {
  createFileMenu();
  createReviewMenus();
  helpMenu = menuBar()->addMenu(tr("&Help"));
  helpMenu->setObjectName(QStringLiteral("helpMenu"));
  helpMenu->addAction(aboutAct);
  helpMenu->addAction(aboutQtAct);
  helpMenu->addSeparator();
  helpMenu->addAction(keysAct);
  helpMenu->addAction(viewerHelpAct);
}

void MainWindow::createToolBars() {
  viewToolBar = addToolBar(tr("View"));
  viewToolBar->setObjectName(QStringLiteral("viewToolBar"));
  viewToolBar->addAction(textureAct);
  viewToolBar->addAction(boneAct);
  viewToolBar->addAction(normalAct);
  viewToolBar->addAction(wireframeAct);
  viewToolBar->addAction(weightAct);
  viewToolBar->addSeparator();
  createAnimControls();
  createReviewToolBar();
}

void MainWindow::createStatusBar() {
  const Model& model = viewer->session().model;
  statusText = tr("Loaded ") + QString::number(getMeshCount(model)) + tr(" objects") + " " +
               QString::number(getBoneCount(model)) + " bones" + " " +
               QString::number(getTriangleTotal(model)) + " triangles";
  statusBar()->showMessage(statusText, 0);
}

// A menu entry's status tip replaces the status line while the pointer is on it; when the tip
// goes (an empty one), the line of the file comes back rather than staying empty.
bool MainWindow::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(e)->tip().isEmpty()) {
    statusBar()->showMessage(statusText, 0);
    return true;
  }
  return QMainWindow::event(e);
}

// The toggles only write the view's display flags: the view redraws on every animation tick.
void MainWindow::textureToggle() { viewer->display().textures = textureAct->isChecked(); }

void MainWindow::boneToggle() { viewer->display().bones = boneAct->isChecked(); }

void MainWindow::normalToggle() { viewer->display().normals = normalAct->isChecked(); }

void MainWindow::wireframeToggle() { viewer->display().wireframe = wireframeAct->isChecked(); }

// The skinning display replaces the textured pass, so the texture toggle means nothing while it is on;
// its own state and the textures flag are kept for when it goes off.
void MainWindow::weightToggle() {
  viewer->display().skinning = weightAct->isChecked();
  textureAct->setEnabled(!weightAct->isChecked());
}

void MainWindow::about() {
  QMessageBox::about(this, tr("About"),
                     tr("<b>ZavelViewer</b> 0.2<br>"
                        "Written by the zavel developers<br>"
                        "<a href=\"mailto:zavel@example.org\">zavel@example.org</a>"));
}
