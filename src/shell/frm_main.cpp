#include "shell/frm_main.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>
#include <QUndoStack>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <exception>

#include "document/crp_file.h"
#include "core/entry.h"
#include "core/version.h"
#include "exchange/mesh_exchange.h"
#include "platform/file_io.h"
#include "records/base.h"
#include "shell/frm_about.h"
#include "ui_common/mdl_common_dialog.h"
#include "shell/node_tree.h"
#include "ui_common/number_text.h"
#include "ui_common/prompts.h"
#include "shell/settings.h"
#include "ui_common/ui_text.h"
#include "shell/undo_commands.h"
#include "shell/view_info.h"
#include "views/view_base.h"
#include "views/view_material.h"
#include "views/view_object.h"
#include "views/view_texture.h"

namespace {

constexpr int kClientWidth = 573, kClientHeight = 421;
const QString kNoControl = "Cannot display selected item.\r\n(No control mapped)";

QString Title() { return QString::fromUtf8(app::kTitle); }

bool IsEntryPrefix(const std::string& prefix) {
  return prefix == "AROOT" || prefix == "AEFFECT" || prefix == "MTEX" || prefix == "MMAT" || prefix == "MRM" ||
         prefix == "MUNK";
}
bool IsObjectPrefix(const std::string& prefix) { return prefix == "AROOT" || prefix == "AEFFECT"; }

bool LaunchPlatformEditor(const QString& path) {
#ifdef Q_OS_WIN
  // The path is one argument of its own; no shell ever sees it.
  return QProcess::startDetached("notepad", {path});
#else
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

void RunAboutBox(QWidget* owner) {
  frmAbout about(owner);
  about.exec();
}

QIcon ProgramIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x40, 0x30, 0x20), 2));
  p.setBrush(QColor(0xB0, 0x80, 0x50));
  p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
  p.setPen(QPen(QColor(0x30, 0x20, 0x10), 2));
  for (int y : {10, 16, 22}) p.drawLine(7, y, 25, y);
  return QIcon(pixmap);
}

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

frmMain::frmMain(Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window),
      prompts_(prompts),
      hostMessages_([this](std::string_view message) {
        prompts_.Message(this, QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
      }),
      aboutRunner_(RunAboutBox),
      editorLauncher_(LaunchPlatformEditor) {
  setObjectName("frmMain");
  setWindowTitle(Title() + " 5A");
  setWindowIcon(ProgramIcon());
  // The first size is the classic one; the window may grow from there, never shrink below it.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  setMouseTracking(true);
  setAcceptDrops(true);
  undo_ = new QUndoStack(this);

  tv_ = new NodeTree(this);
  tv_->setGeometry(0, 0, 184, 385);
  tv_->onPress = [this](int button, QTreeWidgetItem* node, const QPoint& globalPos) {
    TreePress(button, node, globalPos);
  };
  tv_->onCurrentChanged = [this](QTreeWidgetItem* current) { CurrentNodeChanged(current); };

  picContainer_ = new QFrame(this);
  picContainer_->setObjectName("picContainer");
  picContainer_->setFrameShape(QFrame::Panel);
  picContainer_->setFrameShadow(QFrame::Sunken);
  picContainer_->setGeometry(184, 0, 389, 385);
  picContainer_->setAutoFillBackground(true);
  {
    QPalette p = picContainer_->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Mid));  // the application-workspace grey
    picContainer_->setPalette(p);
  }

  vBase_ = new ViewBase(prompts_, picContainer_);
  vBase_->setObjectName("vBase");
  vObject_ = new ViewObject(picContainer_);
  vObject_->setObjectName("vObject");
  vMat_ = new ViewMaterial(prompts_, picContainer_);
  vMat_->setObjectName("vMat");
  vTex_ = new ViewTexture(prompts_, picContainer_);
  vTex_->setObjectName("vTex");
  vInfo_ = new ViewInfo(picContainer_->size(), picContainer_);
  for (QWidget* v : std::initializer_list<QWidget*>{vBase_, vObject_, vMat_, vTex_, vInfo_}) v->setAutoFillBackground(true);

  connect(vBase_, &ViewBase::NameOrBaseChanged, this,
          [this](std::shared_ptr<CEntry> e) { Guard([&] { OnNameOrBaseChanged(e); }); });
  connect(vBase_, &ViewBase::LevelsChanged, this,
          [this](std::shared_ptr<CEntry> e) { Guard([&] { OnLevelsChanged(e); }); });
  connect(vMat_, &ViewMaterial::BaseChanged, this,
          [this](std::shared_ptr<CEntry> e) { Guard([&] { OnMaterialChanged(e); }); });
  connect(vTex_, &ViewTexture::BaseChanged, this,
          [this](std::shared_ptr<CEntry> e) { Guard([&] { OnTextureChanged(e); }); });

  separator_ = new QFrame(this);
  separator_->setObjectName("linSeparator");
  separator_->setGeometry(0, 385, kClientWidth, 1);
  separator_->setAutoFillBackground(true);
  {
    QPalette p = separator_->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Dark));  // the button-shadow colour
    separator_->setPalette(p);
  }
  for (ViewBase* v : {vBase_}) v->SetEditSink(this);
  vMat_->SetEditSink(this);
  vTex_->SetEditSink(this);

  auto makeButton = [this](const char* name, const char* text, int x, int width, void (frmMain::*command)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setGeometry(x, 392, width, 25);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, command] { (this->*command)(); });
    return b;
  };
  cmdOpen_ = makeButton("cmdOpen", "&Open", 184, 77, &frmMain::cmdOpen_Click);
  cmdSave_ = makeButton("cmdSave", "&Save", 268, 77, &frmMain::cmdSave_Click);
  cmdTools_ = makeButton("cmdTools", "&Tools", 376, 81, &frmMain::cmdTools_Click);
  cmdExit_ = makeButton("cmdExit", "E&xit", 484, 85, &frmMain::cmdExit_Click);

  lblAboutMain_ = new QLabel(Title(), this);
  lblAboutMain_->setObjectName("lblAboutMain");
  {
    QFont f = lblAboutMain_->font();
    f.setPointSizeF(8.25);
    f.setBold(true);
    lblAboutMain_->setFont(f);
  }
  lblAboutMain_->setGeometry(4, 388, 74, 13);

  lblAbout_ = new QLabel("v#", this);
  lblAbout_->setObjectName("lblAbout");
  lblAbout_->setGeometry(84, 388, 13, 13);

  lblCredits_ = new QLabel("About " + Title() + "...", this);
  lblCredits_->setObjectName("lblCredits");
  lblCredits_->setGeometry(4, 404, 101, 13);
  lblCredits_->setCursor(Qt::PointingHandCursor);
  {
    QPalette p = lblCredits_->palette();
    p.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
    lblCredits_->setPalette(p);
  }
  for (QLabel* l : {lblAboutMain_, lblAbout_, lblCredits_}) {
    QFont f = l->font();
    f.setPointSizeF(8.25);
    l->setFont(f);
    l->setMouseTracking(true);
    l->installEventFilter(this);
  }
  // The label sizes suit the narrow fonts of the original look; where the
  // desktop's font is wider, a label grows rather than cut its text.
  for (QLabel* l : {lblAboutMain_, lblCredits_}) l->resize(l->size().expandedTo(l->sizeHint()));

  mnuNodeMenu_ = new QMenu("Node", this);
  mnuNodeMenu_->setObjectName("mnuNodeMenu");
  auto addItem = [this](QMenu* menu, const char* name, const char* text, void (frmMain::*command)()) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, command] { (this->*command)(); });
  };
  addItem(mnuNodeMenu_, "mnuDup", "Duplicate", &frmMain::mnuDup_Click);
  addItem(mnuNodeMenu_, "mnuDelete", "Delete", &frmMain::mnuDelete_Click);
  mnuTools_ = new QMenu("Tools", this);
  mnuTools_->setObjectName("mnuTools");
  addItem(mnuTools_, "mnuShiftPartIndex", "Shift Part Index (Objects)", &frmMain::mnuShiftPartIndex_Click);
  addItem(mnuTools_, "mnuShiftPartIndexEf", "Shift Part Index (Effects)", &frmMain::mnuShiftPartIndexEf_Click);
  addItem(mnuTools_, "mnuOpenTPG", "Open TPG", &frmMain::mnuOpenTPG_Click);

  // Undo and redo name the step they would take, and grey out when there is none.
  mnuTools_->addSeparator();
  undoAction_ = undo_->createUndoAction(this, "Undo");
  undoAction_->setObjectName("mnuUndo");
  undoAction_->setShortcut(QKeySequence::Undo);
  redoAction_ = undo_->createRedoAction(this, "Redo");
  redoAction_->setObjectName("mnuRedo");
  redoAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  mnuTools_->addAction(undoAction_);
  mnuTools_->addAction(redoAction_);
  mnuTools_->addSeparator();
  addItem(mnuTools_, "mnuSaveAs", "Save As...", &frmMain::cmdSaveAs_Click);
  QAction* saveAs = mnuTools_->actions().back();
  saveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  addItem(mnuTools_, "mnuExportModel", "Export Model...", &frmMain::mnuExportModel_Click);
  mnuRecent_ = mnuTools_->addMenu("Recent Files");
  mnuRecent_->setObjectName("mnuRecent");
  connect(mnuRecent_, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
  FillRecentMenu();
  // The menus are only ever shown as pop-ups, so the window carries the shortcuts.
  addActions({undoAction_, redoAction_, saveAs});
  auto shortcut = [this](QKeySequence keys, void (frmMain::*command)()) {
    auto* a = new QAction(this);
    a->setShortcut(keys);
    connect(a, &QAction::triggered, this, [this, command] { (this->*command)(); });
    addAction(a);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &frmMain::cmdSave_Click);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &frmMain::cmdOpen_Click);
  connect(undo_, &QUndoStack::cleanChanged, this, [this] { UpdateTitle(); });

  // Start-up: the version label, the views laid out and hidden, nothing open.
  lblAbout_->setText(QString("v%1.%2").arg(app::kVersionMajor).arg(app::kVersionMinor));
  lblAbout_->resize(QSize(13, 13).expandedTo(lblAbout_->sizeHint()));
  for (QWidget* v : std::initializer_list<QWidget*>{vObject_, vInfo_, vBase_, vTex_, vMat_}) LayoutView(v);
  tv_->resize(picContainer_->x(), tv_->height());
  HideAllViews();
  cmdSave_->setEnabled(false);
  cmdTools_->setEnabled(false);

  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  if (const QByteArray geometry = settings::WindowGeometry(); !geometry.isEmpty()) restoreGeometry(geometry);
  UpdateTitle();
}

frmMain::~frmMain() {
  // The stack goes with the window's children and says it is clean on its way;
  // by then there is no window left to retitle.
  QObject::disconnect(undo_, nullptr, this, nullptr);
}

template <class F>
void frmMain::Guard(F&& command) {
  ui::Guarded(prompts_, this, command);
}

// ---- The window -------------------------------------------------------------

bool frmMain::LoadFile(const QString& FilePath) {
  bool opened = false;
  Guard([&] {
    auto doc = std::make_unique<CCRPFile>();
    std::vector<TreeNode> nodes;
    bool ok = doc->OpenFile(ui::LocalPath(FilePath));
    std::string reason = ok ? std::string() : doc->LastError();
    if (ok) {
      // The tree is computed before anything changes, so that a document the
      // tree cannot show is refused like any other bad file.
      try {
        nodes = BuildContentTree(*doc);
      } catch (const std::exception& e) {
        ok = false;
        reason = e.what();
      }
    }
    if (!ok) {
      prompts_.Message(this, QString::fromUtf8(CrpRefusalText(reason)));
      return;
    }
    // The old document's steps go with it.
    undo_->clear();
    doc_ = std::move(doc);
    vBase_->SetDocument(doc_.get());
    CrpFileName_ = FilePath;
    UpdateTitle();
    settings::AddRecentFile(FilePath);
    FillRecentMenu();
    cmdSave_->setEnabled(true);
    HideAllViews();
    cmdTools_->setEnabled(true);
    FillTree(std::move(nodes));
    opened = true;
  });
  return opened;
}

void frmMain::LayoutView(QWidget* View) { View->setGeometry(0, 0, picContainer_->width(), picContainer_->height()); }

void frmMain::HideAllViews() {
  for (QWidget* v : std::initializer_list<QWidget*>{vTex_, vObject_, vInfo_, vBase_, vMat_}) v->hide();
}

void frmMain::ShowView(QWidget* View) {
  HideAllViews();
  View->show();
}

QWidget* frmMain::VisibleView() const {
  for (QWidget* v : std::initializer_list<QWidget*>{vTex_, vObject_, vInfo_, vBase_, vMat_})
    if (!v->isHidden()) return v;
  return nullptr;
}

QTreeWidget* frmMain::Tree() const { return tv_; }

QTreeWidgetItem* frmMain::FindNode(const QString& key) const { return tv_->Find(key.toStdString()); }

QString frmMain::NodeKey(const QTreeWidgetItem* item) { return QString::fromStdString(KeyOf(item)); }

void frmMain::cmdOpen_Click() {
  Guard([&] {
    if (!MaybeSave()) return;
    const auto path = mdlCommonDialog::AskOpenPath(prompts_, this, "Open", "crp", settings::LastOpenPath());
    if (!path) return;
    // Remembered before loading, so a file that then fails to load is still offered next time.
    settings::SetLastOpenPath(*path);
    LoadFile(*path);
  });
}

void frmMain::cmdSave_Click() {
  Guard([&] {
    if (CrpFileName_.isEmpty() || !doc_) return;
    SaveTo(CrpFileName_);
  });
}

bool frmMain::SaveTo(const QString& path) {
  try {
    doc_->WriteFile(ui::LocalPath(path));
  } catch (const std::exception& e) {
    prompts_.Message(this, "The file was not saved: " + QString::fromUtf8(e.what()));
    return false;
  }
  undo_->setClean();
  return true;
}

void frmMain::cmdSaveAs_Click() {
  Guard([&] {
    if (!doc_) return;
    const auto path = mdlCommonDialog::AskSavePath(prompts_, this, "Save As", "crp");
    if (!path || !SaveTo(*path)) return;
    CrpFileName_ = *path;
    UpdateTitle();
    settings::AddRecentFile(*path);
    FillRecentMenu();
  });
}

void frmMain::mnuExportModel_Click() {
  Guard([&] {
    if (!doc_) return;
    const auto path = mdlCommonDialog::AskSavePathFiltered(
        prompts_, this, "Export", "glTF binary|*.glb|glTF|*.gltf|Wavefront OBJ|*.obj", "glb");
    if (!path) return;
    ExportModelFile(ui::LocalPath(*path), *doc_);
  });
}

void frmMain::OpenRecent(const QString& path) {
  Guard([&] {
    if (!OrdinaryFileExists(ui::LocalPath(path))) {
      settings::RemoveRecentFile(path);
      FillRecentMenu();
      prompts_.Message(this, "The file " + path + " no longer exists; it was taken off the recent files.");
      return;
    }
    if (!MaybeSave()) return;
    LoadFile(path);
  });
}

void frmMain::FillRecentMenu() {
  mnuRecent_->clear();
  const QStringList files = settings::RecentFiles();
  for (const QString& file : files) {
    QAction* a = mnuRecent_->addAction(file);
    connect(a, &QAction::triggered, this, [this, file] { OpenRecent(file); });
  }
  mnuRecent_->setEnabled(!files.isEmpty());
}

bool frmMain::MaybeSave() {
  if (!doc_ || undo_->isClean()) return true;
  const QString name = QFileInfo(CrpFileName_).fileName();
  switch (prompts_.AskSaveChanges(this, "Save changes to " + name + "?")) {
    case SaveChoice::Save:
      return SaveTo(CrpFileName_);
    case SaveChoice::Discard:
      return true;
    case SaveChoice::Cancel:
      break;
  }
  return false;
}

void frmMain::UpdateTitle() {
  const QString caption = Title() + " 5A";
  if (CrpFileName_.isEmpty()) {
    setWindowFilePath(QString());
    setWindowTitle(caption);
  } else {
    setWindowFilePath(CrpFileName_);
    setWindowTitle(QFileInfo(CrpFileName_).fileName() + "[*] - " + caption);
  }
  setWindowModified(!undo_->isClean());
}

void frmMain::closeEvent(QCloseEvent* event) {
  bool close = false;
  Guard([&] { close = MaybeSave(); });
  if (!close) {
    event->ignore();
    return;
  }
  settings::SetWindowGeometry(saveGeometry());
  event->accept();
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  const QString path = QDir::toNativeSeparators(urls.front().toLocalFile());
  Guard([&] {
    if (!MaybeSave()) return;
    settings::SetLastOpenPath(path);
    LoadFile(path);
  });
}

void frmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void frmMain::Relayout() {
  // At the first size every control stands where the classic layout puts it;
  // beyond it the tree and the view area take the room, and the buttons and
  // labels keep to the bottom edge.
  const int w = width(), h = height();
  const int bottom = h - (kClientHeight - 385);
  tv_->setGeometry(0, 0, picContainer_->x(), bottom);
  picContainer_->setGeometry(184, 0, w - 184, bottom);
  separator_->setGeometry(0, bottom, w, 1);
  for (QPushButton* b : {cmdOpen_, cmdSave_, cmdTools_, cmdExit_}) b->move(b->x(), h - (kClientHeight - 392));
  lblAboutMain_->move(lblAboutMain_->x(), h - (kClientHeight - 388));
  lblAbout_->move(lblAbout_->x(), h - (kClientHeight - 388));
  lblCredits_->move(lblCredits_->x(), h - (kClientHeight - 404));
  for (QWidget* v : std::initializer_list<QWidget*>{vObject_, vInfo_, vBase_, vTex_, vMat_}) LayoutView(v);
}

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
  if (!changed) return;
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
  for (QTreeWidgetItem* n = tv_->currentItem(); n; n = n->parent()) chain.push_back(KeyOf(n));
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
    HideAllViews();
    return;
  }
  SelectNode(node);
  if (!visible) return;
  const auto key = ParseNodeKey(KeyOf(node));
  if (key && (key->prefix == "AROOT" || key->prefix == "AEFFECT") && visible == vBase_)
    vBase_->Redisplay(doc_->Objects.Item(key->position));
  else
    ShowNode(node);
}

void frmMain::cmdTools_Click() {
  Guard([&] {
    const QPoint corner(cmdTools_->x(), cmdTools_->y() + cmdTools_->height());
    prompts_.PopupMenu(mnuTools_, mapToGlobal(corner));
  });
}

void frmMain::cmdExit_Click() { close(); }

void frmMain::lblCredits_Click() {
  Guard([&] {
    SetCreditsUnderline(false);
    lblCredits_->setCursor(Qt::ArrowCursor);
    lblCredits_->repaint();
    aboutRunner_(this);
    lblCredits_->setCursor(Qt::PointingHandCursor);
  });
}

void frmMain::SetCreditsUnderline(bool on) {
  QFont f = lblCredits_->font();
  if (f.underline() == on) return;
  f.setUnderline(on);
  lblCredits_->setFont(f);
}

void frmMain::mouseMoveEvent(QMouseEvent* event) {
  // Only the bare window background counts; moves over other controls that
  // reach the window leave the link as it is.
  if (!childAt(event->position().toPoint())) SetCreditsUnderline(false);
  QWidget::mouseMoveEvent(event);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    if (watched == lblCredits_) {
      SetCreditsUnderline(true);
      return true;
    }
    if (watched == lblAbout_ || watched == lblAboutMain_) {
      SetCreditsUnderline(false);
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonRelease && watched == lblCredits_) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && lblCredits_->rect().contains(mouse->position().toPoint())) {
      lblCredits_Click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- The content tree ---------------------------------------------------------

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

void frmMain::ShowNode(QTreeWidgetItem* node) {
  const auto key = ParseNodeKey(KeyOf(node));
  if (!key || !doc_) return;
  const std::string& p = key->prefix;
  if (p == "ALEVEL") {
    ShowView(vObject_);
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
  } else if (p == "P") {
    HideAllViews();
  } else {
    vInfo_->Display(kNoControl);
    ShowView(vInfo_);
  }
}

// ---- Node commands --------------------------------------------------------------

void frmMain::mnuDup_Click() {
  Guard([&] {
    QTreeWidgetItem* selected = tv_->currentItem();
    const auto key = ParseNodeKey(KeyOf(selected));
    if (!key || !doc_ || !IsEntryPrefix(key->prefix)) return;
    const bool misc = !IsObjectPrefix(key->prefix);
    const QString caption = selected->text(0);
    const int32_t n = misc ? doc_->DupMisc(key->position) : doc_->DupObject(key->position);
    const auto& list = misc ? doc_->Misc : doc_->Objects;
    undo_->push(new EntryListStep("Duplicate " + caption, *doc_, misc, EntryListStep::Change::Inserted, n,
                                  list.Item(n), RefreshCallback()));
    BuildTree();
    QTreeWidgetItem* copy = tv_->Find(key->prefix + "_" + std::to_string(n));
    if (!copy) return;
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
    const auto entry = (misc ? doc_->Misc : doc_->Objects).Item(key->position);
    if (misc)
      doc_->RemoveMisc(key->position);
    else
      doc_->RemoveObject(key->position);
    undo_->push(new EntryListStep("Delete " + selected->text(0), *doc_, misc, EntryListStep::Change::Removed,
                                  key->position, entry, RefreshCallback()));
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

void frmMain::ShiftTypeIndex(bool effects) {
  if (!doc_) return;
  const QString prompt =
      effects ? "Shift Type Index for all Effects by: " : "Shift Type Index for all Objects by: ";
  const std::optional<QString> answer = prompts_.Input(this, prompt, Title(), "0");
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
  const int32_t count = std::min(doc_->Header.ObjCount, doc_->Objects.Count());
  for (int32_t i = 1; i <= count; ++i) {
    const CEntry& object = *doc_->Objects.Item(i);
    if (IsEffect(object) != effects) continue;
    CBase* base = BaseOf(object);
    if (!base) continue;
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
  for (CBase* base : affected) base->TypeIndex = static_cast<uint8_t>(base->TypeIndex + shift);
  if (!affected.empty())
    undo_->push(new TypeIndexShiftStep(QString("Shift Type Index of all %1 by %2").arg(effects ? "effects" : "objects").arg(shift),
                                       std::move(objects), static_cast<int>(shift), RefreshCallback()));
  BuildTree();
}

QString frmMain::CompanionTpgPath(const QString& crpPath) {
  const qsizetype dot = crpPath.lastIndexOf('.');
  return (dot < 0 ? QString() : crpPath.left(dot + 1)) + "tpg";
}

void frmMain::mnuOpenTPG_Click() {
  Guard([&] {
    if (!doc_ || CrpFileName_.isEmpty()) return;
    const QString path = CompanionTpgPath(CrpFileName_);
    if (!OrdinaryFileExists(ui::LocalPath(path))) {
      prompts_.Message(this, "Could not find file: " + path);
      return;
    }
    if (!editorLauncher_(path)) prompts_.Message(this, "Could not start a text editor for: " + path);
  });
}

// ---- View notifications -------------------------------------------------------------

QTreeWidgetItem* frmMain::NodeOfEntry(const CEntry* entry, bool misc) const {
  if (!doc_ || !entry) return nullptr;
  auto denotes = [&](const QTreeWidgetItem* node) {
    const auto key = ParseNodeKey(KeyOf(node));
    if (!key || !IsEntryPrefix(key->prefix) || IsObjectPrefix(key->prefix) == misc) return false;
    const auto& list = misc ? doc_->Misc : doc_->Objects;
    return key->position >= 1 && key->position <= list.Count() && list.Item(key->position).get() == entry;
  };
  if (QTreeWidgetItem* selected = tv_->currentItem(); selected && denotes(selected)) return selected;
  for (int g = 0; g < tv_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = tv_->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i)
      if (denotes(group->child(i))) return group->child(i);
  }
  return nullptr;
}

void frmMain::Recaption(QTreeWidgetItem* node, std::string caption) {
  if (!node || node->type() != NodeItem::kType) return;
  auto* item = static_cast<NodeItem*>(node);
  item->setText(0, ui::FromDocText(caption));
  QTreeWidgetItem* parent = item->parent();
  if (!parent) return;
  // Move the node to its place among its siblings, in the tree model's order.
  TreeNode moved = item->Node();
  moved.caption = std::move(caption);
  const int from = parent->indexOfChild(item);
  int to = 0;
  for (int i = 0; i < parent->childCount(); ++i) {
    if (i == from) continue;
    const QTreeWidgetItem* sibling = parent->child(i);
    if (sibling->type() == NodeItem::kType && CaptionLess(static_cast<const NodeItem*>(sibling)->Node(), moved)) ++to;
  }
  if (to == from) return;
  const bool wasCurrent = tv_->currentItem() == item;
  const bool wasExpanded = item->isExpanded();
  ++suppressDispatch_;
  parent->takeChild(from);
  parent->insertChild(to, item);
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
  const QList<QTreeWidgetItem*> old = node->takeChildren();
  qDeleteAll(old);
  QList<QTreeWidgetItem*> levels;
  for (TreeNode& n : LevelNodes(*entry, key->position)) levels.append(new NodeItem(std::move(n.key), ui::FromDocText(n.caption)));
  node->addChildren(levels);
  --suppressDispatch_;
}

void frmMain::OnMaterialChanged(const std::shared_ptr<CEntry>& entry) {
  if (!entry) return;
  Recaption(NodeOfEntry(entry.get(), true), MaterialCaption(*entry));
}

void frmMain::OnTextureChanged(const std::shared_ptr<CEntry>& entry) {
  if (!entry) return;
  Recaption(NodeOfEntry(entry.get(), true), TextureCaption(*entry));
}
