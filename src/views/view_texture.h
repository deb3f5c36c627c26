#pragma once
#include <QWidget>
#include <memory>

#include "texture/fsh.h"

class CEntry;
class EditSink;
class Prompts;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TexturePreview;

// The texture view: the entry's Index and size, FSH export and import, and a
// preview of the FSH's images with PNG export and import.
class ViewTexture : public QWidget {
  Q_OBJECT
 public:
  explicit ViewTexture(Prompts& prompts, QWidget* parent = nullptr);
  // Every change the view makes goes through the sink (none: straight into the document).
  void SetEditSink(EditSink* sink) { edits_ = sink; }
  // How a picture is taken: the window's Tools menu sets these.
  void SetPictureOptions(const texture::ReplaceOptions& options) { options_ = options; }
  void Display(std::shared_ptr<CEntry> Tex);

  // The controls, named as the window's design names them (also their object names).
  struct Controls {
    QLineEdit* txtIndex = nullptr;
    QPushButton* cmdApply = nullptr;
    QLabel* lblSize = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdImport = nullptr;
    QPushButton* cmdExportPng = nullptr;
    QPushButton* cmdImportPng = nullptr;
    QComboBox* cboImage = nullptr;  // the FSH's images, shown when it holds more than one
    QComboBox* cboMip = nullptr;    // full size and each mipmap
    QLabel* lblPreview = nullptr;   // "256 × 256, DXT1, 9 mipmaps" or "No preview: ..."
    QLabel* lblReport = nullptr;    // what the last PNG import did to its image
    TexturePreview* picPreview = nullptr;
  };
  const Controls& ui() const { return ui_; }

 signals:
  void BaseChanged(std::shared_ptr<CEntry> Entry);

 private:
  void Apply();
  void Export();
  void Import();
  void ExportPng();
  void ImportPng();
  // Reads the blob again and shows the preview, keeping the image chosen when it still exists.
  void RefreshPreview(int keepImage = 0);
  void ImageChosen();
  void LevelChosen();

  Prompts& prompts_;
  EditSink* edits_ = nullptr;
  std::shared_ptr<CEntry> tex_;
  Controls ui_;
  std::shared_ptr<texture::FshFile> fsh_;  // the blob as read, null when it is no FSH file
  texture::ReplaceOptions options_;
};
