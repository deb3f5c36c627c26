#pragma once
#include <QImage>
#include <QOpenGLWidget>
#include <QString>

class QPainter;
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "views/shaded_renderer.h"

// The shaded preview's drawing surface. The level and the pictures go to the
// card at the first paint after they change; turning and zooming only paint.
// Mouse events go through to the view that owns it.
class ShadedSurface : public QOpenGLWidget {
  Q_OBJECT
 public:
  explicit ShadedSurface(QWidget* parent = nullptr);
  ~ShadedSurface() override;

  void SetLevel(std::shared_ptr<const ShadedLevel> level);
  // Every material's picture for the textured mode (materials left out show
  // the UV checker). Pictures already on the card stay there.
  void SetPictures(std::map<int32_t, QImage> pictures);
  void SetFrame(const ShadedFrame& frame);
  const ShadedFrame& Frame() const { return frame_; }
  // Painted over each frame with the widget's own coordinates (the whole
  // model's effect glyphs); none paints nothing.
  void SetOverlay(std::function<void(QPainter&)> overlay) {
    overlay_ = std::move(overlay);
    update();
  }

  // How many times a level went to the card.
  int Uploads() const { return renderer_.Uploads(); }
  // Why nothing can be drawn (the shaders could not be built); empty when all is well.
  const QString& Problem() const { return problem_; }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void Cleanup();

  ShadedRenderer renderer_;
  QString problem_;
  std::shared_ptr<const ShadedLevel> level_;
  bool levelChanged_ = false;
  std::map<int32_t, QImage> pictures_;  // wanted
  std::map<int32_t, qint64> onCard_;    // QImage::cacheKey of what the card holds
  bool picturesChanged_ = false;
  ShadedFrame frame_;
  std::function<void(QPainter&)> overlay_;
};
