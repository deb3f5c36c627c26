/*
 * Offers the images of a document's texture entries for each material and decodes the chosen ones.
 * SetDocument gathers names and entries; parsing waits for ShowMaterials, and decoding for a row
 * whose choice is shown. Choices are looked up and stored through texture_choices by file path and
 * material name. A change in a combo box stores the choice, refreshes its row and emits
 * PicturesChanged, after which Pictures gives the new set.
 */
#include "views/texture_list.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <exception>

#include "core/entry.h"
#include "core/raw_data.h"
#include "document/content_tree.h"
#include "document/crp_file.h"
#include "records/material.h"
#include "texture/fsh.h"
#include "ui_common/ui_text.h"

namespace {
const QString kChecker = QStringLiteral("UV checker");
}

TextureList::TextureList(QWidget* parent) : QObject(parent) {
  // Belongs to the parent widget, not to this object, so Qt deletes it with the parent.
  list_ = new QTreeWidget(parent);
  list_->setObjectName(QStringLiteral("lstMaterials"));
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Material"), QStringLiteral("Texture")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->header()->setStretchLastSection(true);
  list_->hide();
}

TextureList::~TextureList() = default;

// The caches are keyed by position in Misc, and the same position means another entry in the next
// document, so all are emptied even when doc is null.
void TextureList::SetDocument(const CCRPFile* doc, const QString& filePath) {
  filePath_ = filePath;
  materialNames_.clear();
  textureEntries_.clear();
  imagesListed_ = false;
  images_.clear();
  parsed_.clear();
  parseProblems_.clear();
  decoded_.clear();
  if (!doc) return;
  // Misc counts from 1, and this position becomes the misc number of a choice.
  for (int32_t i = 1; i <= doc->Misc.Count(); ++i) {
    const auto e = doc->Misc.Item(i);
    if (e->Id == ids::kMaterial) {
      // The first material of a number names it, as the exported model has it.
      if (const CMaterial* m = e->DataAs<CMaterial>(); m && !materialNames_.count(e->Index))
        materialNames_[e->Index] = ui::FromDocText(m->Name);
    } else if (e->Id == ids::kTexture) {
      textureEntries_.emplace_back(i, e);
    }
  }
}

// The name is also the key under which a choice is stored, so materials of one name share it.
// Number 7 without an entry gives "material 7".
QString TextureList::MaterialName(int32_t material) const {
  const auto it = materialNames_.find(material);
  return it != materialNames_.end() ? it->second : QStringLiteral("material %1").arg(material);
}

// Runs once per document and must come before Decode, which takes a misc number missing from
// parsed_ for an entry that is no texture.
void TextureList::ListImages() {
  if (imagesListed_) return;
  imagesListed_ = true;
  for (const auto& [misc, entry] : textureEntries_) {
    const QString caption = ui::FromDocText(TextureCaption(*entry));
    const CRawData* blob = entry->IsDataEntry() ? entry->DataAs<CRawData>() : nullptr;
    std::shared_ptr<texture::FshFile> fsh;
    QString problem;
    if (!blob) {
      problem = QStringLiteral("the entry holds no image data");
    } else {
      try {
        fsh = std::make_shared<texture::FshFile>(texture::ParseFsh(blob->GetData()));
      } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
      }
    }
    parsed_[misc] = fsh;
    if (!fsh || fsh->images.empty()) {
      // Still offered, so that a choice of it says why it shows nothing.
      parseProblems_[misc] = problem.isEmpty() ? QStringLiteral("the FSH file holds no images") : problem;
      images_.push_back({{misc, 1}, caption});
      continue;
    }
    // Choices count images from 1: the first image of entry 5 is {5, 1}, and Decode subtracts the
    // 1 again.
    for (size_t i = 0; i < fsh->images.size(); ++i)
      images_.push_back({{misc, static_cast<int>(i) + 1},
                         caption + QStringLiteral(": ") + QString::fromUtf8(texture::ImageNameText(fsh->images[i]))});
  }
}

// Gives the picture, or a null one with the reason. Failures are cached too, so a broken image is
// not decoded again at each showing.
std::pair<QImage, QString> TextureList::Decode(texture_choices::Choice choice) {
  const auto key = std::make_pair(choice.misc, choice.image);
  if (const auto it = decoded_.find(key); it != decoded_.end()) return it->second;
  std::pair<QImage, QString> out;
  const auto parsed = parsed_.find(choice.misc);
  if (parsed == parsed_.end()) {
    out.second = QStringLiteral("misc entry %1 is no texture of this file").arg(choice.misc);
  } else if (!parsed->second || parsed->second->images.empty()) {
    out.second = parseProblems_[choice.misc];
  } else if (static_cast<size_t>(choice.image) > parsed->second->images.size()) {
    // Reached when a stored choice names, say, image 3 of a texture that holds two.
    out.second = QStringLiteral("the texture has no image %1").arg(choice.image);
  } else {
    try {
      const texture::Rgba rgba = texture::DecodeImage(*parsed->second, static_cast<size_t>(choice.image - 1), 0);
      // The QImage made here only points into rgba.pixels, which go at the end of this block;
      // copy() gives it pixels of its own. A row is four bytes per pixel, so 256 pixels take 1024
      // bytes.
      out.first = QImage(rgba.pixels.data(), rgba.width, rgba.height, rgba.width * 4, QImage::Format_RGBA8888).copy();
    } catch (const std::exception& e) {
      out.second = QString::fromUtf8(e.what());
    }
  }
  return decoded_[key] = out;
}

void TextureList::ShowMaterials(const std::vector<int32_t>& materials) {
  ListImages();
  const QSignalBlocker block(list_);
  // The rows point to items and combo boxes that this deletes, so rows_ is emptied along with it.
  list_->clear();
  rows_.clear();
  rows_.reserve(materials.size());
  for (const int32_t material : materials) {
    Row& row = rows_.emplace_back();
    row.material = material;
    row.item = new QTreeWidgetItem(list_, {MaterialName(material)});
    row.combo = new QComboBox(list_);
    row.combo->setObjectName(QStringLiteral("cboTexture"));
    // Added first, so it is the current entry of a row without a stored choice.
    row.combo->addItem(kChecker);
    for (const Image& image : images_)
      row.combo->addItem(image.caption, texture_choices::ChoiceText(image.choice));
    row.choice = texture_choices::Find(filePath_, MaterialName(material));
    if (row.choice) {
      // Matches by the text ChoiceText makes, the same as was attached to the items above; -1
      // means none has it.
      int at = row.combo->findData(texture_choices::ChoiceText(*row.choice));
      if (at < 0) {
        // Kept for a texture this file does not have (any more): shown as such, not forgotten.
        row.combo->addItem(QStringLiteral("Misc %1, image %2").arg(row.choice->misc).arg(row.choice->image),
                           texture_choices::ChoiceText(*row.choice));
        at = row.combo->count() - 1;
      }
      row.combo->setCurrentIndex(at);
    }
    list_->setItemWidget(row.item, 1, row.combo);
    ShowChoice(row);
  }
  // Connected only after every box has its entry set, since setCurrentIndex would otherwise run
  // Chosen and store the choice again. The handler keeps an index and looks the row up when
  // called.
  for (size_t i = 0; i < rows_.size(); ++i)
    connect(rows_[i].combo, &QComboBox::currentIndexChanged, this, [this, i] { Chosen(rows_[i]); });
  list_->resizeColumnToContents(0);
}

void TextureList::Chosen(Row& row) {
  row.choice = texture_choices::ParseChoice(row.combo->currentData().toString());
  texture_choices::Set(filePath_, MaterialName(row.material), row.choice);
  // Before the signal, so that a listener calling Pictures gets the new picture.
  ShowChoice(row);
  emit PicturesChanged();
}

void TextureList::ShowChoice(Row& row) {
  while (row.item->childCount() > 0) delete row.item->takeChild(0);
  // Cleared first, so the checker or a failed decode leaves no earlier picture behind.
  row.picture = QImage();
  if (!row.choice) return;
  auto [picture, problem] = Decode(*row.choice);
  row.picture = picture;
  if (problem.isEmpty()) return;
  auto* why = new QTreeWidgetItem(row.item, {QStringLiteral("Cannot show %1 (%2); the UV checker stands in.")
                                                 .arg(row.combo->currentText(), problem)});
  why->setFirstColumnSpanned(true);
  why->setToolTip(0, why->text(0));
  row.item->setExpanded(true);
}

// Rows on the checker or with a failed decode are left out, which ShadedSurface::SetPictures shows
// as the checker. If a material has several rows, the last one with a picture counts.
std::map<int32_t, QImage> TextureList::Pictures() const {
  std::map<int32_t, QImage> out;
  for (const Row& row : rows_)
    if (!row.picture.isNull()) out[row.material] = row.picture;
  return out;
}
