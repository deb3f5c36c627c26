// Undo and redo of every command that changes the document, the modified
// marker, the unsaved-changes question, Save As, recent files, dropping a
// file on the window, and the window that grows.

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QUndoStack>
#include <QtTest>
#include <functional>

#include "core/matrix.h"
#include "exchange/arp_file.h"
#include "exchange/mesh_exchange.h"
#include "exchange/texture_folder.h"
#include "texture/png.h"
#include "shell/settings.h"
#include "test_window_support.h"
#include "views/view_base.h"
#include "views/view_material.h"
#include "views/view_object.h"
#include "views/view_texture.h"

using namespace shelltest;

namespace {

using Command = std::function<void(Window&)>;

// Undo is judged by these bytes, so a step that restores nearly everything still fails. Nothing on
// disk is read or written.
std::vector<uint8_t> Saved(frmMain& window) { return window.Document()->BuildImage(); }

// The result is null when the group is missing or empty; Show then fails the test instead of
// following a null node.
QTreeWidgetItem* FirstChild(Window& w, const char* group) {
  QTreeWidgetItem* g = w.node(group);
  return g && g->childCount() > 0 ? g->child(0) : nullptr;
}

// Expands the ancestors first, since a row inside a closed branch has no place on screen to click.
// The node must have a parent, so a top-level group cannot be passed.
void Show(Window& w, QTreeWidgetItem* node) {
  QVERIFY(node);
  node->parent()->setExpanded(true);
  // Level nodes lie two steps down, under an object that is under its group, so the grandparent
  // has to be open as well.
  if (node->parent()->parent()) node->parent()->parent()->setExpanded(true);
  w.Click(node, Qt::LeftButton);
}

void Press(QWidget* view, const char* button) {
  auto* b = view->findChild<QPushButton*>(button);
  // A disabled button would swallow the click without a sign, and the test would fail later at a
  // less telling place.
  QVERIFY2(b && b->isEnabled(), button);
  QTest::mouseClick(b, Qt::LeftButton);
}

// Sets the whole text at once, without key events or Qt's textEdited signal. Nothing reaches the
// document until a button is pressed.
void Type(QWidget* view, const char* field, const QString& text) {
  auto* e = view->findChild<QLineEdit*>(field);
  QVERIFY2(e, field);
  e->setText(text);
}

// The body object with its level list showing level 1 selected.
void ShowBodyLevel1(Window& w) {
  // The body has to be on show first, because the level list is filled for the object in view. Row
  // 1 is level 1 only while no level before it is missing.
  Show(w, w.node("AROOT_1"));
  auto* levels = w.window.BaseView()->findChild<QListWidget*>("lstLevels");
  levels->setCurrentRow(1);
}

// The body's level 0 put into its level 2. Level 2 has no "$n" list: level
// 0's parts come in as parts of level 2 without it.
void Level0AsLevel2(CCRPFile& doc) {
  // The geometry is a copy, so the edits below leave level 0 of the document as it is.
  LevelGeometry level0 = ReadLevelGeometry(*doc.Objects.Item(1), 0);
  level0.dollarN.clear();
  level0.listLengths = {};
  for (GeometryPart& p : level0.parts) {
    // Each part gives up its stored record and has its fourth range emptied, to go with the list
    // cleared above.
    p.record.reset();
    p.ranges[3] = {0, 0};
  }
  ImportLevelGeometry(level0, *doc.Objects.Item(1), {2});
}

// Level 2 of the body written to an ARP file, to import elsewhere.
QString Level2Arp(Window& w) {
  // The file is written from the open document, so a test has to open the demo before it calls
  // this.
  const std::string path = w.dir.Path("level2.arp");
  CArpFile().WriteFile(path, *w.window.Document()->Objects.Item(1), 2);
  return QString::fromStdString(path);
}

void ShiftBy(Window& w, bool effects, const char* amount) {
  // The amount is queued first, because the command asks for it while it runs.
  w.prompts.inputs.push_back(QString(amount));
  effects ? w.window.mnuShiftPartIndexEf_Click() : w.window.mnuShiftPartIndex_Click();
}

}  // namespace

// QtTest carries table columns as QVariant, which needs both types declared to Qt. The
// declarations have to stand at file scope, ahead of the tests that use them.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(SaveChoice)

class TestUndo : public QObject {
  Q_OBJECT

  QString demoPath_;

  // A window with a fresh copy of the demo model open.
  void OpenDemo(Window& w) {
    w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
    // A failed check here only leaves this helper and marks the test as failed; the calling test
    // runs on.
    QVERIFY(w.window.Document());
  }

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<Command>();
  }
  void init() { IsolateSettings(); }

  // Each row pairs a command with the text its undo step must carry. A new row has to start from
  // the fresh demo, change the document, push exactly one step and leave no message waiting, since
  // the test checks all of that for every row.
  void everyCommandUndoesAndRedoesExactly_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("text");
    // Two fields are changed before one Apply, which has to give one step for both.
    QTest::newRow("object apply") << Command([](Window& w) {
      Show(w, w.node("AROOT_1"));
      Type(w.window.BaseView(), "txtName", "chassis");
      Type(w.window.BaseView(), "txtTypeIndex", "9");
      Press(w.window.BaseView(), "cmdApply");
    }) << "Edit object";
    // The expected text also shows that part 0 is the one selected when a level is chosen.
    QTest::newRow("part apply") << Command([](Window& w) {
      ShowBodyLevel1(w);
      Type(w.window.BaseView(), "txtMat", "3");
      Press(w.window.BaseView(), "cmdApplyPart");
    }) << "Edit part 0";
    QTest::newRow("mat to all parts") << Command([](Window& w) {
      ShowBodyLevel1(w);
      Type(w.window.BaseView(), "txtMat", "2");
      Press(w.window.BaseView(), "cmdMatA");
    }) << "Set Mat of all parts";
    QTest::newRow("unk to all parts") << Command([](Window& w) {
      ShowBodyLevel1(w);
      Type(w.window.BaseView(), "txtUnk", "-4");
      Press(w.window.BaseView(), "cmdUnkA");
    }) << "Set Unk of all parts";
    QTest::newRow("seg to all parts") << Command([](Window& w) {
      ShowBodyLevel1(w);
      Type(w.window.BaseView(), "txtSeg", "1,2,3,4");
      Press(w.window.BaseView(), "cmdSegA");
    }) << "Set Seg of all parts";
    QTest::newRow("edit transform") << Command([](Window& w) {
      ShowBodyLevel1(w);
      // The queued function plays the transform dialog: it edits the matrix it is given, and its
      // true stands for OK.
      w.prompts.transformEdits.push_back([](CMatrix& m) {
        m.SetItem(3, 0, 7.5f);
        return true;
      });
      Press(w.window.BaseView(), "cmdEditTr");
    }) << "Edit transform of level 1";
    QTest::newRow("edit transform for all levels") << Command([](Window& w) {
      ShowBodyLevel1(w);
      w.prompts.transformEdits.push_back([](CMatrix& m) {
        m.SetItem(0, 1, -2);
        return true;
      });
      Press(w.window.BaseView(), "cmdEditTrA");
    }) << "Edit transform of all levels";
    QTest::newRow("delete level") << Command([](Window& w) {
      ShowBodyLevel1(w);
      Press(w.window.BaseView(), "cmdX");
    }) << "Delete level 1";
    // Level 2 goes into level 1, so the import is sure to change the document.
    QTest::newRow("arp import") << Command([](Window& w) {
      w.prompts.openAnswers.push_back(Level2Arp(w));
      ShowBodyLevel1(w);
      Press(w.window.BaseView(), "cmdImport");
    }) << "Import level 1";
    QTest::newRow("arp import all") << Command([](Window& w) {
      w.prompts.openAnswers.push_back(Level2Arp(w));
      ShowBodyLevel1(w);
      Press(w.window.BaseView(), "cmdImportA");
    }) << "Import all levels";
    QTest::newRow("material apply") << Command([](Window& w) {
      Show(w, w.node("MMAT_2"));
      Type(w.window.MaterialView(), "txtName", "lens");
      Type(w.window.MaterialView(), "txtTPG", "44");
      Press(w.window.MaterialView(), "cmdApply");
    }) << "Edit material";
    // The test does not care which texture it gets, so it takes the first in the tree.
    QTest::newRow("texture apply") << Command([](Window& w) {
      Show(w, FirstChild(w, "P_TEX"));
      Type(w.window.TextureView(), "txtIndex", "77");
      Press(w.window.TextureView(), "cmdApply");
    }) << "Edit texture index";
    QTest::newRow("fsh import") << Command([](Window& w) {
      const std::string path = w.dir.Path("other.fsh");
      // Four letters and five more bytes are far from a whole picture file, yet the import takes
      // them without a message: the bytes are stored, not decoded first.
      fixtures::WriteBytes(path, std::vector<uint8_t>{'S', 'H', 'P', 'I', 1, 2, 3, 4, 5});
      w.prompts.openAnswers.push_back(QString::fromStdString(path));
      Show(w, FirstChild(w, "P_TEX"));
      Press(w.window.TextureView(), "cmdImport");
    }) << "Import texture";
    QTest::newRow("png import") << Command([](Window& w) {
      texture::Rgba picture;
      // 64 × 64 is the size body already has, so the question of other sizes does not come into
      // this row.
      picture.width = picture.height = 64;
      picture.pixels.resize(64 * 64 * 4);
      // The cast wraps at 256, so byte 36 is 252 and byte 37 is 3. That gives a varied picture
      // without a file to load it from.
      for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>(i * 7);
      const std::string path = w.dir.Path("paint.png");
      texture::WritePng(path, picture);
      w.prompts.openAnswers.push_back(QString::fromStdString(path));
      Show(w, FirstChild(w, "P_TEX"));
      Press(w.window.TextureView(), "cmdImportPng");
    }) << "Import PNG into image body";
    QTest::newRow("texture folder import") << Command([](Window& w) {
      const std::string dir = w.dir.Path("pictures");
      ExportTextureFolder(*w.window.Document(), dir, false);
      // Only glas is replaced, by 8 * 8 * 4 = 256 equal bytes; the other pictures go back in as
      // they were exported.
      texture::WritePng(dir + "/6-glas.png", texture::Rgba{8, 8, texture::PixelBytes(8 * 8 * 4, 0x33)});
      w.prompts.folderAnswers.push_back(QString::fromStdString(dir));
      w.prompts.menuChoices.push_back(QString("Import Textures..."));
      w.window.cmdTools_Click();
      // The report of what changed is the one report, and no warning.
      QCOMPARE(w.prompts.reports.size(), size_t{1});
      QCOMPARE(w.prompts.messages.size(), size_t{0});
      w.prompts.reports.clear();
    }) << "Import textures";
    QTest::newRow("mesh import") << Command([](Window& w) {
      const std::string path = w.dir.Path("level2.glb");
      // The last two arguments name object 1, the body, and its level 2. The level is then
      // imported into level 1.
      ExportLevelFile(path, *w.window.Document(), 1, 2);
      w.prompts.openAnswers.push_back(QString::fromStdString(path));
      ShowBodyLevel1(w);
      // The same button took an ARP file in the rows above, so it has to tell the two kinds of
      // file apart.
      Press(w.window.BaseView(), "cmdImport");
      QVERIFY(w.window.BaseView()->findChild<QLabel*>("lblReport")->text().contains("triangles"));
    }) << "Import level 1";
    QTest::newRow("model import") << Command([](Window& w) {
      // A model whose body level 2 holds level 0's geometry.
      CCRPFile other;
      // The second document is built from the first one's bytes, so it can be altered without
      // touching the one in the window.
      QVERIFY(other.OpenImage(w.window.Document()->BuildImage()));
      Level0AsLevel2(other);
      const std::string path = w.dir.Path("model.glb");
      ExportModelFile(path, other);
      w.prompts.openAnswers.push_back(QString::fromStdString(path));
      w.window.mnuImportModel_Click();
      QCOMPARE(w.prompts.reports.size(), size_t(1));
      // Six parts and 348 triangles are level 0's figures, here reported for level 2, which proves
      // that the moved geometry arrived.
      QVERIFY(w.prompts.reports[0].contains("body level 2: 6 parts, 348 triangles, restored as exported"));
      // Level 0 was not altered, and either wording is accepted for it.
      QVERIFY(w.prompts.reports[0].contains("body level 0: unchanged") ||
              w.prompts.reports[0].contains("body level 0: 6 parts, 348 triangles, restored as exported"));
    }) << "Import model";
    QTest::newRow("duplicate") << Command([](Window& w) {
      // The group has to be open before the node's menu can be asked for.
      w.node("P_OBJECT")->setExpanded(true);
      w.Menu("AROOT_3", "Duplicate");
    }) << "Duplicate (02,04) spoiler";
    // Keys count from one and the labels from zero, so MMAT_3 is shown as 02.
    QTest::newRow("delete") << Command([](Window& w) {
      w.node("P_MAT")->setExpanded(true);
      w.Menu("MMAT_3", "Delete");
    }) << "Delete 02 (tyre)";
    QTest::newRow("shift objects") << Command([](Window& w) { ShiftBy(w, false, "3"); })
                                   << "Shift Type Index of all objects by 3";
    // A negative amount is as good as a positive one.
    QTest::newRow("shift effects") << Command([](Window& w) { ShiftBy(w, true, "-2"); })
                                   << "Shift Type Index of all effects by -2";
  }
  // Takes one command through its whole life: done, undone, redone, then both again. After each
  // move the bytes must equal one of two snapshots, taken before and after the command.
  void everyCommandUndoesAndRedoesExactly() {
    QFETCH(Command, command);
    QFETCH(QString, text);
    Window w;
    OpenDemo(w);
    const auto original = Saved(w.window);
    command(w);
    // Checked ahead of the bytes, so a command that was refused shows up as such.
    QVERIFY(w.prompts.messages.empty());
    const auto changed = Saved(w.window);
    // A command that did nothing would pass every comparison below, so the test first makes sure
    // that something changed.
    QVERIFY(changed != original);
    QUndoStack& stack = *w.window.UndoStack();
    QCOMPARE(stack.count(), 1);
    QCOMPARE(w.window.UndoAction()->text(), "Undo " + text);
    QVERIFY(!w.window.RedoAction()->isEnabled());

    w.window.UndoAction()->trigger();
    QCOMPARE(Saved(w.window), original);
    // The bytes say nothing about the window, so the tree is compared with rows worked out from
    // the document. It must follow undo as well as the command itself.
    QCOMPARE(TreeRows(w.tree()), ModelRows(*w.window.Document()));
    // With its only step taken back, the stack has nothing left to undo.
    QVERIFY(!w.window.UndoAction()->isEnabled());
    QCOMPARE(w.window.RedoAction()->text(), "Redo " + text);

    w.window.RedoAction()->trigger();
    QCOMPARE(Saved(w.window), changed);
    QCOMPARE(TreeRows(w.tree()), ModelRows(*w.window.Document()));
    // And once more, since a step is taken back and forth many times.
    w.window.UndoAction()->trigger();
    QCOMPARE(Saved(w.window), original);
    w.window.RedoAction()->trigger();
    QCOMPARE(Saved(w.window), changed);
    QVERIFY(w.prompts.messages.empty());
  }

  // What a level import did shows under the level buttons until it is undone.
  void theImportReportGoesWithItsImport() {
    Window w;
    OpenDemo(w);
    const std::string path = w.dir.Path("level2.glb");
    ExportLevelFile(path, *w.window.Document(), 1, 2);
    w.prompts.openAnswers.push_back(QString::fromStdString(path));
    ShowBodyLevel1(w);
    Press(w.window.BaseView(), "cmdImport");
    // The label belongs to the view, so the same pointer is read again after the undo.
    auto* report = w.window.BaseView()->findChild<QLabel*>("lblReport");
    // The level comes from an export that nobody edited, which is why it is restored and not
    // rebuilt from the mesh.
    QVERIFY(report->text().contains("restored as exported"));
    w.window.UndoAction()->trigger();
    QCOMPARE(report->text(), QString());
  }

  // A model file with a node that matches no level: the user is asked, and
  // either nothing changes or the others are imported as one step.
  void importModelAsksAboutStrayNodes() {
    Window w;
    OpenDemo(w);
    CCRPFile other;
    QVERIFY(other.OpenImage(w.window.Document()->BuildImage()));
    // The file has to differ from the open document, or the round answered with yes would change
    // nothing.
    Level0AsLevel2(other);
    const std::string path = w.dir.Path("model.obj");
    ExportModelFile(path, other);
    // A group named like no level of the model.
    std::vector<uint8_t> obj = fixtures::ReadBytes(path);
    // Negative indexes in an OBJ face count back from the newest vertex, so the triangle is right
    // however many vertices come before it. The leading line break keeps the group off a last line
    // that has none.
    const std::string stray = "\no Cube\nv 9 9 9\nv 8 9 9\nv 9 8 9\nf -1 -2 -3\n";
    obj.insert(obj.end(), stray.begin(), stray.end());
    fixtures::WriteBytes(path, obj);
    const auto original = Saved(w.window);
    // No comes first. It must leave the document untouched, so the yes round can start from the
    // same state with the same file.
    for (bool yes : {false, true}) {
      w.prompts.openAnswers.push_back(QString::fromStdString(path));
      w.prompts.answers.push_back(yes);
      w.window.mnuImportModel_Click();
      // The prompts keep everything asked so far, so the newest question is the last one.
      QVERIFY(w.prompts.questions.back().contains("\"Cube\""));
      QVERIFY(w.prompts.messages.empty());
      QCOMPARE(w.window.UndoStack()->count(), yes ? 1 : 0);
      // This holds both ways: after no the bytes are equal, and after yes they must differ.
      QCOMPARE(Saved(w.window) == original, !yes);
    }
    QVERIFY(w.prompts.reports.back().endsWith("skipped the mesh node \"Cube\": it matches no level"));
  }

  void threeStepsUndoneAndRedoneInOrder() {
    Window w;
    OpenDemo(w);
    // states[0] is the document as opened and states[i] the one after step i, so three steps give
    // four snapshots.
    std::vector<std::vector<uint8_t>> states{Saved(w.window)};
    Show(w, w.node("MMAT_1"));
    Type(w.window.MaterialView(), "txtName", "metal");
    Press(w.window.MaterialView(), "cmdApply");
    states.push_back(Saved(w.window));
    ShowBodyLevel1(w);
    // The three steps are of different kinds, a material edit, a deleted level and a duplicated
    // object, so the undo of one has to fit what the others left.
    Press(w.window.BaseView(), "cmdX");
    states.push_back(Saved(w.window));
    w.Menu("AROOT_1", "Duplicate");
    states.push_back(Saved(w.window));
    QCOMPARE(w.window.UndoStack()->count(), 3);

    // One undo after step 3 must give states[2], and the third gives states[0].
    for (int i = 2; i >= 0; --i) {
      w.window.UndoAction()->trigger();
      QCOMPARE(Saved(w.window), states[size_t(i)]);
    }
    // Redo runs the other way: the first one leads from states[0] to states[1].
    for (int i = 1; i <= 3; ++i) {
      w.window.RedoAction()->trigger();
      QCOMPARE(Saved(w.window), states[size_t(i)]);
    }
    QCOMPARE(TreeRows(w.tree()), ModelRows(*w.window.Document()));
  }

  void undoKeepsTheSelectedNodeAndItsView() {
    Window w;
    OpenDemo(w);
    Show(w, w.node("MMAT_2"));
    Type(w.window.MaterialView(), "txtName", "lens");
    Press(w.window.MaterialView(), "cmdApply");
    QCOMPARE(w.node("MMAT_2")->text(0), QString("01 (lens)"));
    w.window.UndoAction()->trigger();
    // The node is looked up by its key again, so the check holds whether the undo kept the tree
    // items or made new ones.
    QCOMPARE(w.tree()->currentItem(), w.node("MMAT_2"));
    QCOMPARE(w.node("MMAT_2")->text(0), QString("01 (glass)"));
    QCOMPARE(w.window.VisibleView(), w.window.MaterialView());
    // The field has to go back too, or the next Apply would write the undone name again.
    QCOMPARE(w.window.MaterialView()->findChild<QLineEdit*>("txtName")->text(), QString("glass"));

    // The object view stays on the level the user had chosen.
    ShowBodyLevel1(w);
    Press(w.window.BaseView(), "cmdX");
    auto* levels = w.window.BaseView()->findChild<QListWidget*>("lstLevels");
    // With level 1 deleted, the list holds level 0 and level 2, so row 1 is level 2.
    levels->setCurrentRow(1);  // level 2
    w.window.UndoAction()->trigger();
    QCOMPARE(levels->count(), 3);
    // Level 2 is in row 2 again, so the selection has followed the level and not the row number.
    QCOMPARE(levels->currentItem()->text(), QString("Level 2"));
    QCOMPARE(w.tree()->currentItem(), w.node("AROOT_1"));
    QCOMPARE(w.node("AROOT_1")->childCount(), 3);
  }

  void refusedOrEmptyCommandsLeaveNoStep() {
    Window w;
    OpenDemo(w);
    Show(w, w.node("MMAT_2"));
    Press(w.window.MaterialView(), "cmdApply");  // nothing changed
    Type(w.window.MaterialView(), "txtIndex", "-1");
    Press(w.window.MaterialView(), "cmdApply");  // refused
    // One message for two presses: an Apply without a change is silent, and only the refused index
    // is reported.
    QCOMPARE(w.prompts.messages.size(), size_t{1});
    const std::string bad = w.dir.Path("bad.arp");
    // The file ends after its first four bytes, so there is no level in it to import.
    fixtures::WriteBytes(bad, std::vector<uint8_t>{'a', 'r', 'p', '0'});
    w.prompts.openAnswers.push_back(QString::fromStdString(bad));
    ShowBodyLevel1(w);
    Press(w.window.BaseView(), "cmdImport");
    QCOMPARE(w.prompts.messages.size(), size_t{2});
    // A shift by zero goes through the command but alters no index, so it must not leave a step
    // either.
    ShiftBy(w, false, "0");
    // Four commands were tried and none may leave a step. An empty step would make Undo seem to do
    // nothing and would mark the file as modified.
    QCOMPARE(w.window.UndoStack()->count(), 0);
    QVERIFY(!w.window.isWindowModified());
  }

  void theTitleShowsTheFileAndWhetherItChanged() {
    Window w;
    QCOMPARE(w.window.windowTitle(), QString("Brindle Yard 5A"));
    OpenDemo(w);
    const QString path = w.window.FileName();
    // Qt shows an asterisk in place of [*] while the window is modified. windowTitle() returns the
    // placeholder itself, so this text is the same in both states.
    QCOMPARE(w.window.windowTitle(), QString("demo.crp[*] - Brindle Yard 5A"));
    QCOMPARE(w.window.windowFilePath(), path);
    QVERIFY(!w.window.isWindowModified());
    ShiftBy(w, false, "1");
    QVERIFY(w.window.isWindowModified());
    w.window.UndoAction()->trigger();
    // The marker follows the state last saved, so undoing back to it clears the marker without a
    // save.
    QVERIFY(!w.window.isWindowModified());
    w.window.RedoAction()->trigger();
    QVERIFY(w.window.isWindowModified());
    // The save moves the clean point to here, one step after the document was opened.
    w.window.cmdSave_Click();
    QVERIFY(!w.window.isWindowModified());
    // Undoing past the save is a change again.
    w.window.UndoAction()->trigger();
    QVERIFY(w.window.isWindowModified());
  }

  void theGuardOnExitAndOpen_data() {
    QTest::addColumn<bool>("onExit");
    QTest::addColumn<SaveChoice>("choice");
    // Two ways of leaving times three answers gives six rows.
    for (bool exit : {true, false}) {
      const char* where = exit ? "exit" : "open";
      QTest::newRow(qPrintable(QString("%1, save").arg(where))) << exit << SaveChoice::Save;
      QTest::newRow(qPrintable(QString("%1, discard").arg(where))) << exit << SaveChoice::Discard;
      QTest::newRow(qPrintable(QString("%1, cancel").arg(where))) << exit << SaveChoice::Cancel;
    }
  }
  void theGuardOnExitAndOpen() {
    QFETCH(bool, onExit);
    QFETCH(SaveChoice, choice);
    Window w;
    OpenDemo(w);
    const std::string path = w.window.FileName().toStdString();
    // The file is read before the edit, to show later that discard and cancel leave the disk
    // alone.
    const auto onDisk = fixtures::ReadBytes(path);
    ShiftBy(w, false, "1");
    const auto changed = Saved(w.window);
    // Its content differs from the demo, and it is written beforehand so that the open command has
    // a file to go on to.
    const QString other = w.Write("other.crp", DocSpec({ObjectSpec("x", 1, 1)}));

    w.prompts.saveChoices.push_back(choice);
    if (onExit) {
      w.window.cmdExit_Click();
    } else {
      // After Cancel the file chooser is never reached, so an answer queued for it would be left
      // over.
      if (choice != SaveChoice::Cancel) w.prompts.openAnswers.push_back(other);
      w.window.cmdOpen_Click();
    }
    QCOMPARE(w.prompts.saveQuestions, std::vector<QString>{"Save changes to demo.crp?"});
    const bool goesOn = choice != SaveChoice::Cancel;
    // The file on disk matches the edited document after Save and only then.
    QCOMPARE(fixtures::ReadBytes(path) == changed, choice == SaveChoice::Save);
    if (choice != SaveChoice::Save) QCOMPARE(fixtures::ReadBytes(path), onDisk);
    if (onExit) {
      // Leaving hides the window, and Cancel keeps it up.
      QCOMPARE(w.window.isVisible(), !goesOn);
    } else {
      QCOMPARE(w.window.FileName(), goesOn ? other : QString::fromStdString(path));
      // Opening the demo was the first request. A second one means that the command went on past
      // the question.
      QCOMPARE(w.prompts.openRequests.size(), size_t(goesOn ? 2 : 1));
    }
  }

  void aFailedSaveInTheGuardKeepsTheDocument() {
    Window w;
    OpenDemo(w);
    ShiftBy(w, false, "1");
    // The file's folder disappears: the save cannot be done.
    const QString path = w.window.FileName();
    // Without its folder the file cannot be written, on any platform and whatever rights the user
    // has.
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    w.prompts.saveChoices.push_back(SaveChoice::Save);
    w.window.cmdExit_Click();
    // The user asked to save, so leaving after a failed save would lose the work. The exit is
    // given up and the marker stays.
    QVERIFY(w.window.isVisible());
    QCOMPARE(w.prompts.messages.size(), size_t{1});
    QVERIFY(w.prompts.messages[0].startsWith("The file was not saved: "));
    QVERIFY(w.window.isWindowModified());
  }

  void saveAsMakesTheNewPathTheDocuments() {
    Window w;
    OpenDemo(w);
    const QString first = w.window.FileName();
    const auto firstBytes = fixtures::ReadBytes(first.toStdString());
    // The edit makes the new file differ from the old one, so the comparisons below can tell which
    // of them was written.
    ShiftBy(w, false, "1");
    const QString second = QString::fromStdString(w.dir.Path("second.crp"));
    w.prompts.saveAnswers.push_back(second);
    w.window.cmdSaveAs_Click();
    QCOMPARE(w.prompts.saveRequests.size(), size_t{1});
    QCOMPARE(w.prompts.saveRequests[0].title, QString("Save As"));
    QCOMPARE(w.window.FileName(), second);
    QCOMPARE(w.window.windowTitle(), QString("second.crp[*] - Brindle Yard 5A"));
    QVERIFY(!w.window.isWindowModified());
    QCOMPARE(fixtures::ReadBytes(second.toStdString()), Saved(w.window));
    // The first file keeps its old content, although the document that came from it was changed
    // and saved elsewhere.
    QCOMPARE(fixtures::ReadBytes(first.toStdString()), firstBytes);
    // Save now goes to the new path.
    ShiftBy(w, false, "1");
    w.window.cmdSave_Click();
    QCOMPARE(fixtures::ReadBytes(second.toStdString()), Saved(w.window));
    QCOMPARE(fixtures::ReadBytes(first.toStdString()), firstBytes);
  }

  void recentFiles() {
    Window w;
    const QString a = w.Write("a.crp", DocSpec({ObjectSpec("a", 1, 1)}));
    const QString b = w.Write("b.crp", DocSpec({ObjectSpec("b", 1, 1)}));
    w.Open(a);
    w.Open(b);
    w.Open(a);
    // File a was opened twice but is listed once, moved to the front by its second opening.
    QCOMPARE(settings::RecentFiles(), QStringList({a, b}));
    QCOMPARE(w.window.RecentMenu()->actions().size(), 2);
    QCOMPARE(w.window.RecentMenu()->actions()[1]->text(), b);
    // Entry 1 is b, the older of the two, so this really changes the open file.
    w.window.RecentMenu()->actions()[1]->trigger();
    QCOMPARE(w.window.FileName(), b);

    // A file that is gone is taken off the list, with a word to the user.
    QFile::remove(a);
    w.window.OpenRecent(a);
    // The document that was open stays open when the chosen one cannot be found.
    QCOMPARE(w.window.FileName(), b);
    QCOMPARE(w.prompts.messages.size(), size_t{1});
    QVERIFY(w.prompts.messages[0].contains(a));
    QCOMPARE(settings::RecentFiles(), QStringList({b}));

    // At most ten, newest first.
    for (int i = 0; i < 12; ++i) settings::AddRecentFile(QString("/nowhere/%1.crp").arg(i));
    // Twelve paths join the one left over, and the list keeps ten of the thirteen. None of them
    // needs to exist, since adding a path does not look for the file.
    QCOMPARE(settings::RecentFiles().size(), 10);
    // The last path added has the number 11 and comes first.
    QCOMPARE(settings::RecentFiles().front(), QString("/nowhere/11.crp"));
  }

  void droppingAFileOpensIt() {
    Window w;
    OpenDemo(w);
    ShiftBy(w, false, "1");
    const QString other = w.Write("dropped.crp", DocSpec({ObjectSpec("x", 1, 1)}));
    // The events hold only a pointer to this object, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &enter);
    // The window has to accept the entering drag, because Qt sends no drop to a widget that
    // refused it. No question is asked yet.
    QVERIFY(enter.isAccepted());
    // The shift above is unsaved, so the drop must go through the same question as Open.
    w.prompts.saveChoices.push_back(SaveChoice::Discard);
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &drop);
    QCOMPARE(w.prompts.saveQuestions.size(), size_t{1});
    QCOMPARE(w.window.FileName(), other);
    QVERIFY(!w.window.isWindowModified());
    // The new document starts without steps, so no undo can reach back into the one it replaced.
    QCOMPARE(w.window.UndoStack()->count(), 0);
  }

  void theWindowGrowsButNotBelowItsFirstSize() {
    Window w;
    OpenDemo(w);
    frmMain& m = w.window;
    QCOMPARE(m.minimumSize(), QSize(573, 421));
    m.resize(900, 700);
    // The tree keeps its width of 184 and takes all the height but the 36 pixels for the buttons:
    // 700 - 36 = 664.
    QCOMPARE(m.Tree()->geometry(), QRect(0, 0, 184, 700 - 36));
    // The view area takes all the width that is gained: 900 - 184 = 716.
    QCOMPARE(m.findChild<QWidget*>("picContainer")->geometry(), QRect(184, 0, 900 - 184, 700 - 36));
    // The button moves down with the bottom edge, to y = 671, but keeps its place from the left.
    QCOMPARE(m.findChild<QPushButton*>("cmdExit")->geometry(), QRect(484, 700 - 29, 85, 25));
    Show(w, w.node("ALEVEL_1_0"));
    QCOMPARE(m.ObjectView()->size(), m.findChild<QWidget*>("picContainer")->size());
    // The picture is measured in device pixels and the view in logical ones. At a ratio of 2 it
    // would be 1432 × 1328 for a view of 716 × 664.
    QCOMPARE(m.ObjectView()->Picture().size() / m.ObjectView()->Picture().devicePixelRatio(),
             m.ObjectView()->size());
    // The size is kept for the next start.
    QVERIFY(m.close());
    // The first window has to be closed before this one is made, because the second takes its size
    // from what the first one stored.
    Window again;
    QCOMPARE(again.window.size(), QSize(900, 700));
  }
};

QTEST_MAIN(TestUndo)
#include "test_undo.moc"
