// The node menu's commands (Duplicate, Delete) and the Tools commands that
// change every object or effect at once, or open the companion TPG file.
#include <QDesktopServices>
#include <QProcess>
#include <QUndoStack>
#include <QUrl>
#include <optional>

#include "document/content_tree.h"
#include "document/crp_file.h"
#include "platform/file_io.h"
#include "records/base.h"
#include "shell/frm_main.h"
#include "shell/frm_main_private.h"
#include "shell/node_tree.h"
#include "shell/undo_commands.h"
#include "ui_common/number_text.h"
#include "ui_common/prompts.h"

using frm_main_detail::IsEntryPrefix;
using frm_main_detail::IsObjectPrefix;
using frm_main_detail::Title;

bool frmMain::LaunchPlatformEditor(const QString& path) {
#ifdef Q_OS_WIN
  // The path is one argument of its own; no shell ever sees it.
  return QProcess::startDetached("notepad", {path});
#else
  // fromLocalFile escapes characters such as "#" and "%", which would otherwise be read as parts
  // of the URL.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

// Copies the selected entry within its own list, records the step, then rebuilds the tree and
// shows the copy. Nodes that stand for no entry, such as groups, are ignored.
void frmMain::mnuDup_Click() {
  Guard([&] {
    QTreeWidgetItem* selected = tv_->currentItem();
    const auto key = ParseNodeKey(KeyOf(selected));
    if (!key || !doc_ || !IsEntryPrefix(key->prefix)) return;
    const bool misc = !IsObjectPrefix(key->prefix);
    const QString caption = selected->text(0);
    // n is the position of the copy. It serves to fetch the entry for the undo step and to form
    // the key of its new node.
    const int32_t n = misc ? doc_->DupMisc(key->position) : doc_->DupObject(key->position);
    const auto& list = misc ? doc_->Misc : doc_->Objects;
    undo_->push(new EntryListStep("Duplicate " + caption, *doc_, misc, EntryListStep::Change::Inserted, n,
                                  list.Item(n), RefreshCallback()));
    BuildTree();
    QTreeWidgetItem* copy = tv_->Find(key->prefix + "_" + std::to_string(n));
    if (!copy) return;
    // SelectNode makes the copy current without showing it; NodeClick then shows it once.
    SelectNode(copy);
    NodeClick(copy);
  });
}

void frmMain::mnuDelete_Click() {
  Guard([&] {
    QTreeWidgetItem* selected = tv_->currentItem();
    const auto key = ParseNodeKey(KeyOf(selected));
    if (!key || !doc_ || !IsEntryPrefix(key->prefix)) return;
    const bool misc = !IsObjectPrefix(key->prefix);
    // Holding the shared pointer before the removal keeps the entry alive, so the undo step can
    // put it back.
    const auto entry = (misc ? doc_->Misc : doc_->Objects).Item(key->position);
    if (misc)
      doc_->RemoveMisc(key->position);
    else
      doc_->RemoveObject(key->position);
    undo_->push(new EntryListStep("Delete " + selected->text(0), *doc_, misc, EntryListStep::Change::Removed,
                                  key->position, entry, RefreshCallback()));
    // The group's key must be read before BuildTree, which replaces the items and leaves selected
    // pointing at nothing usable.
    const std::string groupKey = KeyOf(selected->parent());
    BuildTree();
    QTreeWidgetItem* group = tv_->Find(groupKey);
    if (!group) return;
    SelectNode(group);
    group->setExpanded(true);
    NodeClick(group);
  });
}

void frmMain::mnuShiftPartIndex_Click() {
  Guard([&] { ShiftTypeIndex(false); });
}

void frmMain::mnuShiftPartIndexEf_Click() {
  Guard([&] { ShiftTypeIndex(true); });
}

// Adds one number to the Type Index of all effects or all other objects, as a single undo step. It
// works in two passes: the first checks and collects, the second changes.
void frmMain::ShiftTypeIndex(bool effects) {
  if (!doc_) return;
  const QString prompt =
      effects ? "Shift Type Index for all Effects by: " : "Shift Type Index for all Objects by: ";
  const std::optional<QString> answer = prompts_.Input(this, prompt, Title(), "0");
  // Cancelling counts as 0, which passes the range check and then returns without a change.
  const double value = answer ? ReadNumberText(answer->toStdString()) : 0.0;
  int64_t shift = 0;
  if (!RoundToInt(value, -32768, 32767, shift)) {
    prompts_.Message(this, "The shift must be a whole number from -32768 to 32767. Nothing was changed.");
    return;
  }
  if (shift == 0) return;

  // Every affected object is checked before any is changed, so that a shift
  // is applied to all of them or to none.
  std::vector<CBase*> affected;
  std::vector<std::shared_ptr<CEntry>> objects;
  // The smaller of the two counts is used, so the loop cannot run past the end of the list when
  // the header gives a larger number.
  const int32_t count = std::min(doc_->Header.ObjCount, doc_->Objects.Count());
  for (int32_t i = 1; i <= count; ++i) {
    const CEntry& object = *doc_->Objects.Item(i);
    if (IsEffect(object) != effects) continue;
    CBase* base = BaseOf(object);
    if (!base) continue;
    // Worked out in 64 bits, so the sum cannot wrap before it is checked: 250 shifted by 10 gives
    // 260 and is refused, where a byte would have become 4.
    const int64_t shifted = base->TypeIndex + shift;
    if (shifted < 0 || shifted > 255) {
      prompts_.Message(this, QString("Shifting by %1 would take the Type Index of %2 %3 \"%4\" to %5, outside 0 to "
                                     "255. Nothing was changed.")
                                 .arg(shift)
                                 .arg(effects ? "effect" : "object")
                                 .arg(i)
                                 .arg(ui::FromDocText(ObjectCaption(object)))
                                 .arg(shifted));
      return;
    }
    affected.push_back(base);
    objects.push_back(doc_->Objects.Item(i));
  }
  // The cast loses nothing, as every sum was found to lie within 0 to 255 above.
  for (CBase* base : affected) base->TypeIndex = static_cast<uint8_t>(base->TypeIndex + shift);
  // With no matching object there is no step, so the document stays unmodified.
  if (!affected.empty())
    undo_->push(new TypeIndexShiftStep(QString("Shift Type Index of all %1 by %2").arg(effects ? "effects" : "objects").arg(shift),
                                       std::move(objects), static_cast<int>(shift), RefreshCallback()));
  BuildTree();
}

QString frmMain::CompanionTpgPath(const QString& crpPath) {
  const qsizetype dot = crpPath.lastIndexOf('.');
  // Taking dot + 1 characters keeps the dot itself: "a.b.crp" becomes "a.b.tpg".
  return (dot < 0 ? QString() : crpPath.left(dot + 1)) + "tpg";
}

void frmMain::mnuOpenTPG_Click() {
  Guard([&] {
    if (!doc_ || CrpFileName_.isEmpty()) return;
    const QString path = CompanionTpgPath(CrpFileName_);
    // Checked before the launch, so a missing file gets its own message and is not mistaken for an
    // editor that failed to start.
    if (!OrdinaryFileExists(ui::LocalPath(path))) {
      prompts_.Message(this, "Could not find file: " + path);
      return;
    }
    if (!editorLauncher_(path)) prompts_.Message(this, "Could not start a text editor for: " + path);
  });
}
