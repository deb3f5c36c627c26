/*
 * Reads and writes a few per-user values through QSettings, opening a new store object for each
 * access and caching nothing. The recent list is changed by reading it whole, editing it and
 * writing it back.
 */
#include "shell/settings.h"

#include <QSettings>

#include "core/version.h"

namespace settings {
namespace {
constexpr const char* kKey = "CommonDialog/OpenFile";
constexpr const char* kRecentKey = "CommonDialog/RecentFiles";
constexpr const char* kGeometryKey = "Window/Geometry";
constexpr qsizetype kMaxRecent = 10;

// QSettings cannot be copied; the value is built directly in the caller. As a temporary it writes
// pending changes when it is destroyed.
QSettings Store() { return QSettings(QSettings::UserScope, QString::fromUtf8(app::kTitle)); }
}  // namespace

QString LastOpenPath() {
  QSettings store(QSettings::UserScope, QString::fromUtf8(app::kTitle));
  const QVariant value = store.value(kKey);
  return value.canConvert<QString>() ? value.toString() : QString();
}

void SetLastOpenPath(const QString& path) {
  QSettings store(QSettings::UserScope, QString::fromUtf8(app::kTitle));
  store.setValue(kKey, path);
  store.sync();
}
QStringList RecentFiles() {
  QStringList files = Store().value(kRecentKey).toStringList();
  // A stored list longer than ten is cut here as well, so readers never see more.
  if (files.size() > kMaxRecent) files.resize(kMaxRecent);
  return files;
}

void AddRecentFile(const QString& path) {
  QStringList files = RecentFiles();
  // Removing first keeps the path from appearing twice. The comparison is exact, including case.
  files.removeAll(path);
  files.prepend(path);
  if (files.size() > kMaxRecent) files.resize(kMaxRecent);
  Store().setValue(kRecentKey, files);
}

void RemoveRecentFile(const QString& path) {
  QStringList files = RecentFiles();
  files.removeAll(path);
  Store().setValue(kRecentKey, files);
}

QByteArray WindowGeometry() { return Store().value(kGeometryKey).toByteArray(); }

void SetWindowGeometry(const QByteArray& geometry) { Store().setValue(kGeometryKey, geometry); }

}  // namespace settings
