// brindle-yard [FILE]: the editor window, opening FILE (a path or a file:// URL) at start when given.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/start_file.h"
#include "core/version.h"
#include "shell/frm_main.h"
#include "shell/qt_prompts.h"

namespace {

// The window runs each of its commands behind a guard of its own. This is the
// last one, for an error that escapes some other event handler: it is shown,
// and the program goes on instead of ending.
class Application : public QApplication {
 public:
  using QApplication::QApplication;
  Prompts* prompts = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      if (prompts) prompts->Message(activeWindow(), QString::fromUtf8(e.what()));
      return false;
    }
  }
};

// Whether a window system is named at all. Without one, Qt cannot start its
// default platform and ends the process on the spot.
bool DisplayNamed(int argc, char** argv) {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!qEnvironmentVariableIsEmpty(var)) return true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg.starts_with("--")) arg.remove_prefix(1);
    if (arg == "-platform" || arg == "-display") return true;
  }
  return false;
}

// The one sentence for a window that cannot be shown, and status 1; the
// command-line tool does the work without a display.
int NoDisplay(const char* why) {
  std::fprintf(stderr, "brindle-yard: the window cannot be shown: %s; brindle-yard-cli does the work without one.\n",
               why);
  return 1;
}

// While the window system starts: its warnings concern a start that may yet
// fail, and its fatal error (no display to be reached) ends the program in one
// sentence instead of an abort.
void StartMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  std::fflush(stdout);
  std::_Exit(NoDisplay("no display can be reached"));
}

// Everything but the window: help, version and wrong usage (status 2, as the
// command-line tool's).
int Answer(start::CommandLine& line, const start::Command& command) {
  switch (command.kind) {
    case start::Command::Help:
      std::fputs(qPrintable(line.Parser().helpText()), stdout);
      return 0;
    case start::Command::HelpAll:
      line.Parser().process(QCoreApplication::arguments());  // prints Qt's options too, and exits
      return 0;
    case start::Command::Version:
      std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                  qPrintable(QCoreApplication::applicationVersion()));
      return 0;
    case start::Command::WrongUsage:
      std::fprintf(stderr, "brindle-yard: %s\n", qPrintable(command.error));
      if (command.showUsage) std::fputs("usage: brindle-yard [--help] [--version] [FILE]\n", stderr);
      return 2;
    case start::Command::Window:
      break;
  }
  return 0;
}

// The arguments with "-platform offscreen" added, which wins over any other
// platform named before it.
struct OffscreenArguments {
  char platform[10] = "-platform", offscreen[10] = "offscreen";
  std::vector<char*> argv;
  int argc;
  OffscreenArguments(int n, char** args) : argv(args, args + n) {
    argv.insert(argv.end(), {platform, offscreen, nullptr});
    argc = n + 2;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QString::fromUtf8(app::kTitle));
  QCoreApplication::setApplicationVersion(
      QString("%1.%2.%3").arg(app::kVersionMajor).arg(app::kVersionMinor).arg(app::kVersionRevision));
  const QString workingDir = QDir::currentPath();
  start::CommandLine line;

  // The command line is read before the window system is started, so that
  // --help, --version and a wrong usage need no display.
  QStringList raw;
  for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  const start::Command first = line.Parse(raw, workingDir);
  if (first.kind == start::Command::Help || first.kind == start::Command::Version) {
    QCoreApplication core(argc, argv);
    return Answer(line, first);
  }
  // Qt's own options (-platform, -style, -reverse, ...) are unknown to that
  // reading. Where no display is named, the arguments are read again as Qt
  // leaves them, on the offscreen platform; with a display, by the window's
  // own application below.
  if (first.kind == start::Command::HelpAll ||
      (first.kind == start::Command::WrongUsage && !DisplayNamed(argc, argv))) {
    // Qt's warnings meanwhile (a missing runtime folder and the like) concern
    // a window that is not shown.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                                                const QString& message) {
      if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    OffscreenArguments offscreen(argc, argv);
    QApplication headless(offscreen.argc, offscreen.argv.data());
    qInstallMessageHandler(previous);
    const start::Command again = line.Parse(QApplication::arguments(), workingDir);
    if (again.kind != start::Command::Window) return Answer(line, again);
    // Only Qt's options were unknown: the window is wanted after all.
  }

  if (!DisplayNamed(argc, argv))
    return NoDisplay("no display is named (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  const QtMessageHandler previous = qInstallMessageHandler(StartMessages);
  Application app(argc, argv);
  qInstallMessageHandler(previous);
  const start::Command command = line.Parse(QApplication::arguments(), workingDir);
  if (command.kind != start::Command::Window) return Answer(line, command);

  QtPrompts prompts;
  app.prompts = &prompts;
  frmMain window(prompts);
  window.show();
  if (command.file) start::OpenStartFile(window, *command.file);
  const int status = app.exec();
  app.prompts = nullptr;
  return status;
}
