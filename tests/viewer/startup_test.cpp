// Start-up of zavelviewer: which paths open a window and which end the program with -1, and what
// the window shows: title, sizes, status line, the toolbar's actions and the About box.

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <unistd.h>

#include <memory>

#include "input/input_file.h"
#include "tests/viewer/gui_fixtures.h"
#include "programs/viewer/app/main_window.h"
#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"

namespace {

// Outcome of one viewer process. exitCode means something only when finished is true, since a run
// that overstays its time is killed.
struct Run {
  int exitCode = 0;
  QString standardError;
  bool finished = false;
};

// Runs the real program as a child process, because a refused path ends the whole process and its
// exit status and standard error can only be seen from outside. Blocks until the child ends, at
// most 20 seconds before it is killed.
Run runViewer(const QStringList& arguments, const QString& runtimeDir, bool withDisplay = true) {
  QProcess viewer;
  // Without a runtime folder Qt warns on standard error, which would hide the program's own line.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", runtimeDir);
  // All three variables have to go: with DISPLAY alone removed, Qt could still reach a Wayland
  // session, or QT_QPA_PLATFORM could name a platform that needs no display.
  if (!withDisplay) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
  }
  // Must come before start(), as the child takes its environment at launch.
  viewer.setProcessEnvironment(environment);
  viewer.start(QStringLiteral(ZAVELVIEWER_PATH), arguments);
  Run run;
  run.finished = viewer.waitForFinished(20000);
  // finished keeps the result of the first wait, so a killed run still counts as not finished. The
  // wait after it lets the killed child end before its exit code and output are read; for a child
  // that has already ended it returns at once.
  if (!run.finished) viewer.kill();
  viewer.waitForFinished();
  run.exitCode = viewer.exitCode();
  run.standardError = QString::fromLocal8Bit(viewer.readAllStandardError());
  return run;
}

}  // namespace

// Tests the start in two ways: refusals through runViewer() or a QProcess, where exit status and
// standard error count, and accepted files through a MainWindow inside the test process, where
// widgets and flags can be read directly. Each window test opens its own window, so no toggle
// state carries over from one test to the next.
class StartupTest : public QObject {
  Q_OBJECT

 private:
  // Shared by all tests and deleted with its contents when the test object goes, so a file name
  // written here must not clash with another test's.
  QTemporaryDir dir;
  QString modelPath;

 private slots:
  // Qt Test calls this once before the other slots and skips them if it fails, so they can rely on
  // modelPath.
  void initTestCase() {
    QVERIFY(dir.isValid());
    modelPath = dir.filePath("grid.zvm");
    // windowShowsTheModel() expects the object, bone and triangle counts of exactly this model.
    gui::writeFile(modelPath, gui::writeModelBytes(gui::gridModel(0)));
  }

  // Every way the program refuses a path: status -1 (255 to the parent) before any window exists.
  void refusedPaths_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");  // what the one line on standard error names
    std::vector<uint8_t> model = gui::writeModelBytes(gui::gridModel(1));
    gui::writeFile(dir.filePath("set.zva"), gui::turningSet(1, 4));
    // A folder with a model's extension gets past a check of the name alone. The file inside holds
    // a whole model but has no dot in its own name, so only the name can be the reason to refuse
    // it.
    QDir(dir.path()).mkpath("folder.zvm");
    gui::writeFile(dir.filePath("folder.zvm/model"), model);
    // Needs a model of at least 200 bytes; the range would otherwise run past the end of the
    // vector. The same holds for the 300 bytes taken for badmodel.zvb.
    gui::writeFile(dir.filePath("short.zvm"), std::vector<uint8_t>(model.begin(), model.begin() + 200));
    gui::writeFile(dir.filePath("unreadable.zvm"), model);
    // An empty permission set clears every mode bit, so opening the file fails for an ordinary
    // user.
    QFile::setPermissions(dir.filePath("unreadable.zvm"), QFileDevice::Permissions());
    gui::tarBundle(dir.path(), "nomodel.zvb", {{"1.zva", gui::turningSet(1, 4)}});
    gui::tarBundle(dir.path(), "badmodel.zvb",
                   {{"model.zvm", std::vector<uint8_t>(model.begin(), model.begin() + 300)}});

    const QString usage = "usage: zavelviewer FILE.zvm|FILE.zvb (zavelviewer --help tells more)";
    QTest::newRow("no argument") << QStringList{} << usage;
    // Qt takes -reverse out of the argument list, so the program is left with no path, as in the
    // row before.
    QTest::newRow("only Qt's own option") << QStringList{"-reverse"} << usage;
    // The path after Qt's own options is the one read (here one that fails, to see which was read).
    QTest::newRow("Qt's options before the path")
        << QStringList{"-style", "fusion", dir.filePath("short.zvm")} << "short.zvm: ";
    QTest::newRow("animation set")
        << QStringList{dir.filePath("set.zva")}
        << "set.zva: an animation set is not shown on its own; open the Bundle that holds it";
    QTest::newRow("no dot in the file name")
        << QStringList{dir.filePath("folder.zvm/model")} << "model: not a model file (.zvm) or Bundle (.zvb)";
    QTest::newRow("directory") << QStringList{dir.filePath("folder.zvm")} << "folder.zvm: is a directory, not a file";
    QTest::newRow("missing file") << QStringList{dir.filePath("missing.zvm")} << "missing.zvm: cannot open";
    QTest::newRow("missing bundle") << QStringList{dir.filePath("missing.zvb")} << "missing.zvb";
    // The expected text stops after the file name, which leaves the wording of the parse error
    // free to change.
    QTest::newRow("truncated model") << QStringList{dir.filePath("short.zvm")} << "short.zvm: ";
    QTest::newRow("bundle without model")
        << QStringList{dir.filePath("nomodel.zvb")}
        << "nomodel.zvb: no \"model.zvm\" in the Bundle: its members are \"1.zva\"";
    QTest::newRow("bundle with a bad model")
        << QStringList{dir.filePath("badmodel.zvb")} << "badmodel.zvb: model.zvm: ";
    // Root reads every file whatever its mode.
    if (geteuid() != 0) {
      QTest::newRow("unreadable file")
          << QStringList{dir.filePath("unreadable.zvm")} << "unreadable.zvm: cannot open";
    }
  }

  // Runs once for each row of refusedPaths_data(); the QFETCH types must match the column types
  // declared there.
  void refusedPaths() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QString runtimeDir = dir.filePath("runtime");
    QDir().mkpath(runtimeDir);
    // Qt also warns when the runtime folder is open to others, and that extra line would break the
    // count of one line below.
    QFile::setPermissions(runtimeDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Run run = runViewer(arguments, runtimeDir);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 255);
    QVERIFY2(run.standardError.contains(message), qPrintable(run.standardError));
    QVERIFY2(run.standardError.startsWith("zavelviewer: "), qPrintable(run.standardError));
    // One newline in all, and that one at the end, means a single complete line.
    QCOMPARE(run.standardError.count('\n'), 1);
    QVERIFY(run.standardError.endsWith('\n'));
  }

  // Without a display the program ends before Qt would abort, with one line saying what to do.
  void noDisplay() {
    QString runtimeDir = dir.filePath("runtime");
    QDir().mkpath(runtimeDir);
    QFile::setPermissions(runtimeDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The path is a good model, so the missing display is the only thing left to stop the program.
    Run run = runViewer({modelPath}, runtimeDir, false);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 255);
    QCOMPARE(run.standardError,
             QString("zavelviewer: cannot open a display; run it under a desktop session or xvfb-run\n"));
  }

  // A set the Bundle holds but the viewer does not offer is named on standard error with why, in
  // the words zavel info uses for it.
  void setsNotOfferedAreNamed() {
    // Three sets from the same bytes: 1.zva is whole, 2.zva is cut to 16 bytes, and 4.zva lacks
    // its last 5 bytes.
    std::vector<uint8_t> model = gui::writeModelBytes(gui::gridModel(1));
    std::vector<uint8_t> one = gui::turningSet(1, 40);
    QString bundle = gui::tarBundle(dir.path(), "refused.zvb",
                                    {{"model.zvm", model},
                                     {"1.zva", one},
                                     {"2.zva", std::vector<uint8_t>(one.begin(), one.begin() + 16)},
                                     {"4.zva", std::vector<uint8_t>(one.begin(), one.end() - 5)}});
    QProcess zavel;
    zavel.start(QStringLiteral(ZAVEL_PATH), {"info", "--json", bundle});
    QVERIFY(zavel.waitForFinished(20000));
    const QJsonArray sets = QJsonDocument::fromJson(zavel.readAllStandardOutput()).object()["animationSets"].toArray();
    // Guards the index below: sets[2] is taken to be 4.zva, the third set in the Bundle.
    QCOMPARE(sets.size(), 3);
    const QString reason = sets[2].toObject()["refusal"].toString();
    // A missing key would give an empty string here, and the comparison at the end could then pass
    // with no reason named.
    QVERIFY(!reason.isEmpty());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString runtimeDir = dir.filePath("runtime");
    QDir().mkpath(runtimeDir);
    QFile::setPermissions(runtimeDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", runtimeDir);
    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    viewer.start(QStringLiteral(ZAVELVIEWER_PATH), {bundle});
    QByteArray said;
    // The viewer keeps running once its window is open, so the loop stops at the second newline
    // instead of waiting for an exit. waitForReadyRead() watches standard output by default, so
    // standard error is polled about every 100 ms, for at most 200 x 100 ms = 20 seconds.
    for (int wait = 0; wait < 200 && said.count('\n') < 2; ++wait) {
      viewer.waitForReadyRead(100);
      said += viewer.readAllStandardError();
    }
    viewer.kill();
    viewer.waitForFinished();
    // An exact match, so the whole set 1.zva must not be mentioned and 2.zva must come before
    // 4.zva.
    QCOMPARE(QString::fromLocal8Bit(said),
             "zavelviewer: " + bundle + ": 2.zva: not offered: 16 bytes or fewer\n" + "zavelviewer: " + bundle +
                 ": 4.zva: not offered: " + reason + "\n");
  }

  // The framework's help window (H) tells this viewer's keys and toggles, not the framework's own.
  void frameworkHelpDescribesThisView() {
    // A failing QVERIFY returns from the method at once; the unique_ptr still deletes the window
    // then.
    std::unique_ptr<MainWindow> window(gui::openWindow(modelPath));
    mywidget* view = gui::viewOf(window.get());
    const QString help = view->helpString();
    for (const char* part : {"<b>T</b>exture", "<b>B</b>ones", "<b>N</b>ormals", "<b>W</b>ireframe",
                             "<b>S</b>kinning", "have no keys", "<b>Space</b>", "<b>Escape</b> quits"}) {
      QVERIFY2(help.contains(part), part);
    }
    const QString keys = view->keyboardString();
    QVERIFY2(keys.contains("Triangle info"), qPrintable(keys));
    QVERIFY2(!keys.contains("camera mode", Qt::CaseInsensitive), qPrintable(keys));
  }

  // Pins the numeric values of the kinds: 1 for .zvm, 2 for .zva, 3 for .zvb, 0 for anything else.
  // Case is ignored, "a.zvmx" shows that a matching start is not enough, "dir.zvm/a" that a
  // folder's dot does not count, and ".zvm" that nothing need stand before the dot.
  void fileKinds() {
    const struct {
      const char* path;
      int kind;
    } cases[] = {{"a.zvm", 1}, {"A.ZVM", 1},     {"a.ZvM", 1},  {"a.zva", 2}, {"a.Zva", 2},
                 {"a.zvb", 3}, {"dir/a.ZVB", 3}, {"a.zvmx", 0}, {"a", 0},     {"dir.zvm/a", 0},
                 {"a.", 0},    {"", 0},          {".zvm", 1}};
    for (const auto& c : cases) QVERIFY2(static_cast<int>(fileKind(c.path)) == c.kind, c.path);
    // An extension far longer than any known one must also come out as 0.
    std::string longExtension = "a." + std::string(100, 'x');
    QCOMPARE(static_cast<int>(fileKind(longExtension.c_str())), 0);
  }

  // Takes the case rule of fileKinds() through a real load. The copy has the same bytes as
  // modelPath, so only the name differs.
  void mixedCaseExtensionLoads() {
    QString path = dir.filePath("mixed.ZvM");
    QFile::copy(modelPath, path);
    std::unique_ptr<MainWindow> window(gui::openWindow(path));
    QVERIFY(window->isVisible());
    QCOMPARE(gui::viewOf(window.get())->display().picked, -1);
  }

  void windowShowsTheModel() {
    std::unique_ptr<MainWindow> window(gui::openWindow(modelPath));
    QCOMPARE(window->windowTitle(), QString("ZavelViewer 0.2"));
    QCOMPARE(window->minimumSize(), QSize(160, 160));
    QCOMPARE(window->size(), QSize(480, 320));
    QCOMPARE(window->statusBar()->currentMessage(), QString("Loaded 2 objects 0 bones 30 triangles"));

    auto* toolBar = window->findChild<QToolBar*>("viewToolBar");
    QVERIFY(toolBar != nullptr);
    QCOMPARE(toolBar->windowTitle(), QString("View"));
    QList<QAction*> actions = toolBar->actions();
    const struct {
      const char* text;
      bool checked;
    } toggles[] = {{"&Texture On/Off", true},
                   {"&Bones On/Off", false},
                   {"&Normales On/Off", false},
                   {"&Wireframe On/Off", false},
                   {"&Skinning On/Off", false}};
    // Index 5 is read below, so six actions are the least; more may follow the separator.
    QVERIFY(actions.size() >= 6);
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(actions[i]->text(), QString(toggles[i].text));
      QVERIFY(actions[i]->isCheckable());
      QCOMPARE(actions[i]->isChecked(), toggles[i].checked);
      QVERIFY(actions[i]->isEnabled());
      QVERIFY(actions[i]->shortcut().isEmpty());
      QVERIFY(actions[i]->statusTip().isEmpty());
      // value(0) yields an invalid size when the icon has none, so a missing icon fails the
      // comparison instead of reading past the list.
      QCOMPARE(actions[i]->icon().availableSizes().value(0), QSize(32, 32));
    }
    QVERIFY(actions[5]->isSeparator());
    // The flags the view draws by must agree with the checked states in the table above.
    const DisplayFlags& display = gui::viewOf(window.get())->display();
    QCOMPARE(display.textures, true);
    QVERIFY(!display.bones && !display.normals && !display.wireframe && !display.skinning);
  }

  // Triggers each action twice, for example textures true, false, true, so every row starts from
  // the opening state. That matters because skinning left on would disable the texture action, and
  // trigger() does nothing on a disabled action.
  void toggleActionsWriteTheFlags() {
    std::unique_ptr<MainWindow> window(gui::openWindow(modelPath));
    const struct {
      const char* name;
      bool DisplayFlags::*flag;
    } toggles[] = {{"textureAct", &DisplayFlags::textures},
                   {"boneAct", &DisplayFlags::bones},
                   {"normalAct", &DisplayFlags::normals},
                   {"wireframeAct", &DisplayFlags::wireframe},
                   {"weightAct", &DisplayFlags::skinning}};
    // Has to be a reference: a copy would not show the changes the actions make.
    const DisplayFlags& display = gui::viewOf(window.get())->display();
    for (const auto& t : toggles) {
      auto* action = window->findChild<QAction*>(t.name);
      QVERIFY(action != nullptr);
      const bool before = display.*t.flag;
      action->trigger();
      QCOMPARE(display.*t.flag, !before);
      action->trigger();
      QCOMPARE(display.*t.flag, before);
    }
  }

  // Textures go from true to false, then skinning goes on and off. The texture action must come
  // back enabled yet unchecked, which would fail if leaving skinning simply switched textures on.
  void skinningDisablesTheTextureToggle() {
    std::unique_ptr<MainWindow> window(gui::openWindow(modelPath));
    auto* textureAct = window->findChild<QAction*>("textureAct");
    auto* weightAct = window->findChild<QAction*>("weightAct");
    textureAct->trigger();  // textures off before skinning goes on: the state must survive
    weightAct->trigger();
    QVERIFY(!textureAct->isEnabled());
    QCOMPARE(gui::viewOf(window.get())->display().skinning, true);
    weightAct->trigger();
    QVERIFY(textureAct->isEnabled());
    QVERIFY(!textureAct->isChecked());
    QCOMPARE(gui::viewOf(window.get())->display().textures, false);
  }

  void helpMenuAndAboutBox() {
    std::unique_ptr<MainWindow> window(gui::openWindow(modelPath));
    auto* about = window->findChild<QAction*>("aboutAct");
    auto* aboutQt = window->findChild<QAction*>("aboutQtAct");
    QCOMPARE(about->text(), QString("&About"));
    QCOMPARE(about->statusTip(), QString("Show the application's About box"));
    QCOMPARE(aboutQt->text(), QString("About &Qt"));
    QCOMPARE(aboutQt->statusTip(), QString("Show the Qt library's About box"));
    QList<QAction*> menus = window->menuBar()->actions();
    QStringList menuTexts;
    for (QAction* menu : menus) menuTexts << menu->text();
    // The File, Animation and Camera menus come before Help; Help holds the About entries first,
    // then the list of added keys and the framework's help.
    QCOMPARE(menuTexts, (QStringList{"&File", "&Animation", "&Camera", "&Help"}));
    // menus[3] is Help; the comparison above has already ended the test if the menu bar holds
    // anything but those four entries.
    QList<QAction*> helpEntries = menus[3]->menu()->actions();
    QCOMPARE(helpEntries.size(), 5);
    // Compares action pointers, so the entries must be the very objects found by name, not others
    // with the same text.
    QCOMPARE(helpEntries.mid(0, 2), (QList<QAction*>{about, aboutQt}));
    QVERIFY(helpEntries[2]->isSeparator());
    QCOMPARE(helpEntries.mid(3), (QList<QAction*>{window->findChild<QAction*>("keysAct"),
                                                   window->findChild<QAction*>("viewerHelpAct")}));

    QString title;
    QString text;
    // Must be set up before trigger(), because a modal box keeps control inside that call until it
    // closes. The texts are copied out for checking afterwards; if no box appears, title stays
    // empty and the comparison fails.
    gui::onNextModal<QMessageBox>([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
    });
    about->trigger();
    QCOMPARE(title, QString("About"));
    QVERIFY2(text.startsWith("<b>ZavelViewer</b> 0.2<br>"), qPrintable(text));
    QVERIFY(text.contains("mailto:"));
  }
};

// Supplies main() with the application object the widgets need. The moc file comes last because
// Q_OBJECT is used in a .cpp file, and the generated code needs the full class definition above
// it.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
