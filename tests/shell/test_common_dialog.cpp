// The open and save dialog routines: the filter specification, and what the
// caller gets back on a choice and on cancel.

#include <QtTest>

#include "scripted_prompts.h"
#include "ui_common/mdl_common_dialog.h"

using namespace mdlCommonDialog;

// Checks the dialog helpers in two layers. The string functions come first: a filter specification
// of description and pattern pairs is turned into Qt's filter list and into a NUL-separated
// platform string, from which single items are then picked. The two dialog routines follow, run
// against ScriptedPrompts, which hands back queued answers and records each request. Answers must
// be queued before the call, and the path, title, filter and index arguments carry input in and
// results out.
class TestCommonDialog : public QObject {
  Q_OBJECT

 private slots:
  void filterSpecifications_data() {
    QTest::addColumn<QString>("filterSpec");
    QTest::addColumn<QStringList>("qtFilters");
    QTest::addColumn<QString>("platform");
    // The explicit length keeps the embedded NULs, which would otherwise end the string early: 5 +
    // 1 + 5 characters and two closing NULs make 13.
    QTest::newRow("bar") << "*.crp|*.crp" << QStringList{"*.crp (*.crp)"} << QString::fromLatin1("*.crp\0*.crp\0\0", 13);
    QTest::newRow("colon") << "*.crp:*.crp" << QStringList{"*.crp (*.crp)"} << QString::fromLatin1("*.crp\0*.crp\0\0", 13);
    QTest::newRow("two pairs") << "Models|*.crp|All|*.*"
                               << QStringList{"Models (*.crp)", "All (*.*)"}
                               << QString::fromLatin1("Models\0*.crp\0All\0*.*\0\0", 22);
    // A colon inside a description splits it, as any separator does.
    QTest::newRow("colon in description") << "Files: crp|*.crp" << QStringList{"Files ( crp)", "*.crp (*.crp)"}
                                          << QString::fromLatin1("Files\0 crp\0*.crp\0\0", 18);
  }
  void filterSpecifications() {
    QFETCH(QString, filterSpec);
    QFETCH(QStringList, qtFilters);
    QFETCH(QString, platform);
    QCOMPARE(QtFilters(filterSpec), qtFilters);
    QCOMPARE(PlatformFilter(filterSpec), platform);
  }

  void filterItems_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("item");
    // Items count from 1 and come back as description, NUL, pattern, without the closing NUL: 6 +
    // 1 + 5 = 12 characters.
    QTest::newRow("first") << 1 << QString::fromLatin1("Models\0*.crp", 12);
    QTest::newRow("second") << 2 << QString::fromLatin1("All\0*.*", 7);
    QTest::newRow("past the end") << 3 << QString();
    QTest::newRow("zero") << 0 << QString();
    QTest::newRow("negative") << -1 << QString();
  }
  void filterItems() {
    QFETCH(int, n);
    QFETCH(QString, item);
    QCOMPARE(GetFilterItem(PlatformFilter("Models|*.crp|All|*.*"), n), item);
    // An empty filter has no items, so each n of the table, valid or not, must give an empty
    // string.
    QCOMPARE(GetFilterItem(QString(), n), QString());
  }

  void trimAtNul() {
    QCOMPARE(TrimAtNul(QString::fromLatin1("/a/b.crp\0junk", 13)), QString("/a/b.crp"));
    QCOMPARE(TrimAtNul("/a/b.crp"), QString("/a/b.crp"));
  }

  void aChoiceFillsTheOutputs() {
    ScriptedPrompts prompts;
    prompts.openAnswers.push_back(QString("/data/car.crp"));
    QString path = "last.crp", title, filterSpec = "*.crp|*.crp";
    int index = 1;
    QVERIFY(ShowOpenDialog(prompts, path, title, true, filterSpec, index, "/data", "Open", "crp", nullptr));
    QCOMPARE(path, QString("/data/car.crp"));
    QCOMPARE(title, QString("car.crp"));
    // The specification went in with a bar and comes back as the chosen item, 5 + 1 + 5 = 11
    // characters.
    QCOMPARE(filterSpec, QString::fromLatin1("*.crp\0*.crp", 11));
    QCOMPARE(index, 1);
    const FileDialogRequest& r = prompts.openRequests.at(0);
    QCOMPARE(r.title, QString("Open"));
    QCOMPARE(r.filters, QStringList{"*.crp (*.crp)"});
    QCOMPARE(r.defaultExt, QString("crp"));
    // The starting point joins the directory argument and the incoming path, "/data" and
    // "last.crp".
    QCOMPARE(r.initialPath, QString("/data/last.crp"));
    QVERIFY(r.mustExist);
  }

  void cancelClearsTheOutputs() {
    ScriptedPrompts prompts;
    prompts.openAnswers.push_back(std::nullopt);
    prompts.saveAnswers.push_back(std::nullopt);
    QString path = "/data/car.crp", title = "car.crp", filterSpec = "*.arp|*.arp";
    int index = 1;
    QVERIFY(!ShowOpenDialog(prompts, path, title, true, filterSpec, index, "", "Import", "arp", nullptr));
    QVERIFY(path.isEmpty() && title.isEmpty() && filterSpec.isEmpty());
    // Cancel leaves -1 in the index for open but 0 for save, as checked further down.
    QCOMPARE(index, -1);

    // The cancelled open emptied these variables, so they are filled again before the save.
    path = "/data/out.arp", filterSpec = "*.arp|*.arp", index = 1;
    QVERIFY(!ShowSaveDialog(prompts, path, title, true, filterSpec, index, "", "Export", "arp", nullptr));
    QVERIFY(path.isEmpty() && title.isEmpty() && filterSpec.isEmpty());
    QCOMPARE(index, 0);
    const FileDialogRequest& r = prompts.saveRequests.at(0);
    QCOMPARE(r.initialPath, QString("/data/out.arp"));
    QVERIFY(r.promptOverwrite);
    QVERIFY(!r.mustExist);
  }
};

QTEST_MAIN(TestCommonDialog)
#include "test_common_dialog.moc"
