/*
 * Keeps a ShadedRenderer inside a QOpenGLWidget. The setters store what is wanted and ask for a
 * repaint; paintGL, where Qt has the context current, sends changed levels and pictures to the
 * card and then draws. Cleanup empties the card before its context goes, and initializeGL marks
 * everything for sending again.
 */
#include "views/shaded_surface.h"

#include <QOpenGLContext>
#include <QPainter>
#include <QSurfaceFormat>
#include <cmath>

ShadedSurface::ShadedSurface(QWidget* parent) : QOpenGLWidget(parent) {
  setObjectName(QStringLiteral("picShaded"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setDepthBufferSize(24);
  setFormat(format);
}

ShadedSurface::~ShadedSurface() {
  // The base class destroys the context after this object is gone; its signal
  // must not reach Cleanup then.
  if (context()) disconnect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &ShadedSurface::Cleanup);
  Cleanup();
}

void ShadedSurface::Cleanup() {
  if (!renderer_.IsInitialized() || !context()) return;
  makeCurrent();
  renderer_.Release();
  // The images themselves stay in pictures_; only the record of what was sent goes, or the next
  // paint would skip them as already held.
  onCard_.clear();
  picturesChanged_ = !pictures_.empty();
  doneCurrent();
}

void ShadedSurface::SetLevel(std::shared_ptr<const ShadedLevel> level) {
  level_ = std::move(level);
  levelChanged_ = true;
  update();
}

void ShadedSurface::SetPictures(std::map<int32_t, QImage> pictures) {
  pictures_ = std::move(pictures);
  picturesChanged_ = true;
  update();
}

void ShadedSurface::SetFrame(const ShadedFrame& frame) {
  frame_ = frame;
  update();
}

void ShadedSurface::initializeGL() {
  // The context goes when the widget moves to another window; its objects with it.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &ShadedSurface::Cleanup, Qt::UniqueConnection);
  problem_.clear();
  if (!renderer_.Initialize(&problem_)) return;
  // A new context holds nothing yet: the level and the pictures go again.
  levelChanged_ = true;
  picturesChanged_ = true;
}

void ShadedSurface::paintGL() {
  if (!renderer_.IsInitialized()) return;
  if (levelChanged_) {
    levelChanged_ = false;
    // Without a level an empty one is uploaded, which replaces the previous model.
    renderer_.Upload(level_ ? *level_ : ShadedLevel{});
  }
  if (picturesChanged_) {
    picturesChanged_ = false;
    for (auto it = onCard_.begin(); it != onCard_.end();) {
      if (!pictures_.count(it->first)) {
        renderer_.SetPicture(it->first, {});
        it = onCard_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [material, picture] : pictures_) {
      const auto held = onCard_.find(material);
      // Copies of a QImage share one cacheKey until changed, so a new map with the same pictures
      // sends nothing.
      if (held != onCard_.end() && held->second == picture.cacheKey()) continue;
      renderer_.SetPicture(material, picture);
      onCard_[material] = picture.cacheKey();
    }
  }
  ShadedFrame frame = frame_;
  const qreal dpr = devicePixelRatioF();
  // A width of 401 at a ratio of 1.5 is 601.5, rounded to 602; the lower bound keeps a collapsed
  // widget at one pixel.
  frame.pixels = QSize(std::max(1, int(std::lround(width() * dpr))), std::max(1, int(std::lround(height() * dpr))));
  renderer_.Paint(frame);
  if (overlay_) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    overlay_(painter);
  }
}
