#pragma once
// The command line of brindle-yard: what it asks for. Read once before any
// window system is started, so that it needs no display.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/start_file.h"

namespace start {

struct Command {
  enum Kind { Window, Help, HelpAll, Version, WrongUsage } kind = Window;
  std::optional<QString> file;  // Window: the file to open at start
  QString error;                // WrongUsage: what is wrong
  bool showUsage = true;        // WrongUsage: the usage line follows the error
};

class CommandLine {
 public:
  CommandLine() {
    parser_.setApplicationDescription("Editor of CRP model files.");
    parser_.addPositionalArgument("FILE", "The CRP model file to open: a path or a file:// URL.", "[FILE]");
  }

  // `arguments` with the program's name first. Qt's own options (-platform,
  // -style, ...) are wrong usage here: they must have been taken out first.
  Command Parse(const QStringList& arguments, const QString& workingDir) {
    Command c;
    if (!parser_.parse(arguments) || parser_.positionalArguments().size() > 1) {
      c.kind = Command::WrongUsage;
      c.error = parser_.errorText().isEmpty() ? QString("more than one FILE") : parser_.errorText();
    } else if (parser_.isSet(help_)) {
      c.kind = Command::Help;
    } else if (parser_.isSet("help-all")) {
      c.kind = Command::HelpAll;
    } else if (parser_.isSet(version_)) {
      c.kind = Command::Version;
    } else if (!parser_.positionalArguments().isEmpty()) {
      c.file = LocalFileArgument(parser_.positionalArguments()[0], workingDir);
      if (!c.file) {
        c.kind = Command::WrongUsage;
        c.error = "only local files can be opened: " + parser_.positionalArguments()[0];
        c.showUsage = false;
      }
    }
    return c;
  }

  QCommandLineParser& Parser() { return parser_; }

 private:
  QCommandLineParser parser_;
  QCommandLineOption help_ = parser_.addHelpOption();
  QCommandLineOption version_ = parser_.addVersionOption();
};

}  // namespace start
