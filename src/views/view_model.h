#pragma once
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "views/preview_controls.h"
#include "views/shaded_model.h"

class CCRPFile;
class PreviewSurface;
class QCheckBox;
class QComboBox;
class QLabel;
class QPainter;
class QTreeWidget;
class ShadedSurface;
struct ShadedFrame;

// The whole model: every object at its transform, one level of each (chosen
// for all in one drop-down), effects as small marked glyphs with their names
// on hover; drawn as a wireframe, shaded or textured, turned and zoomed as the
// level preview is. A click on a part names its object and level; a click on
// a glyph names its effect.
class ViewModel : public QWidget {
  Q_OBJECT
 public:
  explicit ViewModel(QWidget* parent = nullptr);
  ~ViewModel() override;

  // Builds the model from the document (the view keeps what it draws, not the
  // document); the file path keys the texture picks.
  void Display(const CCRPFile* doc, const QString& filePath);
  void Redraw();

  using Mode = PreviewMode;
  Mode CurrentMode() const;
  ModelLevelChoice LevelChoice() const;

  float Yaw() const { return yaw_; }
  float Pitch() const { return pitch_; }
  float Zoom() const { return zoom_; }

  // Where a point of the world (before the model is centred) is drawn, in widget pixels.
  QPointF ToWidget(const std::array<float, 3>& world) const;
  // The effect whose glyph lies under a widget point, or null.
  const ModelEffect* EffectAt(QPointF widgetPos) const;
  // The nearest drawn part under a widget point: its object and level.
  const ModelObject* ObjectAt(QPointF widgetPos) const;

  // What was drawn last: the wireframe's picture, or the shaded surface's frame.
  QImage Grab();
  const ShadedModel& Model() const { return model_; }
  std::span<const QLineF> Lines() const { return {lines_.data(), lineCount_}; }
  QComboBox* cboMode() const { return controls_->cboMode(); }
  QComboBox* cboLevel() const { return cboLevel_; }
  QCheckBox* chkEdges() const { return controls_->chkEdges(); }
  QLabel* lblNotice() const { return controls_->lblNotice(); }
  QTreeWidget* lstMaterials() const { return controls_->lstMaterials(); }
  ShadedSurface* Shaded() const { return controls_->Shaded(); }

  // The glyph's look: a diamond of this colour with a dark rim.
  static QColor GlyphColour();

 signals:
  void LevelPicked(int32_t object, int32_t level);
  void EffectPicked(int32_t object);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void LayOut();
  void Rebuild();
  // Every vertex and glyph where this frame puts it, in widget pixels.
  void Project();
  void PaintWireframe();
  void PaintShaded();
  void PaintGlyphs(QPainter& painter) const;
  double Scale() const;  // widget pixels per model unit at this zoom
  ShadedFrame Frame() const;

  const CCRPFile* doc_ = nullptr;
  ShadedModel model_;
  bool built_ = false;
  std::vector<QPointF> projected_;
  std::vector<float> depth_;
  std::vector<QPointF> glyphs_;
  std::vector<QLineF> lines_;
  size_t lineCount_ = 0;

  float yaw_ = 0, pitch_ = 0, zoom_ = 1.0f;
  bool dragging_ = false, moved_ = false;
  QPointF pressAt_, last_;
  int wheelRemainder_ = 0;
  bool redrawing_ = false;
  bool levelUploaded_ = false;

  PreviewSurface* picIn_ = nullptr;
  QComboBox* cboLevel_ = nullptr;
  std::unique_ptr<PreviewControls> controls_;
};
