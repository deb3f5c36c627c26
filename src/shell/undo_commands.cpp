/*
 * Carries out the undo and redo of document changes and turns entries into bytes so that they can
 * be compared. The base step handles what QUndoStack calls: it skips the first redo, runs the
 * derived step's own Undo or Redo, then refreshes. The derived steps swap entry contents, move an
 * entry in or out of a list, or shift an index.
 */
#include "shell/undo_commands.h"

#include <utility>

#include "core/byte_stream.h"
#include "document/crp_file.h"
#include "core/entry.h"
#include "common/errors.h"
#include "records/base.h"

namespace {

// Writes the entry depth first. Offs and RealOffs are left out, so entries that differ only there
// compare equal, although SwapContent does exchange them.
void AppendContent(const CEntry& e, CByteStream& out) {
  for (int32_t v : {e.Id, e.Index, e.flags, e.Length, e.Count}) out.WriteInt32(v);
  if (e.Data) {
    // A payload writes itself at the position; its own size is what it wrote.
    CByteStream payload;
    e.Data->WriteData(payload);
    out.WriteInt32(static_cast<int32_t>(payload.Size()));
    out.WriteBlock(payload.Bytes().data(), payload.Size());
  }
  if (e.SubEntries) {
    out.WriteInt32(e.SubEntries->Count());
    for (const auto& sub : *e.SubEntries) AppendContent(*sub, out);
  }
}

}  // namespace

std::string EntryContent(const CEntry& entry) {
  CByteStream out;
  try {
    AppendContent(entry, out);
  } catch (const BrindleError&) {
    // What cannot be written cannot be compared either; such an entry counts
    // as changed every time.
    static int unwritable = 0;
    // The number grows with each failure, so even two calls for the same entry give different
    // texts: "unwritable 1", then "unwritable 2".
    return "unwritable " + std::to_string(++unwritable);
  }
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// Swapping twice restores both entries, which is why EntryContentStep uses one method for undo and
// redo.
void SwapContent(CEntry& a, CEntry& b) {
  std::swap(a.Id, b.Id);
  std::swap(a.Index, b.Index);
  std::swap(a.flags, b.flags);
  std::swap(a.Length, b.Length);
  std::swap(a.Count, b.Count);
  std::swap(a.Offs, b.Offs);
  std::swap(a.RealOffs, b.RealOffs);
  std::swap(a.SubEntries, b.SubEntries);
  std::swap(a.Data, b.Data);
}

void DocumentStep::undo() {
  Undo();
  if (refresh_) refresh_();
}

void DocumentStep::redo() {
  // Without this flag the push would apply the change twice: a shift of 1 would become 2, and
  // swapped content would go back to the old.
  if (!pushed_) {
    pushed_ = true;  // the command itself made the change
    return;
  }
  Redo();
  if (refresh_) refresh_();
}

EntryContentStep::EntryContentStep(const QString& text, std::vector<std::shared_ptr<CEntry>> live,
                                   std::vector<std::shared_ptr<CEntry>> other, std::function<void()> refresh)
    : DocumentStep(text, std::move(refresh)), live_(std::move(live)), other_(std::move(other)) {}

void EntryContentStep::Swap() {
  // Entries are paired by position, so both lists must be in the same order and hold no null
  // pointers.
  for (size_t i = 0; i < live_.size() && i < other_.size(); ++i) SwapContent(*live_[i], *other_[i]);
}

EntryListStep::EntryListStep(const QString& text, CCRPFile& doc, bool misc, Change change, int32_t position,
                             std::shared_ptr<CEntry> entry, std::function<void()> refresh)
    : DocumentStep(text, std::move(refresh)),
      doc_(doc),
      misc_(misc),
      change_(change),
      position_(position),
      entry_(std::move(entry)) {}

void EntryListStep::Undo() { change_ == Change::Inserted ? Remove() : Insert(); }
void EntryListStep::Redo() { change_ == Change::Inserted ? Insert() : Remove(); }

void EntryListStep::Insert() {
  auto& list = misc_ ? doc_.Misc : doc_.Objects;
  // With three entries in the list, position 3 goes through AddBefore and position 4 is appended.
  if (position_ <= list.Count())
    list.AddBefore(entry_, position_);
  else
    list.Add(entry_);
  // The entry was put into the list directly, so the header's count has to be raised here.
  ++(misc_ ? doc_.Header.MiscCount : doc_.Header.ObjCount);
}

// entry_ still shares ownership afterwards, so a later Insert puts back the very same object.
void EntryListStep::Remove() {
  if (misc_)
    doc_.RemoveMisc(position_);
  else
    doc_.RemoveObject(position_);
}

TypeIndexShiftStep::TypeIndexShiftStep(const QString& text, std::vector<std::shared_ptr<CEntry>> objects, int shift,
                                       std::function<void()> refresh)
    : DocumentStep(text, std::move(refresh)), objects_(std::move(objects)), shift_(shift) {}

void TypeIndexShiftStep::Shift(int by) {
  // Objects without a base are skipped. The cast wraps at 256, so the opposite shift restores the
  // value: 250 + 10 gives 4, and 4 - 10 gives 250.
  for (const auto& object : objects_)
    if (CBase* base = BaseOf(*object)) base->TypeIndex = static_cast<uint8_t>(base->TypeIndex + by);
}
