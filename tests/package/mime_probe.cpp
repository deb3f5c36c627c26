// Prints the MIME type that the shared MIME database gives each file named on
// the command line, one "file<TAB>type" line each: the way a file manager or a
// file dialog sees it.
#include <QCoreApplication>
#include <QMimeDatabase>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QMimeDatabase db;
  for (const QString& file : QCoreApplication::arguments().mid(1))
    std::printf("%s\t%s\n", qPrintable(file), qPrintable(db.mimeTypeForFile(file).name()));
  return 0;
}
