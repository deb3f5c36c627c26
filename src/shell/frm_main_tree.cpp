// What the tree shows and what a click on one of its nodes does.
#include <QTreeWidgetItem>

#include "document/content_tree.h"
#include "document/crp_file.h"
#include "shell/frm_main.h"
#include "shell/frm_main_private.h"
#include "shell/node_tree.h"
#include "shell/view_info.h"
#include "ui_common/prompts.h"
#include "views/view_base.h"
#include "views/view_material.h"
#include "views/view_model.h"
#include "views/view_object.h"
#include "views/view_texture.h"

using frm_main_detail::IsEntryPrefix;

namespace {

const QString kNoControl = "Cannot display selected item.\r\n(No control mapped)";

// Holds the tree's repainting and the dispatch of selection changes while
// nodes are replaced, and gives both back however the replacement ends.
class TreeRebuild {
 public:
  TreeRebuild(QWidget* tree, int& suppress) : tree_(tree), suppress_(suppress) {
    ++suppress_;
    tree_->setUpdatesEnabled(false);
  }
  ~TreeRebuild() {
    tree_->setUpdatesEnabled(true);
    --suppress_;
  }
  TreeRebuild(const TreeRebuild&) = delete;
  TreeRebuild& operator=(const TreeRebuild&) = delete;

 private:
  QWidget* tree_;
  int& suppress_;
};

}  // namespace

QTreeWidget* frmMain::Tree() const { return tv_; }

QTreeWidgetItem* frmMain::FindNode(const QString& key) const { return tv_->Find(key.toStdString()); }

QString frmMain::NodeKey(const QTreeWidgetItem* item) { return QString::fromStdString(KeyOf(item)); }

void frmMain::BuildTree() {
  if (!doc_) return;
  FillTree(BuildContentTree(*doc_));
}

void frmMain::FillTree(std::vector<TreeNode> nodes) {
  TreeRebuild rebuild(tv_, suppressDispatch_);
  tv_->Fill(std::move(nodes));
}

void frmMain::SelectNode(QTreeWidgetItem* node) {
  ++suppressDispatch_;
  tv_->setCurrentItem(node);
  if (node) tv_->scrollToItem(node);
  --suppressDispatch_;
}

void frmMain::TreePress(int button, QTreeWidgetItem* node, const QPoint& globalPos) {
  TreeButton_ = button;
  lastPressPos_ = globalPos;
  if (node) NodeClick(node);
}

void frmMain::CurrentNodeChanged(QTreeWidgetItem* node) {
  // Presses, rebuilds and the commands' own selections dispatch by themselves;
  // what is left is the keyboard.
  // A node that only became current (the tree taking the focus) is not selected and shows nothing.
  if (suppressDispatch_ > 0 || !node || !node->isSelected()) return;
  NodeClick(node, true);
}

void frmMain::NodeClick(QTreeWidgetItem* node, bool fromKeyboard) {
  Guard([&] {
    const std::string key = KeyOf(node);
    ShowNode(node);
    if (fromKeyboard || TreeButton_ != 2) return;
    const auto parsed = ParseNodeKey(key);
    if (parsed && IsEntryPrefix(parsed->prefix) && !nodeMenuOpen_) {
      nodeMenuOpen_ = true;
      struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
      } reset{nodeMenuOpen_};
      prompts_.PopupMenu(mnuNodeMenu_, lastPressPos_);
    }
    TreeButton_ = -1;
  });
}

void frmMain::ShowPicked(const std::string& key) {
  QTreeWidgetItem* node = tv_->Find(key);
  if (!node) return;
  if (QTreeWidgetItem* parent = node->parent()) parent->setExpanded(true);
  SelectNode(node);
  Guard([&] { ShowNode(node); });
}

void frmMain::ShowNode(QTreeWidgetItem* node) {
  const auto key = ParseNodeKey(KeyOf(node));
  if (!key || !doc_) return;
  const std::string& p = key->prefix;
  if (p == "ALEVEL") {
    ShowView(vObject_);
    vObject_->SetDocument(doc_.get(), CrpFileName_);
    vObject_->Display(doc_->Objects.Item(key->position), key->level);
  } else if (p == "AEFFECT" || p == "AROOT") {
    vBase_->Display(doc_->Objects.Item(key->position));
    ShowView(vBase_);
  } else if (p == "MTEX") {
    vTex_->Display(doc_->Misc.Item(key->position));
    ShowView(vTex_);
  } else if (p == "MMAT") {
    vMat_->Display(doc_->Misc.Item(key->position));
    ShowView(vMat_);
  } else if (p == "P" && (KeyOf(node) == "P_OBJECT" || KeyOf(node) == "P_EFFECT")) {
    // The model as a whole: every object at its place, the effects marked.
    ShowView(vModel_);
    vModel_->Display(doc_.get(), CrpFileName_);
  } else if (p == "P") {
    HideAllViews();
  } else {
    vInfo_->Display(kNoControl);
    ShowView(vInfo_);
  }
}
