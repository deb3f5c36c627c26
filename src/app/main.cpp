// brindle-yard [FILE]: the editor window, opening FILE (a path or a file:// URL) at start when given.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <optional>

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

}  // namespace

int main(int argc, char** argv) {
  Application app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(app::kTitle));
  QApplication::setApplicationVersion(
      QString("%1.%2.%3").arg(app::kVersionMajor).arg(app::kVersionMinor).arg(app::kVersionRevision));

  QCommandLineParser parser;
  parser.setApplicationDescription("Editor of CRP model files.");
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument("FILE", "The CRP model file to open: a path or a file:// URL.", "[FILE]");
  // Qt has taken its own options out of the arguments; what is left is ours.
  // parse() rather than process(), so that a wrong usage ends with status 2
  // like the command-line tool's.
  if (!parser.parse(QApplication::arguments()) || parser.positionalArguments().size() > 1) {
    const QString why = parser.errorText().isEmpty() ? QString("more than one FILE") : parser.errorText();
    std::fprintf(stderr, "brindle-yard: %s\nusage: brindle-yard [--help] [--version] [FILE]\n", qPrintable(why));
    return 2;
  }
  if (parser.isSet(help)) parser.showHelp(0);
  if (parser.isSet(version)) parser.showVersion();

  std::optional<QString> file;
  if (!parser.positionalArguments().isEmpty()) {
    file = start::LocalFileArgument(parser.positionalArguments()[0], QDir::currentPath());
    if (!file) {
      std::fprintf(stderr, "brindle-yard: only local files can be opened: %s\n",
                   qPrintable(parser.positionalArguments()[0]));
      return 2;
    }
  }

  QtPrompts prompts;
  app.prompts = &prompts;
  frmMain window(prompts);
  window.show();
  if (file) start::OpenStartFile(window, *file);
  const int status = app.exec();
  app.prompts = nullptr;
  return status;
}
