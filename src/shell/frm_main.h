#pragma once
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/content_tree.h"
#include "core/host.h"
#include "texture/fsh.h"
#include "ui_common/edit_sink.h"

class CCRPFile;
class CEntry;
class NodeTree;
class Prompts;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QUndoStack;
class ViewBase;
class ViewInfo;
class ViewMaterial;
class ViewModel;
class ViewObject;
class ViewTexture;

// The main window: the content tree, the view container with its five views,
// the command buttons and the product labels. It owns the open document.
// Every change to the document is one step on its undo stack.
//
// Its members are defined by role: frm_main.cpp (the controls and their
// places), frm_main_files.cpp (open, save, recent files, drop),
// frm_main_model.cpp (the whole model to and from 3D files),
// frm_main_tree.cpp (the tree and what a click shows), frm_main_commands.cpp
// (node and Tools commands), frm_main_changes.cpp (undo steps and the
// notifications of the views) and frm_main_labels.cpp (the product labels).
class frmMain : public QWidget, public EditSink {
  Q_OBJECT
 public:
  // Every question the window and its views ask goes through prompts, which
  // must outlive the window. The window also routes the document core's host
  // messages there while it exists.
  explicit frmMain(Prompts& prompts, QWidget* parent = nullptr);
  ~frmMain() override;

  // Opens a CRP file into a new document. On failure says "Not valid Crp
  // file!" and keeps everything as it was. True when the file was opened.
  bool LoadFile(const QString& FilePath);
  // Rebuilds all tree nodes from the document.
  void BuildTree();
  void LayoutView(QWidget* View);
  void HideAllViews();
  void ShowView(QWidget* View);

  // The commands, as the buttons and menu items run them. Each runs behind
  // the guard: an error is shown in a message box and the window stays usable.
  void cmdOpen_Click();
  void cmdSave_Click();
  // Saves to a path chosen in a save dialog, which becomes the document's path.
  void cmdSaveAs_Click();
  // Opens a file of the recent-files list (asking about unsaved changes first).
  void OpenRecent(const QString& path);
  void cmdTools_Click();
  void cmdExit_Click();
  void mnuDup_Click();
  void mnuDelete_Click();
  void mnuShiftPartIndex_Click();
  void mnuShiftPartIndexEf_Click();
  void mnuOpenTPG_Click();
  // Writes every object with every level to a glTF, glb or OBJ file.
  void mnuExportModel_Click();
  // Reads such a file back into every level it has a node for (one undo step)
  // and shows what became of each level.
  void mnuImportModel_Click();
  // Every texture image as a picture file in a chosen folder, and such a folder back (one undo step).
  void mnuExportTextures_Click();
  void mnuImportTextures_Click();
  void lblCredits_Click();

  // What tests and tools look at.
  QTreeWidget* Tree() const;
  ViewBase* BaseView() const { return vBase_; }
  ViewObject* ObjectView() const { return vObject_; }
  // The whole model, shown for the Objects and Effects groups.
  ViewModel* ModelView() const { return vModel_; }
  ViewMaterial* MaterialView() const { return vMat_; }
  ViewTexture* TextureView() const { return vTex_; }
  ViewInfo* InfoView() const { return vInfo_; }
  // The one visible view, or null.
  QWidget* VisibleView() const;
  const CCRPFile* Document() const { return doc_.get(); }
  CCRPFile* Document() { return doc_.get(); }
  const QString& FileName() const { return CrpFileName_; }
  int TreeButton() const { return TreeButton_; }
  QTreeWidgetItem* FindNode(const QString& key) const;
  static QString NodeKey(const QTreeWidgetItem* item);
  QMenu* NodeMenu() const { return mnuNodeMenu_; }
  // What the last command said it did, on the status line over the bottom of
  // the view area ("5 levels, 2 textures → car.glb"); empty once it is gone.
  QString StatusText() const;
  // Tools → Allow Any Texture Size and Keep DDS Mipmaps as Given: how picture imports take a picture.
  QAction* AnySizeAction() const { return anySizeAction_; }
  QAction* KeepMipmapsAction() const { return keepMipmapsAction_; }
  QMenu* ToolsMenu() const { return mnuTools_; }
  // Replaces how the About box is shown (default: a modal frmAbout).
  void SetAboutRunner(std::function<void(QWidget* owner)> run) { aboutRunner_ = std::move(run); }
  // Replaces how a text file is opened in an editor (default: the platform's
  // editor, started on its own); returns whether it started.
  void SetEditorLauncher(std::function<bool(const QString& path)> launch) { editorLauncher_ = std::move(launch); }

  // The companion text file of a CRP path: everything up to and including the
  // last "." followed by "tpg" (just "tpg" when the path has no ".").
  static QString CompanionTpgPath(const QString& crpPath);

  // The document's undo stack; its clean state is the saved state.
  QUndoStack* UndoStack() const { return undo_; }
  QMenu* RecentMenu() const { return mnuRecent_; }
  QAction* UndoAction() const { return undoAction_; }
  QAction* RedoAction() const { return redoAction_; }
  // When the document has changes that are not saved, asks whether to save
  // them; false when the user cancelled or the save failed.
  bool MaybeSave();

  void Edit(const QString& text, const std::vector<std::shared_ptr<CEntry>>& entries,
            const std::function<void()>& change) override;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  template <class F>
  void Guard(F&& command);

  void TreePress(int button, QTreeWidgetItem* node, const QPoint& globalPos);
  void CurrentNodeChanged(QTreeWidgetItem* node);
  // Shows the node's entry (step 1) and, after a right press, the node menu (step 2).
  void NodeClick(QTreeWidgetItem* node, bool fromKeyboard = false);
  void ShowNode(QTreeWidgetItem* node);
  void FillTree(std::vector<TreeNode> nodes);
  // Makes a node the current one without showing it a second time.
  void SelectNode(QTreeWidgetItem* node);
  void ShiftTypeIndex(bool effects);
  // Selects and shows the node of a part or effect clicked in the whole model.
  void ShowPicked(const std::string& key);

  // The view notifications.
  void OnNameOrBaseChanged(const std::shared_ptr<CEntry>& entry);
  void OnLevelsChanged(const std::shared_ptr<CEntry>& entry);
  void OnMaterialChanged(const std::shared_ptr<CEntry>& entry);
  void OnTextureChanged(const std::shared_ptr<CEntry>& entry);
  // The node standing for an object or misc entry: the selected node when it
  // does, else the one found by the entry's list position.
  QTreeWidgetItem* NodeOfEntry(const CEntry* entry, bool misc) const;
  void Recaption(QTreeWidgetItem* node, std::string caption);

  void SetCreditsUnderline(bool on);
  // Shows a line on the status line for a while.
  void ShowStatus(const QString& text);
  void PlaceStatus();
  // How picture imports take a picture, as the Tools menu says.
  texture::ReplaceOptions PictureOptions() const;
  // The defaults of the two replaceable runners.
  static void RunAboutBox(QWidget* owner);
  static bool LaunchPlatformEditor(const QString& path);

  // Writes the document; on failure says why and returns false.
  bool SaveTo(const QString& path);
  void UpdateTitle();
  // After an undo or redo: the tree and the visible view show the document
  // as it now is, with the same node selected while it exists.
  void RefreshAfterUndoRedo();
  void Relayout();
  void FillRecentMenu();
  std::function<void()> RefreshCallback();

  Prompts& prompts_;
  host::ScopedMessageHandler hostMessages_;

  std::unique_ptr<CCRPFile> doc_;
  QString CrpFileName_;
  int TreeButton_ = 0;
  int suppressDispatch_ = 0;
  bool nodeMenuOpen_ = false;
  QPoint lastPressPos_;

  NodeTree* tv_;
  QFrame* picContainer_;
  ViewBase* vBase_;
  ViewObject* vObject_;
  ViewModel* vModel_;
  ViewMaterial* vMat_;
  ViewTexture* vTex_;
  ViewInfo* vInfo_;
  QPushButton* cmdOpen_;
  QPushButton* cmdSave_;
  QPushButton* cmdTools_;
  QPushButton* cmdExit_;
  QLabel* lblAboutMain_;
  QLabel* lblAbout_;
  QLabel* lblCredits_;
  QMenu* mnuNodeMenu_;
  QMenu* mnuTools_;
  QMenu* mnuRecent_;
  QFrame* separator_;
  QUndoStack* undo_;
  QAction* undoAction_;
  QAction* redoAction_;
  QAction* anySizeAction_;
  QAction* keepMipmapsAction_;
  QLabel* lblStatus_ = nullptr;
  QTimer* statusTimer_ = nullptr;

  std::function<void(QWidget*)> aboutRunner_;
  std::function<bool(const QString&)> editorLauncher_;
};
