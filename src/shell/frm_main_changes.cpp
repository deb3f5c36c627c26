// How a change reaches the undo stack, and how the tree and the visible view
// follow changes, undo and redo.
#include <QSet>
#include <QTreeWidgetItem>
#include <QUndoStack>

#include "document/content_tree.h"
#include "document/crp_file.h"
#include "shell/frm_main.h"
#include "shell/frm_main_private.h"
#include "shell/node_tree.h"
#include "shell/undo_commands.h"
#include "views/view_base.h"

using frm_main_detail::IsEntryPrefix;
using frm_main_detail::IsObjectPrefix;

// Runs a change and records it as one undo step. Copies and contents are taken first, then
// compared with the result. The change may touch only the entries listed, because changes to
// others would be neither noticed nor undone.
void frmMain::Edit(const QString& text, const std::vector<std::shared_ptr<CEntry>>& entries,
                   const std::function<void()>& change) {
  std::vector<std::shared_ptr<CEntry>> before;
  std::vector<std::string> contents;
  before.reserve(entries.size());
  contents.reserve(entries.size());
  for (const auto& e : entries) {
    before.push_back(e->GetCopy());
    contents.push_back(EntryContent(*e));
  }
  try {
    change();
  } catch (...) {
    // The document's own operations refuse before they change anything; this
    // only makes sure of it.
    for (size_t i = 0; i < entries.size(); ++i)
      if (EntryContent(*entries[i]) != contents[i]) SwapContent(*entries[i], *before[i]);
    throw;
  }
  bool changed = false;
  for (size_t i = 0; i < entries.size() && !changed; ++i) changed = EntryContent(*entries[i]) != contents[i];
  // A change that leaves the contents equal adds no step, so the document is not marked as
  // modified for nothing.
  if (!changed) return;
  // QUndoStack::push calls the step's redo() at once, although the change has already been made.
  undo_->push(new EntryContentStep(text, entries, std::move(before), RefreshCallback()));
}

std::function<void()> frmMain::RefreshCallback() {
  return [this] { RefreshAfterUndoRedo(); };
}

void frmMain::RefreshAfterUndoRedo() {
  if (!doc_) return;
  // The selected node and the nodes above it, nearest first: the first that
  // still exists after the rebuild is selected again.
  std::vector<std::string> chain;
  // For a level node the chain might be "ALEVEL_3_2", "AROOT_3" and then its group. If undo took
  // level 2 away, the search below settles on "AROOT_3".
  for (QTreeWidgetItem* n = tv_->currentItem(); n; n = n->parent()) chain.push_back(KeyOf(n));
  // Open nodes are remembered by key and not by pointer, since BuildTree replaces the items.
  // Groups and their direct children are covered.
  QSet<QString> expanded;
  for (int g = 0; g < tv_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = tv_->topLevelItem(g);
    if (group->isExpanded()) expanded.insert(QString::fromStdString(KeyOf(group)));
    for (int i = 0; i < group->childCount(); ++i)
      if (group->child(i)->isExpanded()) expanded.insert(QString::fromStdString(KeyOf(group->child(i))));
  }
  QWidget* visible = VisibleView();
  BuildTree();
  for (const QString& key : expanded)
    if (QTreeWidgetItem* n = tv_->Find(key.toStdString())) n->setExpanded(true);
  QTreeWidgetItem* node = nullptr;
  for (size_t i = 0; i < chain.size() && !node; ++i) node = tv_->Find(chain[i]);
  if (!node) {
    // Neither the node nor anything above it is left, so no view may go on showing an entry that
    // is gone.
    HideAllViews();
    return;
  }
  SelectNode(node);
  if (!visible) return;
  const auto key = ParseNodeKey(KeyOf(node));
  // When the base view is already up for an object or effect, it is redisplayed in place; in other
  // cases ShowNode chooses the view for the node.
  if (key && (key->prefix == "AROOT" || key->prefix == "AEFFECT") && visible == vBase_)
    vBase_->Redisplay(doc_->Objects.Item(key->position));
  else
    ShowNode(node);
}

QTreeWidgetItem* frmMain::NodeOfEntry(const CEntry* entry, bool misc) const {
  if (!doc_ || !entry) return nullptr;
  // Tells whether a node stands for this very entry. Entries are compared by address, so a
  // duplicate with equal contents does not match. Positions start at 1 and are checked before Item
  // is called, as a key may no longer fit the list.
  auto denotes = [&](const QTreeWidgetItem* node) {
    const auto key = ParseNodeKey(KeyOf(node));
    if (!key || !IsEntryPrefix(key->prefix) || IsObjectPrefix(key->prefix) == misc) return false;
    const auto& list = misc ? doc_->Misc : doc_->Objects;
    return key->position >= 1 && key->position <= list.Count() && list.Item(key->position).get() == entry;
  };
  // The selected node is tried first, which usually saves walking the tree.
  if (QTreeWidgetItem* selected = tv_->currentItem(); selected && denotes(selected)) return selected;
  for (int g = 0; g < tv_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = tv_->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i)
      if (denotes(group->child(i))) return group->child(i);
  }
  return nullptr;
}

void frmMain::Recaption(QTreeWidgetItem* node, std::string caption) {
  // The type is checked because the cast below is valid for NodeItem only.
  if (!node || node->type() != NodeItem::kType) return;
  auto* item = static_cast<NodeItem*>(node);
  item->setText(0, ui::FromDocText(caption));
  QTreeWidgetItem* parent = item->parent();
  if (!parent) return;
  // Move the node to its place among its siblings, in the tree model's order.
  TreeNode moved = item->Node();
  moved.caption = std::move(caption);
  const int from = parent->indexOfChild(item);
  // Counts the siblings that sort before the new caption, leaving out the node itself, so the
  // result is the index after takeChild. If a node at 1 of three now sorts last, both others count
  // and it goes in at 2.
  int to = 0;
  for (int i = 0; i < parent->childCount(); ++i) {
    if (i == from) continue;
    const QTreeWidgetItem* sibling = parent->child(i);
    if (sibling->type() == NodeItem::kType && CaptionLess(static_cast<const NodeItem*>(sibling)->Node(), moved)) ++to;
  }
  if (to == from) return;
  const bool wasCurrent = tv_->currentItem() == item;
  const bool wasExpanded = item->isExpanded();
  // Taking out the current node makes the tree choose another current one and report it. The
  // counter is raised meanwhile; being a count, it can be nested.
  ++suppressDispatch_;
  parent->takeChild(from);
  parent->insertChild(to, item);
  // The tree forgets that an item was open once it is taken out, and it can be set again only
  // after the item is back in.
  item->setExpanded(wasExpanded);
  if (wasCurrent) tv_->setCurrentItem(item);
  --suppressDispatch_;
}

void frmMain::OnNameOrBaseChanged(const std::shared_ptr<CEntry>& entry) {
  if (!entry) return;
  Recaption(NodeOfEntry(entry.get(), false), ObjectCaption(*entry));
}

void frmMain::OnLevelsChanged(const std::shared_ptr<CEntry>& entry) {
  if (!entry) return;
  QTreeWidgetItem* node = NodeOfEntry(entry.get(), false);
  const auto key = ParseNodeKey(KeyOf(node));
  if (!key) return;
  ++suppressDispatch_;
  // takeChildren hands the old items over to this method, which must delete them. The entry's own
  // node stays, so only its levels are replaced.
  const QList<QTreeWidgetItem*> old = node->takeChildren();
  qDeleteAll(old);
  QList<QTreeWidgetItem*> levels;
  for (TreeNode& n : LevelNodes(*entry, key->position)) levels.append(new NodeItem(std::move(n.key), ui::FromDocText(n.caption)));
  node->addChildren(levels);
  --suppressDispatch_;
}

void frmMain::OnMaterialChanged(const std::shared_ptr<CEntry>& entry) {
  if (!entry) return;
  // Materials and textures both belong to the Misc list, hence true here and in OnTextureChanged.
  Recaption(NodeOfEntry(entry.get(), true), MaterialCaption(*entry));
}

void frmMain::OnTextureChanged(const std::shared_ptr<CEntry>& entry) {
  if (!entry) return;
  Recaption(NodeOfEntry(entry.get(), true), TextureCaption(*entry));
}
