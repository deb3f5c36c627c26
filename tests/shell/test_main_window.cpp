// The main window driven as a user drives it: opening through the dialog,
// refusing bad files, the tree it shows, what a click on each kind of node
// shows, saving, and the small things around the window.

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/host.h"
#include "core/raw_data.h"
#include "platform/file_io.h"
#include "shell/frm_about.h"
#include "shell/view_info.h"
#include "test_window_support.h"
#include "views/view_base.h"
#include "views/view_material.h"
#include "views/view_object.h"
#include "views/view_texture.h"

using namespace shelltest;

// Drives frmMain through a Window helper that supplies scripted prompts, a scratch directory and
// shortcuts for opening files and clicking nodes. Nearly every test writes a file built from a
// specification, opens it by way of a queued dialog answer, acts on the window, then checks the
// tree, the visible view, the recorded prompts or the bytes on disk. Tree nodes are found by keys
// such as AROOT_1, which carry the entry's position in the document. Answers for dialogs and menus
// have to be queued before the action that asks for them.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  // Test mode moves the QStandardPaths locations away from the user's own, and has to be on before
  // a test touches them.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  // Qt Test calls this before each test function and each data row, so a path stored by one test
  // does not become the starting point of the next.
  void init() { IsolateSettings(); }

  void startsEmptyWithTheClassicLayout() {
    Window w;
    frmMain& m = w.window;
    QCOMPARE(m.windowTitle(), QString("Brindle Yard 5A"));
    // The classic size to start with; it may grow, never shrink.
    QCOMPARE(m.size(), QSize(573, 421));
    QCOMPARE(m.minimumSize(), QSize(573, 421));
    QCOMPARE(m.Tree()->geometry(), QRect(0, 0, 184, 385));
    QCOMPARE(m.Tree()->topLevelItemCount(), 0);
    QVERIFY(!m.VisibleView());
    QVERIFY(!m.Document());

    // One row per button: the object name for findChild, the caption with its mnemonic, the place
    // in the window, and whether it is enabled while no document is open.
    struct Button {
      const char* name;
      const char* text;
      QRect geometry;
      bool enabled;
    };
    const Button buttons[] = {{"cmdOpen", "&Open", {184, 392, 77, 25}, true},
                              {"cmdSave", "&Save", {268, 392, 77, 25}, false},
                              {"cmdTools", "&Tools", {376, 392, 81, 25}, false},
                              {"cmdExit", "E&xit", {484, 392, 85, 25}, true}};
    for (const Button& b : buttons) {
      auto* button = m.findChild<QPushButton*>(b.name);
      // A missing button ends the test here with its name, before the pointer is used.
      QVERIFY2(button, b.name);
      QCOMPARE(button->text(), QString(b.text));
      QCOMPARE(button->geometry(), b.geometry);
      QCOMPARE(button->isEnabled(), b.enabled);
    }
    QCOMPARE(m.findChild<QLabel*>("lblAbout")->text(), QString("v0.2"));
    QCOMPARE(m.findChild<QLabel*>("lblAboutMain")->text(), QString("Brindle Yard"));
    QCOMPARE(m.findChild<QLabel*>("lblCredits")->text(), QString("About Brindle Yard..."));

    // Every view fills the container.
    const QSize container = m.findChild<QWidget*>("picContainer")->size();
    for (QWidget* v : std::initializer_list<QWidget*>{m.BaseView(), m.ObjectView(), m.MaterialView(),
                                                      m.TextureView(), m.InfoView()})
      QCOMPARE(v->geometry(), QRect(QPoint(0, 0), container));
  }

  // With nothing stored yet, the first dialog gets an empty initial path. A successful open then
  // shows in three places: the stored path, the window's file name, and the Save and Tools
  // buttons, which become enabled.
  void openStoresThePathBeforeLoading() {
    Window w;
    const QString good = w.Write("car.crp", fixtures::DemoSpec());
    w.Open(good);
    QCOMPARE(w.prompts.openRequests.size(), size_t(1));
    const FileDialogRequest& r = w.prompts.openRequests[0];
    QCOMPARE(r.title, QString("Open"));
    QCOMPARE(r.filters, QStringList{"*.crp (*.crp)"});
    QCOMPARE(r.defaultExt, QString("crp"));
    QVERIFY(r.mustExist);
    QVERIFY(r.initialPath.isEmpty());
    QCOMPARE(StoredOpenPath().toString(), good);
    QCOMPARE(w.window.FileName(), good);
    QVERIFY(w.window.findChild<QPushButton*>("cmdSave")->isEnabled());
    QVERIFY(w.window.findChild<QPushButton*>("cmdTools")->isEnabled());
    QVERIFY(w.prompts.messages.empty());

    // The next dialog starts at the stored path; cancelling it changes nothing.
    w.prompts.openAnswers.push_back(std::nullopt);
    w.window.cmdOpen_Click();
    QCOMPARE(w.prompts.openRequests.back().initialPath, good);
    QCOMPARE(StoredOpenPath().toString(), good);
    QCOMPARE(w.window.FileName(), good);
  }

  // An invalid stored value means that none was ever written, which is stricter than finding an
  // empty path. The document and the Save button must stay as they were at the start.
  void cancellingTheFirstOpenStoresNothing() {
    Window w;
    w.prompts.openAnswers.push_back(std::nullopt);
    w.window.cmdOpen_Click();
    QVERIFY(!StoredOpenPath().isValid());
    QVERIFY(!w.window.Document());
    QVERIFY(!w.window.findChild<QPushButton*>("cmdSave")->isEnabled());
  }

  // Three ways to be unreadable: a whole image with another file id, the first half of a good
  // image, and no bytes at all. Each must be refused with the earlier document left in place.
  void aBadFileKeepsThePreviousDocument_data() {
    QTest::addColumn<QByteArray>("bytes");
    auto wrongKind = fixtures::DemoSpec();
    wrongKind.id = Id("Xxxx");
    const auto kind = fixtures::BuildCrp(wrongKind);
    auto cut = fixtures::BuildCrp(fixtures::DemoSpec());
    cut.resize(cut.size() / 2);
    // The size is passed along because the image is binary and may hold zero bytes, at which a
    // plain C string would end.
    QTest::newRow("wrong kind") << QByteArray(reinterpret_cast<const char*>(kind.data()), qsizetype(kind.size()));
    QTest::newRow("cut short") << QByteArray(reinterpret_cast<const char*>(cut.data()), qsizetype(cut.size()));
    QTest::newRow("empty") << QByteArray();
  }
  void aBadFileKeepsThePreviousDocument() {
    QFETCH(QByteArray, bytes);
    Window w;
    const QString good = w.Write("good.crp", fixtures::DemoSpec());
    const std::string badPath = w.dir.Path("bad.crp");
    fixtures::WriteBytes(badPath, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const QString bad = QString::fromStdString(badPath);

    w.Open(good);
    // The pointer is kept to compare identity later: a document reloaded with equal contents would
    // still fail the check.
    const CCRPFile* doc = w.window.Document();
    // A rebuild of the tree leaves every group collapsed, so an expanded group that survives shows
    // that the failed open did not rebuild it. Comparing the rows alone could not tell.
    w.tree()->topLevelItem(0)->setExpanded(true);
    const auto rows = TreeRows(w.tree());
    w.Open(bad);

    // The program's own text first, then why.
    QCOMPARE(w.prompts.messages.size(), size_t{1});
    // The fixed opening has 21 characters and the closing bracket is one more, so a size above 24
    // demands at least three characters of reason between the brackets.
    QVERIFY2(w.prompts.messages[0].startsWith("Not valid Crp file! (") && w.prompts.messages[0].endsWith(")") &&
                 w.prompts.messages[0].size() > 24,
             qPrintable(w.prompts.messages[0]));
    QCOMPARE(w.window.Document(), doc);
    QCOMPARE(w.window.FileName(), good);
    QCOMPARE(TreeRows(w.tree()), rows);
    QVERIFY(w.tree()->topLevelItem(0)->isExpanded());
    QVERIFY(w.window.findChild<QPushButton*>("cmdSave")->isEnabled());
    QVERIFY(w.window.findChild<QPushButton*>("cmdTools")->isEnabled());
    // The failed file is still the one the next dialog offers.
    QCOMPARE(StoredOpenPath().toString(), bad);
    // And Save goes to the file that did open.
    const auto badBefore = fixtures::ReadBytes(badPath);
    // The stored path now names the bad file while FileName still names the good one. Save has to
    // follow FileName, so the bad file keeps its bytes and the good one receives the document's
    // image.
    w.window.cmdSave_Click();
    QCOMPARE(fixtures::ReadBytes(badPath), badBefore);
    QCOMPARE(fixtures::ReadBytes(good.toStdString()), w.window.Document()->BuildImage());
  }

  // Calls LoadFile directly, without the dialog, and expects false, one message with the full
  // path, and no document.
  void aMissingFileSaysSo() {
    Window w;
    QVERIFY(!w.window.LoadFile(QString::fromStdString(w.dir.Path("gone.crp"))));
    QCOMPARE(w.prompts.messages.size(), size_t{1});
    // No "Not valid Crp file!" for what is no file to read: why, in plain words.
    QCOMPARE(w.prompts.messages[0], "Cannot open " + QString::fromStdString(w.dir.Path("gone.crp")) +
                                        ": there is no such file");
    QVERIFY(!w.window.Document());
  }

  void theTreeIsTheTreeModel() {
    Window w;
    // Indices that sort as text, effects among objects, a level list with
    // gaps, code page text, and every kind of misc entry.
    auto model = DocSpec(
        {ObjectSpec("wheel", 100, 1, {0, 1}), ObjectSpec("glow", 3, 7, {0}, true), ObjectSpec("body", 9, 4, {0, 2, 3}),
         ObjectSpec("caf\xE9 \x80", 10, 0, {1})},
        {MaterialSpec(3, ""), MaterialSpec(1, "chrome"), TextureSpec(7), TextureSpec(12), RMethodSpec("rm_gloss"),
         OtherSpec("Info"), OtherSpec("Glow")});
    w.Open(w.Write("tree.crp", model));
    QVERIFY(w.window.Document());
    QCOMPARE(TreeRows(w.tree()), ModelRows(*w.window.Document()));

    // A few rows spelled out, so that a fault shared with the model shows too.
    QCOMPARE(ChildKeys(w.node("P_OBJECT")), (QStringList{"AROOT_3", "AROOT_4", "AROOT_1"}));
    // Byte 0x80 is a control character in Latin-1, so the euro sign appears only if the name is
    // read through a Windows code page.
    QCOMPARE(w.node("AROOT_4")->text(0), QString::fromUtf8("(10,00) café €"));
    // The last part of a level key is the level number and not its place in the list: body has
    // levels 0, 2 and 3, so there is no ALEVEL_3_1.
    QCOMPARE(ChildKeys(w.node("AROOT_3")), (QStringList{"ALEVEL_3_0", "ALEVEL_3_2", "ALEVEL_3_3"}));
    QCOMPARE(w.node("ALEVEL_3_2")->text(0), QString("Level 2"));
    QCOMPARE(ChildKeys(w.node("P_EFFECT")), QStringList{"AEFFECT_2"});
    QCOMPARE(w.node("AEFFECT_2")->childCount(), 0);
    QCOMPARE(w.node("MMAT_1")->text(0), QString("03 ()"));
    QCOMPARE(ChildKeys(w.node("P_MAT")), (QStringList{"MMAT_2", "MMAT_1"}));
    QCOMPARE(w.node("MTEX_3")->text(0), QString("Texture 07"));
    QCOMPARE(w.node("MRM_5")->text(0), QString("rm_gloss"));
    // Sorted by label again: "Glow" at position 7 comes before "Info" at position 6.
    QCOMPARE(ChildKeys(w.node("P_OTHER")), (QStringList{"MUNK_7", "MUNK_6"}));
    // Nothing is expanded or selected by a rebuild.
    for (int i = 0; i < w.tree()->topLevelItemCount(); ++i) QVERIFY(!w.tree()->topLevelItem(i)->isExpanded());
    QVERIFY(!w.tree()->currentItem());
  }

  // The groups are there even without children, in this fixed order, so code that looks up a group
  // by key finds it in an empty document too.
  void anEmptyDocumentShowsTheSixGroups() {
    Window w;
    w.Open(w.Write("empty.crp", DocSpec({})));
    const std::vector<Row> rows = {{0, "P_OBJECT", "Objects"}, {0, "P_EFFECT", "Effects"},
                                   {0, "P_MAT", "Materials"},  {0, "P_TEX", "Textures"},
                                   {0, "P_RM", "Render Methods"}, {0, "P_OTHER", "Other"}};
    QCOMPARE(TreeRows(w.tree()), rows);
  }

  // One row for each kind of node. Only single entries offer the menu: groups and levels do not,
  // and a group other than objects and effects shows no view at all.
  void clicksShowTheNodesView_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("view");  // object name of the visible view; empty for none
    QTest::addColumn<bool>("menu");     // a right click offers the node menu
    QTest::newRow("objects group: the whole model") << "P_OBJECT" << "vModel" << false;
    QTest::newRow("effects group: the whole model") << "P_EFFECT" << "vModel" << false;
    QTest::newRow("another group") << "P_MAT" << "" << false;
    QTest::newRow("object") << "AROOT_1" << "vBase" << true;
    QTest::newRow("effect") << "AEFFECT_2" << "vBase" << true;
    QTest::newRow("level") << "ALEVEL_1_2" << "vObject" << false;
    QTest::newRow("material") << "MMAT_1" << "vMat" << true;
    QTest::newRow("texture") << "MTEX_5" << "vTex" << true;
    QTest::newRow("render method") << "MRM_7" << "vInfo" << true;
    QTest::newRow("other") << "MUNK_8" << "vInfo" << true;
  }
  // Each row is clicked with the left and then the right button. Both must select the node and
  // show the same view, and only the right one may add a menu.
  void clicksShowTheNodesView() {
    QFETCH(QString, key);
    QFETCH(QString, view);
    QFETCH(bool, menu);
    Window w;
    w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
    QTreeWidgetItem* item = w.window.FindNode(key);
    QVERIFY(item);

    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
      // Start from another view, so that the click has to change it.
      w.Click(w.node("MRM_7"), Qt::LeftButton);
      // The render method is itself one of the rows. For it the start moves to an object, since
      // clicking a node that is already current would change nothing and prove nothing.
      if (key == "MRM_7") w.Click(w.node("AROOT_1"), Qt::LeftButton);
      // The prompts record menus over the whole test, so the count is taken before the click and
      // only the difference is judged.
      const size_t menusBefore = w.prompts.menus.size();
      // An answer is queued just where a menu is expected. The empty answer stands for a menu
      // closed without a choice, so neither Duplicate nor Delete runs and the item pointer stays
      // good for the checks.
      if (button == Qt::RightButton && menu) w.prompts.menuChoices.push_back(std::nullopt);
      w.Click(item, button);

      QCOMPARE(w.tree()->currentItem(), item);
      QWidget* visible = w.window.VisibleView();
      QCOMPARE(visible ? visible->objectName() : QString(), view);
      const size_t menusShown = w.prompts.menus.size() - menusBefore;
      if (button == Qt::LeftButton) {
        QCOMPARE(menusShown, size_t(0));
        // TreeButton reads 1 after a left click and -1 after a right click, the latter also on
        // nodes that have no menu.
        QCOMPARE(w.window.TreeButton(), 1);
      } else {
        QCOMPARE(menusShown, size_t(menu ? 1 : 0));
        if (menu) QCOMPARE(w.prompts.menus.back(), (QStringList{"Duplicate", "Delete"}));
        QCOMPARE(w.window.TreeButton(), -1);
      }
    }
    if (view == "vInfo")
      QCOMPARE(w.window.InfoView()->Text(), QString("Cannot display selected item.\n(No control mapped)"));
  }

  // The menu position must be the global point of the press, not a corner of the item or of the
  // window.
  void theNodeMenuOpensWhereTheMouseWas() {
    Window w;
    w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
    QTreeWidgetItem* item = w.node("MMAT_1");
    // After an open every group is collapsed, and an item under a collapsed parent has no
    // rectangle. Scrolling to it opens its parents, so it has to come before the measuring.
    w.tree()->scrollToItem(item);
    const QPoint at = w.tree()->visualItemRect(item).center();
    w.prompts.menuChoices.push_back(std::nullopt);
    QTest::mouseClick(w.tree()->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(w.prompts.menuPositions.back(), w.tree()->viewport()->mapToGlobal(at));
  }

  void aPressLeftOfTheTextSelectsButTheExpandBoxOnlyExpands() {
    Window w;
    w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
    QTreeWidgetItem* body = w.node("AROOT_1");
    // The object gets a row, and with it a rectangle to measure from, only once its group is open.
    w.node("P_OBJECT")->setExpanded(true);
    const QRect bodyText = w.tree()->visualItemRect(body);
    // The expand box of the object: it opens, nothing is shown.
    QTest::mouseClick(w.tree()->viewport(), Qt::LeftButton, {},
                      QPoint(bodyText.left() - w.tree()->indentation() / 2, bodyText.center().y()));
    QVERIFY(body->isExpanded());
    QVERIFY(!w.window.VisibleView());
    // A level node pressed in its indentation, left of its text: selected by the tree, so it is shown too.
    QTreeWidgetItem* level = w.node("ALEVEL_1_0");
    // Measured only now, because the level has no row until the click above has opened its object.
    const QRect levelText = w.tree()->visualItemRect(level);
    QTest::mouseClick(w.tree()->viewport(), Qt::LeftButton, {}, QPoint(levelText.left() - 4, levelText.center().y()));
    QCOMPARE(w.tree()->currentItem(), level);
    QCOMPARE(w.window.VisibleView(), w.window.ObjectView());
  }

  // The keys must go through the same selection path as clicks. Each Down moves one visible row,
  // so the parent is expanded before each press to make its first child the next row.
  void theKeyboardShowsTheSelectedNode() {
    Window w;
    w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
    w.Click(w.node("P_OBJECT"), Qt::LeftButton);
    w.node("P_OBJECT")->setExpanded(true);
    w.tree()->setFocus();
    QTest::keyClick(w.tree(), Qt::Key_Down);
    QCOMPARE(w.tree()->currentItem(), w.node("AROOT_1"));
    QCOMPARE(w.window.VisibleView(), w.window.BaseView());
    w.node("AROOT_1")->setExpanded(true);
    QTest::keyClick(w.tree(), Qt::Key_Down);
    QCOMPARE(w.tree()->currentItem(), w.node("ALEVEL_1_0"));
    QCOMPARE(w.window.VisibleView(), w.window.ObjectView());
    // The keyboard never opens the node menu, whatever button was pressed last.
    QCOMPARE(w.prompts.menus.size(), size_t(0));
  }

  // The view on show belongs to an entry of the first document, so a second open must take it off
  // the screen as well as rebuild the tree.
  void anotherOpenHidesTheViews() {
    Window w;
    w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
    w.Click(w.node("MMAT_1"), Qt::LeftButton);
    QVERIFY(w.window.VisibleView());
    w.Open(w.Write("other.crp", DocSpec({ObjectSpec("x", 1, 1)})));
    QVERIFY(!w.window.VisibleView());
    QCOMPARE(TreeRows(w.tree()), ModelRows(*w.window.Document()));
  }

  void saveWritesTheDocumentToTheOpenedFile() {
    Window w;
    const QString path = w.Write("car.crp", fixtures::DemoSpec());
    w.Open(path);
    // Changes one byte of the name in memory. Without an edit the saved file would equal the one
    // opened, and a save that wrote nothing could pass.
    w.window.Document()->Objects.Item(1)->GetSubEntry(ids::kName, 0)->DataAs<CRawData>()->SetItem(0, 'B');
    w.window.cmdSave_Click();
    QVERIFY(w.prompts.messages.empty());
    const auto saved = fixtures::ReadBytes(path.toStdString());
    QCOMPARE(saved, w.window.Document()->BuildImage());
    // Reading the file back with a fresh CCRPFile shows that the edit reached the disk in a form
    // that opens again, which the byte comparison alone does not show.
    CCRPFile reread;
    QVERIFY(reread.OpenFile(path.toStdString()));
    QCOMPARE(reread.Objects.Item(1)->GetSubEntry(ids::kName, 0)->DataAs<CRawData>()->ToString(), std::string("Body"));
  }

  void aFailedSaveSaysWhyAndLeavesTheFile() {
    Window w;
    const QString path = w.Write("car.crp", fixtures::DemoSpec());
    w.Open(path);
    const auto before = fixtures::ReadBytes(path.toStdString());
    // The edit makes the new image differ from the file, so finding the old bytes afterwards
    // really means that nothing was replaced.
    w.window.Document()->Objects.Item(1)->GetSubEntry(ids::kName, 0)->DataAs<CRawData>()->SetItem(0, 'B');

    // Steps other than Write succeed, and Write fails with "no space" only after more than 100
    // bytes. The save thus breaks off in the middle, where a half-written file could be left
    // behind.
    file_io_testing::SetWriteFault([](file_io_testing::Step step, uint64_t written) {
      return step == file_io_testing::Step::Write && written > 100 ? ENOSPC : 0;
    });
    w.window.cmdSave_Click();
    // The hook outlives this call, so it is removed before the first check: a failing check
    // returns at once and would leave it set for later tests. The second save below also needs it
    // gone, to fail for its own reason.
    file_io_testing::SetWriteFault({});
    QCOMPARE(w.prompts.messages.size(), size_t(1));
    QVERIFY2(w.prompts.messages[0].startsWith("The file was not saved: "), qPrintable(w.prompts.messages[0]));
    QVERIFY2(w.prompts.messages[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(w.prompts.messages[0]));
    QCOMPARE(fixtures::ReadBytes(path.toStdString()), before);
    // Exactly one name in the directory, so the broken save left no temporary file beside the
    // original.
    QCOMPARE(w.dir.Files(), std::vector<std::string>{"car.crp"});

    // The path turned into a folder: still a message, and the folder stays.
    std::filesystem::remove(path.toStdString());
    std::filesystem::create_directory(path.toStdString());
    w.window.cmdSave_Click();
    QCOMPARE(w.prompts.messages.size(), size_t(2));
    QVERIFY2(w.prompts.messages[1].contains(path), qPrintable(w.prompts.messages[1]));
    QVERIFY(std::filesystem::is_directory(path.toStdString()));
    // The window is still usable.
    w.Click(w.node("P_MAT"), Qt::LeftButton);
    QCOMPARE(w.tree()->currentItem(), w.node("P_MAT"));
  }

  // Here the save fails while the image is being laid out, and not while it is written. The
  // message has to name the container, and the file must keep its bytes.
  void aDocumentThatCannotBeLaidOutIsNotSaved() {
    Window w;
    // A misc entry that is a container opens, but has no place in a saved file.
    auto model = DocSpec({ObjectSpec("x", 1, 1)}, {EntrySpec::Container(Id("Grup"), {OtherSpec("Info")})});
    const QString path = w.Write("odd.crp", model);
    w.Open(path);
    QVERIFY(w.window.Document());
    const auto before = fixtures::ReadBytes(path.toStdString());
    w.window.cmdSave_Click();
    QCOMPARE(w.prompts.messages.size(), size_t(1));
    QVERIFY2(w.prompts.messages[0].contains("container"), qPrintable(w.prompts.messages[0]));
    QCOMPARE(fixtures::ReadBytes(path.toStdString()), before);
  }

  void toolsOpensItsMenuBelowTheButton() {
    Window w;
    w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
    w.prompts.menuChoices.push_back(std::nullopt);
    // A click on a disabled button does nothing, so the document opened above is needed to enable
    // Tools.
    QTest::mouseClick(w.window.findChild<QPushButton*>("cmdTools"), Qt::LeftButton);
    QCOMPARE(w.prompts.menus.size(), size_t(1));
    // The classic three first, then undo, redo, Save As, the model and texture exchange and the recent files.
    QCOMPARE(w.prompts.menus[0],
             (QStringList{"Shift Part Index (Objects)", "Shift Part Index (Effects)", "Open TPG", "", "Undo", "Redo",
                          "", "Save As...", "Export Model...", "Import Model...", "Export Textures...",
                          "Import Textures...", "Allow Any Texture Size", "Keep DDS Mipmaps as Given",
                          "Recent Files"}));
    // The menu hangs from the button's lower left corner: x is 376, y is 392 plus the height of
    // 25, which makes 417, turned into screen coordinates.
    QCOMPARE(w.prompts.menuPositions[0], w.window.mapToGlobal(QPoint(376, 392 + 25)));
  }

  // The core reports through the host and knows no window. Having a Window alive must be enough to
  // bring the text to its prompts unchanged.
  void theCoreMessagesReachTheUser() {
    Window w;
    host::ShowMessage("CVector4::get_Item Error");
    QCOMPARE(w.prompts.messages, std::vector<QString>{"CVector4::get_Item Error"});
  }

  // The underline is switched on by a move over the credits label and off only by a move over the
  // window itself or another label, so the order of the moves matters.
  void theCreditsLinkUnderlinesAndOpensTheAboutBox() {
    Window w;
    auto* credits = w.window.findChild<QLabel*>("lblCredits");
    auto* about = w.window.findChild<QLabel*>("lblAbout");
    auto underlined = [&] { return credits->font().underline(); };
    QVERIFY(!underlined());
    QTest::mouseMove(credits, credits->rect().center());
    QVERIFY(underlined());
    // Over another control the underline stays; over the background or the other labels it goes.
    QTest::mouseMove(w.tree(), QPoint(20, 20));
    QVERIFY(underlined());
    // This point is plain background: below the tree, which ends at y 385, and left of the Open
    // button, which starts at x 184.
    QTest::mouseMove(&w.window, QPoint(150, 400));
    QVERIFY(!underlined());
    QTest::mouseMove(credits, credits->rect().center());
    QVERIFY(underlined());
    QTest::mouseMove(about, about->rect().center());
    QVERIFY(!underlined());

    QTest::mouseMove(credits, credits->rect().center());
    int shown = 0;
    // Starts as the hand, the opposite of what is expected during the call, so a runner that never
    // ran cannot pass the arrow check.
    Qt::CursorShape cursorWhileShown = Qt::PointingHandCursor;
    // The runner stands in for the real box, so that no modal loop holds up the test. It looks at
    // the label during the call: the underline must be gone and the cursor an arrow. A failing
    // check in here leaves only the lambda, though the test still counts as failed.
    w.window.SetAboutRunner([&](QWidget* owner) {
      ++shown;
      QCOMPARE(owner, &w.window);
      cursorWhileShown = credits->cursor().shape();
      QVERIFY(!underlined());
    });
    QTest::mouseClick(credits, Qt::LeftButton, {}, credits->rect().center());
    QCOMPARE(shown, 1);
    QCOMPARE(cursorWhileShown, Qt::ArrowCursor);
    // Once the runner returns, the label must have its hand cursor back.
    QCOMPARE(credits->cursor().shape(), Qt::PointingHandCursor);
  }

  // The box gives the version in three parts, where the main window's label has only "v0.2". Its
  // button must close it also when it is shown without a modal loop.
  void theAboutBoxShowsTheWholeVersion() {
    frmAbout about;
    QCOMPARE(about.windowTitle(), QString("About..."));
    QCOMPARE(about.size(), QSize(241, 241));
    QCOMPARE(about.VersionLabel()->text(), QString("0.2.13"));
    QCOMPARE(about.OkButton()->text(), QString("Blah blah blah..."));
    about.show();
    QTest::mouseClick(about.OkButton(), Qt::LeftButton);
    QVERIFY(!about.isVisible());
  }

  // A click on Exit with a document open must close the window at once, without a message.
  void exitClosesTheWindowWithoutAsking() {
    Window w;
    w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
    w.window.setAttribute(Qt::WA_QuitOnClose, false);  // the test program goes on
    QTest::mouseClick(w.window.findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
    QVERIFY(!w.window.isVisible());
    QVERIFY(w.prompts.messages.empty());
  }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
