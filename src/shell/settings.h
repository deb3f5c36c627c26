#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The one persistent setting: the path last chosen in the Open dialog, in the
// per-user store of the application "Brindle Yard", group "CommonDialog",
// key "OpenFile". Tests call QStandardPaths::setTestModeEnabled(true) before
// the first use so that the user's own store is never touched.
namespace settings {
// Empty when absent or unreadable.
QString LastOpenPath();
void SetLastOpenPath(const QString& path);

// The files opened last, newest first, at most ten (kept beside the last Open path).
QStringList RecentFiles();
// Puts a file first in the list (once), dropping the oldest beyond ten.
void AddRecentFile(const QString& path);
void RemoveRecentFile(const QString& path);

// The main window's size and place, as QWidget::saveGeometry gives them; empty when none is kept.
QByteArray WindowGeometry();
void SetWindowGeometry(const QByteArray& geometry);
}  // namespace settings
