/*
 * Shows the FSH images stored in one entry and edits them along with the entry's index. Control
 * runs one way: Display hands the entry to RefreshPreview, which parses the blob into fsh_ and
 * fills the image list, ImageChosen fills the mipmap list, and LevelChosen decodes and paints. The
 * two drop-downs enter that chain at their own step. Since fsh_ is only a reading of the entry's
 * bytes, each import ends by running RefreshPreview again. Changes to the entry are made inside
 * RunEdit, after the input has been checked or the user has picked a file.
 */
#include "views/view_texture.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <exception>

#include "exchange/fsh_file.h"
#include "core/entry.h"
#include "core/raw_data.h"
#include "ui_common/mdl_common_dialog.h"
#include "ui_common/prompts.h"
#include "ui_common/ui_text.h"
#include "texture/fsh.h"
#include "texture/png.h"
#include "ui_common/edit_sink.h"
#include "views/texture_preview.h"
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
  ui_.cmdExportPng = new QPushButton(QStringLiteral("Export PNG"), this);
  ui_.cmdImportPng = new QPushButton(QStringLiteral("Import PNG"), this);
  ui_.cmdExportPng->setObjectName(QStringLiteral("cmdExportPng"));
  ui_.cmdImportPng->setObjectName(QStringLiteral("cmdImportPng"));
  ui_.cmdExportPng->setToolTip(QStringLiteral("Export the Selected Image as PNG"));
  ui_.cmdImportPng->setToolTip(QStringLiteral("Replace the Selected Image from a PNG File"));
  ui_.cboImage = new QComboBox(this);
  ui_.cboImage->setObjectName(QStringLiteral("cboImage"));
  ui_.cboMip = new QComboBox(this);
  ui_.cboMip->setObjectName(QStringLiteral("cboMip"));
  ui_.lblPreview = new QLabel(this);
  ui_.lblPreview->setObjectName(QStringLiteral("lblPreview"));
  ui_.lblPreview->setWordWrap(true);
  ui_.lblReport = new QLabel(this);
  ui_.lblReport->setObjectName(QStringLiteral("lblReport"));
  ui_.lblReport->setWordWrap(true);
  ui_.picPreview = new TexturePreview(this);
  ui_.picPreview->setObjectName(QStringLiteral("picPreview"));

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
  grid->addWidget(ui_.cmdExportPng, 4, 1);
  grid->addWidget(ui_.cmdImportPng, 4, 2);
  auto* choose = new QHBoxLayout;
  choose->addWidget(ui_.cboImage, 1);
  choose->addWidget(ui_.cboMip, 1);
  grid->addLayout(choose, 5, 0, 1, 3);
  grid->addWidget(ui_.lblPreview, 6, 0, 1, 3);
  grid->addWidget(ui_.lblReport, 7, 0, 1, 3);
  grid->addWidget(ui_.picPreview, 8, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(8, 1);

  connect(ui_.cmdApply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(ui_.cmdExport, &QPushButton::clicked, this, [this] { Export(); });
  connect(ui_.cmdImport, &QPushButton::clicked, this, [this] { Import(); });
  connect(ui_.cmdExportPng, &QPushButton::clicked, this, [this] { ExportPng(); });
  connect(ui_.cmdImportPng, &QPushButton::clicked, this, [this] { ImportPng(); });
  // currentIndexChanged also fires when code changes the box, not just the user, so the methods
  // that refill these two boxes block its signals while they do so.
  connect(ui_.cboImage, &QComboBox::currentIndexChanged, this, [this] { ImageChosen(); });
  connect(ui_.cboMip, &QComboBox::currentIndexChanged, this, [this] { LevelChosen(); });
}

// A null entry empties the fields and ends in the "No preview" state. The report is cleared
// because it speaks of an import into the entry shown before.
void ViewTexture::Display(std::shared_ptr<CEntry> Tex) {
  tex_ = std::move(Tex);
  ui_.lblSize->setText(tex_ ? QString::number(tex_->Length) : QString());
  ui_.txtIndex->setText(tex_ ? QString::number(tex_->Index) : QString());
  ui_.lblReport->clear();
  RefreshPreview();
}

// Collects the reason for having no preview in `problem`. An empty reason leads on to ImageChosen,
// any other clears the picture and disables both PNG buttons.
void ViewTexture::RefreshPreview(int keepImage) {
  fsh_.reset();
  QString problem;
  const CRawData* blob = tex_ && tex_->IsDataEntry() ? tex_->DataAs<CRawData>() : nullptr;
  if (!blob) {
    problem = QStringLiteral("the entry holds no image data");
  } else {
    try {
      fsh_ = std::make_shared<texture::FshFile>(texture::ParseFsh(blob->GetData()));
      // Here fsh_ stays set although there is nothing to show, so the other methods also test the
      // list's index, which is -1 when the list is empty.
      if (fsh_->images.empty()) problem = QStringLiteral("the FSH file holds no images");
    } catch (const std::exception& e) {
      fsh_.reset();
      problem = QString::fromUtf8(e.what());
    }
  }
  {
    // Without the block, clearing the list, adding the first row and selecting a row could each
    // run ImageChosen on a half-filled list. The block ends with this scope.
    const QSignalBlocker block(ui_.cboImage);
    ui_.cboImage->clear();
    if (fsh_)
      for (size_t i = 0; i < fsh_->images.size(); ++i)
        ui_.cboImage->addItem(QStringLiteral("%1: %2").arg(i + 1).arg(
            QString::fromUtf8(texture::ImageNameText(fsh_->images[i]))));
    if (ui_.cboImage->count() > 0)
      ui_.cboImage->setCurrentIndex(keepImage >= 0 && keepImage < ui_.cboImage->count() ? keepImage : 0);
  }
  // A hidden list still has its current row, so a file with a single image works through the same
  // index.
  ui_.cboImage->setVisible(ui_.cboImage->count() > 1);
  if (!problem.isEmpty()) {
    const QSignalBlocker block(ui_.cboMip);
    ui_.cboMip->clear();
    ui_.cboMip->hide();
    ui_.lblPreview->setText(QStringLiteral("No preview: ") + problem);
    ui_.picPreview->SetPicture({});
    ui_.cmdExportPng->setEnabled(false);
    ui_.cmdImportPng->setEnabled(false);
    return;
  }
  // Called directly because the signals were blocked above, and because the row may have the same
  // number as before while its image is new.
  ImageChosen();
}

void ViewTexture::ImageChosen() {
  const int i = ui_.cboImage->currentIndex();
  if (!fsh_ || i < 0 || static_cast<size_t>(i) >= fsh_->images.size()) return;
  const texture::FshImage& image = fsh_->images[static_cast<size_t>(i)];
  {
    const QSignalBlocker block(ui_.cboMip);
    ui_.cboMip->clear();
    if (image.showable) {
      int w = image.width, h = image.height;
      // The count leaves out the full size, so the loop includes its upper end: two mipmaps give
      // rows 0, 1 and 2. The row number is later used as the level to decode, so the order must
      // stay.
      for (int level = 0; level <= image.mipmaps; ++level) {
        ui_.cboMip->addItem(level == 0 ? QStringLiteral("Full size") : QStringLiteral("Mipmap %1").arg(level));
        ui_.cboMip->setItemData(level, QStringLiteral("%1 × %2").arg(w).arg(h), Qt::ToolTipRole);
        // Each level halves both sides, rounding down but never below 1: 256 × 64 goes to 128 × 32
        // and on to 8 × 2, 4 × 1, 2 × 1 and 1 × 1.
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
      }
      ui_.cboMip->setCurrentIndex(0);
    }
  }
  ui_.cboMip->setVisible(ui_.cboMip->count() > 1);
  ui_.cmdExportPng->setEnabled(image.showable);
  // Import asks for other conditions than export, so one button can be enabled while the other is
  // not.
  ui_.cmdImportPng->setEnabled(image.HasPicture() && image.sound);
  // Setting the current row above emitted nothing, so the picture is painted from here.
  LevelChosen();
}

void ViewTexture::LevelChosen() {
  const int i = ui_.cboImage->currentIndex();
  if (!fsh_ || i < 0 || static_cast<size_t>(i) >= fsh_->images.size()) return;
  const texture::FshImage& image = fsh_->images[static_cast<size_t>(i)];
  if (!image.showable) {
    const std::string why = image.problem.empty() ? std::string("it holds no picture") : image.problem;
    ui_.lblPreview->setText(QStringLiteral("No preview: ") + QString::fromUtf8(why));
    ui_.picPreview->SetPicture({});
    return;
  }
  try {
    // An empty mipmap list reports -1, which is taken as the full size.
    const texture::Rgba picture = texture::DecodeImage(*fsh_, static_cast<size_t>(i), std::max(0, ui_.cboMip->currentIndex()));
    // This QImage only points at the decoded pixels, which die with `picture` at the end of the
    // block, so the preview gets a deep copy. A row is four bytes per pixel, 1024 bytes for a
    // width of 256.
    QImage shown(picture.pixels.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGBA8888);
    ui_.picPreview->SetPicture(shown.copy());
    ui_.lblPreview->setText(QString::fromUtf8(texture::DescribeImage(image)));
  } catch (const std::exception& e) {
    ui_.lblPreview->setText(QStringLiteral("No preview: ") + QString::fromUtf8(e.what()));
    ui_.picPreview->SetPicture({});
  }
}

void ViewTexture::Apply() {
  if (!tex_) return;
  view_util::FieldChecks checks;
  // A text that does not fit yields 0 here, so Report has to stop the command before that 0 is
  // written as the index.
  const auto index = checks.EntryIndex(*tex_, ui_.txtIndex->text());
  if (!checks.Report(prompts_, this)) return;
  RunEdit(edits_, QStringLiteral("Edit texture index"), {tex_}, [&] { tex_->Index = static_cast<int32_t>(index); });
  emit BaseChanged(tex_);
}

// Needs only the entry, not fsh_, so a blob that cannot be parsed for the preview can still be
// exported.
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
  ui::Guarded(prompts_, this, [&] {
    RunEdit(edits_, QStringLiteral("Import texture"), {tex_}, [&] { ImportFsh(ui::LocalPath(*path), *tex_); });
  });
  // The report describes a PNG import, so it no longer applies once a whole FSH file has been
  // chosen.
  ui_.lblReport->clear();
  ui_.lblSize->setText(QString::number(tex_->Length));
  RefreshPreview(ui_.cboImage->currentIndex());
}

void ViewTexture::ExportPng() {
  const int i = ui_.cboImage->currentIndex();
  if (!tex_ || !fsh_ || i < 0) return;
  const auto path = mdlCommonDialog::AskSavePath(prompts_, this, "Export", "png");
  if (!path) return;
  ui::Guarded(prompts_, this, [&] {
    // Level 0 is fixed: the PNG holds the full size even while a mipmap is on show.
    texture::WritePng(ui::LocalPath(*path), texture::DecodeImage(*fsh_, static_cast<size_t>(i), 0));
  });
}

void ViewTexture::ImportPng() {
  const int i = ui_.cboImage->currentIndex();
  CRawData* blob = tex_ ? tex_->DataAs<CRawData>() : nullptr;
  if (!blob || !fsh_ || i < 0) return;
  const auto path = mdlCommonDialog::AskOpenPath(prompts_, this, "Import", "png");
  if (!path) return;
  const QString name = QString::fromUtf8(texture::ImageNameText(fsh_->images[static_cast<size_t>(i)]));
  ui::Guarded(prompts_, this, [&] {
    // The new blob is built completely before the edit begins, so a PNG that cannot be read or
    // converted throws while the entry is still as it was.
    texture::ImageChange change =
        texture::ReplaceImageFromPngFile(blob->GetData(), static_cast<size_t>(i), ui::LocalPath(*path), options_);
    // When nothing changed, RunEdit is not called, but the report below is still written.
    if (!change.report.unchanged)
      RunEdit(edits_, QStringLiteral("Import PNG into image %1").arg(name), {tex_}, [&] {
        // The length must be read before the next line moves the bytes out of change.blob.
        tex_->Length = static_cast<int32_t>(change.blob.size());
        blob->SetData(std::move(change.blob));
      });
    // Never silent: the size, the colours, the re-encoding error, or that nothing changed.
    ui_.lblReport->setText(QStringLiteral("Image %1: %2").arg(name, QString::fromStdString(change.report.Text())));
  });
  ui_.lblSize->setText(QString::number(tex_->Length));
  // Parses the new bytes and stays on the same image. Unlike Display, this leaves the report text
  // standing.
  RefreshPreview(i);
}
