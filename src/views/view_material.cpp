/*
 * A form over one material entry. Showing an entry fills the fields and keeps a shared pointer to
 * it; pressing the button checks the typed numbers, shortens and converts the name, and writes all
 * three values in one edit through the sink. Text that was typed but not applied is overwritten
 * the next time an entry is shown.
 */
#include "views/view_material.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <limits>
#include <string>

#include "core/entry.h"
#include "records/material.h"
#include "ui_common/prompts.h"
#include "ui_common/ui_text.h"
#include "ui_common/edit_sink.h"
#include "views/view_util.h"

namespace {
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
}  // namespace

ViewMaterial::ViewMaterial(Prompts& prompts, QWidget* parent) : QWidget(parent), prompts_(prompts) {
  auto* grid = new QGridLayout(this);
  ui_.txtIndex = new QLineEdit(this);
  ui_.txtTPG = new QLineEdit(this);
  ui_.txtName = new QLineEdit(this);
  ui_.cmdApply = new QPushButton(QStringLiteral("Apply"), this);
  ui_.txtIndex->setObjectName(QStringLiteral("txtIndex"));
  ui_.txtTPG->setObjectName(QStringLiteral("txtTPG"));
  ui_.txtName->setObjectName(QStringLiteral("txtName"));
  ui_.cmdApply->setObjectName(QStringLiteral("cmdApply"));

  auto* title = new QLabel(QStringLiteral("Material"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  grid->addWidget(title, 0, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Index:"), this), 1, 0);
  grid->addWidget(ui_.txtIndex, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("TPG Index: "), this), 2, 0);
  grid->addWidget(ui_.txtTPG, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("RMth Name:"), this), 3, 0);
  grid->addWidget(ui_.txtName, 3, 1, 1, 2);
  grid->addWidget(ui_.cmdApply, 4, 2, Qt::AlignRight);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(5, 1);

  connect(ui_.cmdApply, &QPushButton::clicked, this, [this] { Apply(); });
}

// An entry for which DataAs gives null still shows its Index, but the other fields are emptied and
// the button is disabled. A null entry empties all three.
void ViewMaterial::Display(std::shared_ptr<CEntry> Mat) {
  mat_ = std::move(Mat);
  const CMaterial* m = mat_ ? mat_->DataAs<CMaterial>() : nullptr;
  ui_.txtIndex->setText(mat_ ? QString::number(mat_->Index) : QString());
  ui_.txtName->setText(m ? ui::FromDocText(m->Name) : QString());
  ui_.txtTPG->setText(m ? QString::number(m->TPGIndex) : QString());
  ui_.cmdApply->setEnabled(m != nullptr);
}

void ViewMaterial::Apply() {
  CMaterial* m = mat_ ? mat_->DataAs<CMaterial>() : nullptr;
  if (!m) return;
  view_util::FieldChecks checks;
  const auto index = checks.EntryIndex(*mat_, ui_.txtIndex->text());
  const auto tpg = checks.Int(QStringLiteral("TPG Index"), ui_.txtTPG->text(), kIntMin, kIntMax);
  // Both numbers have been checked by now, so one report covers them, and a false result leaves
  // before anything is written.
  if (!checks.Report(prompts_, this)) return;

  // The first 15 characters; only what is kept can need a "?".
  std::u32string chars = ui_.txtName->text().toStdU32String();
  // Counted in code points: in UTF-16 a character beyond U+FFFF takes two units, and the cut could
  // fall between them.
  if (chars.size() > CMaterial::kMaxName) chars.resize(CMaterial::kMaxName);
  bool lossy = false;
  const std::string name = ui::ToDocText(QString::fromStdU32String(chars), &lossy);
  // The lambda holds references to locals, so it has to run before this call returns.
  RunEdit(edits_, QStringLiteral("Edit material"), {mat_}, [&] {
    mat_->Index = static_cast<int32_t>(index);
    m->Name = name;
    m->TPGIndex = static_cast<int32_t>(tpg);
  });
  // Sent after the edit, so that receivers read the new values.
  emit BaseChanged(mat_);
  if (lossy) prompts_.Message(this, view_util::kLossyNameMessage);
}
