#pragma once
#include <QMouseEvent>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>
#include <string>
#include <vector>

#include "document/content_tree.h"

// One node of the content tree: its key and its caption. The caption is kept
// here rather than in the item's role table, which saves two allocations per
// node when a large tree is rebuilt.
class NodeItem : public QTreeWidgetItem {
 public:
  static constexpr int kType = QTreeWidgetItem::UserType + 1;
  NodeItem(std::string key, QString caption);

  const std::string& Key() const { return key_; }
  // The node as the tree model orders it (caption in single-byte text).
  TreeNode Node() const;

  QVariant data(int column, int role) const override;
  void setData(int column, int role, const QVariant& value) override;

 private:
  std::string key_;
  QString caption_;
};

// The key of a tree item made by NodeItem; empty for any other item.
const std::string& KeyOf(const QTreeWidgetItem* item);

// The content tree control. It never sorts by itself: the order is the tree
// model's. It reports every mouse press (with the node under it, if any) after
// the press has selected that node, so that the owner can answer it.
class NodeTree : public QTreeWidget {
 public:
  explicit NodeTree(QWidget* parent = nullptr);

  // button: 1 left, 2 right, 4 middle; node: the node pressed, or null.
  std::function<void(int button, QTreeWidgetItem* node, const QPoint& globalPos)> onPress;
  // The current node changed other than by a mouse press (the keyboard, mostly).
  std::function<void(QTreeWidgetItem* node)> onCurrentChanged;

  // Replaces all nodes with these (in display order, depth first) at once.
  void Fill(std::vector<TreeNode> nodes);
  // The node with this key, or null.
  QTreeWidgetItem* Find(const std::string& key) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool pressing_ = false;
};
