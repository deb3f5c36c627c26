#include "views/view_texture.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "exchange/fsh_file.h"
#include "core/entry.h"
#include "shell/mdl_common_dialog.h"
#include "shell/prompts.h"
#include "shell/ui_text.h"
#include "views/view_util.h"

ViewTexture::ViewTexture(Prompts& prompts, QWidget* parent) : QWidget(parent), prompts_(prompts) {
  auto* grid = new QGridLayout(this);
  ui_.txtIndex = new QLineEdit(this);
  ui_.cmdApply = new QPushButton(QStringLiteral("Apply"), this);
  ui_.lblSize = new QLabel(QStringLiteral("#"), this);
  ui_.cmdExport = new QPushButton(QStringLiteral("Export"), this);
  ui_.cmdImport = new QPushButton(QStringLiteral("Import"), this);
  ui_.txtIndex->setObjectName(QStringLiteral("txtIndex"));
  ui_.cmdApply->setObjectName(QStringLiteral("cmdApply"));
  ui_.lblSize->setObjectName(QStringLiteral("lblSize"));
  ui_.cmdExport->setObjectName(QStringLiteral("cmdExport"));
  ui_.cmdImport->setObjectName(QStringLiteral("cmdImport"));

  auto* title = new QLabel(QStringLiteral("Texture"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  grid->addWidget(title, 0, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Index:"), this), 1, 0);
  grid->addWidget(ui_.txtIndex, 1, 1);
  grid->addWidget(ui_.cmdApply, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("File size: "), this), 2, 0);
  grid->addWidget(ui_.lblSize, 2, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Image data:"), this), 3, 0);
  grid->addWidget(ui_.cmdExport, 3, 1);
  grid->addWidget(ui_.cmdImport, 3, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);

  connect(ui_.cmdApply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(ui_.cmdExport, &QPushButton::clicked, this, [this] { Export(); });
  connect(ui_.cmdImport, &QPushButton::clicked, this, [this] { Import(); });
}

void ViewTexture::Display(std::shared_ptr<CEntry> Tex) {
  tex_ = std::move(Tex);
  ui_.lblSize->setText(tex_ ? QString::number(tex_->Length) : QString());
  ui_.txtIndex->setText(tex_ ? QString::number(tex_->Index) : QString());
}

void ViewTexture::Apply() {
  if (!tex_) return;
  view_util::FieldChecks checks;
  const auto index = checks.EntryIndex(*tex_, ui_.txtIndex->text());
  if (!checks.Report(prompts_, this)) return;
  tex_->Index = static_cast<int32_t>(index);
  emit BaseChanged(tex_);
}

void ViewTexture::Export() {
  if (!tex_) return;
  const auto path = mdlCommonDialog::AskSavePath(prompts_, this, "Export", "fsh");
  if (!path) return;
  ui::Guarded(prompts_, this, [&] { ExportFsh(ui::LocalPath(*path), *tex_); });
}

void ViewTexture::Import() {
  if (!tex_) return;
  const auto path = mdlCommonDialog::AskOpenPath(prompts_, this, "Import", "fsh");
  if (!path) return;
  ui::Guarded(prompts_, this, [&] { ImportFsh(ui::LocalPath(*path), *tex_); });
  ui_.lblSize->setText(QString::number(tex_->Length));
}
