/*
 * Shows one object of a document and edits it: its name and indices, its levels, and the parts of
 * a level. Data flows down from Display, which fills the level list, to LevelSelected and
 * PartSelected, which read the object again on each change of row. Commands go the other way: they
 * take the highlighted level or part, check the fields, then write to the records within RunEdit.
 * Browsing follows the current row, while commands need a highlighted one. List signals are
 * blocked during refills, so the code calls the next display step itself.
 */
#include "views/view_base.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "document/crp_file.h"
#include "exchange/arp_file.h"
#include "exchange/mesh_exchange.h"
#include "core/entry.h"
#include "core/matrix.h"
#include "core/raw_data.h"
#include "core/vectors.h"
#include "records/base.h"
#include "records/part.h"
#include "ui_common/mdl_common_dialog.h"
#include "ui_common/prompts.h"
#include "ui_common/ui_text.h"
#include "ui_common/edit_sink.h"
#include "views/make_levels_dialog.h"
#include "views/view_util.h"

namespace {

// The range of int16_t, the type Mat and Unk are cast to when written; a value that passed the
// check survives the cast unchanged.
constexpr int64_t kShortMin = -32768;
constexpr int64_t kShortMax = 32767;
const QString kToAllParts = QStringLiteral("Apply Property to All Parts, Current Level");

// The four kinds of the counts lines, in display order: prefix, level data kind, part info row Id.
struct CountKind {
  const char* prefix;
  int32_t dataId;
  int32_t infoId;
};
// The order here also fixes the order of the Seg fields: value k of a Segments belongs to the info
// row of entry k. PartSelected joins the fields in this order and WriteSegments takes them apart
// by it, so reordering the table moves both together.
constexpr CountKind kCountKinds[] = {
    {"V:", ids::kVertices, info_ids::kVertices},
    {"N:", ids::kNormals, info_ids::kNormals},
    {"U:", ids::kUV, info_ids::kUV},
    {"C:", ids::kDollarN, info_ids::kDollarN},
};

// An entry with neither type of data gives no count, which lets the caller leave that kind out of
// the line instead of showing a zero.
std::optional<int32_t> VectorCount(const CEntry& e) {
  if (const auto* v4 = e.DataAs<CVector4>()) return v4->Count();
  if (const auto* v2 = e.DataAs<CVector2>()) return v2->Count();
  return std::nullopt;
}

QString CountItem(const char* prefix, int32_t count) { return QString::fromLatin1(prefix) + QString::number(count) + "  "; }

// Going through the unsigned type shows a negative value as its bits: -1 becomes FFFFFFFF, which
// ReadSegments turns back into -1.
QString HexText(int32_t value) { return QString::number(static_cast<uint32_t>(value), 16).toUpper(); }

// A segment text split into the four UnkInt1 values; kIgnored when it does not
// have exactly four fields (nothing is written then, without a word).
struct Segments {
  enum Status { kOk, kIgnored, kTooLong } status = kIgnored;
  std::array<int32_t, 4> values{};
};

// Blanks and tabs are skipped, and a field ends at the first other character that is not a
// hexadecimal digit, keeping the digits before it. So "0,1F,,FFFF FFFF" gives 0, 31, 0 and -1: an
// empty field counts as zero, but its comma must be there.
Segments ReadSegments(const QString& text) {
  Segments s;
  const QStringList fields = text.split(QLatin1Char(','));
  if (fields.size() != 4) return s;
  for (int k = 0; k < 4; ++k) {
    // Wider than the result so that the overflow can be seen: before each step the value is at
    // most FFFFFFFF, and sixteen times that plus a digit still fits 64 bits.
    uint64_t value = 0;
    for (const QChar c : fields[k]) {
      if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) continue;
      const int digit = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
      if (digit < 0) break;
      value = value * 16 + static_cast<uint64_t>(digit);
      // Leading zeros do not count; more than eight significant digits do not fit 32 bits.
      if (value > 0xFFFFFFFFull) {
        s.status = Segments::kTooLong;
        return s;
      }
    }
    s.values[static_cast<size_t>(k)] = static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  s.status = Segments::kOk;
  return s;
}

const QString kSegTooLong =
    QStringLiteral("Seg fields hold at most eight hexadecimal digits each (0 to FFFFFFFF).");

// A part lacking one of the info rows drops the value meant for it; no row is created.
// PartSelected shows such a field as 0.
void WriteSegments(CPart& p, const Segments& s) {
  for (size_t k = 0; k < 4; ++k)
    if (auto row = p.GetInfoRow(kCountKinds[k].infoId)) row->UnkInt1 = s.values[k];
}

QLabel* Caption(const char* text, QWidget* parent) { return new QLabel(QString::fromLatin1(text), parent); }

QFrame* Separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// Hands the widget back in its own type, so that creating, naming and storing it fit in one
// expression. The object name is what Qt's findChild looks for.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QPushButton* Button(const char* caption, const char* name, const QString& tooltip, QWidget* parent) {
  auto* b = Named(new QPushButton(QString::fromLatin1(caption), parent), name);
  if (!tooltip.isEmpty()) b->setToolTip(tooltip);
  return b;
}

// The text is only a placeholder until the first display or clear. The minimum width keeps the
// column from collapsing while the label is empty.
QLabel* ValueLabel(const char* name, QWidget* parent) {
  auto* l = Named(new QLabel(QStringLiteral("#"), parent), name);
  l->setMinimumWidth(40);
  return l;
}

}  // namespace

// The controls must exist before ClearLevelArea touches them. The view then starts in the same
// state as for an object without levels.
ViewBase::ViewBase(Prompts& prompts, QWidget* parent) : QWidget(parent), prompts_(prompts) {
  BuildControls();
  ClearLevelArea();
}

void ViewBase::BuildControls() {
  // Everything has to fit the main window's view area (389 x 385 pixels).
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(6, 6, 6, 6);
  top->setSpacing(4);

  auto* head = new QGridLayout;
  ui_.txtName = Named(new QLineEdit(this), "txtName");
  ui_.lblAnimCount = ValueLabel("lblAnimCount", this);
  head->addWidget(Caption("Name:", this), 0, 0);
  head->addWidget(ui_.txtName, 0, 1, 1, 3);
  head->addWidget(Caption("Anim Count:", this), 0, 4);
  head->addWidget(ui_.lblAnimCount, 0, 5);
  ui_.txtGeomIndex = Named(new QLineEdit(this), "txtGeomIndex");
  ui_.txtTypeIndex = Named(new QLineEdit(this), "txtTypeIndex");
  ui_.cmdApply = Button("Apply", "cmdApply", {}, this);
  head->addWidget(Caption("Geometry Index:", this), 1, 0);
  head->addWidget(ui_.txtGeomIndex, 1, 1);
  head->addWidget(Caption("Type Index:", this), 1, 2);
  head->addWidget(ui_.txtTypeIndex, 1, 3);
  head->addWidget(ui_.cmdApply, 1, 4, 1, 2);
  for (QLineEdit* e : {ui_.txtGeomIndex, ui_.txtTypeIndex}) e->setMaximumWidth(50);
  head->setColumnStretch(1, 1);
  head->setColumnStretch(3, 1);
  top->addLayout(head);

  // Levels.
  top->addWidget(Separator(this));
  auto* levelRow = new QHBoxLayout;
  ui_.lstLevels = Named(new QListWidget(this), "lstLevels");
  levelRow->addWidget(ui_.lstLevels, 1);
  auto* levelSide = new QVBoxLayout;
  auto* fraLevel = Named(new QFrame(this), "fraLevel");
  fraLevel->setFrameShape(QFrame::StyledPanel);
  auto* lev = new QGridLayout(fraLevel);
  lev->setContentsMargins(6, 4, 6, 4);
  lev->setVerticalSpacing(2);
  // Index 0 tells of the transform, 1 of the damage and 2 holds the counts; the grid below places
  // them in the reverse order. LevelSelected fills them by these indices.
  for (size_t i = 0; i < 3; ++i) {
    const QByteArray name = "lblLevInfo" + QByteArray::number(static_cast<int>(i));
    ui_.lblLevInfo[i] = ValueLabel(name.constData(), fraLevel);
  }
  ui_.cmdEditTr = Button("Edit", "cmdEditTr", {}, fraLevel);
  ui_.cmdEditTrA = Button("A", "cmdEditTrA", {}, fraLevel);
  lev->addWidget(Caption("Count:", fraLevel), 0, 0);
  lev->addWidget(ui_.lblLevInfo[2], 0, 1, 1, 3);
  lev->addWidget(Caption("Damage: ", fraLevel), 1, 0);
  lev->addWidget(ui_.lblLevInfo[1], 1, 1, 1, 3);
  lev->addWidget(Caption("Transform: ", fraLevel), 2, 0);
  lev->addWidget(ui_.lblLevInfo[0], 2, 1);
  lev->addWidget(ui_.cmdEditTr, 2, 2);
  lev->addWidget(ui_.cmdEditTrA, 2, 3);
  lev->setColumnStretch(1, 1);
  levelSide->addWidget(fraLevel);
  auto* levelButtons = new QHBoxLayout;
  ui_.cmdX = Button("Delete", "cmdX", QStringLiteral("Remove Selected Level"), this);
  ui_.cmdExport = Button("Export", "cmdExport", QStringLiteral("Export From Selected Level"), this);
  ui_.cmdImport = Button("Import", "cmdImport", QStringLiteral("Import Into Selected Level"), this);
  ui_.cmdImportA = Button("Import All", "cmdImportA", QStringLiteral("Import Into All Levels"), this);
  levelButtons->setSpacing(4);
  for (QPushButton* b : {ui_.cmdX, ui_.cmdExport, ui_.cmdImport, ui_.cmdImportA}) {
    b->setMaximumWidth(72);
    levelButtons->addWidget(b);
  }
  levelSide->addLayout(levelButtons);
  ui_.cmdMakeLevels = Button("Make Lower Levels", "cmdMakeLevels",
                             QStringLiteral("Make the Levels Below the Selected One From It"), this);
  // The caption is set a second time because Button reads its text as Latin-1, which has no
  // ellipsis character.
  ui_.cmdMakeLevels->setText(QStringLiteral("Make Lower Levels\u2026"));
  levelSide->addWidget(ui_.cmdMakeLevels);
  ui_.lblReport = Named(new QLabel(this), "lblReport");
  ui_.lblReport->setWordWrap(true);
  levelSide->addWidget(ui_.lblReport);
  levelSide->addStretch(1);
  levelRow->addLayout(levelSide, 2);
  top->addLayout(levelRow, 1);

  // Parts.
  top->addWidget(Separator(this));
  auto* partRow = new QHBoxLayout;
  ui_.lstParts = Named(new QListWidget(this), "lstParts");
  partRow->addWidget(ui_.lstParts, 1);
  auto* fraPart = Named(new QFrame(this), "fraPart");
  fraPart->setFrameShape(QFrame::StyledPanel);
  auto* part = new QGridLayout(fraPart);
  part->setContentsMargins(6, 4, 6, 4);
  part->setVerticalSpacing(2);
  // Index 0 holds the part's index count, index 1 its line of counts per kind.
  ui_.lblPartInfo[0] = ValueLabel("lblPartInfo0", fraPart);
  ui_.lblPartInfo[1] = ValueLabel("lblPartInfo1", fraPart);
  ui_.cboFill = Named(new QComboBox(fraPart), "cboFill");
  // The order carries meaning: a fill mode is the item's position plus one, so Wireframe at
  // position 1 stands for FillMode 2. PartSelected and ApplyPart both rely on it.
  ui_.cboFill->addItems({QStringLiteral("Point"), QStringLiteral("Wireframe"), QStringLiteral("Solid")});
  ui_.txtMat = Named(new QLineEdit(fraPart), "txtMat");
  ui_.txtUnk = Named(new QLineEdit(fraPart), "txtUnk");
  ui_.cmdMatA = Button("A", "cmdMatA", kToAllParts, fraPart);
  ui_.cmdUnkA = Button("A", "cmdUnkA", kToAllParts, fraPart);
  ui_.txtSeg = Named(new QLineEdit(fraPart), "txtSeg");
  ui_.cmdSegA = Button("A", "cmdSegA", kToAllParts, fraPart);
  ui_.cmdApplyPart =
      Button("Apply", "cmdApplyPart", QStringLiteral("Apply Properties to Current Part, Current Level"), fraPart);
  part->addWidget(Caption("Count:", fraPart), 0, 0);
  part->addWidget(ui_.lblPartInfo[1], 0, 1, 1, 5);
  part->addWidget(Caption("Indices: ", fraPart), 1, 0);
  part->addWidget(ui_.lblPartInfo[0], 1, 1, 1, 2);
  part->addWidget(Caption("Fill:", fraPart), 1, 3);
  part->addWidget(ui_.cboFill, 1, 4, 1, 2);
  part->addWidget(Caption("Mat:", fraPart), 2, 0);
  part->addWidget(ui_.txtMat, 2, 1);
  part->addWidget(ui_.cmdMatA, 2, 2);
  part->addWidget(Caption("Unk:", fraPart), 2, 3);
  part->addWidget(ui_.txtUnk, 2, 4);
  part->addWidget(ui_.cmdUnkA, 2, 5);
  part->addWidget(Caption("Seg:", fraPart), 3, 0);
  part->addWidget(ui_.txtSeg, 3, 1, 1, 4);
  part->addWidget(ui_.cmdSegA, 3, 5);
  part->addWidget(ui_.cmdApplyPart, 4, 4, 1, 2);
  part->setColumnStretch(1, 1);
  part->setColumnStretch(4, 1);
  part->setRowStretch(5, 1);
  for (QPushButton* b : {ui_.cmdEditTrA, ui_.cmdMatA, ui_.cmdUnkA, ui_.cmdSegA}) b->setMaximumWidth(28);
  for (QPushButton* b : {ui_.cmdApply, ui_.cmdApplyPart, ui_.cmdEditTr}) b->setMaximumWidth(64);
  for (QLineEdit* e : {ui_.txtMat, ui_.txtUnk}) e->setMaximumWidth(50);
  for (QListWidget* l : {ui_.lstLevels, ui_.lstParts}) l->setMaximumWidth(80);
  partRow->addWidget(fraPart, 2);
  top->addLayout(partRow, 1);

  // These signals report the current row, not the highlight, and they also fire when code changes
  // the row. That is why refills block them and then call LevelSelected or PartSelected once.
  connect(ui_.lstLevels, &QListWidget::currentRowChanged, this, [this] { LevelSelected(); });
  connect(ui_.lstParts, &QListWidget::currentRowChanged, this, [this] { PartSelected(); });
  connect(ui_.cmdApply, &QPushButton::clicked, this, [this] { ApplyObject(); });
  connect(ui_.cmdApplyPart, &QPushButton::clicked, this, [this] { ApplyPart(); });
  // The field passed along tells ApplyToAllParts both which property to write and where to read
  // its text.
  connect(ui_.cmdMatA, &QPushButton::clicked, this, [this] { ApplyToAllParts(ui_.txtMat); });
  connect(ui_.cmdUnkA, &QPushButton::clicked, this, [this] { ApplyToAllParts(ui_.txtUnk); });
  connect(ui_.cmdSegA, &QPushButton::clicked, this, [this] { ApplyToAllParts(ui_.txtSeg); });
  connect(ui_.cmdEditTr, &QPushButton::clicked, this, [this] { EditTransform(false); });
  connect(ui_.cmdEditTrA, &QPushButton::clicked, this, [this] { EditTransform(true); });
  connect(ui_.cmdX, &QPushButton::clicked, this, [this] { DeleteLevel(); });
  connect(ui_.cmdExport, &QPushButton::clicked, this, [this] { ExportLevel(); });
  connect(ui_.cmdImport, &QPushButton::clicked, this, [this] { ImportLevel(false); });
  connect(ui_.cmdImportA, &QPushButton::clicked, this, [this] { ImportLevel(true); });
  connect(ui_.cmdMakeLevels, &QPushButton::clicked, this, [this] { MakeLevelsFromSelected(); });
}

// ---- Display and browsing -------------------------------------------------

void ViewBase::Display(std::shared_ptr<CEntry> ObjArti) {
  // The name and base entries are looked up once here and kept for ApplyObject, so they must be
  // replaced together with the object. A null object yields null entries, which empties the fields
  // and disables Apply.
  objArti_ = std::move(ObjArti);
  // What an import did is said once: a new display (another object, or the
  // document after an undo) leaves it behind.
  ui_.lblReport->clear();
  nameEntry_ = objArti_ ? objArti_->GetSubEntry(ids::kName, 0) : nullptr;
  baseEntry_ = objArti_ ? objArti_->GetSubEntry(ids::kBase, 0) : nullptr;
  const CRawData* name = nameEntry_ ? nameEntry_->DataAs<CRawData>() : nullptr;
  const CBase* base = baseEntry_ ? baseEntry_->DataAs<CBase>() : nullptr;

  QString nameText;
  // A record without bytes leaves the field blank, just as a missing record does.
  if (name && name->Size() > 0) nameText = ui::FromDocText(name->ToString());
  ui_.txtName->setText(nameText);
  ui_.txtGeomIndex->setText(base ? QString::number(base->GeomIndex) : QString());
  ui_.txtTypeIndex->setText(base ? QString::number(base->TypeIndex) : QString());
  ui_.lblAnimCount->setText(base ? QString::number(base->AnimCount) : QString());
  // Without both records there is nothing Apply could write consistently.
  ui_.cmdApply->setEnabled(name && base);

  {
    // Without the block, clearing the list and choosing the first row would run LevelSelected in
    // the middle of the refill. The block ends with this scope, and the level is then shown once
    // below.
    const QSignalBlocker block(ui_.lstLevels);
    ui_.lstLevels->clear();
    if (base)
      for (int32_t i = 1; i <= base->LevelCount && i <= base->LevelMasks.Count(); ++i) {
        // Level numbers need not match list rows, so the number travels with the item as user
        // data. CurrentLevel, Redisplay and the commands for all levels read it from there. The
        // loop index starts at 1 and stops at the shorter of the level count and the mask list.
        const int32_t number = base->LevelNumber(i);
        auto* item = new QListWidgetItem(QStringLiteral("Level ") + QString::number(number));
        item->setData(Qt::UserRole, number);
        ui_.lstLevels->addItem(item);
      }
    if (ui_.lstLevels->count() > 0) ui_.lstLevels->setCurrentRow(0);
  }
  if (ui_.lstLevels->count() > 0)
    LevelSelected();
  else
    ClearLevelArea();
}

void ViewBase::Redisplay(std::shared_ptr<CEntry> ObjArti) {
  // The comparison, the level and the part row have to be taken first: Display moves the pointer
  // away and puts both lists back on their first rows. The choice is restored only if the object
  // is the same one and a level was current.
  const bool same = ObjArti == objArti_;
  const auto level = CurrentLevel();
  const int partRow = ui_.lstParts->currentRow();
  Display(std::move(ObjArti));
  if (!same || !level) return;
  // Row 0 is skipped because Display has already chosen it. The search goes by level number, since
  // deleting or adding levels can shift the rows; if the number is gone, the first level stays.
  for (int row = 1; row < ui_.lstLevels->count(); ++row)
    if (ui_.lstLevels->item(row)->data(Qt::UserRole).toInt() == *level) {
      ui_.lstLevels->setCurrentRow(row);  // shows the level
      break;
    }
  // Choosing the row fires the signal that shows the part. Row 0 is already shown, and a row past
  // the end of the list is dropped, as happens when the level now has fewer parts.
  if (partRow > 0 && partRow < ui_.lstParts->count()) ui_.lstParts->setCurrentRow(partRow);
}

std::optional<int32_t> ViewBase::CurrentLevel() const {
  const QListWidgetItem* item = ui_.lstLevels->currentItem();
  // The object is tested here so that callers may use objArti_ without a test of their own once
  // they hold a level.
  if (!objArti_ || !item) return std::nullopt;
  return item->data(Qt::UserRole).toInt();
}

std::optional<int32_t> ViewBase::SelectedLevel() const {
  // A click on the list's blank area clears the highlight but leaves a current
  // item behind; commands act only on what the user sees highlighted.
  const QListWidgetItem* item = ui_.lstLevels->currentItem();
  if (!item || !item->isSelected()) return std::nullopt;
  return CurrentLevel();
}

// A part counts as selected only while its level is highlighted too. The row doubles as the part
// number, because LevelSelected lists the parts from 0 without gaps.
std::optional<int> ViewBase::SelectedPartRow() const {
  const QListWidgetItem* item = ui_.lstParts->currentItem();
  if (!SelectedLevel() || !item || !item->isSelected()) return std::nullopt;
  return ui_.lstParts->row(item);
}

void ViewBase::ClearLevelArea() {
  for (QLabel* l : ui_.lblLevInfo) l->clear();
  ui_.cmdEditTr->setEnabled(false);
  ui_.cmdEditTrA->setEnabled(false);
  {
    // Clearing the list would otherwise run PartSelected; the part fields are emptied directly
    // below instead.
    const QSignalBlocker block(ui_.lstParts);
    ui_.lstParts->clear();
  }
  ClearPartArea();
}

void ViewBase::ClearPartArea() {
  for (QLabel* l : ui_.lblPartInfo) l->clear();
  // Index -1 leaves the box without a choice, which ApplyPart reads as "do not write the fill
  // mode".
  ui_.cboFill->setCurrentIndex(-1);
  ui_.txtMat->clear();
  ui_.txtUnk->clear();
  ui_.txtSeg->clear();
}

// Refills everything below the level list from the object, so the commands also call it after they
// have changed the level's data. The part list goes back to its first part each time.
void ViewBase::LevelSelected() {
  const auto level = CurrentLevel();
  if (!level) {
    ClearLevelArea();
    return;
  }
  const int32_t L = *level;

  {
    const QSignalBlocker block(ui_.lstParts);
    ui_.lstParts->clear();
    // No part count is read: the numbers are tried from 0 up to the first one without an entry,
    // with 4096 as the upper bound. A part behind a gap would therefore not be listed, and each
    // row equals its part number.
    for (int32_t n = 0; n < 4096 && objArti_->GetPartEntry(L, n); ++n)
      ui_.lstParts->addItem(QStringLiteral("Part ") + QString::number(n));
    if (ui_.lstParts->count() > 0) ui_.lstParts->setCurrentRow(0);
  }
  // Needed because the signals were blocked above. With an empty part list the current row is -1,
  // and this call clears the part fields.
  PartSelected();

  const bool hasTransform = objArti_->GetDataEntry(ids::kTransform, L, 0, false) != nullptr;
  ui_.lblLevInfo[0]->setText(hasTransform ? QStringLiteral("Yes") : QStringLiteral("No"));
  // Both buttons depend on the selected level having a transform, since even the command for all
  // levels starts from that matrix.
  ui_.cmdEditTr->setEnabled(hasTransform);
  ui_.cmdEditTrA->setEnabled(hasTransform);
  ui_.lblLevInfo[1]->setText(objArti_->GetDataEntry(ids::kDz, L, 0, false) ? QStringLiteral("Yes")
                                                                             : QStringLiteral("No"));
  // Kinds the level lacks are left out. With 24 vertices and 24 normals and nothing else, the text
  // is "V:24  N:24  ".
  QString counts;
  for (const CountKind& k : kCountKinds) {
    const auto e = objArti_->GetDataEntry(k.dataId, L, 0, false);
    if (!e) continue;
    if (const auto n = VectorCount(*e)) counts += CountItem(k.prefix, *n);
  }
  ui_.lblLevInfo[2]->setText(counts);
}

// The caller gets a plain pointer into the entry's data and does not own it. Each command fetches
// it anew instead of keeping it across changes to the object.
CPart* ViewBase::SelectedPart() const {
  const auto row = SelectedPartRow();
  if (!row) return nullptr;
  const auto pe = objArti_->GetPartEntry(*SelectedLevel(), *row);
  return pe ? pe->DataAs<CPart>() : nullptr;
}

// Works from the current rows, so the values stay visible after the highlight is cleared, while
// SelectedPart then returns null and Apply does nothing.
void ViewBase::PartSelected() {
  const auto level = CurrentLevel();
  const int row = ui_.lstParts->currentRow();
  const auto pe = level && row >= 0 ? objArti_->GetPartEntry(*level, row) : nullptr;
  const CPart* p = pe ? pe->DataAs<CPart>() : nullptr;
  if (!p) {
    ClearPartArea();
    return;
  }
  ui_.lblPartInfo[0]->setText(QString::number(pe->Count));
  // A fill mode outside 1..3 has no item: nothing is selected and Apply leaves it alone.
  ui_.cboFill->setCurrentIndex(p->FillMode >= 1 && p->FillMode <= 3 ? p->FillMode - 1 : -1);
  ui_.txtMat->setText(QString::number(p->MaterialIndex));
  ui_.txtUnk->setText(QString::number(p->UnkShort1));
  QString counts;
  QStringList seg;
  for (const CountKind& k : kCountKinds) {
    const auto row = p->GetInfoRow(k.infoId);
    if (row) counts += CountItem(k.prefix, row->Count());
    // A missing row still adds a field, because ReadSegments ignores a text that does not have
    // four. Values 0, 31 and -1 followed by a missing row read "0,1F,FFFFFFFF,0".
    seg << (row ? HexText(row->UnkInt1) : QStringLiteral("0"));
  }
  ui_.lblPartInfo[1]->setText(counts);
  ui_.txtSeg->setText(seg.join(QLatin1Char(',')));
}

// Gathers the records of the highlighted level for ApplyToAllParts. Entries whose data is not a
// CPart are passed over, and without a highlighted level the result is empty, which ends the
// command quietly.
std::vector<CPart*> ViewBase::LevelPartRecords() const {
  std::vector<CPart*> parts;
  const auto level = SelectedLevel();
  if (!level) return parts;
  for (int n = 0; n < ui_.lstParts->count(); ++n) {
    const auto pe = objArti_->GetPartEntry(*level, n);
    if (CPart* p = pe ? pe->DataAs<CPart>() : nullptr) parts.push_back(p);
  }
  return parts;
}

// ---- Editing commands -----------------------------------------------------

void ViewBase::ApplyObject() {
  // The same condition under which Display enables the Apply button.
  CRawData* name = nameEntry_ ? nameEntry_->DataAs<CRawData>() : nullptr;
  CBase* base = baseEntry_ ? baseEntry_->DataAs<CBase>() : nullptr;
  if (!name || !base) return;

  view_util::FieldChecks checks;
  // The limits are those of uint8_t, which both values are cast to below. Both fields are checked
  // before anything is written, so one bad field leaves the whole object as it was.
  const auto geom = checks.Int(QStringLiteral("Geometry Index"), ui_.txtGeomIndex->text(), 0, 255);
  const auto type = checks.Int(QStringLiteral("Type Index"), ui_.txtTypeIndex->text(), 0, 255);
  if (!checks.Report(prompts_, this)) return;

  bool lossy = false;
  const std::string text = ui::ToDocText(ui_.txtName->text(), &lossy);
  RunEdit(edits_, QStringLiteral("Edit object"), {objArti_}, [&] {
    // The name is stored with a closing zero byte, and Length counts it: "body" makes five bytes
    // and a Length of 5. The two must change together.
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    name->SetData(std::move(bytes));
    nameEntry_->Length = static_cast<int32_t>(text.size()) + 1;
    base->GeomIndex = static_cast<uint8_t>(geom);
    base->TypeIndex = static_cast<uint8_t>(type);
  });
  // When characters were lost in the conversion, the field is set to the text as stored, so that
  // it agrees with the document.
  if (lossy) ui_.txtName->setText(ui::FromDocText(text));

  // Sent before the message is shown, so listeners learn of the new name and indices without
  // waiting for the user to answer it.
  emit NameOrBaseChanged(objArti_);
  if (lossy) prompts_.Message(this, view_util::kLossyNameMessage);
}

void ViewBase::ApplyPart() {
  CPart* p = SelectedPart();
  if (!p) return;

  view_util::FieldChecks checks;
  const auto mat = checks.Int(QStringLiteral("Mat"), ui_.txtMat->text(), kShortMin, kShortMax);
  const auto unk = checks.Int(QStringLiteral("Unk"), ui_.txtUnk->text(), kShortMin, kShortMax);
  // Only a field that is too long stops the command. A text without exactly four fields merely
  // leaves the segments as they are, while the fill mode, Mat and Unk are still written.
  const Segments seg = ReadSegments(ui_.txtSeg->text());
  if (seg.status == Segments::kTooLong) checks.Fail(kSegTooLong);
  if (!checks.Report(prompts_, this)) return;

  RunEdit(edits_, QStringLiteral("Edit part %1").arg(*SelectedPartRow()), {objArti_}, [&] {
    // Turns the list position back into the stored mode, 0 to 2 becoming 1 to 3; with nothing
    // chosen the old mode stays.
    if (ui_.cboFill->currentIndex() >= 0) p->FillMode = static_cast<int16_t>(ui_.cboFill->currentIndex() + 1);
    p->MaterialIndex = static_cast<int16_t>(mat);
    p->UnkShort1 = static_cast<int16_t>(unk);
    if (seg.status == Segments::kOk) WriteSegments(*p, seg);
  });
}

void ViewBase::ApplyToAllParts(QLineEdit* source) {
  const std::vector<CPart*> parts = LevelPartRecords();
  if (parts.empty()) return;

  // Seg needs its own branch because it is four hexadecimal values, not one decimal number. Its
  // text is read once and the same values go to each part, within a single edit.
  if (source == ui_.txtSeg) {
    const Segments seg = ReadSegments(ui_.txtSeg->text());
    if (seg.status == Segments::kTooLong) {
      prompts_.Message(this, kSegTooLong);
      return;
    }
    if (seg.status != Segments::kOk) return;
    RunEdit(edits_, QStringLiteral("Set Seg of all parts"), {objArti_}, [&] {
      for (CPart* p : parts) WriteSegments(*p, seg);
    });
    return;
  }

  const bool isMat = source == ui_.txtMat;
  view_util::FieldChecks checks;
  const auto value = checks.Int(isMat ? QStringLiteral("Mat") : QStringLiteral("Unk"), source->text(), kShortMin,
                                kShortMax);
  if (!checks.Report(prompts_, this)) return;
  RunEdit(edits_, isMat ? QStringLiteral("Set Mat of all parts") : QStringLiteral("Set Unk of all parts"), {objArti_},
          [&] {
            // The conditional picks the member itself, not a copy of its value; this compiles as
            // an assignment only because both members have the same type.
            for (CPart* p : parts) (isMat ? p->MaterialIndex : p->UnkShort1) = static_cast<int16_t>(value);
          });
}

void ViewBase::EditTransform(bool allLevels) {
  const auto level = SelectedLevel();
  if (!level) return;
  const auto tr = objArti_->GetDataEntry(ids::kTransform, *level, 0, false);
  CMatrix* m = tr ? tr->DataAs<CMatrix>() : nullptr;
  if (!m) return;
  const QString text = allLevels ? QStringLiteral("Edit transform of all levels")
                                 : QStringLiteral("Edit transform of level %1").arg(*level);
  // The dialog is handed the level's own matrix, not a copy, so it has to run inside the edit. If
  // it is not confirmed, the other levels are left untouched.
  RunEdit(edits_, text, {objArti_}, [&] {
    const bool confirmed = prompts_.EditTransform(this, *m);
    if (!allLevels || !confirmed) return;
    for (int i = 0; i < ui_.lstLevels->count(); ++i) {
      const int32_t other = ui_.lstLevels->item(i)->data(Qt::UserRole).toInt();
      // The dialog has already changed this level. Replacing its Data here would also let go of
      // the very matrix that m points to and that the remaining levels are copied from.
      if (other == *level) continue;
      // A level without a transform of its own is left without one.
      const auto e = objArti_->GetDataEntry(ids::kTransform, other, 0, false);
      // Each level gets a copy of its own, so a later edit of one does not reach the others.
      if (e) e->Data = m->GetCopy();
    }
  });
}

void ViewBase::DeleteLevel() {
  const auto level = SelectedLevel();
  if (!level) return;
  // The check comes before any change, so an object shown here keeps at least one level through
  // this command.
  if (ui_.lstLevels->count() < 2) {
    prompts_.Message(this, QStringLiteral("Can't remove last remaining level."));
    return;
  }
  // The list is touched only when the guarded edit succeeded; after a failure the row stays, as
  // the level may still be there.
  if (!ui::Guarded(prompts_, this, [&] {
        RunEdit(edits_, QStringLiteral("Delete level %1").arg(*level), {objArti_},
                [&] { objArti_->RemoveLevelEntries(*level); });
      }))
    return;
  {
    // Taking the item out moves the current row and would fire the signal in between. takeItem
    // gives up ownership, so the item must be deleted here. The first row is then chosen and shown
    // by the call below.
    const QSignalBlocker block(ui_.lstLevels);
    delete ui_.lstLevels->takeItem(ui_.lstLevels->currentRow());
    ui_.lstLevels->setCurrentRow(0);
  }
  LevelSelected();
  // Comes last, when the list and the fields already match the object.
  emit LevelsChanged(objArti_);
}

// ---- ARP commands -----------------------------------------------------------

namespace {

// Export: the ARP type first (and chosen at the start), then the mesh types.
// Import: every file it reads first, then the same types.
QString MeshFilterSpec(bool import) {
  // Captions and patterns alternate, divided by bars. For import, a combined entry is put in
  // front; the extensions bring their own dot, so ".obj" and ".glb" would give the pattern "*.obj
  // *.glb".
  QString filters = QStringLiteral("*.arp|*.arp|glTF binary|*.glb|glTF|*.gltf|Wavefront OBJ|*.obj");
  if (import) {
    QStringList patterns;
    for (const std::string& ext : MeshImportExtensions()) patterns << "*" + QString::fromStdString(ext);
    filters = "All supported files|" + patterns.join(' ') + "|" + filters;
  }
  return filters;
}

bool IsArpPath(const QString& path) { return path.endsWith(QStringLiteral(".arp"), Qt::CaseInsensitive); }

}  // namespace

// Without a document or an object the result is -1. The callers take any value below 1 to mean
// that the object has no position in the document.
int32_t ViewBase::ObjectPosition() const {
  return doc_ && objArti_ ? doc_->Objects.Find(objArti_.get()) : -1;
}

void ViewBase::ExportLevel() {
  const auto level = SelectedLevel();
  if (!level) return;
  const auto path = mdlCommonDialog::AskSavePathFiltered(prompts_, this, "Export", MeshFilterSpec(false), "arp");
  if (!path) return;
  ui::Guarded(prompts_, this, [&] {
    // The ARP writer needs only the object and the level, whereas ExportLevelFile works from the
    // document and the object's position in it, so it is called only with a position of at least
    // 1.
    if (IsArpPath(*path) || ObjectPosition() < 1)
      CArpFile().WriteFile(ui::LocalPath(*path), *objArti_, *level);
    else
      ExportLevelFile(ui::LocalPath(*path), *doc_, ObjectPosition(), *level);
  });
}

void ViewBase::ImportLevel(bool allLevels) {
  const auto level = SelectedLevel();
  if (!level) return;
  const auto path = mdlCommonDialog::AskOpenPathFiltered(prompts_, this, "Import", MeshFilterSpec(true), "arp");
  if (!path) return;
  const std::string file = ui::LocalPath(*path);
  // Cleared before the attempt, so that a failed import does not leave the previous report
  // standing.
  ui_.lblReport->clear();
  ui::Guarded(prompts_, this, [&] {
    const QString text =
        allLevels ? QStringLiteral("Import all levels") : QStringLiteral("Import level %1").arg(*level);
    // Starts with the selected level alone; for all levels the list is rebuilt from the numbers
    // held by the rows, in display order.
    std::vector<int32_t> levels{*level};
    if (allLevels) {
      levels.clear();
      for (int i = 0; i < ui_.lstLevels->count(); ++i)
        levels.push_back(ui_.lstLevels->item(i)->data(Qt::UserRole).toInt());
    }
    std::string report;
    // One edit spans all the levels, so the import is recorded under a single caption however many
    // levels take the file.
    RunEdit(edits_, text, {objArti_}, [&] {
      if (IsArpPath(*path) || ObjectPosition() < 1) {
        // Each level on its own; those that could not take the file are named.
        for (const std::string& line : NotImportedLines(CArpFile::ImportAll(file, *objArti_, levels)))
          report += (report.empty() ? "" : "\n") + line;
      } else {
        report = ImportLevelsFile(file, *doc_, ObjectPosition(), levels);
      }
    });
    // Reached only if the import did not throw; otherwise the label stays empty.
    ui_.lblReport->setText(QString::fromUtf8(report));
  });
  // Runs after a failure as well, since the parts and counts on display have to be read again from
  // whatever the object now holds.
  LevelSelected();
}

void ViewBase::MakeLevelsFromSelected() {
  const auto level = SelectedLevel();
  if (!level) return;
  ui_.lblReport->clear();
  QString report;
  // The edit sink is passed on instead of being used here, so no RunEdit wraps this call. If it
  // throws, the report stays empty and the label below is left blank.
  ui::Guarded(prompts_, this, [&] { report = MakeLowerLevels(this, edits_, objArti_, *level); });
  ui_.lblReport->setText(report);
  LevelSelected();
}
