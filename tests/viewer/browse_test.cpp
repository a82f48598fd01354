// Opening other files in a running window: by the File menu's dialog, its recent files, a drop on
// the view and PageDown/PageUp through the folder, each replacing the model, the status counts, the
// status field of the file's place and the view's pixels; a file that fails keeps the model and says
// why in a box; reload by hand and on a change on disk; the screenshot of the view; recent files
// kept across a restart of the window.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include "tests/viewer/gui_fixtures.h"
#include "programs/viewer/app/main_window.h"
#include "programs/viewer/app/viewer_settings.h"
#include "formats/model/model.h"
#include "render/draw_passes.h"
#include "programs/viewer/view/mywidget.h"

namespace {

int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return count;
}

QString statusText(MainWindow* window) { return window->statusBar()->currentMessage(); }
// The file field's whole text, which it shows elided in the middle when the status bar is short.
QString fileField(MainWindow* window) { return window->findChild<QLabel*>("fileField")->accessibleName(); }
QAction* action(MainWindow* window, const char* name) { return window->findChild<QAction*>(name); }

QStringList comboItems(MainWindow* window) {
  auto* combo = window->findChild<QComboBox*>("animSetCombo");
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

// What a drag from a file manager carries.
std::unique_ptr<QMimeData> fileDrag(const QString& path) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile(path)});
  return data;
}

// Drops path on the middle of the view; whether the view's window took the drag.
bool dropOnView(mywidget* view, const QString& path) {
  std::unique_ptr<QMimeData> data = fileDrag(path);
  const QPoint centre = view->rect().center();
  QDragEnterEvent enter(centre, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(centre), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drop);
  return true;
}

// Fills the file dialog with path. selectFile alone leaves the name field as it is while that
// field has focus, which depends on when the window manager gives it: the name is typed too.
void fillFileDialog(QFileDialog* dialog, const QString& path) {
  dialog->selectFile(path);
  if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(QFileInfo(path).fileName());
}

// Fills the next file dialog with path and accepts it.
void answerFileDialog(const QString& path) {
  gui::onNextModal<QFileDialog>([path](QFileDialog* dialog) {
    fillFileDialog(dialog, path);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept, which checks the name
  });
}

}  // namespace

class BrowseTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;
  QString folder;  // "dump": a.zvm, b.zvb, bb.zvm (damaged), c.zvm and notes.txt
  QString broken;

  QString inDump(const char* name) { return folder + "/" + name; }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    gui::isolateSettings();
    folder = dir.filePath("dump");
    QDir().mkpath(folder);
    gui::writeFile(inDump("a.zvm"), gui::writeModelBytes(gui::gridModel(0)));
    gui::tarBundle(folder, "b.zvb",
                   {{"model.zvm", gui::writeModelBytes(gui::overlapModel())}, {"1.zva", gui::turningSet(2, 40)}});
    // The members tarBundle wrote beside the Bundle are not shown kinds, except model.zvm: take it out.
    QFile::remove(inDump("model.zvm"));
    std::vector<uint8_t> skin = gui::writeModelBytes(gui::skinModel());
    broken = inDump("bb.zvm");
    gui::writeFile(broken, std::vector<uint8_t>(skin.begin(), skin.begin() + 100));
    gui::writeFile(inDump("c.zvm"), skin);
    gui::writeFile(inDump("notes.txt"), {'h', 'i'});
  }

  void init() { QSettings(QSettings::NativeFormat, QSettings::UserScope, "zavelviewer").clear(); }

  // Every way of opening another file replaces the whole model state.
  void openingReplacesTheModel_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QStringList>("sets");
    QTest::addColumn<bool>("skipsDamaged");  // passes the damaged bb.zvm on the way, told in a box
    const QString bundleStatus = "Loaded 1 objects 1 bones 3 triangles";
    QTest::newRow("menu's dialog") << "a.zvm" << "dialog" << bundleStatus << "dump/b.zvb, 2 of 4"
                                   << QStringList{"bind pose", "generic"} << false;
    QTest::newRow("recent file") << "a.zvm" << "recent" << bundleStatus << "dump/b.zvb, 2 of 4"
                                 << QStringList{"bind pose", "generic"} << false;
    QTest::newRow("drop") << "a.zvm" << "drop" << bundleStatus << "dump/b.zvb, 2 of 4"
                          << QStringList{"bind pose", "generic"} << false;
    QTest::newRow("PageDown") << "a.zvm" << "PageDown" << bundleStatus << "dump/b.zvb, 2 of 4"
                              << QStringList{"bind pose", "generic"} << false;
    // From c back over the damaged bb (skipped, and told) to b.
    QTest::newRow("PageUp") << "c.zvm" << "PageUp" << bundleStatus << "dump/b.zvb, 2 of 4"
                            << QStringList{"bind pose", "generic"} << true;
    QTest::newRow("PageDown from a Bundle") << "b.zvb" << "PageDown" << "Loaded 1 objects 2 bones 2 triangles"
                                            << "dump/c.zvm, 4 of 4" << QStringList{"bind pose"} << true;
  }

  void openingReplacesTheModel() {
    QFETCH(QString, start);
    QFETCH(QString, how);
    QFETCH(QString, status);
    QFETCH(QString, place);
    QFETCH(QStringList, sets);
    QFETCH(bool, skipsDamaged);
    const QString target = place.section(',', 0, 0).section('/', 1);
    if (how == "recent") rememberRecentFile(inDump(qPrintable(target)));
    std::unique_ptr<MainWindow> window(gui::openWindow(inDump(qPrintable(start))));
    QVERIFY(gui::activate(window.get()));
    mywidget* view = gui::viewOf(window.get());
    // State of the old file that must not survive: bones shown (a toggle that stays on), a pick,
    // an animation playing where there is one, and its textures.
    action(window.get(), "boneAct")->trigger();
    action(window.get(), "wireframeAct")->trigger();
    if (comboItems(window.get()).size() > 1) {
      auto* combo = window->findChild<QComboBox*>("animSetCombo");
      combo->setCurrentIndex(1);
      emit combo->textActivated(combo->itemText(1));
    }
    gui::hoverAt(view, view->rect().center());
    QTest::qWait(100);
    const QImage before = gui::grabFrame(view);
    const QString statusBefore = statusText(window.get());
    view->makeCurrent();
    const uint32_t oldTexture = gui::firstTextureName(view);
    view->doneCurrent();
    const Session* oldSession = &view->session();

    QString boxText;
    if (skipsDamaged) gui::onNextModal<QMessageBox>([&](QMessageBox* box) { boxText = box->text(); });
    if (how == "dialog") {
      answerFileDialog(inDump("b.zvb"));
      action(window.get(), "openAct")->trigger();
    } else if (how == "recent") {
      QMenu* recent = window->findChild<QMenu*>("recentMenu");
      QVERIFY(recent->isEnabled());
      QList<QAction*> entries = recent->actions();
      QVERIFY(entries.size() >= 2);
      QVERIFY2(entries[1]->text().endsWith("dump/b.zvb"), qPrintable(entries[1]->text()));
      entries[1]->trigger();
    } else if (how == "drop") {
      QVERIFY(dropOnView(view, inDump("b.zvb")));
    } else {
      QTest::keyClick(view, how == "PageDown" ? Qt::Key_PageDown : Qt::Key_PageUp);
    }

    QVERIFY(&view->session() != oldSession);
    QCOMPARE(statusText(window.get()), status);
    QVERIFY(statusText(window.get()) != statusBefore);
    QCOMPARE(fileField(window.get()), place);
    QCOMPARE(comboItems(window.get()), sets);
    QCOMPARE(window->findChild<QComboBox*>("animSetCombo")->currentText(), QString("bind pose"));
    QCOMPARE(window->findChild<QComboBox*>("animSetCombo")->isEnabled(), sets.size() > 1);
    QVERIFY(!window->findChild<QSpinBox*>("animSpinBox")->isEnabled());
    QCOMPARE(view->session().currentAnimSet, -1);
    QCOMPARE(view->session().animationState.frameCounter, 0);
    QCOMPARE(view->display().bones, true);
    QCOMPARE(view->display().wireframe, true);
    QCOMPARE(view->display().textures, true);
    QCOMPARE(view->display().picked, -1);
    QVERIFY(view->lastMouseMove() == nullptr);
    // The old texture is gone, or its name was given to the new model's texture after it went.
    view->makeCurrent();
    QVERIFY(!glIsTexture(oldTexture) || gui::firstTextureName(view) == oldTexture);
    view->doneCurrent();
    QVERIFY(differingPixels(before, gui::grabFrame(view)) > 1000);
    QCOMPARE(recentFiles().value(0), QFileInfo(inDump(qPrintable(target))).absoluteFilePath());
    if (skipsDamaged) {
      QVERIFY2(boxText.contains("bb.zvm: "), qPrintable(boxText));
      QCOMPARE(boxText.count('\n'), 0);
    }
  }

  // At the ends of the folder PageDown and PageUp leave the file as it is.
  void folderEnds() {
    std::unique_ptr<MainWindow> window(gui::openWindow(inDump("a.zvm")));
    QVERIFY(gui::activate(window.get()));
    mywidget* view = gui::viewOf(window.get());
    QCOMPARE(fileField(window.get()), QString("dump/a.zvm, 1 of 4"));
    const Session* first = &view->session();
    QTest::keyClick(view, Qt::Key_PageUp);
    QCOMPARE(&view->session(), first);
    QTest::keyClick(view, Qt::Key_PageDown);
    QCOMPARE(fileField(window.get()), QString("dump/b.zvb, 2 of 4"));
    gui::onNextModal<QMessageBox>([](QMessageBox*) {});  // bb fails on the way
    QTest::keyClick(view, Qt::Key_PageDown);
    QCOMPARE(fileField(window.get()), QString("dump/c.zvm, 4 of 4"));
    const Session* last = &view->session();
    QTest::keyClick(view, Qt::Key_PageDown);
    QCOMPARE(&view->session(), last);
  }

  // A file that fails, from the menu or dropped, shows its one-line error and the model stays.
  void failedOpenKeepsTheModel_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("menu's dialog") << "dialog";
    QTest::newRow("recent file") << "recent";
    QTest::newRow("drop") << "drop";
  }

  void failedOpenKeepsTheModel() {
    QFETCH(QString, how);
    if (how == "recent") rememberRecentFile(broken);
    std::unique_ptr<MainWindow> window(gui::openWindow(inDump("a.zvm")));
    mywidget* view = gui::viewOf(window.get());
    const QImage before = gui::grabFrame(view);
    const Session* session = &view->session();
    QString title;
    QString text;
    gui::onNextModal<QMessageBox>([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
    });
    if (how == "dialog") {
      answerFileDialog(broken);
      action(window.get(), "openAct")->trigger();
    } else if (how == "recent") {
      QList<QAction*> entries = window->findChild<QMenu*>("recentMenu")->actions();
      QVERIFY2(entries.size() >= 2 && entries[1]->text().endsWith("bb.zvm"), "no recent entry of bb.zvm");
      entries[1]->trigger();
    } else {
      QVERIFY(dropOnView(view, broken));
    }
    QTRY_VERIFY(!text.isEmpty());
    QCOMPARE(title, QString("Open"));
    QVERIFY2(text.contains("bb.zvm: "), qPrintable(text));
    QCOMPARE(text.count('\n'), 0);
    QCOMPARE(&view->session(), session);
    QCOMPARE(statusText(window.get()), QString("Loaded 2 objects 0 bones 30 triangles"));
    QCOMPARE(fileField(window.get()), QString("dump/a.zvm, 1 of 4"));
    QCOMPARE(differingPixels(before, gui::grabFrame(view)), 0);
  }

  // A drag of something the viewer does not show is refused.
  void foreignDropIsRefused() {
    std::unique_ptr<MainWindow> window(gui::openWindow(inDump("a.zvm")));
    QVERIFY(!dropOnView(gui::viewOf(window.get()), inDump("notes.txt")));
  }

  // Reload keeps the chosen set and animation; a change on disk is read without asking, and a
  // file caught half written leaves the model until it is whole.
  void reload() {
    const QString path = dir.filePath("watched.zvb");
    QFile::copy(inDump("b.zvb"), path);
    std::unique_ptr<MainWindow> window(gui::openWindow(path));
    mywidget* view = gui::viewOf(window.get());
    auto* combo = window->findChild<QComboBox*>("animSetCombo");
    auto* spin = window->findChild<QSpinBox*>("animSpinBox");
    combo->setCurrentIndex(1);
    emit combo->textActivated("generic");
    spin->setValue(1);
    const Session* session = &view->session();
    action(window.get(), "reloadAct")->trigger();
    QVERIFY(&view->session() != session);
    QCOMPARE(combo->currentText(), QString("generic"));
    QCOMPARE(spin->value(), 1);
    QCOMPARE(view->session().currentAnimSet, 0);
    QCOMPARE(view->session().currentAnimation, 1);
    QCOMPARE(view->session().animationState.frameCount, 40);

    // Overwritten in place.
    const QString bare = dir.filePath("watched.zvm");
    gui::writeFile(bare, gui::writeModelBytes(gui::gridModel(0)));
    QString error;
    QVERIFY2(window->openPath(bare, error), qPrintable(error));
    QCOMPARE(statusText(window.get()), QString("Loaded 2 objects 0 bones 30 triangles"));
    gui::writeFile(bare, gui::writeModelBytes(gui::skinModel()));
    QTRY_COMPARE(statusText(window.get()), QString("Loaded 1 objects 2 bones 2 triangles"));
    // Half written: the model stays and the file field says why.
    std::vector<uint8_t> grid = gui::writeModelBytes(gui::gridModel(0));
    gui::writeFile(bare, std::vector<uint8_t>(grid.begin(), grid.begin() + 200));
    QTRY_VERIFY(fileField(window.get()).contains("not read again: "));
    QVERIFY(window->findChild<QLabel*>("fileField")->toolTip().contains("not read again: "));
    QCOMPARE(statusText(window.get()), QString("Loaded 1 objects 2 bones 2 triangles"));
    // Written whole under another name and renamed over it, as the project's programs write.
    const QString temporary = dir.filePath(".watched.zvm.tmp");
    gui::writeFile(temporary, grid);
    QVERIFY(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(bare).constData()) == 0);
    QTRY_COMPARE(statusText(window.get()), QString("Loaded 2 objects 0 bones 30 triangles"));
    QCOMPARE(fileField(window.get()), QString(QDir(dir.path()).dirName() + "/watched.zvm, 2 of 2"));
    // Removed, then back: read again when it is back.
    QFile::remove(bare);
    QTest::qWait(300);
    QCOMPARE(statusText(window.get()), QString("Loaded 2 objects 0 bones 30 triangles"));
    gui::writeFile(bare, gui::writeModelBytes(gui::skinModel()));
    QTRY_COMPARE(statusText(window.get()), QString("Loaded 1 objects 2 bones 2 triangles"));
  }

  // The screenshot is the view's frame as a PNG; a file that cannot be written says why.
  void screenshot() {
    std::unique_ptr<MainWindow> window(gui::openWindow(inDump("a.zvm")));
    mywidget* view = gui::viewOf(window.get());
    const QString shots = dir.filePath("shots");
    QDir().mkpath(shots);
    answerFileDialog(shots + "/view");  // ".png" is added
    action(window.get(), "screenshotAct")->trigger();
    QImage saved(shots + "/view.png", "PNG");
    QVERIFY(!saved.isNull());
    QCOMPARE(differingPixels(saved.convertToFormat(QImage::Format_RGB32), gui::grabFrame(view)), 0);
    QCOMPARE(QDir(shots).entryList(QDir::Files | QDir::Hidden), QStringList{"view.png"});

    // The folder goes between the dialog and the write.
    const QString gone = dir.filePath("gone");
    QDir().mkpath(gone);
    gui::onNextModal<QFileDialog>([gone](QFileDialog* dialog) {
      fillFileDialog(dialog, gone + "/view.png");
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept, which checks the name
      QDir(gone).removeRecursively();
    });
    QString text;
    gui::onNextModal<QMessageBox>([&](QMessageBox* box) { text = box->text(); });
    action(window.get(), "screenshotAct")->trigger();
    QTRY_VERIFY(!text.isEmpty());
    QVERIFY2(text.contains("gone/view.png: "), qPrintable(text));
    QVERIFY(!QFileInfo::exists(gone));
  }

  // The last ten files, newest first, and the same after the window is made anew.
  void recentFilesSurviveARestart() {
    const QString many = dir.filePath("many");
    QDir().mkpath(many);
    std::vector<uint8_t> model = gui::writeModelBytes(gui::gridModel(0));
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
      paths << QString("%1/%2.zvm").arg(many).arg(i, 2, 10, QChar('0'));
      gui::writeFile(paths.back(), model);
    }
    {
      std::unique_ptr<MainWindow> window(gui::openWindow(paths[0]));
      for (int i = 1; i < 12; ++i) {
        QString error;
        QVERIFY2(window->openPath(paths[i], error), qPrintable(error));
      }
      // Opening one again moves it to the front rather than adding it twice.
      QString error;
      QVERIFY(window->openPath(paths[5], error));
    }
    std::unique_ptr<MainWindow> window(gui::openWindow(paths[11]));
    QStringList shown;
    for (QAction* entry : window->findChild<QMenu*>("recentMenu")->actions()) shown << entry->text();
    const QStringList expected = {"&1 " + paths[11], "&2 " + paths[5],  "&3 " + paths[10], "&4 " + paths[9],
                                  "&5 " + paths[8],  "&6 " + paths[7],  "&7 " + paths[6],  "&8 " + paths[4],
                                  "&9 " + paths[3],  "&0 " + paths[2]};
    QCOMPARE(shown, expected);
    window->findChild<QMenu*>("recentMenu")->actions()[1]->trigger();
    QCOMPARE(fileField(window.get()), QString("many/05.zvm, 6 of 12"));
  }
};

QTEST_MAIN(BrowseTest)
#include "browse_test.moc"
