// The object view as a user works with it: browsing levels and parts, the
// editing commands and the ARP commands, with the dialogs answered by script.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>

#include "exchange/arp_file.h"
#include "core/entry.h"
#include "core/matrix.h"
#include "core/raw_data.h"
#include "fixtures/temp_dir.h"
#include "records/base.h"
#include "records/part.h"
#include "scripted_prompts.h"
#include "views/view_base.h"
#include "views_support.h"

// Works a ViewBase widget through simulated clicks and typed text, then checks both what its lists
// and labels show and what it wrote into the document. Tests open the demo document or build one
// from level descriptions, hand an object to Display, act on the controls and read the records
// back through the small accessors below. Refusals and cancelled commands are checked by comparing
// an image of the whole document taken before and after. The scripted prompts stand in for the
// dialogs: an answer must be queued before the click that opens its dialog, and requests and
// messages pile up there for later checks.
Q_DECLARE_METATYPE(std::shared_ptr<CEntry>)

using views_test::LevelDesc;
using views_test::ObjectDesc;
using views_test::TrianglePart;

namespace {

QStringList Items(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

// Reads the number each item carries, which need not be its row. An item that carries nothing also
// reads as 0.
QList<int> ItemData(const QListWidget* list) {
  QList<int> data;
  for (int i = 0; i < list->count(); ++i) data << list->item(i)->data(Qt::UserRole).toInt();
  return data;
}

// The lookup is dereferenced unchecked, so the part must exist; to test that a part is gone, call
// GetPartEntry and check it for null.
CPart& Part(const CEntry& object, int level, int n) { return *object.GetPartEntry(level, n)->DataAs<CPart>(); }
CBase& Base(const CEntry& object) { return *object.GetSubEntry(ids::kBase, 0)->DataAs<CBase>(); }
// Null is an ordinary result: a level may have no transform, and editTransform checks for that.
CMatrix* Transform(const CEntry& object, int level) {
  const auto e = object.GetDataEntry(ids::kTransform, level, 0, false);
  return e ? e->DataAs<CMatrix>() : nullptr;
}

// Selects a row as a user click does.
void Select(QListWidget* list, int row) {
  // A failed check in this helper returns from the helper only; the calling test is marked as
  // failed but still runs on.
  QVERIFY(row < list->count());
  // The rectangle is in viewport coordinates, so the click must go to the viewport and not to the
  // list widget itself.
  const QRect r = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  // Confirms that the click landed on the row, since later steps act on whatever is current.
  QCOMPARE(list->currentRow(), row);
}

// Only x varies, so each vertex can be told apart: n = 3 gives (0,1,0,1), (1,1,0,1) and (2,1,0,1).
std::vector<fixtures::V4> Positions(int n) {
  std::vector<fixtures::V4> v;
  for (int i = 0; i < n; ++i) v.push_back({static_cast<float>(i), 1, 0, 1});
  return v;
}

// An object with levels 0, 1 and 2, three parts on level 0.
ObjectDesc ThreeLevels() {
  ObjectDesc o;
  for (uint8_t n : {0, 1, 2}) {
    LevelDesc l;
    l.number = n;
    l.vt = {Positions(6)};
    l.normals = 6;
    // Levels 1 and 2 get a single part, so a part count of 3 or 1 tells whether level 0 is on
    // show.
    for (int p = 0; p < (n == 0 ? 3 : 1); ++p) l.parts.push_back(TrianglePart(std::vector<uint8_t>{0, 1, 2}));
    o.levels.push_back(l);
  }
  return o;
}

}  // namespace

// QtTest runs the private slots as tests, feeding each one that has a matching "_data" slot one
// table row at a time. The two pointers are valid only between init and cleanup, which run around
// every test and every row.
class TestViewBase : public QObject {
  Q_OBJECT

 private:
  // Made before the view and deleted after it, because the view works with this very object: the
  // tests read from it what the view reported.
  ScriptedPrompts* prompts_ = nullptr;
  ViewBase* view_ = nullptr;

  const ViewBase::Controls& ui() const { return view_->ui(); }
  // Gathers all messages so far, so that one comparison checks their number, order and text
  // together.
  QStringList Messages() const { return QStringList(prompts_->messages.begin(), prompts_->messages.end()); }
  // Insists on an enabled button because a click on a disabled one does nothing, and a test that
  // expects no change would then pass without running the command.
  void Click(QPushButton* b) {
    QVERIFY(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
  }

 private slots:
  // QSignalSpy can only record an argument whose type is known to the meta-type system, and the
  // view's signals carry a shared pointer to the entry.
  void initTestCase() { qRegisterMetaType<std::shared_ptr<CEntry>>(); }
  void init() {
    prompts_ = new ScriptedPrompts;
    view_ = new ViewBase(*prompts_);
    // The simulated clicks aim at positions inside the list viewports, so the view needs a
    // definite size and must be shown before a test starts.
    view_->resize(520, 600);
    view_->show();
  }
  // Runs after the test's local variables are gone, the document among them, and also after a test
  // that failed.
  void cleanup() {
    delete view_;
    delete prompts_;
  }

  void captionsAndTooltips() {
    struct Case {
      QPushButton* button;
      const char* caption;
      const char* tooltip;
    };
    const QString all = QStringLiteral("Apply Property to All Parts, Current Level");
    const Case cases[] = {
        {ui().cmdApply, "Apply", ""},
        {ui().cmdEditTr, "Edit", ""},
        {ui().cmdEditTrA, "A", ""},
        {ui().cmdX, "Delete", "Remove Selected Level"},
        {ui().cmdExport, "Export", "Export From Selected Level"},
        {ui().cmdImport, "Import", "Import Into Selected Level"},
        {ui().cmdImportA, "Import All", "Import Into All Levels"},
        {ui().cmdMatA, "A", "Apply Property to All Parts, Current Level"},
        {ui().cmdUnkA, "A", "Apply Property to All Parts, Current Level"},
        {ui().cmdSegA, "A", "Apply Property to All Parts, Current Level"},
        {ui().cmdApplyPart, "Apply", "Apply Properties to Current Part, Current Level"},
    };
    for (const Case& c : cases) {
      QCOMPARE(c.button->text(), QString(c.caption));
      QCOMPARE(c.button->toolTip(), QString(c.tooltip));
    }
    QStringList labels;
    // Searches every label below the view, so the captions are checked wherever they stand. The
    // match is exact: the blank at the end of "Damage: " counts.
    for (const QLabel* l : view_->findChildren<QLabel*>()) labels << l->text();
    for (const char* caption : {"Name:", "Anim Count:", "Geometry Index:", "Type Index:", "Count:", "Damage: ",
                                "Transform: ", "Indices: ", "Fill:", "Mat:", "Unk:", "Seg:"})
      QVERIFY2(labels.contains(QString(caption)), caption);
    // The order carries meaning, because the stored fill mode is the row plus one: the tests below
    // pair mode 1 with row 0 and mode 2 with "Wireframe" in row 1.
    QCOMPARE(ui().cboFill->count(), 3);
    QCOMPARE(ui().cboFill->itemText(0), QString("Point"));
    QCOMPARE(ui().cboFill->itemText(1), QString("Wireframe"));
    QCOMPARE(ui().cboFill->itemText(2), QString("Solid"));
  }

  // The demo body: three levels, the first with "$n" vectors, two animations.
  void browsingTheDemoBody() {
    auto doc = views_test::OpenDemo();
    QVERIFY(doc);
    // Objects are counted from 1, so this is the first one.
    view_->Display(doc->Objects.Item(1));
    QCOMPARE(ui().txtName->text(), QString("body"));
    QCOMPARE(ui().txtGeomIndex->text(), QString("1"));
    QCOMPARE(ui().txtTypeIndex->text(), QString("4"));
    QCOMPARE(ui().lblAnimCount->text(), QString("2"));
    QCOMPARE(Items(ui().lstLevels), QStringList({"Level 0", "Level 1", "Level 2"}));
    // Display picks the first level and its first part by itself; nothing has been clicked yet.
    QCOMPARE(ui().lstLevels->currentRow(), 0);
    QCOMPARE(Items(ui().lstParts),
             QStringList({"Part 0", "Part 1", "Part 2", "Part 3", "Part 4", "Part 5"}));
    QCOMPARE(ui().lstParts->currentRow(), 0);
    // The first label follows the level's transform, the second its dz setting (both are switched
    // in levelAndPartAreas), and the third gives the length of each vector list. A list the level
    // lacks is left out of the text, not shown as 0.
    QCOMPARE(ui().lblLevInfo[0]->text(), QString("Yes"));
    QCOMPARE(ui().lblLevInfo[1]->text(), QString("Yes"));
    QCOMPARE(ui().lblLevInfo[2]->text(), QString("V:254  N:254  U:254  C:254  "));
    // Part 0: a box of 96 vertices and 108 triangles; segment values 1A, 0, 3, -1.
    QCOMPARE(ui().lblPartInfo[0]->text(), QString("324"));
    QCOMPARE(ui().lblPartInfo[1]->text(), QString("V:96  N:96  U:96  C:96  "));
    QCOMPARE(ui().cboFill->currentText(), QString("Solid"));
    QCOMPARE(ui().txtMat->text(), QString("0"));
    QCOMPARE(ui().txtUnk->text(), QString("0"));
    // Segment values are shown as unsigned 32-bit hexadecimal without leading zeros, so -1 becomes
    // FFFFFFFF.
    QCOMPARE(ui().txtSeg->text(), QString("1A,0,3,FFFFFFFF"));
    QVERIFY(ui().cmdEditTr->isEnabled());

    // Level 2 has no "$n" list; its third part is a six-sided wheel.
    Select(ui().lstLevels, 2);
    QCOMPARE(Items(ui().lstParts), QStringList({"Part 0", "Part 1", "Part 2", "Part 3", "Part 4"}));
    QCOMPARE(ui().lblLevInfo[2]->text(), QString("V:80  N:80  U:80  "));
    Select(ui().lstParts, 2);
    QCOMPARE(ui().lblPartInfo[1]->text(), QString("V:14  N:14  U:14  "));
    QCOMPARE(ui().txtSeg->text(), QString("1A,0,3,0"));
    QCOMPARE(ui().txtMat->text(), QString("2"));
    QCOMPARE(ui().txtUnk->text(), QString("2"));
    // 72 indices are 24 triangles.
    QCOMPARE(ui().lblPartInfo[0]->text(), QString("72"));

    // Another object starts at its first level and part again.
    view_->Display(doc->Objects.Item(3));
    QCOMPARE(ui().txtName->text(), QString("spoiler"));
    // Level numbers may have gaps: row 1 stands for level 2 here, so a row must not be used as a
    // level number.
    QCOMPARE(Items(ui().lstLevels), QStringList({"Level 0", "Level 2"}));
    QCOMPARE(ui().lstParts->currentRow(), 0);
    QCOMPARE(ui().lblLevInfo[1]->text(), QString("No"));
  }

  // Builds one object with the level numbers 5, 0 and 0, so that rows, level numbers and the order
  // in the file all disagree, and checks that each area shows blanks or "No" for what a level or
  // part lacks.
  void levelAndPartAreas() {
    ObjectDesc o;
    o.name = "odd";
    {  // Level 5 comes first; vertices and normals only; part 0 missing, part 1 present.
      LevelDesc l;
      l.number = 5;
      l.vt = {Positions(3)};
      l.normals = 3;
      l.transform = false;
      // Numbering from 1 leaves the level without a part 0, and the view then lists no parts at
      // all, although part 1 is there.
      l.firstPart = 1;
      l.parts = {TrianglePart(std::vector<uint8_t>{0, 1, 2})};
      o.levels.push_back(l);
    }
    {  // Level 0: nothing but parts; segment values -1 and 255; no normal row.
      LevelDesc l;
      l.number = 0;
      l.dz = true;
      auto p = TrianglePart(std::vector<uint8_t>{0, 1, 2}, 4, 3);
      // The first number of each row is its segment value and the fourth its Id, so only the Ids 0
      // and 2 have a row here.
      p.info = {{-1, 64, 48, 0, 0, 0}, {255, 32, 24, 2, 0, 0}};
      p.fillMode = 2;
      p.materialIndex = -7;
      p.unkShort1 = 300;
      l.parts = {p};
      o.levels.push_back(l);
    }
    {  // Level 0 again: the same level number twice.
      LevelDesc l;
      l.number = 0;
      o.levels.push_back(l);
    }
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1));
    QCOMPARE(Items(ui().lstLevels), QStringList({"Level 5", "Level 0", "Level 0"}));
    // Both "Level 0" items carry the same number, which is what makes them show the same level.
    QCOMPARE(ItemData(ui().lstLevels), QList<int>({5, 0, 0}));

    // Level 5: no part list, but its own level lines.
    QCOMPARE(ui().lstParts->count(), 0);
    QCOMPARE(ui().lstParts->currentRow(), -1);
    QCOMPARE(ui().lblLevInfo[0]->text(), QString("No"));
    QVERIFY(!ui().cmdEditTr->isEnabled());
    QVERIFY(!ui().cmdEditTrA->isEnabled());
    QCOMPARE(ui().lblLevInfo[1]->text(), QString("No"));
    QCOMPARE(ui().lblLevInfo[2]->text(), QString("V:3  N:3  "));
    // With no part on show the part fields are empty and do not keep an earlier part's text.
    QCOMPARE(ui().txtSeg->text(), QString());

    // Level 0: no vector lists at all; a part without normal and "$n" rows.
    Select(ui().lstLevels, 1);
    QCOMPARE(ui().lblLevInfo[2]->text(), QString());
    QCOMPARE(ui().lblLevInfo[1]->text(), QString("Yes"));
    QCOMPARE(ui().lblLevInfo[0]->text(), QString("Yes"));
    QCOMPARE(ui().lblPartInfo[1]->text(), QString("V:3  U:3  "));
    // The fields stand for the rows with Id 0, 1, 2 and 0x246E in that order. Id 0 holds -1 and Id
    // 2 holds 255 (FF); the two Ids without a row read as 0.
    QCOMPARE(ui().txtSeg->text(), QString("FFFFFFFF,0,FF,0"));
    QCOMPARE(ui().cboFill->currentText(), QString("Wireframe"));
    QCOMPARE(ui().txtMat->text(), QString("-7"));
    QCOMPARE(ui().txtUnk->text(), QString("300"));
    QCOMPARE(ui().lblPartInfo[0]->text(), QString("3"));

    // The second "Level 0" item shows the same level.
    Select(ui().lstLevels, 2);
    // The third description has no parts of its own, so this text can only come from the first
    // level 0: the view looks parts up by level number, not by row.
    QCOMPARE(ui().lblPartInfo[1]->text(), QString("V:3  U:3  "));
  }

  void objectWithoutLevels() {
    auto doc = views_test::OpenDemo();
    QVERIFY(doc);
    // An object with levels is shown first, so that rows or text left over from it would fail the
    // checks below.
    view_->Display(doc->Objects.Item(1));
    view_->Display(doc->Objects.Item(2));  // the headlight effect has no levels
    QCOMPARE(ui().txtName->text(), QString("headlight"));
    QCOMPARE(ui().lstLevels->count(), 0);
    QCOMPARE(ui().lstParts->count(), 0);
    QCOMPARE(ui().lblLevInfo[2]->text(), QString());
    QCOMPARE(ui().txtMat->text(), QString());
    QVERIFY(!ui().cmdEditTr->isEnabled());

    // Export and import need a level: no dialog, no message, nothing changes.
    const auto before = views_test::Image(*doc);
    // Click demands enabled buttons, so these stay enabled without a level and each command has to
    // notice by itself that there is nothing to act on.
    for (QPushButton* b : {ui().cmdExport, ui().cmdImport, ui().cmdImportA, ui().cmdApplyPart, ui().cmdMatA})
      Click(b);
    QVERIFY(prompts_->saveRequests.empty());
    QVERIFY(prompts_->openRequests.empty());
    QVERIFY(prompts_->messages.empty());
    QCOMPARE(views_test::Image(*doc), before);
  }

  void applyWritesNameAndIndices_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("geom");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("geomValue");
    QTest::addColumn<int>("typeValue");
    // Halves round to the even neighbour: 12.5 becomes 12 and 13.5 becomes 14. The name is stored
    // with a closing zero byte, so the expected bytes need an explicit length.
    QTest::newRow("plain") << "Body" << "12.5" << "13.5" << QByteArray("Body\0", 5) << 12 << 14;
    // Text that is no number reads as 0 and leading blanks are ignored. An empty name still stores
    // its closing zero.
    QTest::newRow("empty name, text index") << "" << "abc" << " 7" << QByteArray("\0", 1) << 0 << 7;
    // The prefix &H marks a hexadecimal number. 255 and 0 are the two ends of the allowed range.
    QTest::newRow("hex and edges") << "x" << "&HFF" << "0" << QByteArray("x\0", 2) << 255 << 0;
    // The name is stored in the Windows code page, one byte a letter: E9 for the accented e and 80
    // for the euro sign. -0.4 is accepted because it rounds to 0 before the range is checked.
    QTest::newRow("code page letters") << QString::fromUtf8("Caf\u00e9 \u20ac") << "1e2" << "-0.4"
                                       << QByteArray("Caf\xe9 \x80\0", 7) << 100 << 0;
  }
  void applyWritesNameAndIndices() {
    QFETCH(QString, name);
    QFETCH(QString, geom);
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(int, geomValue);
    QFETCH(int, typeValue);
    auto doc = views_test::OpenObjects({ThreeLevels()});
    QVERIFY(doc);
    const auto object = doc->Objects.Item(1);
    view_->Display(object);
    QSignalSpy changed(view_, &ViewBase::NameOrBaseChanged);
    ui().txtName->setText(name);
    ui().txtGeomIndex->setText(geom);
    ui().txtTypeIndex->setText(type);
    Click(ui().cmdApply);

    const auto nameEntry = object->GetSubEntry(ids::kName, 0);
    const auto& stored = nameEntry->DataAs<CRawData>()->GetData();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(stored.data()), static_cast<int>(stored.size())), bytes);
    // The entry's length must follow the new name, closing zero included.
    QCOMPARE(nameEntry->Length, static_cast<int32_t>(bytes.size()));
    QCOMPARE(static_cast<int>(Base(*object).GeomIndex), geomValue);
    QCOMPARE(static_cast<int>(Base(*object).TypeIndex), typeValue);
    // One Apply gives one signal, although it writes a name and two indices.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<std::shared_ptr<CEntry>>(), object);
    QVERIFY(prompts_->messages.empty());
  }

  void applyRefusesIndicesOutsideTheirField_data() {
    QTest::addColumn<QString>("geom");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("geometry too big") << "256" << "3" << "Geometry Index must be a number from 0 to 255.";
    // The range is checked after rounding: 255.5 goes to the even neighbour 256 and is refused,
    // though the typed number is below 256.
    QTest::newRow("geometry rounds to 256") << "255.5" << "3" << "Geometry Index must be a number from 0 to 255.";
    QTest::newRow("type negative") << "3" << "-1" << "Type Index must be a number from 0 to 255.";
    // 1e400 is beyond the range of a double and is refused as too big, unlike plain text, which
    // reads as 0.
    QTest::newRow("type huge") << "3" << "1e400" << "Type Index must be a number from 0 to 255.";
  }
  void applyRefusesIndicesOutsideTheirField() {
    QFETCH(QString, geom);
    QFETCH(QString, type);
    QFETCH(QString, message);
    auto doc = views_test::OpenObjects({ThreeLevels()});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1));
    const auto before = views_test::Image(*doc);
    QSignalSpy changed(view_, &ViewBase::NameOrBaseChanged);
    // The name is valid and changed too, so the comparison below shows that nothing is written
    // until every field has passed.
    ui().txtName->setText("renamed");
    ui().txtGeomIndex->setText(geom);
    ui().txtTypeIndex->setText(type);
    Click(ui().cmdApply);
    QCOMPARE(Messages(), QStringList{message});
    QCOMPARE(changed.count(), 0);
    QCOMPARE(views_test::Image(*doc), before);  // not even the name or the other index
  }

  void nameOutsideTheCodePageIsStoredWithQuestionMarks() {
    auto doc = views_test::OpenObjects({ThreeLevels()});
    QVERIFY(doc);
    const auto object = doc->Objects.Item(1);
    view_->Display(object);
    QSignalSpy changed(view_, &ViewBase::NameOrBaseChanged);
    // Neither the check mark nor the omega exists in the code page, so each becomes one question
    // mark.
    ui().txtName->setText(QString::fromUtf8("Rad \u2713\u03a9"));
    Click(ui().cmdApply);
    QCOMPARE(object->GetSubEntry(ids::kName, 0)->DataAs<CRawData>()->ToString(), std::string("Rad ??"));
    // The text box is set to what was really stored, so the user sees the replaced letters.
    QCOMPARE(ui().txtName->text(), QString("Rad ??"));
    // The message is a notice and not a refusal: the name is stored and the signal still goes out.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(prompts_->messages.size(), size_t{1});
    QVERIFY(prompts_->messages[0].contains("\"?\""));
  }

  void applyPartWritesItsFields_data() {
    QTest::addColumn<QString>("seg");
    QTest::addColumn<QList<int>>("rows");  // UnkInt1 of the rows with Id 0, 1, 2 afterwards
    // Small and capital hexadecimal digits are both read. The fourth field, 7, has no row to go to
    // in these parts.
    QTest::newRow("four fields") << "1b,2,FF,7" << QList<int>({0x1B, 2, 0xFF});
    // Anything but exactly four fields leaves the segment rows alone without a message, while
    // fill, Mat and Unk are still written.
    QTest::newRow("three fields change nothing") << "1A,0,3" << QList<int>({0x1A, 0, 3});
    QTest::newRow("five fields change nothing") << "1A,0,3,0,5" << QList<int>({0x1A, 0, 3});
    QTest::newRow("empty field is 0") << "1A,,3,0" << QList<int>({0x1A, 0, 3});
    // The values are 32 bits wide: FFFF stays 65535 and is not taken for a 16-bit -1, while
    // FFFFFFFF below does become -1.
    QTest::newRow("sixteen bits") << "FFFF,0,0,0" << QList<int>({65535, 0, 0});
    QTest::newRow("all bits") << "FFFFFFFF,0,0,0" << QList<int>({-1, 0, 0});
    // Blanks inside a field are dropped, so "1 a" is 1A, and reading stops at a stray letter, so
    // "2x9" is 2. Leading zeros do not count towards the eight digits: nine characters ending in C
    // still give 0xC.
    QTest::newRow("blanks and stray letters") << " 1 a ,2x9, 00000000C ,0" << QList<int>({0x1A, 2, 0xC});
  }
  void applyPartWritesItsFields() {
    QFETCH(QString, seg);
    QFETCH(QList<int>, rows);
    auto doc = views_test::OpenObjects({ThreeLevels()});
    QVERIFY(doc);
    const auto object = doc->Objects.Item(1);
    view_->Display(object);
    // The middle part is chosen so that its neighbours on both sides can show that they were left
    // alone.
    Select(ui().lstParts, 1);
    ui().cboFill->setCurrentIndex(0);
    // The lowest value that a signed 16-bit field holds, so it must still be accepted.
    ui().txtMat->setText("-32768");
    // Rounds to the even neighbour, 2.
    ui().txtUnk->setText("2.5");
    ui().txtSeg->setText(seg);
    Click(ui().cmdApplyPart);
    QVERIFY(prompts_->messages.empty());
    const CPart& p = Part(*object, 0, 1);
    QCOMPARE(p.FillMode, int16_t{1});
    QCOMPARE(p.MaterialIndex, int16_t{-32768});
    QCOMPARE(p.UnkShort1, int16_t{2});
    QCOMPARE(p.GetInfoRow(0)->UnkInt1, rows[0]);
    QCOMPARE(p.GetInfoRow(1)->UnkInt1, rows[1]);
    QCOMPARE(p.GetInfoRow(2)->UnkInt1, rows[2]);
    QVERIFY(!p.GetInfoRow(0x246E));  // a field for a missing row is skipped
    // The other parts are untouched.
    QCOMPARE(Part(*object, 0, 0).FillMode, int16_t{3});
    QCOMPARE(Part(*object, 0, 2).MaterialIndex, int16_t{0});
  }

  void applyPartRefusesValuesOutsideTheirField_data() {
    QTest::addColumn<QString>("mat");
    QTest::addColumn<QString>("unk");
    QTest::addColumn<QString>("seg");
    QTest::addColumn<QString>("message");
    // Used with findChild below, so it must equal the button's object name.
    QTest::addColumn<QString>("toAll");  // the "A" button of the refused field
    // One above the highest signed 16-bit value, 32767; the next row is one below the lowest,
    // -32768.
    QTest::newRow("mat") << "32768" << "0" << "1,2,3,4" << "Mat must be a number from -32768 to 32767." << "cmdMatA";
    QTest::newRow("unk") << "0" << "-32769" << "1,2,3,4" << "Unk must be a number from -32768 to 32767." << "cmdUnkA";
    // Mat and Unk are valid and differ from the stored zeros, so an unchanged document shows that
    // Seg is checked before anything is written.
    QTest::newRow("seg") << "5" << "5" << "1,123456789,3,4"
                         << "Seg fields hold at most eight hexadecimal digits each (0 to FFFFFFFF)." << "cmdSegA";
  }
  void applyPartRefusesValuesOutsideTheirField() {
    QFETCH(QString, mat);
    QFETCH(QString, unk);
    QFETCH(QString, seg);
    QFETCH(QString, message);
    QFETCH(QString, toAll);
    auto doc = views_test::OpenObjects({ThreeLevels()});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1));
    const auto before = views_test::Image(*doc);
    ui().cboFill->setCurrentIndex(0);
    ui().txtMat->setText(mat);
    ui().txtUnk->setText(unk);
    ui().txtSeg->setText(seg);
    Click(ui().cmdApplyPart);
    QCOMPARE(Messages(), QStringList{message});
    QCOMPARE(views_test::Image(*doc), before);

    // The field's "A" button refuses the same value for every part.
    prompts_->messages.clear();
    Click(view_->findChild<QPushButton*>(toAll));
    QCOMPARE(Messages(), QStringList{message});
    QCOMPARE(views_test::Image(*doc), before);
  }

  void applyPartWithoutSelectedPartDoesNothing() {
    ObjectDesc o = ThreeLevels();
    o.levels[0].firstPart = 1;  // level 0 lists no parts
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1));
    QCOMPARE(ui().lstParts->count(), 0);
    const auto before = views_test::Image(*doc);
    // Changing the fill mode as well would reveal a part that was only half written.
    ui().cboFill->setCurrentIndex(0);
    ui().txtMat->setText("9");
    ui().txtSeg->setText("1,2,3,4");
    // Parts 1 to 3 do exist in level 0, so the "A" buttons would have something to write if they
    // went by the records and not by the list.
    for (QPushButton* b : {ui().cmdApplyPart, ui().cmdMatA, ui().cmdSegA}) Click(b);
    QVERIFY(prompts_->messages.empty());
    QCOMPARE(views_test::Image(*doc), before);
  }

  // A click on a list's blank area takes the highlight away but leaves a
  // current row behind: no list command may act on that row.
  void listCommandsNeedAHighlightedItem_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("clearParts");  // only the part list loses its highlight
    for (const char* b : {"cmdX", "cmdExport", "cmdImport", "cmdImportA", "cmdEditTr", "cmdEditTrA", "cmdMatA",
                          "cmdUnkA", "cmdSegA", "cmdApplyPart"})
      QTest::newRow(b) << QString(b) << false;
    // The row above takes the highlight from the level list and this one from the part list: Apply
    // needs both.
    QTest::newRow("cmdApplyPart, level kept") << "cmdApplyPart" << true;
  }
  void listCommandsNeedAHighlightedItem() {
    QFETCH(QString, button);
    QFETCH(bool, clearParts);
    auto doc = views_test::OpenObjects({ThreeLevels()});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1));
    // Two more levels remain besides this one, so cmdX would not be held back by the rule about
    // the last level.
    Select(ui().lstLevels, 1);
    ui().txtMat->setText("9");
    ui().txtUnk->setText("9");
    ui().txtSeg->setText("9,9,9,9");
    QListWidget* list = clearParts ? ui().lstParts : ui().lstLevels;
    const int row = list->currentRow();
    // Three pixels above the lower edge lies below the last row, as long as the items do not fill
    // the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
    QVERIFY(list->selectedItems().isEmpty());
    // The current row outlives the highlight, so a command that asks only for the current row
    // would act here.
    QCOMPARE(list->currentRow(), row);

    const auto before = views_test::Image(*doc);
    // A bait: a transform dialog that opened would use up this answer and change the matrix. That
    // it is still queued at the end shows that none did.
    prompts_->transformEdits.push_back([](CMatrix& m) {
      m.SetItem(0, 0, 5);
      return true;
    });
    auto* b = view_->findChild<QPushButton*>(button);
    QVERIFY(b);
    // Clicked directly and not through Click, because a disabled button is a valid way to do
    // nothing here.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(views_test::Image(*doc), before);
    QVERIFY(prompts_->messages.empty());
    QVERIFY(prompts_->openRequests.empty());
    QVERIFY(prompts_->saveRequests.empty());
    QCOMPARE(prompts_->transformEdits.size(), size_t{1});
  }

  void toAllPartsWritesOnePropertyOfEveryPart() {
    auto doc = views_test::OpenObjects({ThreeLevels()});
    QVERIFY(doc);
    const auto object = doc->Objects.Item(1);
    view_->Display(object);
    ui().txtMat->setText("7");
    ui().txtUnk->setText("-3");
    ui().txtSeg->setText("A,B,C,D");
    Click(ui().cmdMatA);
    // Unk and Seg already hold new text at this point, so the checks show that the button writes
    // its own property only.
    for (int n = 0; n < 3; ++n) {
      const CPart& p = Part(*object, 0, n);
      QCOMPARE(p.MaterialIndex, int16_t{7});
      QCOMPARE(p.FillMode, int16_t{3});
      QCOMPARE(p.UnkShort1, int16_t{0});
      QCOMPARE(p.GetInfoRow(0)->UnkInt1, 0x1A);
    }
    Click(ui().cmdUnkA);
    Click(ui().cmdSegA);
    for (int n = 0; n < 3; ++n) {
      const CPart& p = Part(*object, 0, n);
      QCOMPARE(p.UnkShort1, int16_t{-3});
      QCOMPARE(p.GetInfoRow(0)->UnkInt1, 0xA);
      QCOMPARE(p.GetInfoRow(1)->UnkInt1, 0xB);
      QCOMPARE(p.GetInfoRow(2)->UnkInt1, 0xC);
    }
    // Other levels keep theirs.
    QCOMPARE(Part(*object, 1, 0).MaterialIndex, int16_t{0});
    QVERIFY(prompts_->messages.empty());
  }

  void editTransform() {
    ObjectDesc o = ThreeLevels();
    o.levels[2].transform = false;  // level 2 has no transform of its own
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    const auto object = doc->Objects.Item(1);
    view_->Display(object);
    Select(ui().lstLevels, 1);

    // One level: the dialog edits level 1's matrix in place.
    CMatrix* m1 = Transform(*object, 1);
    prompts_->transformEdits.push_back([&](CMatrix& m) {
      // Given a copy, the script answers as if cancelled, and the check for 2.5 after the click
      // fails.
      if (&m != m1) return false;
      m.SetItem(3, 1, 2.5f);
      return true;
    });
    Click(ui().cmdEditTr);
    QCOMPARE(Transform(*object, 1)->Item(3, 1), 2.5f);
    QCOMPARE(Transform(*object, 0)->Item(3, 1), 0.0f);

    // All levels, cancelled: no other level changes.
    prompts_->transformEdits.push_back([](CMatrix&) { return false; });
    Click(ui().cmdEditTrA);
    QCOMPARE(Transform(*object, 0)->Item(3, 1), 0.0f);

    // All levels, confirmed: level 0 gets its own copy; level 2 stays without one.
    prompts_->transformEdits.push_back([](CMatrix& m) {
      m.SetItem(0, 0, 4.0f);
      return true;
    });
    Click(ui().cmdEditTrA);
    CMatrix* m0 = Transform(*object, 0);
    // The levels must not share one matrix, or a later edit of one level would change the others
    // as well.
    QVERIFY(m0 && m0 != Transform(*object, 1));
    QCOMPARE(m0->Elements(), Transform(*object, 1)->Elements());
    QCOMPARE(m0->Item(0, 0), 4.0f);
    QVERIFY(!Transform(*object, 2));
    // Writing through one level's matrix and reading the other's shows that the values are stored
    // apart too.
    m0->SetItem(0, 0, 9.0f);
    QCOMPARE(Transform(*object, 1)->Item(0, 0), 4.0f);
    QVERIFY(prompts_->messages.empty());

    // A level without a transform cannot open the dialog.
    Select(ui().lstLevels, 2);
    QVERIFY(!ui().cmdEditTr->isEnabled());
    QVERIFY(!ui().cmdEditTrA->isEnabled());
  }

  void deleteLevelsDownToTheLast() {
    auto doc = views_test::OpenObjects({ThreeLevels()});
    QVERIFY(doc);
    const auto object = doc->Objects.Item(1);
    view_->Display(object);
    QSignalSpy changed(view_, &ViewBase::LevelsChanged);

    Select(ui().lstLevels, 1);
    Click(ui().cmdX);
    QCOMPARE(Items(ui().lstLevels), QStringList({"Level 0", "Level 2"}));
    // After a deletion the first remaining level is selected, not the neighbour of the one that
    // went.
    QCOMPARE(ui().lstLevels->currentRow(), 0);
    QCOMPARE(ui().lstParts->count(), 3);  // level 0's parts shown again
    // The count in the base record must be lowered along with the removed entries: three levels
    // less one.
    QCOMPARE(Base(*object).LevelCount, 1 + 1);
    QVERIFY(!object->GetPartEntry(1, 0));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<std::shared_ptr<CEntry>>(), object);

    Click(ui().cmdX);  // removes level 0, the selected one
    QCOMPARE(Items(ui().lstLevels), QStringList({"Level 2"}));
    QCOMPARE(ui().lstParts->count(), 1);
    QCOMPARE(changed.count(), 2);
    QVERIFY(prompts_->messages.empty());

    const auto before = views_test::Image(*doc);
    Click(ui().cmdX);
    QCOMPARE(Messages(), QStringList{"Can't remove last remaining level."});
    QCOMPARE(Items(ui().lstLevels), QStringList({"Level 2"}));
    // A refused deletion sends no signal, so listeners do not reload for nothing.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(views_test::Image(*doc), before);
  }

  void arpExportThenImport() {
    fixtures::TempDir dir;
    auto doc = views_test::OpenDemo();
    QVERIFY(doc);
    const auto body = doc->Objects.Item(1);
    view_->Display(body);
    const QString file = QString::fromStdString(dir.Path("level0.arp"));

    // Cancelling either dialog changes nothing and writes nothing.
    const auto original = views_test::Image(*doc);
    // An empty answer is a cancelled dialog. Export takes the save answer and the two imports take
    // one open answer each, so none is left for the steps below.
    prompts_->saveAnswers.push_back(std::nullopt);
    prompts_->openAnswers.push_back(std::nullopt);
    prompts_->openAnswers.push_back(std::nullopt);
    Click(ui().cmdExport);
    Click(ui().cmdImport);
    Click(ui().cmdImportA);
    QVERIFY(dir.Files().empty());
    QCOMPARE(views_test::Image(*doc), original);

    // Export level 0.
    prompts_->saveAnswers.push_back(file);
    Click(ui().cmdExport);
    QCOMPARE(Messages(), QStringList{});
    QVERIFY(std::filesystem::exists(dir.Path("level0.arp")));
    QCOMPARE(views_test::Image(*doc), original);  // export never changes the document
    const FileDialogRequest& save = prompts_->saveRequests.back();
    QCOMPARE(save.title, QString("Export"));
    QCOMPARE(save.filters, QStringList({"*.arp (*.arp)", "glTF binary (*.glb)", "glTF (*.gltf)",
                                        "Wavefront OBJ (*.obj)"}));
    QCOMPARE(save.defaultExt, QString("arp"));
    QVERIFY(save.promptOverwrite);
    QCOMPARE(save.owner, static_cast<QWidget*>(view_));

    // Import it into level 2 (five parts): it now has level 0's six parts, and the view shows them.
    Select(ui().lstLevels, 2);
    QCOMPARE(ui().lstParts->count(), 5);
    prompts_->openAnswers.push_back(file);
    Click(ui().cmdImport);
    QCOMPARE(Messages(), QStringList{});
    const FileDialogRequest& open = prompts_->openRequests.back();
    QCOMPARE(open.title, QString("Import"));
    // Every file it reads first, then the types one by one.
    QVERIFY(open.filters.front().startsWith("All supported files (*.arp *.gltf *.glb *."));
    QVERIFY(open.filters.front().contains("*.fbx"));
    // The whole rest of the list is compared, so FBX is offered through the combined filter only
    // and has no line of its own.
    QCOMPARE(open.filters.mid(1), QStringList({"*.arp (*.arp)", "glTF binary (*.glb)", "glTF (*.gltf)",
                                              "Wavefront OBJ (*.obj)"}));
    QCOMPARE(open.defaultExt, QString("arp"));
    QVERIFY(open.mustExist);
    QCOMPARE(ui().lstParts->count(), 6);
    // Only the vertex count is compared; the text goes on with the other lists.
    QCOMPARE(ui().lblLevInfo[2]->text().left(6), QString("V:254 "));
    // The view reloads after the import but stays on the level that was changed.
    QCOMPARE(ui().lstLevels->currentRow(), 2);

    // Import All puts it into every level.
    prompts_->openAnswers.push_back(file);
    Click(ui().cmdImportA);
    QCOMPARE(Messages(), QStringList{});
    // Two cancelled imports, one into level 2 and this one make four; asking once per level would
    // give six.
    QCOMPARE(prompts_->openRequests.size(), size_t{4});  // one dialog for all levels
    // Part numbers start at 0, so part 5 is the sixth and last part of the exported level.
    for (int level : {0, 1, 2}) QVERIFY(body->GetPartEntry(level, 5));
  }

  void refusedArpImportChangesNothing() {
    fixtures::TempDir dir;
    fixtures::WriteBytes(dir.Path("bad.arp"), {'N', 'O', 'P', 'E', 0, 0, 0, 0});
    auto doc = views_test::OpenDemo();
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1));
    Select(ui().lstLevels, 1);
    const auto before = views_test::Image(*doc);
    for (QPushButton* b : {ui().cmdImport, ui().cmdImportA}) {
      // Messages pile up over a test, so they are cleared for each button before the exact
      // comparison.
      prompts_->messages.clear();
      prompts_->openAnswers.push_back(QString::fromStdString(dir.Path("bad.arp")));
      Click(b);
      QCOMPARE(Messages(), QStringList{"Not a valid Arp file! (it does not begin with \"ARP0\")"});
      QCOMPARE(views_test::Image(*doc), before);
      // A refused import must also leave the user's place alone: still level 1 with its six parts.
      QCOMPARE(ui().lstLevels->currentRow(), 1);
      QCOMPARE(ui().lstParts->count(), 6);
    }

    // An export the core cannot write is shown too.
    prompts_->messages.clear();
    // The folders on this path do not exist, so the file cannot be created. Only the number of
    // messages is checked, not the wording.
    prompts_->saveAnswers.push_back(QString::fromStdString(dir.Path("no/such/folder/x.arp")));
    Click(ui().cmdExport);
    QCOMPARE(prompts_->messages.size(), size_t{1});
  }
};

// Supplies main with the application object, which must exist before init builds the first widget.
QTEST_MAIN(TestViewBase)
#include "test_view_base.moc"
