/*
 * Builds the main window, places its controls, and keeps its title, views and status line up to
 * date. The constructor creates every control at fixed coordinates, wires signals to command
 * methods, and hides the views at the end. The views lie on top of each other in one container, so
 * showing one means hiding the others first. When the window is resized, Relayout recomputes the
 * positions from the same base size the constructor used. The undo stack's clean state drives the
 * modified mark in the title.
 */
#include "shell/frm_main.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUndoStack>

#include "document/crp_file.h"
#include "shell/frm_main_private.h"
#include "shell/node_tree.h"
#include "shell/settings.h"
#include "shell/view_info.h"
#include "ui_common/prompts.h"
#include "views/view_base.h"
#include "views/view_material.h"
#include "views/view_model.h"
#include "views/view_object.h"
#include "views/view_texture.h"

using frm_main_detail::Title;

namespace {

// The fixed coordinates below are measured against this size. Relayout subtracts them from
// kClientHeight to get distances from the bottom edge, so changing the height here moves the whole
// bottom row.
constexpr int kClientWidth = 573, kClientHeight = 421;

QIcon ProgramIcon() {
  QPixmap pixmap(32, 32);
  // A new pixmap has undefined contents, so it is cleared before the rounded shape is drawn;
  // otherwise the corners could show garbage.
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

}  // namespace

frmMain::frmMain(Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window),
      prompts_(prompts),
      hostMessages_([this](std::string_view message) {
        // The view need not end in a null character, so its length is passed along with the
        // pointer.
        prompts_.Message(this, QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
      }),
      aboutRunner_(RunAboutBox),
      editorLauncher_(LaunchPlatformEditor) {
  setObjectName("frmMain");
  setWindowTitle(Title() + " 5A");
  setWindowIcon(ProgramIcon());
  // The first size is the classic one; the window may grow from there, never shrink below it.
  setMinimumSize(kClientWidth, kClientHeight);
  // The window is still hidden here, so Qt holds back the resize event until it is shown. Relayout
  // therefore does not run before the controls it moves exist.
  resize(kClientWidth, kClientHeight);
  setMouseTracking(true);
  setAcceptDrops(true);
  // Created before the menus, because the undo and redo actions and the title are tied to it
  // further down.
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
  vModel_ = new ViewModel(picContainer_);
  vModel_->setObjectName("vModel");
  connect(vModel_, &ViewModel::LevelPicked, this, [this](int32_t object, int32_t level) {
    // The picked numbers are put together into a tree node key: object 3, level 2 gives
    // "ALEVEL_3_2". The format must match the keys of the tree nodes, or the picked part cannot be
    // found.
    ShowPicked("ALEVEL_" + std::to_string(object) + "_" + std::to_string(level));
  });
  connect(vModel_, &ViewModel::EffectPicked, this,
          [this](int32_t object) { ShowPicked("AEFFECT_" + std::to_string(object)); });
  vMat_ = new ViewMaterial(prompts_, picContainer_);
  vMat_->setObjectName("vMat");
  vTex_ = new ViewTexture(prompts_, picContainer_);
  vTex_->setObjectName("vTex");
  vInfo_ = new ViewInfo(picContainer_->size(), picContainer_);
  // Each view fills its own background; without this the grey of the container would show through
  // wherever a view draws nothing.
  for (QWidget* v : std::initializer_list<QWidget*>{vBase_, vObject_, vModel_, vMat_, vTex_, vInfo_}) v->setAutoFillBackground(true);

  // The notifications run behind Guard because an exception must not escape into Qt's signal
  // delivery. The entry is taken as a shared pointer by value, which keeps it alive while the
  // handler runs.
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
  // The views that edit get the window as their edit sink, so their changes pass through
  // frmMain::Edit and become undo steps.
  vMat_->SetEditSink(this);
  vTex_->SetEditSink(this);

  // Makes a bottom-row button bound to a command method. The x given here is final, since Relayout
  // changes only a button's y; 392 must stay equal to the number used there.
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
    // Starts from the label's own font, so the bold set on lblAboutMain_ above survives the size
    // change.
    QFont f = l->font();
    f.setPointSizeF(8.25);
    l->setFont(f);
    // With tracking on, mouse moves over a label arrive even when no button is held down, and the
    // filter passes them to the window's eventFilter.
    l->setMouseTracking(true);
    l->installEventFilter(this);
  }
  // The label sizes suit the narrow fonts of the original look; where the
  // desktop's font is wider, a label grows rather than cut its text.
  for (QLabel* l : {lblAboutMain_, lblCredits_}) l->resize(l->size().expandedTo(l->sizeHint()));

  mnuNodeMenu_ = new QMenu("Node", this);
  mnuNodeMenu_->setObjectName("mnuNodeMenu");
  // Adds a menu item that runs a command method. The object name is set apart from the visible
  // text, so the item can be looked up even if its wording changes.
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
  // addItem does not return its action, so it is fetched as the last one in the menu. This has to
  // come directly after the Save As item is added, or the shortcut lands on another item.
  QAction* saveAs = mnuTools_->actions().back();
  saveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  addItem(mnuTools_, "mnuExportModel", "Export Model...", &frmMain::mnuExportModel_Click);
  addItem(mnuTools_, "mnuImportModel", "Import Model...", &frmMain::mnuImportModel_Click);
  addItem(mnuTools_, "mnuExportTextures", "Export Textures...", &frmMain::mnuExportTextures_Click);
  addItem(mnuTools_, "mnuImportTextures", "Import Textures...", &frmMain::mnuImportTextures_Click);
  // How picture imports take a picture: check boxes kept for the session.
  anySizeAction_ = mnuTools_->addAction("Allow Any Texture Size");
  anySizeAction_->setObjectName("mnuAnySize");
  anySizeAction_->setCheckable(true);
  anySizeAction_->setToolTip("Take pictures whose sides are not powers of two into DXT and mipmapped images");
  keepMipmapsAction_ = mnuTools_->addAction("Keep DDS Mipmaps as Given");
  keepMipmapsAction_->setObjectName("mnuKeepMipmaps");
  keepMipmapsAction_->setCheckable(true);
  keepMipmapsAction_->setToolTip("Take a DDS file's levels as they are instead of making the mipmaps it lacks");
  for (QAction* a : {anySizeAction_, keepMipmapsAction_})
    connect(a, &QAction::toggled, this, [this] {
      // Both options are read afresh and sent together, whichever box was toggled, so the texture
      // view cannot hold a mix of old and new settings.
      vTex_->SetPictureOptions(PictureOptions());
    });
  mnuRecent_ = mnuTools_->addMenu("Recent Files");
  mnuRecent_->setObjectName("mnuRecent");
  // Refilled each time the submenu is about to open, so it shows the list as it is at that moment.
  connect(mnuRecent_, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
  FillRecentMenu();
  // The menus are only ever shown as pop-ups, so the window carries the shortcuts.
  addActions({undoAction_, redoAction_, saveAs});
  auto shortcut = [this](QKeySequence keys, void (frmMain::*command)()) {
    auto* a = new QAction(this);
    a->setShortcut(keys);
    // The shortcut calls the command method itself and does not click the button, so the button's
    // enabled state plays no part here.
    connect(a, &QAction::triggered, this, [this, command] { (this->*command)(); });
    addAction(a);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &frmMain::cmdSave_Click);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &frmMain::cmdOpen_Click);
  // Saving, editing, undoing and redoing can all move the stack into or out of its clean state;
  // the title's modified mark follows from this one signal.
  connect(undo_, &QUndoStack::cleanChanged, this, [this] { UpdateTitle(); });

  // The status line lies over the bottom of the view area while it has something to say.
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName("lblStatus");
  lblStatus_->setAutoFillBackground(true);
  lblStatus_->setBackgroundRole(QPalette::ToolTipBase);
  lblStatus_->setForegroundRole(QPalette::ToolTipText);
  lblStatus_->setContentsMargins(6, 2, 6, 2);
  lblStatus_->hide();
  statusTimer_ = new QTimer(this);
  statusTimer_->setSingleShot(true);
  connect(statusTimer_, &QTimer::timeout, lblStatus_, &QWidget::hide);

  // Start-up: the version label, the views laid out and hidden, nothing open.
  lblAbout_->setText(QString("v%1.%2").arg(app::kVersionMajor).arg(app::kVersionMinor));
  // Sized here and not with the other two labels above, because its real text has only just been
  // set. It never gets smaller than 13 by 13.
  lblAbout_->resize(QSize(13, 13).expandedTo(lblAbout_->sizeHint()));
  for (QWidget* v : std::initializer_list<QWidget*>{vObject_, vModel_, vInfo_, vBase_, vTex_, vMat_}) LayoutView(v);
  // The tree takes its width from the container's left edge, so the two meet without a gap.
  tv_->resize(picContainer_->x(), tv_->height());
  HideAllViews();
  cmdSave_->setEnabled(false);
  cmdTools_->setEnabled(false);

  // Centres the window on the available part of the screen. At 573 by 421 rect().center() is (286,
  // 210), which is taken off the screen's centre to get the top-left corner.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Comes after the default size and position, so a stored geometry replaces them and an empty one
  // leaves them standing.
  if (const QByteArray geometry = settings::WindowGeometry(); !geometry.isEmpty()) restoreGeometry(geometry);
  UpdateTitle();
}

frmMain::~frmMain() {
  // The stack goes with the window's children and says it is clean on its way;
  // by then there is no window left to retitle.
  QObject::disconnect(undo_, nullptr, this, nullptr);
}

// ---- The window -------------------------------------------------------------

void frmMain::LayoutView(QWidget* View) { View->setGeometry(0, 0, picContainer_->width(), picContainer_->height()); }

void frmMain::HideAllViews() {
  for (QWidget* v : std::initializer_list<QWidget*>{vTex_, vObject_, vModel_, vInfo_, vBase_, vMat_}) v->hide();
}

// Keeps the rule that at most one view is showing, which VisibleView relies on when it returns the
// first it finds.
void frmMain::ShowView(QWidget* View) {
  HideAllViews();
  View->show();
}

// Asks isHidden() and not isVisible(), because a view also counts as not visible while the window
// itself is not on screen. This way the answer depends on the view's own state alone.
QWidget* frmMain::VisibleView() const {
  for (QWidget* v : std::initializer_list<QWidget*>{vTex_, vObject_, vModel_, vInfo_, vBase_, vMat_})
    if (!v->isHidden()) return v;
  return nullptr;
}

void frmMain::UpdateTitle() {
  const QString caption = Title() + " 5A";
  if (CrpFileName_.isEmpty()) {
    setWindowFilePath(QString());
    setWindowTitle(caption);
  } else {
    setWindowFilePath(CrpFileName_);
    // Qt puts its modified mark where "[*]" stands and otherwise leaves the placeholder out. The
    // title is therefore set before setWindowModified below.
    setWindowTitle(QFileInfo(CrpFileName_).fileName() + "[*] - " + caption);
  }
  setWindowModified(!undo_->isClean());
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
  // The bottom strip keeps its height of 421 - 385 = 36. At height 421 the upper area ends at 385;
  // at height 600 it ends at 564, and the buttons move to 600 - 29 = 571.
  const int bottom = h - (kClientHeight - 385);
  tv_->setGeometry(0, 0, picContainer_->x(), bottom);
  picContainer_->setGeometry(184, 0, w - 184, bottom);
  separator_->setGeometry(0, bottom, w, 1);
  for (QPushButton* b : {cmdOpen_, cmdSave_, cmdTools_, cmdExit_}) b->move(b->x(), h - (kClientHeight - 392));
  lblAboutMain_->move(lblAboutMain_->x(), h - (kClientHeight - 388));
  lblAbout_->move(lblAbout_->x(), h - (kClientHeight - 388));
  lblCredits_->move(lblCredits_->x(), h - (kClientHeight - 404));
  // The views are not in a Qt layout, so each is sized by hand. Hidden ones are included, so a
  // view already fits when ShowView brings it up.
  for (QWidget* v : std::initializer_list<QWidget*>{vObject_, vModel_, vInfo_, vBase_, vTex_, vMat_}) LayoutView(v);
  PlaceStatus();
}

void frmMain::PlaceStatus() {
  // The label pointer is null until the constructor creates it, so a call before that does
  // nothing.
  if (!lblStatus_) return;
  const int h = lblStatus_->sizeHint().height();
  // Leaves a margin of 2 at the sides and below. In a container 385 high, a label 20 high starts
  // at y = 363.
  lblStatus_->setGeometry(picContainer_->x() + 2, picContainer_->y() + picContainer_->height() - h - 2,
                          picContainer_->width() - 4, h);
}

void frmMain::ShowStatus(const QString& text) {
  lblStatus_->setText(text);
  // The line is only as wide as the view area, so the tooltip gives the full text when it is cut
  // off.
  lblStatus_->setToolTip(text);
  // Placed after the text is set, because the height comes from the label's size hint.
  PlaceStatus();
  lblStatus_->show();
  lblStatus_->raise();
  // Starting a running timer restarts it, so a new message gets its full ten seconds whatever was
  // left of the previous one.
  statusTimer_->start(10000);
}

texture::ReplaceOptions frmMain::PictureOptions() const {
  // The values are matched to the struct's fields by position. Both are bool, so swapping them
  // would still compile.
  return {anySizeAction_->isChecked(), keepMipmapsAction_->isChecked()};
}

// The label keeps its last text after the timer hides it, so the hidden state decides whether
// there is a message.
QString frmMain::StatusText() const { return lblStatus_->isHidden() ? QString() : lblStatus_->text(); }

void frmMain::cmdTools_Click() {
  Guard([&] {
    // The button's lower left corner in window coordinates, (376, 417) at the first size;
    // PopupMenu is given it in screen coordinates.
    const QPoint corner(cmdTools_->x(), cmdTools_->y() + cmdTools_->height());
    prompts_.PopupMenu(mnuTools_, mapToGlobal(corner));
  });
}

// close() sends a close event, so this button takes the same path through closeEvent as closing
// the window by its frame.
void frmMain::cmdExit_Click() { close(); }
