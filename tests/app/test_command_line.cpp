// The window program's command line needs no display: --help, --version and a
// wrong usage answer without one, also when Qt's own options come with them.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "app/command_line.h"
#include "core/version.h"

namespace {

struct Run {
  // Stays -1 when the program does not start or does not finish in time. No row expects -1, so
  // such a run fails its test.
  int status = -1;
  QString out, err;
};

// brindle-yard with these arguments and no display named: no DISPLAY, no
// WAYLAND_DISPLAY, no QT_QPA_PLATFORM, unless `environment` names one; nor a
// runtime folder (as on a console), unless it names one ("@private": a new one).
Run RunWindowProgram(const QStringList& args, const QStringList& environment = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The rest of the environment is inherited. These four are removed first so that the desktop or
  // build machine running the test cannot lend the program a display.
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) env.remove(var);
  // Lives until the function returns, so the folder outlasts the process that uses it and is then
  // deleted.
  QTemporaryDir runtime;
  for (const QString& setting : environment) {
    // Takes everything after the first "=", so "DISPLAY=:97" splits into the name DISPLAY and the
    // value ":97", and a value may itself contain "=".
    const QString value = setting.section('=', 1);
    env.insert(setting.section('=', 0, 0), value == "@private" ? runtime.path() : value);
  }
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(BRINDLE_YARD, args);
  Run r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    // Waits for the killed process to end, so that the QProcess is not destroyed while its program
    // still runs.
    p.waitForFinished();
    return r;
  }
  // An exit code means something only after a normal exit. A crash is given 128, which differs
  // from the 0, 1 and 2 the rows expect.
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// The closing newline matters: it makes the test compare the whole of stdout with this text.
QString Version() {
  return QString("Brindle Yard %1.%2.%3\n").arg(app::kVersionMajor).arg(app::kVersionMinor).arg(app::kVersionRevision);
}

}  // namespace

// Tests the command line twice: first by starting the real program and checking its status and
// both output streams, then by calling CommandLine::Parse directly, which needs no process.
class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  // Each row is one run of the program. An `out` text that ends in a newline is the complete
  // output expected, and any other text is a piece to be found in it.
  void answersWithoutADisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // what stdout holds (empty: nothing)
    QTest::addColumn<QString>("err");  // what stderr holds (empty: nothing)
    const QString usage = "usage: brindle-yard [--help] [--version] [FILE]\n";
    const QStringList none;
    QTest::newRow("--help") << QStringList{"--help"} << none << 0 << "Usage: " << "";
    QTest::newRow("-h") << QStringList{"-h"} << none << 0 << "Editor of CRP model files." << "";
    QTest::newRow("--help with a file") << QStringList{"--help", "car.crp"} << none << 0 << "[FILE]" << "";
    QTest::newRow("--help-all lists Qt's options") << QStringList{"--help-all"} << none << 0 << "-platform" << "";
    QTest::newRow("--version") << QStringList{"--version"} << none << 0 << Version() << "";
    QTest::newRow("-v") << QStringList{"-v"} << none << 0 << Version() << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << none << 2 << ""
                                    << "brindle-yard: Unknown option 'frobnicate'.\n" + usage;
    QTest::newRow("two files") << QStringList{"a.crp", "b.crp"} << none << 2 << ""
                               << "brindle-yard: more than one FILE\n" + usage;
    // Also status 2, but the message stands alone, without the usage line.
    QTest::newRow("web URL") << QStringList{"https://example.org/car.crp"} << none << 2 << ""
                             << "brindle-yard: only local files can be opened: https://example.org/car.crp\n";
    // Qt's own options are taken out before the arguments are judged.
    QTest::newRow("Qt options with --help") << QStringList{"-reverse", "-style", "fusion", "--help"} << none << 0
                                            << "Usage: " << "";
    QTest::newRow("Qt options with a wrong usage") << QStringList{"-reverse", "--frobnicate"} << none << 2 << ""
                                                   << "brindle-yard: Unknown option 'frobnicate'.\n" + usage;
    // -qwindowtitle takes T as its value, which leaves a.crp and b.crp as the two files.
    QTest::newRow("Qt options with two files") << QStringList{"-qwindowtitle", "T", "a.crp", "b.crp"} << none << 2
                                               << "" << "brindle-yard: more than one FILE\n" + usage;
    // A display that is named but cannot be reached is never asked for help.
    QTest::newRow("--help, unreachable display") << QStringList{"--help"} << QStringList{"DISPLAY=:97"} << 0
                                                 << "Usage: " << "";
    QTest::newRow("--version, unreachable display") << QStringList{"--version"} << QStringList{"DISPLAY=:97"} << 0
                                                    << Version() << "";
    // The window wanted where it cannot be shown: one sentence, status 1.
    const QString noDisplay =
        "brindle-yard: the window cannot be shown: no display is named (neither DISPLAY nor WAYLAND_DISPLAY is "
        "set); brindle-yard-cli does the work without one.\n";
    const QString unreachable =
        "brindle-yard: the window cannot be shown: no display can be reached; brindle-yard-cli does the work "
        "without one.\n";
    // The command line itself is valid here, so the status is 1 and not the 2 of a wrong usage.
    QTest::newRow("a file, no display") << QStringList{"car.crp"} << none << 1 << "" << noDisplay;
    QTest::newRow("no file, no display") << QStringList{} << none << 1 << "" << noDisplay;
    QTest::newRow("Qt options and a file, no display") << QStringList{"-reverse", "car.crp"} << none << 1 << ""
                                                       << noDisplay;
    QTest::newRow("a file, unreachable display") << QStringList{"car.crp"} << QStringList{"DISPLAY=:97"} << 1 << ""
                                                 << unreachable;
    // With a platform named, the window's application judges as before.
    QTest::newRow("wrong usage on a named platform")
        << QStringList{"-reverse", "--frobnicate"}
        << QStringList{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=@private"} << 2 << ""
        << "brindle-yard: Unknown option 'frobnicate'.\n" + usage;
  }
  void answersWithoutADisplay() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = RunWindowProgram(args, environment);
    // Puts stderr into the failure message, since the status alone would not tell why the program
    // ended that way.
    QVERIFY2(r.status == status, qPrintable(QString("status %1, stderr: %2").arg(r.status).arg(r.err)));
    if (out.isEmpty())
      QCOMPARE(r.out, QString());
    else if (out.endsWith('\n'))
      QCOMPARE(r.out, out);
    else
      QVERIFY2(r.out.contains(out), qPrintable(r.out));
    // Compared in full for every row, so even one stray warning from Qt fails the row.
    QCOMPARE(r.err, err);
  }

  // The same reading in process: what each command line asks for.
  void readsWhatTheCommandLineAsks_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("file");
    QTest::newRow("nothing") << QStringList{} << int(start::Command::Window) << "";
    // A relative name is joined to the folder given to Parse, here /work/dir.
    QTest::newRow("a file") << QStringList{"car.crp"} << int(start::Command::Window) << "/work/dir/car.crp";
    QTest::newRow("a file URL") << QStringList{"file:///m/car.crp"} << int(start::Command::Window) << "/m/car.crp";
    // After "--" nothing is read as an option, so "--help" becomes a file name.
    QTest::newRow("after --") << QStringList{"--", "--help"} << int(start::Command::Window) << "/work/dir/--help";
    // Help wins when both are asked for.
    QTest::newRow("help first") << QStringList{"--help", "--version"} << int(start::Command::Help) << "";
    QTest::newRow("help-all") << QStringList{"--help-all"} << int(start::Command::HelpAll) << "";
    // The request for the version drops the file, so the expected name is empty.
    QTest::newRow("version") << QStringList{"car.crp", "--version"} << int(start::Command::Version) << "";
    // Parse does not know Qt's own options. In the runs above they are accepted because they are
    // taken out beforehand.
    QTest::newRow("Qt option") << QStringList{"-platform", "xcb"} << int(start::Command::WrongUsage) << "";
    // An unknown option outweighs a request for help.
    QTest::newRow("help with an unknown option") << QStringList{"--help", "-x"} << int(start::Command::WrongUsage)
                                                 << "";
  }
  void readsWhatTheCommandLineAsks() {
    QFETCH(QStringList, args);
    QFETCH(int, kind);
    QFETCH(QString, file);
    start::CommandLine line;
    // The program's name goes first, as in argv, so that the first real argument is not taken for
    // it.
    const start::Command c = line.Parse(QStringList{"brindle-yard"} + args, "/work/dir");
    QCOMPARE(int(c.kind), kind);
    // A command without a file is compared as an empty string, which is what the rows write for
    // it.
    QCOMPARE(c.file.value_or(QString()), file);
  }
};

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
