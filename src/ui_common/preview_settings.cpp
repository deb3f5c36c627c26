/*
 * Keeps three preview choices in the per-user QSettings store. Getters and setters open the store
 * afresh on each call, so no value is cached here, and a getter hands out only values within its
 * own range.
 */
#include "ui_common/preview_settings.h"

#include <QSettings>
#include <algorithm>

#include "core/version.h"

namespace preview_settings {
namespace {

constexpr const char* kMode = "Preview/Mode";
constexpr const char* kEdges = "Preview/Edges";
constexpr const char* kModelLevel = "Preview/ModelLevel";

QSettings Store() { return QSettings(QSettings::UserScope, QString::fromUtf8(app::kTitle)); }

// A value edited by hand into nonsense reads as the default.
int ReadInt(const char* key, int fallback, int lo, int hi) {
  bool ok = false;
  const int v = Store().value(key).toInt(&ok);
  // A missing key leaves ok false too. An out-of-range value is not clamped: a stored mode of 7
  // reads as 0, not 2.
  return ok && v >= lo && v <= hi ? v : fallback;
}

void Write(const char* key, const QVariant& value) {
  QSettings store = Store();
  store.setValue(key, value);
  store.sync();
}

}  // namespace

int Mode() { return ReadInt(kMode, 0, 0, 2); }
void SetMode(int mode) { Write(kMode, std::clamp(mode, 0, 2)); }
bool Edges() { return ReadInt(kEdges, 0, 0, 1) == 1; }
void SetEdges(bool on) { Write(kEdges, on ? 1 : 0); }
int ModelLevel() { return ReadInt(kModelLevel, -1, -1, 255); }
void SetModelLevel(int level) { Write(kModelLevel, std::clamp(level, -1, 255)); }

}  // namespace preview_settings
