/*
 * Ties a view's mode list, "Edges" box, notice and material list to the stored settings and to two
 * surfaces stacked on the same view. A choice is stored first, then ModeChosen shows the wireframe
 * or the shaded surface and redraw_ asks the view to draw; TakeStoredPreview goes the other way,
 * from the settings into the widgets. The shaded surface is made at the first shaded mode, so
 * shaded_ is null until then and stays null where OpenGL cannot be used. materialsStale_ carries
 * the need for a new material list from a mode change to the next ShowMaterials.
 */
#include "views/preview_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>

#include "ui_common/preview_settings.h"
#include "views/preview_surface.h"
#include "views/shaded_renderer.h"
#include "views/shaded_surface.h"
#include "views/texture_list.h"

PreviewControls::PreviewControls(QWidget* view, PreviewSurface* wireframe, std::function<void()> redraw,
                                 std::function<void(ShadedSurface&)> surfaceMade)
    : view_(view), picIn_(wireframe), redraw_(std::move(redraw)), surfaceMade_(std::move(surfaceMade)) {
  cboMode_ = new QComboBox(view);
  cboMode_->setObjectName(QStringLiteral("cboMode"));
  // Filling the list selects its first item. The signal is connected further down, so this
  // selection does not overwrite the stored mode.
  cboMode_->addItems({QStringLiteral("Wireframe"), QStringLiteral("Shaded"), QStringLiteral("Textured")});
  cboMode_->adjustSize();
  chkEdges_ = new QCheckBox(QStringLiteral("Edges"), view);
  chkEdges_->setObjectName(QStringLiteral("chkEdges"));
  chkEdges_->setToolTip(QStringLiteral("The wireframe drawn over the shading"));
  chkEdges_->setEnabled(false);
  chkEdges_->adjustSize();
  lblNotice_ = new QLabel(view);
  lblNotice_->setObjectName(QStringLiteral("lblNotice"));
  lblNotice_->setWordWrap(true);
  lblNotice_->hide();
  textures_ = std::make_unique<TextureList>(view);
  // Reads the material list's widget and the sizes adjusted above, so it comes after all the
  // controls are made.
  LayOut();

  // Choosing from code redraws just as a user's choice does; TakeStoredPreview
  // blocks these signals.
  connect(cboMode_, &QComboBox::currentIndexChanged, this, [this](int mode) {
    preview_settings::SetMode(mode);
    ModeChosen();
  });
  connect(chkEdges_, &QCheckBox::toggled, this, [this](bool on) {
    preview_settings::SetEdges(on);
    // No surface changes here: Frame reads the box when the view draws again.
    redraw_();
  });
  connect(textures_.get(), &TextureList::PicturesChanged, this, [this] {
    // Without a surface there is nothing to tell; ModeChosen hands over the current pictures when
    // it makes one.
    if (shaded_) shaded_->SetPictures(textures_->Pictures());
  });
}

PreviewControls::~PreviewControls() = default;

PreviewMode PreviewControls::CurrentMode() const {
  // An empty selection has index -1 and counts as Wireframe.
  return static_cast<PreviewMode>(std::max(0, cboMode_->currentIndex()));
}

QTreeWidget* PreviewControls::lstMaterials() const { return textures_->Widget(); }

void PreviewControls::LayOut() {
  // The mode list and "Edges" in the top-right corner, the materials along the bottom.
  const int w = view_->width(), h = view_->height();
  // Placed from right to left, each control from the one before. In a view 400 wide, a box 60 wide
  // lands at 334 and a mode list 90 wide at 236.
  chkEdges_->move(std::max(0, w - chkEdges_->width() - 6), 6);
  cboMode_->move(std::max(0, chkEdges_->x() - cboMode_->width() - 8), 2);
  lblNotice_->setGeometry(6, cboMode_->geometry().bottom() + 6, std::max(1, w - 12), lblNotice_->sizeHint().height() * 2);
  QTreeWidget* list = textures_->Widget();
  const int rows = std::max(1, list->topLevelItemCount()) + 1;
  const int rowHeight = std::max(list->fontMetrics().height() + 10, cboMode_->sizeHint().height());
  // At most half the view's height. With h = 600, three materials and rows 24 high, four rows give
  // 4 * 24 + 6 = 102, and the list starts at 492.
  const int listHeight = std::min(h / 2, rows * rowHeight + 6);
  list->setGeometry(6, std::max(0, h - listHeight - 6), std::clamp(w - 12, 1, 360), std::max(1, listHeight));
  picIn_->setGeometry(view_->rect());
  if (shaded_) shaded_->setGeometry(view_->rect());
}

void PreviewControls::TakeStoredPreview() {
  // Both views share these; what was chosen in the other, or before a
  // restart, holds here too.
  const int mode = preview_settings::Mode();
  const bool edges = preview_settings::Edges();
  // Compared before the list is set below; afterwards the two would agree and a change would go
  // unseen.
  const bool modeChanged = mode != cboMode_->currentIndex();
  {
    // Blocked only within this scope, so that taking over the settings neither writes them back
    // nor draws.
    const QSignalBlocker blockMode(cboMode_), blockEdges(chkEdges_);
    cboMode_->setCurrentIndex(mode);
    chkEdges_->setChecked(edges);
  }
  // modeApplied_ makes the first call go through even when the stored mode is the one the list
  // starts with.
  if (modeChanged || !modeApplied_) ModeChosen(false);
}

void PreviewControls::ModeChosen(bool redraw) {
  modeApplied_ = true;
  const bool shading = CurrentMode() != PreviewMode::Wireframe;
  // A failed attempt leaves its reason in unavailable_, which also keeps later mode changes from
  // trying again.
  if (shading && !shaded_ && unavailable_.isEmpty()) {
    QString why;
    if (ShadingAvailable(&why)) {
      shaded_ = new ShadedSurface(view_);
      shaded_->setGeometry(view_->rect());
      // A new child lies on top of its siblings and would cover the controls. Lowering it first
      // and the wireframe second leaves the wireframe at the bottom, the shading over it and the
      // controls above both.
      shaded_->lower();
      picIn_->lower();
      shaded_->SetPictures(textures_->Pictures());
      if (surfaceMade_) surfaceMade_(*shaded_);
    } else {
      unavailable_ = QStringLiteral("No shading here: %1. The wireframe is shown.").arg(why);
    }
  }
  chkEdges_->setEnabled(ShowsShading());
  picIn_->setVisible(!ShowsShading());
  if (shaded_) shaded_->setVisible(ShowsShading());
  textures_->Widget()->setVisible(shaded_ && CurrentMode() == PreviewMode::Textured);
  if (!ShowsShading()) {
    // Choosing the wireframe clears the notice; a shaded mode that cannot be had shows the reason
    // instead. While shading shows, the notice is left to Notice.
    lblNotice_->setText(shading ? unavailable_ : QString());
    lblNotice_->setVisible(shading);
  }
  // Set before the redraw, which may already call ShowMaterials.
  materialsStale_ = true;
  if (redraw) redraw_();
}

void PreviewControls::ShowMaterials(const std::vector<int32_t>& materials) {
  if (CurrentMode() != PreviewMode::Textured || !materialsStale_) return;
  materialsStale_ = false;
  textures_->ShowMaterials(materials);
  shaded_->SetPictures(textures_->Pictures());
  // The list's height follows its number of rows, which has just changed.
  LayOut();
}

void PreviewControls::Notice(const QString& text) {
  lblNotice_->setText(text);
  lblNotice_->setVisible(!text.isEmpty());
}

ShadedFrame PreviewControls::Frame(float yaw, float pitch, float zoom) const {
  // The pixel size is not filled in here; whoever paints the frame sets it.
  ShadedFrame frame;
  frame.yaw = yaw;
  frame.pitch = pitch;
  frame.zoom = zoom;
  frame.textured = CurrentMode() == PreviewMode::Textured;
  frame.edges = chkEdges_->isChecked();
  frame.background = view_->palette().color(QPalette::Base);
  return frame;
}
