// The animation choice controls: which sets the combo box offers, the spin box's range and state,
// and what choosing a set, an animation or "bind pose" does to playback.

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "tests/viewer/gui_fixtures.h"
#include "formats/anim/animation.h"
#include "programs/viewer/app/main_window.h"
#include "formats/model/model.h"
#include "programs/viewer/view/mywidget.h"
#include "formats/anim/anim_writer.h"

namespace {

// Drives real viewer windows through their animation combo box and spin box and compares what the
// controls show with the Session behind the view. The data functions pack small Bundles into one
// temporary folder shared by the whole class, and the tests that need the controls get them from
// open() together with the window. The model bytes are made in initTestCase, which Qt Test runs
// before the data functions, so each Bundle can reuse them. One test also runs the zavel program
// on the same Bundle and expects its marks to agree with the combo box. Playback is judged by the
// session's counters and pointers and by the posed vertices.
QStringList items(QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

// What the user's choice in the combo box sends.
void choose(QComboBox* combo, const QString& text) {
  // setCurrentIndex alone does not emit textActivated, which Qt keeps for choices made by the
  // user, so the signal is emitted by hand after the index is set. A text that is not offered
  // fails here, but QVERIFY2 returns from this helper and not from the test that called it.
  int index = combo->findText(text);
  QVERIFY2(index >= 0, qPrintable(text));
  combo->setCurrentIndex(index);
  emit combo->textActivated(text);
}

// Flattens the meshes into one list in mesh order, so that two poses of one model can be compared
// with a single == on exact coordinates.
std::vector<Vec3d> allVertices(const PosedModel& posed) {
  std::vector<Vec3d> out;
  for (const PosedMesh& mesh : posed.meshes) out.insert(out.end(), mesh.vertices.begin(), mesh.vertices.end());
  return out;
}

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT

 private:
  // Removed with its contents when the test object goes. Bundles need names of their own in it,
  // while member files such as 1.zva are overwritten by the next Bundle once they have been
  // packed.
  QTemporaryDir dir;
  std::vector<uint8_t> model;

  // The caller owns the window; combo and spin are its children and dangle once it is destroyed.
  // findChild goes by object name and gives null when no child has that name and type.
  std::unique_ptr<MainWindow> open(const QString& path, QComboBox*& combo, QSpinBox*& spin) {
    std::unique_ptr<MainWindow> window(gui::openWindow(path));
    combo = window->findChild<QComboBox*>("animSetCombo");
    spin = window->findChild<QSpinBox*>("animSpinBox");
    return window;
  }

 private slots:
  void initTestCase() { model = gui::writeModelBytes(gui::gridModel(1)); }

  // Qt Test builds all the rows before it runs the first, so the Bundles exist side by side and
  // differ in file name.
  void offeredSets_data() {
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QStringList>("offered");
    std::vector<uint8_t> five = gui::turningSet(5, 40);
    std::vector<uint8_t> one = gui::turningSet(1, 40);
    // Sixteen bytes and seventeen sit on the two sides of the size limit: the first is refused for
    // its length, the second gets past that and is refused by the animation reader.
    std::vector<uint8_t> sixteen(one.begin(), one.begin() + 16);
    std::vector<uint8_t> seventeen(one.begin(), one.begin() + 17);
    // The set ends with its one track record of 6 bytes: a length word and four bytes of codes and
    // padding. Cut by 4 its codes are gone (the track stays still), cut by 5 its length word is.
    std::vector<uint8_t> codesCut(one.begin(), one.end() - 4);
    // Of the 6-byte record this leaves one byte, half of the two-byte length word, where codesCut
    // keeps that word whole.
    std::vector<uint8_t> cut(one.begin(), one.end() - 5);
    QTest::newRow("all four")
        << gui::tarBundle(
               dir.path(), "all.zvb",
               {{"model.zvm", model}, {"1.zva", five}, {"2.zva", one}, {"3.zva", one}, {"4.zva", one}})
        << QStringList{"bind pose", "generic", "battle", "water generic", "water battle"};
    QTest::newRow("2.zva of 16 bytes")
        << gui::tarBundle(
               dir.path(), "sixteen.zvb",
               {{"model.zvm", model}, {"1.zva", five}, {"2.zva", sixteen}, {"3.zva", one}, {"4.zva", one}})
        << QStringList{"bind pose", "generic", "water generic", "water battle"};
    // Over 16 bytes but failing the animation reader's tests: not offered either.
    QTest::newRow("broken sets") << gui::tarBundle(
                                        dir.path(), "broken.zvb",
                                        {{"model.zvm", model}, {"2.zva", seventeen}, {"3.zva", cut}})
                                 << QStringList{"bind pose"};
    QTest::newRow("track codes cut off") << gui::tarBundle(dir.path(), "codes.zvb",
                                                           {{"model.zvm", model}, {"3.zva", codesCut}})
                                         << QStringList{"bind pose", "water generic"};
    QTest::newRow("only 3.zva") << gui::tarBundle(dir.path(), "three.zvb",
                                                  {{"model.zvm", model}, {"3.zva", one}})
                                << QStringList{"bind pose", "water generic"};
    QString bare = dir.filePath("bare.zvm");
    gui::writeFile(bare, model);
    QTest::newRow("bare model") << bare << QStringList{"bind pose"};
  }

  void offeredSets() {
    QFETCH(QString, bundle);
    QFETCH(QStringList, offered);
    QComboBox* combo = nullptr;
    QSpinBox* spin = nullptr;
    auto window = open(bundle, combo, spin);
    mywidget* view = gui::viewOf(window.get());
    QCOMPARE(items(combo), offered);
    // "bind pose" is in the list even without sets, so a count of 1 means there is nothing to
    // choose and the combo box must be off.
    QCOMPARE(combo->isEnabled(), offered.size() > 1);
    QCOMPARE(combo->currentText(), QString("bind pose"));
    QVERIFY(!spin->isEnabled());
    QCOMPARE(spin->minimum(), 0);
    QCOMPARE(spin->maximum(), 0);
    // -1 stands for the bind pose; the sets count from 0, in the order of the members 1.zva to
    // 4.zva.
    QCOMPARE(view->session().currentAnimSet, -1);
    QCOMPARE(view->session().animationState.frameCounter, 0);
  }

  // zavel info marks each set offered or not by the viewer's rule: the sets it marks are exactly
  // the ones the combo box offers, whatever the set holds.
  void zavelMarksTheSetsTheViewerOffers_data() {
    QTest::addColumn<QString>("bundle");
    std::vector<uint8_t> one = gui::turningSet(1, 40);
    std::vector<uint8_t> five = gui::turningSet(5, 40);
    // Three bones declared, the channels of one: a model of one bone decodes only that one.
    AnimationDesc wide;
    wide.frameCount = 10;
    wide.boneCount = 3;
    // Nine entries serve one bone, although boneCount says three, so the set declares more than it
    // carries.
    wide.channels.resize(9);
    wide.channels[zva::kRotationZ].kind = zva::ChannelKind::Keyed;
    wide.channels[zva::kRotationZ].codes = *encodeDeltas(std::vector<int>{64});
    for (uint32_t k = 6; k < 9; ++k) wide.channels[k].kind = zva::ChannelKind::One;
    AnimationSetDesc wideSet;
    wideSet.animations = {wide};
    QTest::newRow("all sets good") << gui::tarBundle(dir.path(), "good.zvb",
                                                     {{"model.zvm", model}, {"1.zva", five}, {"2.zva", one},
                                                      {"3.zva", one}, {"4.zva", five}});
    QTest::newRow("a set of 16 bytes") << gui::tarBundle(
        dir.path(), "small.zvb",
        {{"model.zvm", model}, {"1.zva", one}, {"2.zva", std::vector<uint8_t>(one.begin(), one.begin() + 16)}});
    QTest::newRow("a damaged set") << gui::tarBundle(
        dir.path(), "damaged.zvb",
        {{"model.zvm", model}, {"1.zva", five}, {"3.zva", std::vector<uint8_t>(one.begin(), one.end() - 5)}});
    QTest::newRow("a set of more bones than the model")
        << gui::tarBundle(dir.path(), "wide.zvb", {{"model.zvm", model}, {"4.zva", writeAnimationSet(wideSet)}});
  }

  void zavelMarksTheSetsTheViewerOffers() {
    QFETCH(QString, bundle);
    QProcess zavel;
    zavel.start(QStringLiteral(ZAVEL_PATH), {"info", "--json", bundle});
    // Waits at most 20 seconds; a program that cannot be started fails here too.
    QVERIFY(zavel.waitForFinished(20000));
    QStringList marked{"bind pose"};
    const QJsonArray sets = QJsonDocument::fromJson(zavel.readAllStandardOutput()).object()["animationSets"].toArray();
    // Output that is missing or is not JSON parses to an empty array, which would otherwise pass
    // for a Bundle that offers the bind pose alone.
    QVERIFY(!sets.isEmpty());
    // Indexed by the "set" number of the answer, 0 to 3. The lists are compared in order, so zavel
    // must report the sets in the order of the combo box.
    const char* texts[] = {"generic", "battle", "water generic", "water battle"};
    for (const QJsonValue& set : sets) {
      if (set.toObject()["offered"].toBool()) marked << texts[set.toObject()["set"].toInt()];
    }
    QComboBox* combo = nullptr;
    QSpinBox* spin = nullptr;
    auto window = open(bundle, combo, spin);
    QCOMPARE(items(combo), marked);
    // A damaged set fails zavel; a small one is only not offered.
    QCOMPARE(zavel.exitCode(), QTest::currentDataTag() == QString("a damaged set") ? 1 : 0);
  }

  // Member 3.zva must land in slot 2 and leave the other three slots empty, without any shift to
  // close the gap.
  void bundleSlots() {
    gui::tarBundle(dir.path(), "slots.zvb", {{"model.zvm", model}, {"3.zva", gui::turningSet(1, 40)}});
    auto window = std::unique_ptr<MainWindow>(gui::openWindow(dir.filePath("slots.zvb")));
    const Session& session = gui::viewOf(window.get())->session();
    for (int k : {0, 1, 3}) {
      QVERIFY(!session.hasSet(k));
      QVERIFY(session.setBytes(k).empty());
    }
    QCOMPARE(session.setBytes(2).size(), gui::turningSet(1, 40).size());
    QVERIFY(session.hasSet(2));
  }

  void choosingSetsAndAnimations() {
    QComboBox* combo = nullptr;
    QSpinBox* spin = nullptr;
    std::vector<uint8_t> five = gui::turningSet(5, 40);
    auto window =
        open(gui::tarBundle(dir.path(), "play.zvb",
                            {{"model.zvm", model}, {"1.zva", five}, {"2.zva", gui::turningSet(0, 40)}}),
             combo, spin);
    mywidget* view = gui::viewOf(window.get());
    // A copy taken before anything plays, since the session's pose changes as frames are drawn.
    std::vector<Vec3d> rest = allVertices(view->session().posed);
    AnimationSet set;
    // The reader returns a value on failure, so an empty result means that set has been filled.
    QVERIFY(!readAnimationSet({five.data(), five.size()}, "1.zva", set).has_value());
    // The address where animation a of set 0 should start: the session's own bytes plus the header
    // offset found by parsing the same set separately. Comparing pointers proves that playback
    // reads from the session's copy at the right animation.
    auto animationStart = [&](int a) {
      return view->session().setBytes(0).data() + set.animations[static_cast<size_t>(a)].headerOffset;
    };

    choose(combo, "generic");
    QCOMPARE(view->session().currentAnimSet, 0);
    // No events are processed between the choice and these checks, so they see the state that the
    // choice itself has set: counter 1 for a started animation, 0 for none.
    QCOMPARE(view->session().animationState.frameCounter, 1);
    QCOMPARE(view->session().animationState.animationCount, 5);
    QVERIFY(view->session().animationState.selectedAnimation == animationStart(0));
    QVERIFY(spin->isEnabled());
    // Five animations are numbered from 0, so the last is 4.
    QCOMPARE(spin->maximum(), 4);
    QCOMPARE(spin->value(), 0);
    // The vertices change with a later frame, so this keeps the event loop running until they
    // differ or the wait times out.
    QTRY_VERIFY(allVertices(view->session().posed) != rest);

    // The value must really change, here from 0 to 3, because a spin box emits no valueChanged
    // when it is set to the value it has.
    spin->setValue(3);
    QVERIFY(view->session().animationState.selectedAnimation == animationStart(3));
    QCOMPARE(view->session().animationState.frameCounter, 1);

    // Choosing the set again restarts its animation 0.
    choose(combo, "generic");
    QCOMPARE(spin->value(), 0);
    QVERIFY(view->session().animationState.selectedAnimation == animationStart(0));
    QCOMPARE(view->session().animationState.frameCounter, 1);

    // Back to the rest pose on the next frame.
    choose(combo, "bind pose");
    QCOMPARE(view->session().currentAnimSet, -1);
    QCOMPARE(view->session().animationState.frameCounter, 0);
    QVERIFY(!spin->isEnabled());
    QCOMPARE(spin->maximum(), 0);
    QTRY_VERIFY(allVertices(view->session().posed) == rest);

    // A set of no animations: offered, but nothing plays and the spin box stays off.
    choose(combo, "battle");
    // The set counts as chosen although it is empty: currentAnimSet moves to 1 while the counter
    // stays at 0, unlike the bind pose with its -1.
    QCOMPARE(view->session().currentAnimSet, 1);
    QCOMPARE(view->session().animationState.animationCount, 0);
    QCOMPARE(view->session().animationState.frameCounter, 0);
    QVERIFY(!spin->isEnabled());
    QCOMPARE(spin->maximum(), 0);
  }
};

// Supplies main() with a QApplication. The .moc include below it is needed because a Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
