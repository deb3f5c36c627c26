// Reading numbers as the user types them, and rounding them into fields.

#include <QtTest>
#include <cmath>
#include <limits>

#include "ui_common/number_text.h"

// Covers the three steps from typed text to a stored field: ReadNumberText turns the start of a
// string into a double, then RoundToInt or ToFloat32 fits that double into a narrower type.
// Reading does not fail: text without a number gives 0 and a huge one gives infinity. Refusal is
// left to the two converters, which return false for a value that does not fit.
class TestNumberText : public QObject {
  Q_OBJECT

 private slots:
  void readsTheLeadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << "42" << 42.0;
    QTest::newRow("decimals") << "-12.25" << -12.25;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("point first") << ".5" << 0.5;
    QTest::newRow("point last") << "5." << 5.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("negative exponent") << "25E-1" << 2.5;
    // An exponent counts only with digits after it. Otherwise the number ends before the "e", and
    // "1e" reads as 1.
    QTest::newRow("exponent without digits") << "1e" << 1.0;
    QTest::newRow("exponent sign without digits") << "1e+x" << 1.0;
    QTest::newRow("trailing letters") << "2.5x" << 2.5;
    QTest::newRow("second point") << "1.2.3" << 1.2;
    // Blanks are dropped even between digits, so this reads as "-12.5".
    QTest::newRow("blanks anywhere") << " - 1 2 . 5 " << -12.5;
    QTest::newRow("tabs") << "\t3\t4" << 34.0;
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("sign only") << "-" << 0.0;
    QTest::newRow("two points") << "..5" << 0.0;
    QTest::newRow("hex") << "&HFF" << 255.0;
    QTest::newRow("hex lower case") << "&hff" << 255.0;
    // Eight hex digits read as unsigned, giving 4294967295 and not -1.
    QTest::newRow("hex unsigned") << "&HFFFFFFFF" << 4294967295.0;
    QTest::newRow("hex stops at non-digit") << "&H1G" << 1.0;
    QTest::newRow("hex without digits") << "&H" << 0.0;
    QTest::newRow("underflow") << "1e-400" << 0.0;
    // A zero stays zero whatever its exponent, while "1e400" becomes infinity.
    QTest::newRow("zero with huge exponent") << "0e999" << 0.0;
  }
  void readsTheLeadingNumber() {
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(ReadNumberText(text.toStdString()), value);
  }

  void hugeNumbersReadAsInfinity() {
    QCOMPARE(ReadNumberText("1e400"), std::numeric_limits<double>::infinity());
    QCOMPARE(ReadNumberText("-1e400"), -std::numeric_limits<double>::infinity());
  }

  void roundsHalvesToEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qint64>("result");
    QTest::newRow("1.5") << 1.5 << true << qint64(2);
    QTest::newRow("2.5") << 2.5 << true << qint64(2);
    QTest::newRow("-0.5") << -0.5 << true << qint64(0);
    QTest::newRow("-1.5") << -1.5 << true << qint64(-2);
    QTest::newRow("-2.5") << -2.5 << true << qint64(-2);
    // Adding 0.5 and cutting off would give 1 here, because the sum itself rounds up to 1.0 in a
    // double.
    QTest::newRow("just below half") << 0.49999999999999994 << true << qint64(0);
    QTest::newRow("top") << 32767.4 << true << qint64(32767);
    QTest::newRow("above top") << 32767.5 << false << qint64(0);
    // The range applies to the rounded value: -32768.5 goes to the even -32768 and fits, while
    // 32767.5 goes to 32768 and does not.
    QTest::newRow("bottom half to even") << -32768.5 << true << qint64(-32768);
    QTest::newRow("below bottom") << -32768.6 << false << qint64(0);
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false << qint64(0);
    QTest::newRow("nan") << std::nan("") << false << qint64(0);
    // Past the 64-bit range the cast to an integer is undefined, so such a value has to be refused
    // before it.
    QTest::newRow("beyond 64 bits") << 1e19 << false << qint64(0);
  }
  void roundsHalvesToEven() {
    QFETCH(double, value);
    QFETCH(bool, fits);
    QFETCH(qint64, result);
    // The 99 is a marker: when the value does not fit, the output must be left untouched.
    int64_t out = 99;
    QCOMPARE(RoundToInt(value, -32768, 32767, out), fits);
    QCOMPARE(out, fits ? result : 99);
  }

  void convertsToFloatOnlyWhenItFits_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<float>("result");
    const float max = std::numeric_limits<float>::max();
    QTest::newRow("ordinary") << 0.1 << true << 0.1f;
    QTest::newRow("largest") << double(max) << true << max;
    // Slightly above the largest float, but by less than half a step between floats, so it rounds
    // back down to it. A plain comparison with the maximum would refuse it.
    QTest::newRow("rounds down to largest") << double(max) * (1 + 1e-9) << true << max;
    QTest::newRow("negative largest") << -double(max) << true << -max;
    QTest::newRow("too large") << 1e39 << false << 0.0f;
    QTest::newRow("too small") << -1e39 << false << 0.0f;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false << 0.0f;
    // Underflow counts as fitting: the value turns into zero and is accepted.
    QTest::newRow("tiny becomes zero") << 1e-60 << true << 0.0f;
  }
  void convertsToFloatOnlyWhenItFits() {
    QFETCH(double, value);
    QFETCH(bool, fits);
    QFETCH(float, result);
    float out = 99;
    QCOMPARE(ToFloat32(value, out), fits);
    QCOMPARE(out, fits ? result : 99.0f);
  }
};

QTEST_MAIN(TestNumberText)
#include "test_number_text.moc"
