/*
 * Shows a tree of groups, entries and levels in which each row carries a string key that callers
 * use to find it and act on it. Fill turns a flat, depth-marked list into items and replaces the
 * whole content. User actions leave through two callbacks: onPress for the mouse and
 * onCurrentChanged for other changes of the current row. The pressing_ flag keeps one mouse press
 * from being reported through both.
 */
#include "shell/node_tree.h"

#include <QHeaderView>

#include "ui_common/ui_text.h"

NodeItem::NodeItem(std::string key, QString caption)
    : QTreeWidgetItem(kType), key_(std::move(key)), caption_(std::move(caption)) {}

// Gives back key and caption only; the depth keeps its default and children are not included.
TreeNode NodeItem::Node() const {
  TreeNode n;
  n.key = key_;
  n.caption = ui::ToDocText(caption_, nullptr);
  return n;
}

QVariant NodeItem::data(int column, int role) const {
  // The caption lives in the item's own field, so display and edit roles are answered from it and
  // the base class never stores a second copy.
  if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) return caption_;
  return QTreeWidgetItem::data(column, role);
}

void NodeItem::setData(int column, int role, const QVariant& value) {
  if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
    caption_ = value.toString();
    // The base setData is bypassed for the caption, so the view has to be told here or it would
    // keep showing the old text.
    emitDataChanged();
    return;
  }
  QTreeWidgetItem::setData(column, role, value);
}

const std::string& KeyOf(const QTreeWidgetItem* item) {
  // Static, so the returned reference stays valid for a null or foreign item. The type check must
  // come before the cast.
  static const std::string kNone;
  if (!item || item->type() != NodeItem::kType) return kNone;
  return static_cast<const NodeItem*>(item)->Key();
}

NodeTree::NodeTree(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("tv");
  setColumnCount(1);
  setHeaderHidden(true);
  setSortingEnabled(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(true);
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    if (!pressing_ && onCurrentChanged) onCurrentChanged(current);
  });
}

// Expects parents before their children. Depths 0, 1, 2, 2, 1 give one group with two entries, the
// first holding two levels.
void NodeTree::Fill(std::vector<TreeNode> nodes) {
  // Items are built detached and handed to the view in one insertion, so the
  // view is told once instead of once per node.
  QList<QTreeWidgetItem*> groups;
  QList<QTreeWidgetItem*> groupChildren;
  QTreeWidgetItem* group = nullptr;
  QTreeWidgetItem* entry = nullptr;
  auto flushGroup = [&] {
    if (group && !groupChildren.isEmpty()) group->addChildren(groupChildren);
    groupChildren.clear();
  };
  // Level captions repeat ("Level 0", "Level 1", ...): one shared text each.
  std::vector<std::pair<std::string, QString>> levelCaptions;
  auto levelCaption = [&](const std::string& caption) {
    for (const auto& [text, shown] : levelCaptions)
      if (text == caption) return shown;
    QString shown = ui::FromDocText(caption);
    // The cap keeps the linear search short; captions beyond the first 64 different ones are
    // converted each time.
    if (levelCaptions.size() < 64) levelCaptions.emplace_back(caption, shown);
    return shown;
  };
  for (TreeNode& n : nodes) {
    const int depth = n.depth;
    auto* item = new NodeItem(std::move(n.key), depth == 2 ? levelCaption(n.caption) : ui::FromDocText(n.caption));
    if (depth == 0) {
      flushGroup();
      group = item;
      // Forgets the previous group's entry, so a level that directly follows a group is dropped
      // instead of landing under the wrong parent.
      entry = nullptr;
      groups.append(item);
    } else if (depth == 1 && group) {
      entry = item;
      groupChildren.append(item);
    } else if (depth == 2 && entry) {
      entry->addChild(item);
    } else {
      delete item;  // a node without its parent cannot be shown
    }
  }
  // No further group follows to trigger it, so the last group's children are attached here.
  flushGroup();
  // Deletes the old items; pointers obtained earlier from Find are invalid from here on.
  clear();
  addTopLevelItems(groups);
}

// Searches depth first and returns the first match, or null when no row has the key.
QTreeWidgetItem* NodeTree::Find(const std::string& key) const {
  for (int g = 0; g < topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = topLevelItem(g);
    if (KeyOf(group) == key) return group;
    for (int i = 0; i < group->childCount(); ++i) {
      QTreeWidgetItem* entry = group->child(i);
      if (KeyOf(entry) == key) return entry;
      for (int j = 0; j < entry->childCount(); ++j)
        if (KeyOf(entry->child(j)) == key) return entry->child(j);
    }
  }
  return nullptr;
}

void NodeTree::mousePressEvent(QMouseEvent* event) {
  int button = 0;
  switch (event->button()) {
    case Qt::LeftButton: button = 1; break;
    case Qt::RightButton: button = 2; break;
    case Qt::MiddleButton: button = 4; break;
    default: break;
  }
  const QPoint pos = event->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  // A press on the expand box of a node only opens or closes it; a press
  // anywhere else on the row selects the node, as the view itself does.
  if (item) {
    const QRect text = visualItemRect(item);
    // The box lies within one indentation left of the row's content: with content at x 40 and an
    // indentation of 20, x 20 to 39 counts. Rows without children have no box.
    const bool onExpandBox = item->childCount() > 0 && pos.x() < text.left() && pos.x() >= text.left() - indentation();
    if (onExpandBox) item = nullptr;
  }
  const QPoint globalPos = event->globalPosition().toPoint();
  // Covers the base handler and the explicit selection below, since both can change the current
  // row; without it the node would be reported twice.
  pressing_ = true;
  QTreeWidget::mousePressEvent(event);
  if (item && button == 2) setCurrentItem(item);
  pressing_ = false;
  // Called after the flag is cleared, so selection changes made by the handler are reported
  // normally. The item is null for a press on empty space or an expand box.
  if (onPress) onPress(button, item, globalPos);
}
