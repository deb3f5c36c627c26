#pragma once
#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "views/preview_controls.h"

class CCRPFile;
class CEntry;
class PreviewSurface;
class QCheckBox;
class QComboBox;
class QLabel;
class QTreeWidget;
class ShadedSurface;

// The 3D preview: one level of an object drawn as a rotatable wireframe, or
// shaded, or with the textures the user picks per material.
class ViewObject : public QWidget {
  Q_OBJECT
 public:
  explicit ViewObject(QWidget* parent = nullptr);
  ~ViewObject() override;
  void Display(std::shared_ptr<CEntry> ObjArti, int32_t Level);
  void Redraw();

  // The document the shown levels belong to and its file: material names,
  // texture images and the texture choices kept for the file come from here.
  // The view keeps what it needs of the document, not the document.
  void SetDocument(const CCRPFile* doc, const QString& filePath);

  // The items of the mode list, in order.
  using Mode = PreviewMode;
  Mode CurrentMode() const;

  // Zoom never leaves this range, however often the user zooms.
  static constexpr float kMinZoom = 0.001f;
  static constexpr float kMaxZoom = 1000.0f;

  float Yaw() const { return yaw_; }
  float Pitch() const { return pitch_; }
  float Zoom() const { return zoom_; }

  // The surface's coordinate system as the last Redraw set it up: the shorter
  // side spans -2.4..+2.4, the longer one proportionally more, y grows upward.
  QPointF ToSurface(QPointF widgetPos) const;
  QPointF ToWidget(QPointF surfacePos) const;
  // Left, top, right and bottom edge in surface coordinates (top > bottom).
  double LeftEdge() const { return ToSurface({0, 0}).x(); }
  double TopEdge() const { return ToSurface({0, 0}).y(); }
  double RightEdge() const { return ToSurface({scale_.width, scale_.height}).x(); }
  double BottomEdge() const { return ToSurface({scale_.width, scale_.height}).y(); }

  // What the last Redraw drew, for the window's tests.
  const QImage& Picture() const;
  std::span<const QLineF> Lines() const { return {lines_.data(), lineCount_}; }  // widget pixels
  QCheckBox* chkDamaged() const { return chkDamaged_; }
  QComboBox* cboAnim() const { return cboAnim_; }
  QComboBox* cboMode() const { return controls_->cboMode(); }
  QCheckBox* chkEdges() const { return controls_->chkEdges(); }
  // The textured mode's materials: a row per material, its texture drop-down
  // in the second column, and below it why its texture cannot be shown.
  QTreeWidget* lstMaterials() const { return controls_->lstMaterials(); }
  // What the shaded and textured modes say in place of a picture part: no
  // OpenGL here, or parts without vertex data.
  QLabel* lblNotice() const { return controls_->lblNotice(); }
  // The shaded surface, made when a shaded mode is first chosen and OpenGL can
  // be used; null before and without.
  ShadedSurface* Shaded() const { return controls_->Shaded(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Scale {
    double width = 1, height = 1;  // widget pixels
    double pixelsPerUnit = 1;
  };
  struct Circle {
    QPointF centre;
    double radius;
  };
  struct Text {
    QPointF topLeft;
    QColor colour;
  };
  // One thing to paint, in the order the parts are drawn: a part's circle,
  // then its lines (a range of lines_), then the next part.
  struct Step {
    enum Kind { kCircle, kLines, kText } kind;
    Circle circle{};
    size_t first = 0, count = 0;
    Text text{};
  };

  // Projection, line building and the texts of one redraw.
  void BuildScene();
  void Paint();
  void SetZoom(double value);
  // Enables "Damaged" when the animation has damage offsets (unticking it when
  // not); whether the offsets are to be shown.
  bool DamagedShown(int anim);
  // The level for the shaded surface, when the level or its state changed.
  void BuildShaded();
  void PaintShaded();

  std::shared_ptr<CEntry> objArti_;
  int32_t level_ = 0;
  std::vector<std::shared_ptr<CEntry>> partEntries_;

  float yaw_ = 0, pitch_ = 0, zoom_ = 1.0f;
  bool dragging_ = false;
  QPointF last_;
  int wheelRemainder_ = 0;

  // The surface's drawing colour carries over from one part and one redraw to the next.
  QColor drawColour_;
  bool reportedThisDisplay_ = false;
  bool redrawing_ = false;

  Scale scale_;
  std::vector<QPointF> projected_;
  std::vector<QLineF> lines_;  // the first lineCount_ are this redraw's
  size_t lineCount_ = 0;
  std::vector<Step> steps_;

  // What the shaded surface holds: the level, animation and damage state it
  // was built from; Display marks it stale.
  struct ShadedKey {
    const CEntry* object = nullptr;
    int32_t level = 0;
    int anim = 0;
    bool damaged = false;
    bool operator==(const ShadedKey&) const = default;
  };
  ShadedKey shadedKey_;
  bool shadedStale_ = true;
  // The materials of the level the surface holds.
  std::vector<int32_t> shadedMaterials_;
  bool noVertexData_ = false;

  PreviewSurface* picIn_ = nullptr;
  QCheckBox* chkDamaged_ = nullptr;
  QComboBox* cboAnim_ = nullptr;
  std::unique_ptr<PreviewControls> controls_;
};
