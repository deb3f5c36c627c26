#pragma once
// The FILE argument of brindle-yard: what it names, and opening it.

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <optional>

#include "shell/frm_main.h"
#include "shell/settings.h"

namespace start {

// The local path that FILE names: a path (relative ones taken from
// `workingDir`, since the Open dialog and the stored setting deal in absolute
// paths) or a file:// URL as file managers pass it. Nothing for a URL of any
// other kind, which the window cannot open.
inline std::optional<QString> LocalFileArgument(const QString& arg, const QString& workingDir) {
  if (arg.startsWith("file:", Qt::CaseInsensitive)) {
    QUrl url(arg);
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    if (url.host().compare("localhost", Qt::CaseInsensitive) == 0) url.setHost(QString());
    if (!url.host().isEmpty()) return std::nullopt;
    return QDir::cleanPath(url.toLocalFile());
  }
  // Any other "scheme://" names something remote; a bare "name:rest" stays a file name.
  static const QRegularExpression remote("^[A-Za-z][A-Za-z0-9+.-]*://");
  if (remote.match(arg).hasMatch()) return std::nullopt;
  return QDir::cleanPath(QDir(workingDir).absoluteFilePath(arg));
}

// Opens the file as the Open command does, remembering its path first, so that
// the next Open starts from it even when the file proves not to be a model.
inline bool OpenStartFile(frmMain& window, const QString& path) {
  settings::SetLastOpenPath(path);
  return window.LoadFile(path);
}

}  // namespace start
