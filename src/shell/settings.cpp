#include "shell/settings.h"

#include <QSettings>

#include "core/version.h"

namespace settings {
namespace {
constexpr const char* kKey = "CommonDialog/OpenFile";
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
}  // namespace settings
