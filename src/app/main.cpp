// brindle-yard [FILE]: the editor window, opening FILE at start when given.

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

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

  // Qt has taken its own options out; what is left is ours.
  const QStringList args = QApplication::arguments().mid(1);
  if (args.size() > 1 || (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))) {
    std::fprintf(stderr, "usage: brindle-yard [FILE]\n");
    return args.size() > 1 ? 2 : 0;
  }

  QtPrompts prompts;
  app.prompts = &prompts;
  frmMain window(prompts);
  window.show();
  if (!args.isEmpty()) window.LoadFile(args[0]);
  const int status = app.exec();
  app.prompts = nullptr;
  return status;
}
