/*
 * Asks which lower levels of an object to make and then makes them as one edit. The dialog's
 * widgets hold all the state: a new source level refills the level list, and changes to the inputs
 * lead to UpdatePreview, which reads them through Options, shows the planned triangle counts and
 * decides whether OK is enabled. MakeLowerLevels gets its options from the dialog or from an
 * installed answerer, runs MakeLevels inside RunEdit and returns one report line per level made.
 */
#include "views/make_levels_dialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QComboBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/entry.h"
#include "exchange/arp_file.h"
#include "platform/codepage.h"
#include "records/base.h"
#include "ui_common/edit_sink.h"

namespace {

// The function-local static is built on first use, so installing an answerer does not depend on
// the order in which other statics are initialised.
MakeLevelsAnswerer& Answerer() {
  static MakeLevelsAnswerer answerer;
  return answerer;
}

}  // namespace

// The object is held by reference, not copied, so it must outlive the dialog.
MakeLevelsDialog::MakeLevelsDialog(const CEntry& object, int32_t from, QWidget* parent)
    : QDialog(parent), object_(object) {
  setWindowTitle(QStringLiteral("Make Lower Levels"));
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  cboFrom_ = new QComboBox(this);
  cboFrom_->setObjectName("cboFrom");
  if (const CBase* base = BaseOf(object))
    for (int32_t l : base->LevelNumbers()) cboFrom_->addItem(QStringLiteral("Level %1").arg(l), l);
  // findData gives -1 when the object has no level numbered from; the first level is then selected
  // instead.
  cboFrom_->setCurrentIndex(std::max(0, cboFrom_->findData(from)));
  form->addRow(QStringLiteral("Make from:"), cboFrom_);
  lstLevels_ = new QListWidget(this);
  lstLevels_->setObjectName("lstLevels");
  lstLevels_->setMaximumHeight(90);
  form->addRow(QStringLiteral("Levels to make:"), lstLevels_);
  top->addLayout(form);

  auto* counts = new QHBoxLayout;
  optKeep_ = new QRadioButton(QStringLiteral("Keep each level's count"), this);
  optKeep_->setObjectName("optKeep");
  optRatio_ = new QRadioButton(QStringLiteral("Ratio of the level above:"), this);
  optRatio_->setObjectName("optRatio");
  txtRatio_ = new QDoubleSpinBox(this);
  txtRatio_->setObjectName("txtRatio");
  txtRatio_->setRange(0.01, 1.0);
  txtRatio_->setSingleStep(0.05);
  txtRatio_->setValue(0.5);
  optKeep_->setChecked(true);
  counts->addWidget(optKeep_);
  counts->addWidget(optRatio_);
  counts->addWidget(txtRatio_);
  top->addLayout(counts);

  lblPreview_ = new QLabel(this);
  lblPreview_->setObjectName("lblPreview");
  lblPreview_->setWordWrap(true);
  top->addWidget(lblPreview_);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  top->addWidget(buttons_);

  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The list must be refilled before the preview, because Options reads the ticked items from it.
  connect(cboFrom_, &QComboBox::currentIndexChanged, this, [this] {
    FillLevels();
    UpdatePreview();
  });
  connect(lstLevels_, &QListWidget::itemChanged, this, [this] { UpdatePreview(); });
  // The two radio buttons share a parent and so exclude each other: this one toggles whenever the
  // choice changes, and one connection covers both.
  connect(optKeep_, &QRadioButton::toggled, this, [this] { UpdatePreview(); });
  connect(txtRatio_, &QDoubleSpinBox::valueChanged, this, [this] { UpdatePreview(); });
  // The source box was filled before its signal was connected, so the first fill and preview are
  // started by hand.
  FillLevels();
  UpdatePreview();
}

QPushButton* MakeLevelsDialog::cmdOk() const { return buttons_->button(QDialogButtonBox::Ok); }

void MakeLevelsDialog::FillLevels() {
  // Adding and ticking items would otherwise emit itemChanged and run UpdatePreview on a
  // half-filled list. Callers therefore update the preview themselves afterwards.
  const QSignalBlocker block(lstLevels_);
  lstLevels_->clear();
  // With levels 0, 1 and 2 and source 1, only level 2 is listed. Every refill ticks all its items
  // again, so earlier unticking is lost. With no levels at all the list stays empty and OK ends up
  // disabled.
  const int32_t from = cboFrom_->currentData().toInt();
  if (const CBase* base = BaseOf(object_))
    for (int32_t l : base->LevelNumbers())
      if (l > from) {
        auto* item = new QListWidgetItem(QStringLiteral("Level %1").arg(l), lstLevels_);
        item->setData(Qt::UserRole, l);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
      }
}

MakeLevelsOptions MakeLevelsDialog::Options() const {
  MakeLevelsOptions o;
  o.from = cboFrom_->currentData().toInt();
  for (int i = 0; i < lstLevels_->count(); ++i)
    if (lstLevels_->item(i)->checkState() == Qt::Checked) o.levels.push_back(lstLevels_->item(i)->data(Qt::UserRole).toInt());
  // With the other button chosen, ratio keeps the default that MakeLevelsOptions gives it.
  if (optRatio_->isChecked()) o.ratio = txtRatio_->value();
  return o;
}

void MakeLevelsDialog::UpdatePreview() {
  txtRatio_->setEnabled(optRatio_->isChecked());
  const MakeLevelsOptions o = Options();
  QStringList lines;
  bool sound = !o.levels.empty();
  if (!sound) {
    lines << QStringLiteral("No level to make.");
  } else {
    try {
      const LevelPlanPreview p = PreviewMakeLevels(object_, o);
      lines << QStringLiteral("Level %1: %2 triangles (the source)").arg(o.from).arg(p.sourceTriangles);
      for (const LevelTarget& t : p.levels)
        lines << QStringLiteral("Level %1: %2 \u2192 about %3 triangles").arg(t.level).arg(t.triangles).arg(t.target);
    } catch (const std::exception& e) {
      // A plan that cannot be computed shows its reason in place of the counts and blocks OK.
      sound = false;
      lines << QString::fromUtf8(e.what());
    }
  }
  lblPreview_->setText(lines.join('\n'));
  cmdOk()->setEnabled(sound);
}

void SetMakeLevelsAnswerer(MakeLevelsAnswerer answerer) { Answerer() = std::move(answerer); }

QString MakeLowerLevels(QWidget* owner, EditSink* edits, const std::shared_ptr<CEntry>& object, int32_t from) {
  if (!object) return {};
  MakeLevelsDialog dialog(*object, from, owner);
  std::optional<MakeLevelsOptions> options;
  if (Answerer())
    options = Answerer()(dialog);
  else if (dialog.exec() == QDialog::Accepted)
    options = dialog.Options();
  // Cancelling leaves before RunEdit, so no edit is begun.
  if (!options) return {};
  std::vector<MadeLevel> made;
  // The lambda captures made and options by reference, so it has to run before this function
  // returns; the report below reads what it stored in made.
  RunEdit(edits, QStringLiteral("Make lower levels"), {object}, [&] { made = MakeLevels(*object, *options); });
  // The name goes to UTF-8 first because the finished line is decoded as UTF-8 below.
  std::string name = Cp1252ToUtf8(ObjectName(*object));
  QStringList lines;
  for (const MadeLevel& m : made) lines << QString::fromUtf8(MadeLevelLine(name, m));
  return lines.join('\n');
}
