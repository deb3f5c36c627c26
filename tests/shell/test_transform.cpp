// The transform dialog: what its cells show, what OK writes back, and that
// every other way out leaves the matrix alone.

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstring>

#include "core/matrix.h"
#include "scripted_prompts.h"
#include "shell/frm_transform.h"

namespace {

// A matrix whose sixteen elements all differ, with one that needs rounding.
CMatrix Sample() {
  // The formula gives -7.5 for element (0, 0) and 7.5 for (3, 3) in steps of one. No element is
  // zero, so a cell lost and written as 0 would be noticed.
  CMatrix m;
  for (int16_t r = 0; r < 4; ++r)
    for (int16_t c = 0; c < 4; ++c) m.SetItem(r, c, static_cast<float>(r * 4 + c) - 7.5f);
  // This is the one element that OK changes even when nothing is typed, because a cell shows seven
  // decimals.
  m.SetItem(0, 1, 0.123456789f);
  m.SetItem(2, 3, -12.25f);
  return m;
}

// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different here. It
// needs Elements() to hold the sixteen floats in one block.
bool SameBits(const CMatrix& a, const CMatrix& b) {
  return std::memcmp(a.Elements().data(), b.Elements().data(), sizeof(float) * 16) == 0;
}

// Replaces a cell's text as a user does: select all, type.
void Type(QLineEdit* cell, const QString& text) {
  cell->setFocus();
  cell->selectAll();
  // Typing an empty string would send no key at all and leave the old text standing, so the
  // selection is deleted instead.
  if (text.isEmpty())
    QTest::keyClick(cell, Qt::Key_Delete);
  else
    QTest::keyClicks(cell, text);
}

}  // namespace

class TestTransform : public QObject {
  Q_OBJECT

 private slots:
  void cellFormat_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1.0f << "1.0";
    QTest::newRow("half") << 0.5f << "0.5";
    QTest::newRow("negative") << -12.25f << "-12.25";
    // The digits after the seventh decimal are 89, so 0.1234567 goes up to 0.1234568.
    QTest::newRow("seven decimals") << 0.123456789f << "0.1234568";
    QTest::newRow("zero") << 0.0f << "0.0";
    // The sign of a negative zero is dropped, so such a cell comes back from OK as plain zero.
    QTest::newRow("negative zero") << -0.0f << "0.0";
    // 1e-8 is less than half of the last decimal shown, so it becomes zero, still written with one
    // decimal.
    QTest::newRow("rounds away") << 1e-8f << "0.0";
    QTest::newRow("no grouping") << 1234567.0f << "1234567.0";
    // The float nearest to 0.1 is about 0.1000000015; the cut to seven decimals hides the tail,
    // and the zeros at the end go.
    QTest::newRow("float digits") << 0.1f << "0.1";
  }
  void cellFormat() {
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(FormatTransformCell(value), text);
  }

  void showsTheMatrixRowByRow() {
    ScriptedPrompts prompts;
    frmTransform dialog(prompts);
    CMatrix m = Sample();
    dialog.Load(m);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("Edit Transform"));
    QCOMPARE(dialog.size(), QSize(297, 185));
    for (int i = 0; i < 16; ++i) {
      QLineEdit* cell = dialog.Cell(i);
      // Cells are numbered row by row: cell 6 is row 6 / 4 = 1, column 6 % 4 = 2.
      QCOMPARE(cell->text(), FormatTransformCell(m.Item(static_cast<int16_t>(i / 4), static_cast<int16_t>(i % 4))));
      // Columns are 68 pixels apart and rows 32, so cell 6 sits at x = 24 + 136 = 160 and y = 24 +
      // 32 = 56.
      QCOMPARE(cell->geometry(), QRect(24 + 68 * (i % 4), 24 + 32 * (i / 4), 61, 21));
      QCOMPARE(cell->isReadOnly(), i % 4 == 3);
    }
    // The loop took its expected texts from FormatTransformCell itself, so one cell is also held
    // against a literal.
    QCOMPARE(dialog.Cell(1)->text(), QString("0.1234568"));
    QCOMPARE(QApplication::focusWidget(), dialog.Cell(0));
    // Tab runs through the cells, then OK, then Cancel.
    auto nextTabStop = [](QWidget* w) {
      // The focus chain is a ring of all the window's widgets, including those that Tab passes
      // over, so these are skipped.
      do w = w->nextInFocusChain();
      while (!(w->focusPolicy() & Qt::TabFocus));
      return w;
    };
    QWidget* w = dialog.Cell(0);
    for (int i = 1; i < 16; ++i) {
      w = nextTabStop(w);
      // The read-only cells 3, 7, 11 and 15 are tab stops like the others.
      QCOMPARE(w, static_cast<QWidget*>(dialog.Cell(i)));
    }
    w = nextTabStop(w);
    QCOMPARE(w, static_cast<QWidget*>(dialog.OkButton()));
    QCOMPARE(nextTabStop(w), static_cast<QWidget*>(dialog.CancelButton()));
  }

  void okWritesEveryCellBack() {
    ScriptedPrompts prompts;
    frmTransform dialog(prompts);
    CMatrix m = Sample();
    dialog.Load(m);
    dialog.show();
    QVERIFY(!dialog.Cancelled);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.Cancelled);
    // The dialog keeps the address of the caller's matrix and writes into it, so the matrix has to
    // live as long as the dialog uses it.
    QCOMPARE(dialog.GetTransform(), &m);
    // Shown values come back as shown: the long one rounded to seven decimals.
    CMatrix expected = Sample();
    // Floats near 0.12 lie about 7.5e-9 apart and the two values differ by about 1.1e-8, so this
    // really is another float than the one in Sample().
    expected.SetItem(0, 1, 0.1234568f);
    QVERIFY(SameBits(m, expected));
    QVERIFY(prompts.messages.empty());
  }

  void typedTextIsReadLeniently_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");
    QTest::newRow("not a number") << "abc" << 0.0f;
    // Reading stops at the first character that cannot belong to the number and keeps what came
    // before it.
    QTest::newRow("trailing letters") << "2.5x" << 2.5f;
    QTest::newRow("exponent") << "1e3" << 1000.0f;
    // Blanks are skipped even inside the number, so this reads as -12.
    QTest::newRow("blanks") << " - 1 2" << -12.0f;
    QTest::newRow("hex") << "&H10" << 16.0f;
    QTest::newRow("empty") << "" << 0.0f;
    // The value is below the smallest float, and it turns into zero without a message, unlike one
    // that is too large.
    QTest::newRow("tiny") << "1e-60" << 0.0f;
  }
  void typedTextIsReadLeniently() {
    QFETCH(QString, text);
    QFETCH(float, value);
    ScriptedPrompts prompts;
    frmTransform dialog(prompts);
    CMatrix m = Sample();
    dialog.Load(m);
    dialog.show();
    Type(dialog.Cell(6), text);
    // The text stays as typed; it is turned into a number only when OK is pressed.
    QCOMPARE(dialog.Cell(6)->text(), text);
    dialog.cmdOK_Click();
    QCOMPARE(m.Item(1, 2), value);
    QVERIFY(prompts.messages.empty());
  }

  void theFourthColumnCannotBeTypedInButIsWritten() {
    ScriptedPrompts prompts;
    frmTransform dialog(prompts);
    CMatrix m = Sample();
    // A value that needs rounding shows whether the column is written: were it skipped, the
    // element would keep its longer value.
    m.SetItem(0, 3, 0.123456789f);
    dialog.Load(m);
    dialog.show();
    const QString shown = dialog.Cell(3)->text();
    Type(dialog.Cell(3), "99");
    QCOMPARE(dialog.Cell(3)->text(), shown);
    dialog.cmdOK_Click();
    QCOMPARE(m.Item(0, 3), 0.1234568f);
  }

  void everyOtherWayOutLeavesTheMatrix_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button") << "cancel";
    QTest::newRow("escape") << "escape";
    QTest::newRow("close box") << "close";
    // Enter is no way out. It sits among the others because it must leave the matrix alone too.
    QTest::newRow("enter stays open") << "enter";
  }
  void everyOtherWayOutLeavesTheMatrix() {
    QFETCH(QString, how);
    ScriptedPrompts prompts;
    frmTransform dialog(prompts);
    CMatrix m = Sample();
    dialog.Load(m);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Type(dialog.Cell(0), "42");
    // Cell 15 is in the read-only fourth column, so the edit that could reach the matrix here is
    // the one in cell 0.
    Type(dialog.Cell(15), "7");
    if (how == "cancel")
      QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    else if (how == "escape")
      QTest::keyClick(dialog.Cell(0), Qt::Key_Escape);
    else if (how == "close")
      dialog.close();
    else
      QTest::keyClick(dialog.Cell(0), Qt::Key_Return);
    QVERIFY(SameBits(m, Sample()));
    QCOMPARE(dialog.isVisible(), how == "enter");
    QCOMPARE(dialog.Cancelled, how != "enter");
  }

  void aNumberTooLargeForAFloatKeepsTheDialogOpen() {
    ScriptedPrompts prompts;
    frmTransform dialog(prompts);
    CMatrix m = Sample();
    dialog.Load(m);
    dialog.show();
    // A good value goes in ahead of the bad one, so the test sees whether the cells are all read
    // before the first is written.
    Type(dialog.Cell(0), "5");
    // The largest float is about 3.4e38, so this number would fit a double but not the matrix.
    Type(dialog.Cell(5), "1e39");
    dialog.cmdOK_Click();
    QCOMPARE(prompts.messages.size(), size_t(1));
    // The message counts from one: cell 5 is row 1, column 1 from zero.
    QVERIFY2(prompts.messages[0].contains("row 2, column 2"), qPrintable(prompts.messages[0]));
    QVERIFY(dialog.isVisible());
    QVERIFY(SameBits(m, Sample()));  // not even the cells before it
    QVERIFY(!dialog.Cancelled);

    // Close to the limit but inside it. The second OK also writes the 5 that is still in cell 0.
    Type(dialog.Cell(5), "-3.4e38");
    dialog.cmdOK_Click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(m.Item(0, 0), 5.0f);
    QCOMPARE(m.Item(1, 1), -3.4e38f);
  }

  void editTransformTellsOkFromEverythingElse_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("ok") << true;
    QTest::newRow("close box") << false;
  }
  void editTransformTellsOkFromEverythingElse() {
    QFETCH(bool, ok);
    ScriptedPrompts prompts;
    frmTransform dialog(prompts);
    CMatrix m = Sample();
    // Pressed from inside the modal display; the later timer only keeps a
    // broken dialog from hanging the test.
    QTimer::singleShot(0, &dialog, [&] {
      Type(dialog.Cell(0), "3");
      if (ok)
        dialog.OkButton()->click();
      else
        dialog.close();
    });
    QTimer::singleShot(5000, &dialog, [&] { dialog.done(QDialog::Rejected); });
    // This call returns only when the dialog closes, so both timers have to be set before it.
    QCOMPARE(dialog.EditTransform(m), ok);
    QCOMPARE(dialog.Cancelled, !ok);
    // When the dialog is closed instead, the typed 3 is dropped and -7.5 stays.
    QCOMPARE(m.Item(0, 0), ok ? 3.0f : Sample().Item(0, 0));
  }
};

QTEST_MAIN(TestTransform)
#include "test_transform.moc"
