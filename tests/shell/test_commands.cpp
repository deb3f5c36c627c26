// The node and tool commands and the answers to the views' notifications:
// what each does to the document, the tree and the selection, and what each refuses.

#include <QtTest>

#include "core/raw_data.h"
#include "records/base.h"
#include "records/material.h"
#include "test_window_support.h"
#include "views/view_base.h"
#include "views/view_material.h"
#include "views/view_model.h"
#include "views/view_texture.h"

using namespace shelltest;

// Lets an optional string travel in a QVariant, which the columns of a test table need. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The position counts from 1, and the object must have a Base entry, since the result is
// dereferenced unchecked. The reference points into the document, so a test can edit the record
// through it even when the document is const.
CBase& BaseOf(const CCRPFile& doc, int32_t object) {
  return *doc.Objects.Item(object)->GetSubEntry(ids::kBase, 0)->DataAs<CBase>();
}
// Lists the values in document order with effects included, so the effect of FiveObjects is the
// third number.
QList<int> TypeIndices(const CCRPFile& doc) {
  QList<int> v;
  for (int32_t i = 1; i <= doc.Objects.Count(); ++i) v.push_back(BaseOf(doc, i).TypeIndex);
  return v;
}

// Objects: two ordinary ones, an effect, two more ordinary ones; misc: two materials, a texture.
fixtures::CrpSpec FiveObjects() {
  // The type indices 250 and 0 sit near the two ends of the allowed range, so small shifts already
  // cross them. The misc entries take positions 1 to 3, with the texture last.
  return DocSpec({ObjectSpec("a", 1, 10, {0, 1}), ObjectSpec("b", 2, 20, {0}), ObjectSpec("fx", 3, 30, {}, true),
                  ObjectSpec("d", 4, 250, {0}), ObjectSpec("e", 5, 0, {0})},
                 {MaterialSpec(1, "paint"), MaterialSpec(2, "glass"), TextureSpec(4)});
}

}  // namespace

// QtTest runs the private slots as tests. One whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestCommands : public QObject {
  Q_OBJECT

 private slots:
  // Test mode sends the standard paths to a separate place, so the tests leave the user's own
  // files there alone.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  // Runs before every test and every table row, so settings saved by one cannot affect the next.
  void init() { IsolateSettings(); }

  void duplicateSelectsAndShowsTheCopy_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("copyKey");
    QTest::addColumn<QString>("view");
    // A copy goes to the end of its list: the sixth of the objects, or the fourth of the misc
    // entries. Effects share the object numbering, so their copy becomes number 6 as well.
    QTest::newRow("object") << "AROOT_2" << "AROOT_6" << "vBase";
    QTest::newRow("effect") << "AEFFECT_3" << "AEFFECT_6" << "vBase";
    QTest::newRow("material") << "MMAT_1" << "MMAT_4" << "vMat";
    QTest::newRow("texture") << "MTEX_3" << "MTEX_4" << "vTex";
  }
  void duplicateSelectsAndShowsTheCopy() {
    QFETCH(QString, key);
    QFETCH(QString, copyKey);
    QFETCH(QString, view);
    Window w;
    w.Open(w.Write("five.crp", FiveObjects()));
    w.Menu(key.toUtf8().constData(), "Duplicate");

    const CCRPFile& doc = *w.window.Document();
    QCOMPARE(doc.Objects.Count() + doc.Misc.Count(), 9);
    // Comparing the whole tree with rows derived from the document catches a stale key or caption
    // on nodes that the command did not touch directly.
    QCOMPARE(TreeRows(w.tree()), ModelRows(doc));
    QTreeWidgetItem* copy = w.window.FindNode(copyKey);
    QVERIFY(copy);
    QCOMPARE(w.tree()->currentItem(), copy);
    QVERIFY(copy->parent()->isExpanded());
    QCOMPARE(copy->text(0), w.window.FindNode(key)->text(0));
    QCOMPARE(w.window.VisibleView()->objectName(), view);
    // One menu only: the copy's own dispatch opens none.
    QCOMPARE(w.prompts.menus.size(), size_t(1));
    QCOMPARE(w.window.TreeButton(), -1);
    QVERIFY(w.prompts.messages.empty());
  }

  void deleteRenumbersAndSelectsTheGroup() {
    Window w;
    w.Open(w.Write("five.crp", FiveObjects()));
    // Opening the object first puts a view of it on screen, so the deletion also has to replace a
    // view whose object is gone.
    w.Click(w.node("AROOT_2"), Qt::LeftButton);
    QVERIFY(w.window.VisibleView());
    w.Menu("AROOT_2", "Delete");

    const CCRPFile& doc = *w.window.Document();
    QCOMPARE(doc.Objects.Count(), 4);
    QCOMPARE(doc.Header.ObjCount, 4);
    QCOMPARE(TreeRows(w.tree()), ModelRows(doc));
    // Objects 3..5 are now 2..4.
    QCOMPARE(ChildKeys(w.node("P_OBJECT")), (QStringList{"AROOT_1", "AROOT_3", "AROOT_4"}));
    QCOMPARE(ChildKeys(w.node("P_EFFECT")), QStringList{"AEFFECT_2"});
    // This node was AROOT_4. The key follows the new position, while the caption still comes from
    // the record.
    QCOMPARE(w.node("AROOT_3")->text(0), QString("(04,250) d"));
    QCOMPARE(w.tree()->currentItem(), w.node("P_OBJECT"));
    QVERIFY(w.node("P_OBJECT")->isExpanded());
    // The group shows the model as it now is.
    QCOMPARE(w.window.VisibleView(), static_cast<QWidget*>(w.window.ModelView()));
    // Four objects remain, but the effect among them is not part of the group's model.
    QCOMPARE(w.window.ModelView()->Model().objects.size(), size_t(3));

    w.Menu("MMAT_1", "Delete");
    QCOMPARE(w.window.Document()->Misc.Count(), 2);
    QCOMPARE(ChildKeys(w.node("P_MAT")), QStringList{"MMAT_1"});
    // The second material moves up to position 1 and takes that key, yet keeps its own index 2 in
    // the caption.
    QCOMPARE(w.node("MMAT_1")->text(0), QString("02 (glass)"));
    QCOMPARE(w.tree()->currentItem(), w.node("P_MAT"));
    QVERIFY(w.node("P_MAT")->isExpanded());
  }

  void deletingTheOnlyObjectLeavesAnEmptyGroup() {
    Window w;
    w.Open(w.Write("one.crp", DocSpec({ObjectSpec("only", 1, 1)})));
    w.Menu("AROOT_1", "Delete");
    QCOMPARE(w.window.Document()->Objects.Count(), 0);
    QCOMPARE(w.node("P_OBJECT")->childCount(), 0);
    // With no sibling left to select, the selection goes to the group itself, which stays in the
    // tree even when empty.
    QCOMPARE(w.tree()->currentItem(), w.node("P_OBJECT"));
    QVERIFY(w.node("P_OBJECT")->isExpanded());
    QCOMPARE(w.window.VisibleView(), static_cast<QWidget*>(w.window.ModelView()));
    QVERIFY(w.window.ModelView()->Model().objects.empty());
  }

  void dismissingTheMenuChangesNothing() {
    Window w;
    w.Open(w.Write("five.crp", FiveObjects()));
    const auto rows = TreeRows(w.tree());
    // An empty choice stands for a menu closed without picking anything.
    w.Menu("AROOT_1", std::nullopt);
    QCOMPARE(TreeRows(w.tree()), rows);
    QCOMPARE(w.window.Document()->Objects.Count(), 5);
  }

  void shiftTypeIndex_data() {
    QTest::addColumn<bool>("effects");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QList<int>>("expected");  // type indices after; equal to before when refused
    QTest::addColumn<QString>("message");             // part of the refusal; empty when none
    const QList<int> before = {10, 20, 30, 250, 0};
    // Halves round to the even neighbour, so 1.5 and 2.5 both shift by 2. The effect in third
    // place keeps its 30.
    QTest::newRow("by 1.5 rounds to 2") << false << std::optional<QString>("1.5") << QList<int>{12, 22, 30, 252, 2}
                                        << "";
    QTest::newRow("by 2.5 rounds to 2") << false << std::optional<QString>("2.5") << QList<int>{12, 22, 30, 252, 2}
                                        << "";
    // The readable start of the text gives a negative number, which would take the object at 0
    // below the range.
    QTest::newRow("leading number") << false << std::optional<QString>(" - 1 0x") << before << "255";
    QTest::newRow("down to zero") << false << std::optional<QString>("-0") << before << "";
    // 30 - 30 lands exactly on 0, which is still allowed.
    QTest::newRow("effects only") << true << std::optional<QString>("-30") << QList<int>{10, 20, 0, 250, 0}
                                  << "";
    // The &H prefix marks a hexadecimal number: 16 is added to 30.
    QTest::newRow("hex") << true << std::optional<QString>("&H10") << QList<int>{10, 20, 46, 250, 0} << "";
    // Only 250 + 6 = 256 is too large, but the other objects keep their values too: a shift
    // applies to all or to none.
    QTest::newRow("over 255 refused") << false << std::optional<QString>("6") << before << "255";
    QTest::newRow("below 0 refused") << false << std::optional<QString>("-1") << before << "255";
    QTest::newRow("effect below 0 refused") << true << std::optional<QString>("-31") << before << "255";
    // A shift that does not fit 16 bits is refused with its own message, before the range of the
    // results matters.
    QTest::newRow("beyond 16 bits") << false << std::optional<QString>("40000") << before << "32767";
    // Rounds to -32769, one below the lowest 16-bit value.
    QTest::newRow("just beyond 16 bits") << false << std::optional<QString>("-32768.6") << before << "32767";
  }
  void shiftTypeIndex() {
    QFETCH(bool, effects);
    QFETCH(std::optional<QString>, answer);
    QFETCH(QList<int>, expected);
    QFETCH(QString, message);
    Window w;
    w.Open(w.Write("five.crp", FiveObjects()));
    const QList<int> before = TypeIndices(*w.window.Document());
    // An expanded group serves as a marker: rebuilding the tree collapses it, so its state
    // afterwards tells whether a rebuild took place.
    w.node("P_OBJECT")->setExpanded(true);
    // Answers are queued beforehand, because the command asks for them while the click call is
    // still running.
    w.prompts.inputs.push_back(answer);
    w.prompts.menuChoices.push_back(effects ? "Shift Part Index (Effects)" : "Shift Part Index (Objects)");
    w.window.cmdTools_Click();

    QCOMPARE(w.prompts.inputPrompts,
             std::vector<QString>{effects ? "Shift Type Index for all Effects by: "
                                          : "Shift Type Index for all Objects by: "});
    QCOMPARE(TypeIndices(*w.window.Document()), expected);
    if (message.isEmpty()) {
      QVERIFY(w.prompts.messages.empty());
    } else {
      QCOMPARE(w.prompts.messages.size(), size_t(1));
      QVERIFY2(w.prompts.messages[0].contains(message), qPrintable(w.prompts.messages[0]));
    }
    QCOMPARE(TreeRows(w.tree()), ModelRows(*w.window.Document()));
    // A change rebuilds the tree (collapsing it); anything else leaves it alone.
    QCOMPARE(w.node("P_OBJECT")->isExpanded(), expected == before);
  }

  void shiftByNothingDoesNothing_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("zero") << std::optional<QString>("0");
    QTest::newRow("empty") << std::optional<QString>("");
    QTest::newRow("not a number") << std::optional<QString>("abc");
    // 0.5 lies halfway between 0 and 1 and goes to the even 0, so it counts as no shift.
    QTest::newRow("rounds to zero") << std::optional<QString>("0.5");
    // A cancelled prompt gives no string at all, unlike the empty text above; both end without a
    // message.
    QTest::newRow("cancelled") << std::optional<QString>();
  }
  void shiftByNothingDoesNothing() {
    QFETCH(std::optional<QString>, answer);
    Window w;
    w.Open(w.Write("five.crp", FiveObjects()));
    // Selecting a node also opens its group. Both would be lost in a rebuild, which is what the
    // end of the test looks for.
    w.Click(w.node("AROOT_1"), Qt::LeftButton);
    const QList<int> before = TypeIndices(*w.window.Document());
    w.prompts.inputs.push_back(answer);
    w.window.mnuShiftPartIndex_Click();
    QCOMPARE(TypeIndices(*w.window.Document()), before);
    QVERIFY(w.prompts.messages.empty());
    // No rebuild: the selection and the expanded group are still there.
    QCOMPARE(w.tree()->currentItem(), w.node("AROOT_1"));
    QVERIFY(w.node("P_OBJECT")->isExpanded());
  }

  void companionPath_data() {
    QTest::addColumn<QString>("crp");
    QTest::addColumn<QString>("tpg");
    QTest::newRow("plain") << "/data/car.crp" << "/data/car.tpg";
    // Only the part behind the last dot is replaced, so "old" stays in the name.
    QTest::newRow("two dots") << "/data/car.old.crp" << "/data/car.old.tpg";
    QTest::newRow("dot in folder") << "/da.ta/car" << "/da.tpg";
    QTest::newRow("no dot") << "car" << "tpg";
  }
  void companionPath() {
    QFETCH(QString, crp);
    QFETCH(QString, tpg);
    QCOMPARE(frmMain::CompanionTpgPath(crp), tpg);
  }

  void openTpgStartsTheEditorOnlyForAnOrdinaryFile() {
    Window w;
    const QString path = w.Write("car.old.crp", FiveObjects());
    const QString tpg = QString::fromStdString(w.dir.Path("car.old.tpg"));
    w.Open(path);

    w.window.mnuOpenTPG_Click();
    QCOMPARE(w.prompts.messages, std::vector<QString>{"Could not find file: " + tpg});
    QCOMPARE(w.editorStarts, 0);

    // A folder with the right name exists but is not an ordinary file, so the command reports it
    // just like a missing one.
    std::filesystem::create_directory(tpg.toStdString());
    w.window.mnuOpenTPG_Click();
    QCOMPARE(w.prompts.messages.size(), size_t(2));
    QCOMPARE(w.editorStarts, 0);
    // The folder has to go before a file can be written under the same name.
    std::filesystem::remove(tpg.toStdString());

    fixtures::WriteBytes(tpg.toStdString(), {'x'});
    w.window.mnuOpenTPG_Click();
    QCOMPARE(w.prompts.messages.size(), size_t(2));
    QCOMPARE(w.editorStarts, 1);
    QCOMPARE(w.editorPath, tpg);

    // A launcher that returns false stands for an editor that could not be started. The user is
    // then told which file was meant.
    w.window.SetEditorLauncher([](const QString&) { return false; });
    w.window.mnuOpenTPG_Click();
    QCOMPARE(w.prompts.messages.size(), size_t(3));
    QVERIFY(w.prompts.messages.back().contains(tpg));
  }

  // Without a document both commands return before asking or reporting anything.
  void toolsNeedADocument() {
    Window w;
    w.window.mnuShiftPartIndex_Click();
    w.window.mnuOpenTPG_Click();
    QVERIFY(w.prompts.inputPrompts.empty());
    QVERIFY(w.prompts.messages.empty());
    QCOMPARE(w.editorStarts, 0);
  }

  void aRenamedObjectMovesToItsPlace() {
    Window w;
    w.Open(w.Write("five.crp", FiveObjects()));
    w.node("P_OBJECT")->setExpanded(true);
    // The node is opened and selected first, because moving it within the tree could lose either
    // state.
    w.node("AROOT_5")->setExpanded(true);
    w.Click(w.node("AROOT_5"), Qt::LeftButton);
    CCRPFile& doc = *w.window.Document();
    BaseOf(doc, 5).GeomIndex = 0;
    // The record is changed directly and the signal sent by hand, as the window learns of an edit
    // only through the view's notification.
    emit w.window.BaseView()->NameOrBaseChanged(doc.Objects.Item(5));

    QCOMPARE(w.node("AROOT_5")->text(0), QString("(00,00) e"));
    // The caption changes from (05,00) to (00,00) and now sorts first. The key stays AROOT_5,
    // because the object's position in the document is the same.
    QCOMPARE(ChildKeys(w.node("P_OBJECT")), (QStringList{"AROOT_5", "AROOT_1", "AROOT_2", "AROOT_4"}));
    QCOMPARE(w.tree()->currentItem(), w.node("AROOT_5"));
    QVERIFY(w.node("AROOT_5")->isExpanded());
    QCOMPARE(TreeRows(w.tree()), ModelRows(doc));
  }

  void removedLevelsLeaveTheTree() {
    Window w;
    w.Open(w.Write("five.crp", FiveObjects()));
    w.Click(w.node("AROOT_1"), Qt::LeftButton);
    CCRPFile& doc = *w.window.Document();
    CBase& base = BaseOf(doc, 1);
    // Position 1 holds level 0, so level 1 is left. The count is a separate field and must be
    // lowered along with the list.
    base.LevelMasks.Remove(1);
    base.LevelCount = 1;
    emit w.window.BaseView()->LevelsChanged(doc.Objects.Item(1));
    QCOMPARE(ChildKeys(w.node("AROOT_1")), QStringList{"ALEVEL_1_1"});
    QCOMPARE(TreeRows(w.tree()), ModelRows(doc));
    // Only the level nodes are replaced; the object's own node survives and stays selected.
    QCOMPARE(w.tree()->currentItem(), w.node("AROOT_1"));
  }

  void levelsOfAnEffectAppearUnderIt() {
    Window w;
    w.Open(w.Write("fx.crp", DocSpec({ObjectSpec("fx", 1, 1, {0, 3}, true)})));
    // A freshly built tree gives an effect no level nodes, though its record has levels 0 and 3.
    // They appear once its levels are reported as changed.
    QCOMPARE(w.node("AEFFECT_1")->childCount(), 0);
    w.Click(w.node("AEFFECT_1"), Qt::LeftButton);
    emit w.window.BaseView()->LevelsChanged(w.window.Document()->Objects.Item(1));
    QCOMPARE(ChildKeys(w.node("AEFFECT_1")), (QStringList{"ALEVEL_1_0", "ALEVEL_1_3"}));
  }

  void materialAndTextureCaptionsFollowTheirEntries() {
    Window w;
    w.Open(w.Write("five.crp", FiveObjects()));
    CCRPFile& doc = *w.window.Document();

    w.Click(w.node("MMAT_1"), Qt::LeftButton);
    // A material's caption takes its number from the entry and its name from the payload, so both
    // are changed before the single notification.
    doc.Misc.Item(1)->Index = 7;
    doc.Misc.Item(1)->DataAs<CMaterial>()->Name = "zinc";
    emit w.window.MaterialView()->BaseChanged(doc.Misc.Item(1));
    QCOMPARE(w.node("MMAT_1")->text(0), QString("07 (zinc)"));
    // "07" sorts behind "02", so the first material moves below the second and keeps its key.
    QCOMPARE(ChildKeys(w.node("P_MAT")), (QStringList{"MMAT_2", "MMAT_1"}));
    QCOMPARE(w.tree()->currentItem(), w.node("MMAT_1"));

    w.Click(w.node("MTEX_3"), Qt::LeftButton);
    // Three digits are shown in full, as the padding only fills up to two.
    doc.Misc.Item(3)->Index = 123;
    emit w.window.TextureView()->BaseChanged(doc.Misc.Item(3));
    QCOMPARE(w.node("MTEX_3")->text(0), QString("Texture 123"));
    QCOMPARE(TreeRows(w.tree()), ModelRows(doc));
  }
};

// Supplies the main function with an application object, which widgets need. The moc output is
// included behind it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestCommands)
#include "test_commands.moc"
