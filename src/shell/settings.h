#pragma once
#include <QString>

// The one persistent setting: the path last chosen in the Open dialog, in the
// per-user store of the application "Brindle Yard", group "CommonDialog",
// key "OpenFile". Tests call QStandardPaths::setTestModeEnabled(true) before
// the first use so that the user's own store is never touched.
namespace settings {
// Empty when absent or unreadable.
QString LastOpenPath();
void SetLastOpenPath(const QString& path);
}  // namespace settings
