#pragma once
// What the files of the main window share and no one else needs.
#include <QString>
#include <string>

#include "core/version.h"
#include "shell/frm_main.h"
#include "ui_common/ui_text.h"

namespace frm_main_detail {

inline QString Title() { return QString::fromUtf8(app::kTitle); }

// Node kinds that stand for an entry of the object or misc list.
inline bool IsEntryPrefix(const std::string& prefix) {
  return prefix == "AROOT" || prefix == "AEFFECT" || prefix == "MTEX" || prefix == "MMAT" || prefix == "MRM" ||
         prefix == "MUNK";
}
inline bool IsObjectPrefix(const std::string& prefix) { return prefix == "AROOT" || prefix == "AEFFECT"; }

}  // namespace frm_main_detail

template <class F>
void frmMain::Guard(F&& command) {
  ui::Guarded(prompts_, this, command);
}
