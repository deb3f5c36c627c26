#pragma once
#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui_common/texture_choices.h"

class CCRPFile;
class CEntry;
class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
namespace texture {
struct FshFile;
}

// The textured preview's list of materials: a row per material the level's
// parts use, with a drop-down of the document's texture images ("UV checker"
// first) holding the choice kept for the file, and under a row why its texture
// cannot be shown. Choosing keeps the choice in the per-user settings at once.
class TextureList : public QObject {
  Q_OBJECT
 public:
  explicit TextureList(QWidget* parent);
  ~TextureList() override;
  QTreeWidget* Widget() const { return list_; }

  // Takes the material names and texture entries of the document (the
  // document itself is not kept) and forgets the pictures decoded before.
  void SetDocument(const CCRPFile* doc, const QString& filePath);
  // Fills the list with these materials, in this order.
  void ShowMaterials(const std::vector<int32_t>& materials);
  // The picture of every listed material whose chosen texture can be shown.
  std::map<int32_t, QImage> Pictures() const;
  // A material's name as the document gives it; "material N" without an "mt" entry.
  QString MaterialName(int32_t material) const;

 signals:
  void PicturesChanged();

 private:
  struct Image {
    texture_choices::Choice choice;
    QString caption;  // "Texture 04: body"
  };
  struct Row {
    int32_t material = 0;
    QTreeWidgetItem* item = nullptr;
    QComboBox* combo = nullptr;
    std::optional<texture_choices::Choice> choice;
    QImage picture;  // null: the checker
  };
  void ListImages();
  void Chosen(Row& row);
  // Decodes the row's choice into its picture, or tells why under the row.
  void ShowChoice(Row& row);
  // The picture of a texture image, decoded once; null with the reason when it cannot be shown.
  std::pair<QImage, QString> Decode(texture_choices::Choice choice);

  QTreeWidget* list_ = nullptr;
  QString filePath_;
  std::map<int32_t, QString> materialNames_;
  std::vector<std::pair<int, std::shared_ptr<CEntry>>> textureEntries_;  // misc position, entry
  bool imagesListed_ = false;
  std::vector<Image> images_;
  std::map<int, std::shared_ptr<texture::FshFile>> parsed_;  // by misc position; null: not an FSH file
  std::map<int, QString> parseProblems_;
  std::map<std::pair<int, int>, std::pair<QImage, QString>> decoded_;
  std::vector<Row> rows_;
};
