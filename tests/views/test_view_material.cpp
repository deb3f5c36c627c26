// The material view: showing and applying the index, TPG index and name.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "core/entry.h"
#include "records/material.h"
#include "scripted_prompts.h"
#include "views/view_material.h"
#include "views_support.h"

// Drives the material view through its own text boxes and Apply button, then checks the entry and
// record behind it rather than the widgets alone. Before a test function or data row runs, a new
// view is built on scripted prompts and the demo is opened anew, so edits don't leak between
// tests. Three outcomes are told apart: values written with a change signal, values refused with a
// message and nothing written, and a name written with a message because a character was lost.
Q_DECLARE_METATYPE(std::shared_ptr<CEntry>)

class TestViewMaterial : public QObject {
  Q_OBJECT

 private:
  ScriptedPrompts* prompts_ = nullptr;
  ViewMaterial* view_ = nullptr;
  std::unique_ptr<CCRPFile> doc_;
  std::shared_ptr<CEntry> mat_;  // "glass", index 1, TPG index 5

  const ViewMaterial::Controls& ui() const { return view_->ui(); }
  CMaterial& Record() const { return *mat_->DataAs<CMaterial>(); }
  QStringList Messages() const { return QStringList(prompts_->messages.begin(), prompts_->messages.end()); }

 private slots:
  // QSignalSpy keeps signal arguments as QVariants, so the pointer type has to be registered
  // before a spy records BaseChanged.
  void initTestCase() { qRegisterMetaType<std::shared_ptr<CEntry>>(); }
  void init() {
    prompts_ = new ScriptedPrompts;
    view_ = new ViewMaterial(*prompts_);
    view_->show();
    doc_ = views_test::OpenDemo();
    // A failure here makes Qt Test skip the test function, so the tests may use the document and
    // entry unchecked.
    QVERIFY(doc_);
    mat_ = doc_->Misc.Item(2);
    view_->Display(mat_);
  }
  void cleanup() {
    // The view goes first because it was built on a reference to the prompts.
    delete view_;
    delete prompts_;
  }

  void showsTheMaterial() {
    QCOMPARE(ui().txtIndex->text(), QString("1"));
    QCOMPARE(ui().txtTPG->text(), QString("5"));
    QCOMPARE(ui().txtName->text(), QString("glass"));
    QCOMPARE(ui().cmdApply->text(), QString("Apply"));
    QStringList labels;
    for (const QLabel* l : view_->findChildren<QLabel*>()) labels << l->text();
    for (const char* caption : {"Material", "Index:", "TPG Index: ", "RMth Name:"})
      QVERIFY2(labels.contains(QString(caption)), caption);
  }

  void applyWritesAndAlwaysTells_data() {
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("tpg");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("indexValue");
    QTest::addColumn<int>("tpgValue");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("unchanged") << "1" << "5" << "glass" << 1 << 5 << QByteArray("glass");
    // Two halves are needed to pin the rounding: 2.5 gives 2 and 3.5 gives 4, while rounding up
    // would give 3 and 4, and truncating 2 and 3.
    QTest::newRow("halves to even") << "2.5" << "3.5" << "x" << 2 << 4 << QByteArray("x");
    QTest::newRow("empty and text") << "" << "abc" << "" << 0 << 0 << QByteArray();
    // &H10 is read as hexadecimal, 16, and the name is cut to its first fifteen characters.
    QTest::newRow("twenty characters") << "7" << "&H10" << "abcdefghijklmnopqrst" << 7 << 16
                                       << QByteArray("abcdefghijklmno");
    // Each accented letter is two bytes in UTF-8 but is stored as the single byte E9. The lowest
    // int is written as a subtraction because 2147483648 alone doesn't fit an int.
    QTest::newRow("edges of the fields") << "65535" << "-2147483648" << QString::fromUtf8("\u00e9t\u00e9") << 65535
                                         << int(-2147483647 - 1) << QByteArray("\xe9t\xe9");
  }
  void applyWritesAndAlwaysTells() {
    QFETCH(QString, index);
    QFETCH(QString, tpg);
    QFETCH(QString, name);
    QFETCH(int, indexValue);
    QFETCH(int, tpgValue);
    QFETCH(QByteArray, stored);
    QSignalSpy changed(view_, &ViewMaterial::BaseChanged);
    ui().txtIndex->setText(index);
    ui().txtTPG->setText(tpg);
    ui().txtName->setText(name);
    QTest::mouseClick(ui().cmdApply, Qt::LeftButton);
    QCOMPARE(mat_->Index, indexValue);
    QCOMPARE(Record().TPGIndex, tpgValue);
    QCOMPARE(QByteArray::fromStdString(Record().Name), stored);
    // One signal is expected for the "unchanged" row too: Apply announces itself even when the
    // values stay the same.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<std::shared_ptr<CEntry>>(), mat_);
    QVERIFY(prompts_->messages.empty());
    QCOMPARE(ui().txtName->text(), name);  // the text box is not refreshed
  }

  // The entry's Index is 16 bits on file: only what reads back the same is taken.
  void applyRefusesValuesOutsideTheirFields_data() {
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("tpg");
    QTest::addColumn<QString>("message");
    QTest::newRow("negative index") << "-5" << "5" << "Index must be a number from 0 to 65535.";
    QTest::newRow("index beyond 16 bits") << "65536" << "5" << "Index must be a number from 0 to 65535.";
    // Index 3 is valid here, so finding 1 afterwards shows that a refused TPG index holds back the
    // index as well.
    QTest::newRow("tpg") << "3" << "-2147483649" << "TPG Index must be a number from -2147483648 to 2147483647.";
    QTest::newRow("hex beyond") << "&H10000" << "5" << "Index must be a number from 0 to 65535.";
  }
  void applyRefusesValuesOutsideTheirFields() {
    QFETCH(QString, index);
    QFETCH(QString, tpg);
    QFETCH(QString, message);
    QSignalSpy changed(view_, &ViewMaterial::BaseChanged);
    ui().txtIndex->setText(index);
    ui().txtTPG->setText(tpg);
    // A valid new name, so the old one surviving proves that the numbers are checked before
    // anything is written.
    ui().txtName->setText("renamed");
    QTest::mouseClick(ui().cmdApply, Qt::LeftButton);
    QCOMPARE(Messages(), QStringList{message});
    QCOMPARE(changed.count(), 0);
    QCOMPARE(mat_->Index, 1);
    QCOMPARE(Record().TPGIndex, 5);
    QCOMPARE(Record().Name, std::string("glass"));
  }

  void anAppliedIndexSurvivesASave() {
    ui().txtIndex->setText("65535");
    QTest::mouseClick(ui().cmdApply, Qt::LeftButton);
    CCRPFile reopened;
    QVERIFY(reopened.OpenImage(views_test::Image(*doc_)));
    QCOMPARE(reopened.Misc.Item(2)->Index, 65535);

    // A record without the index flag keeps no index at all.
    mat_->flags &= ~1;
    // The first Apply left 65535 here; starting from 0 lets the last check show that the refused 3
    // was not written.
    mat_->Index = 0;
    ui().txtIndex->setText("3");
    QTest::mouseClick(ui().cmdApply, Qt::LeftButton);
    QCOMPARE(Messages(), QStringList{"Index must be 0: this entry's record keeps no index."});
    QCOMPARE(mat_->Index, 0);
  }

  void nameOutsideTheCodePage() {
    QSignalSpy changed(view_, &ViewMaterial::BaseChanged);
    ui().txtName->setText(QString::fromUtf8("gl\u0101ss"));
    QTest::mouseClick(ui().cmdApply, Qt::LeftButton);
    QCOMPARE(Record().Name, std::string("gl?ss"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(prompts_->messages.size(), size_t{1});

    // A character beyond the fifteenth is not stored, so nothing needs telling.
    ui().txtName->setText(QString::fromUtf8("abcdefghijklmno\u2713"));
    QTest::mouseClick(ui().cmdApply, Qt::LeftButton);
    QCOMPARE(Record().Name, std::string("abcdefghijklmno"));
    // Still the one message from the first Apply, since the prompts last for the whole test: the
    // check mark is the sixteenth character and is cut off.
    QCOMPARE(prompts_->messages.size(), size_t{1});
  }
};

QTEST_MAIN(TestViewMaterial)
#include "test_view_material.moc"
