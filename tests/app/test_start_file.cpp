// The FILE argument of the window program: what a file manager or a shell
// passes becomes a local path, and opening it is the Open command's opening.

#include <QtTest>

#include "app/start_file.h"
#include "shell/test_window_support.h"

using namespace shelltest;

class TestStartFile : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() { IsolateSettings(); }

  void argumentNamesALocalPath_data() {
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("path");  // empty: refused
    QTest::newRow("absolute path") << "/models/car.crp" << "/models/car.crp";
    QTest::newRow("relative path") << "car.crp" << "/work/dir/car.crp";
    QTest::newRow("path going up") << "../up/./car.crp" << "/work/up/car.crp";
    QTest::newRow("percent in a path stays") << "50%25 done.crp" << "/work/dir/50%25 done.crp";
    QTest::newRow("hash in a path stays") << "/models/a#b.crp" << "/models/a#b.crp";
    QTest::newRow("colon in a file name") << "notes:v2.crp" << "/work/dir/notes:v2.crp";
    QTest::newRow("file URL") << "file:///models/car.crp" << "/models/car.crp";
    QTest::newRow("file URL, escaped blank") << "file:///models/my%20car.crp" << "/models/my car.crp";
    QTest::newRow("file URL, escaped UTF-8") << "file:///models/m%C3%B6del.crp" << QString::fromUtf8("/models/mödel.crp");
    QTest::newRow("file URL, escaped hash") << "file:///models/a%23b.crp" << "/models/a#b.crp";
    QTest::newRow("file URL, upper-case scheme") << "FILE:///models/car.crp" << "/models/car.crp";
    QTest::newRow("file URL on localhost") << "file://localhost/models/car.crp" << "/models/car.crp";
    QTest::newRow("file URL on another host") << "file://server/models/car.crp" << "";
    QTest::newRow("web URL") << "https://example.org/car.crp" << "";
    QTest::newRow("network share URL") << "smb://server/models/car.crp" << "";
  }
  void argumentNamesALocalPath() {
    QFETCH(QString, arg);
    QFETCH(QString, path);
    const std::optional<QString> local = start::LocalFileArgument(arg, "/work/dir");
    QCOMPARE(local.value_or(QString()), path);
  }

  // A URL argument opens the same document, shows the same tree and stores
  // the same path as choosing the file in the Open dialog.
  void openingFromAUrlIsOpeningThroughTheDialog() {
    Window byDialog, byArgument;
    const QString path = byDialog.Write("my m\xc3\xb6" "del.crp", fixtures::DemoSpec());
    byDialog.Open(path);
    const std::vector<Row> dialogRows = TreeRows(byDialog.tree());
    QVERIFY(!dialogRows.empty());

    IsolateSettings();
    const auto local = start::LocalFileArgument(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), "/");
    QVERIFY(local);
    QCOMPARE(*local, path);
    QVERIFY(start::OpenStartFile(byArgument.window, *local));
    QVERIFY(byArgument.window.Document());
    QCOMPARE(byArgument.window.FileName(), path);
    QCOMPARE(TreeRows(byArgument.tree()), dialogRows);
    QCOMPARE(StoredOpenPath().toString(), path);
    QVERIFY(byArgument.prompts.messages.empty());
  }

  // A file that is not a model is refused with the window's message, and,
  // as with Open, its path is still offered next time.
  void aBadFileIsRefusedAndRemembered() {
    Window w;
    const std::string bad = w.dir.Path("notes.crp");
    fixtures::WriteBytes(bad, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
    const QString path = QString::fromStdString(bad);
    QVERIFY(!start::OpenStartFile(w.window, path));
    QCOMPARE(w.prompts.messages.size(), size_t(1));
    QVERIFY2(w.prompts.messages[0].startsWith("Not valid Crp file!"), qPrintable(w.prompts.messages[0]));
    QVERIFY(!w.window.Document());
    QCOMPARE(StoredOpenPath().toString(), path);
  }
};

QTEST_MAIN(TestStartFile)
#include "test_start_file.moc"
