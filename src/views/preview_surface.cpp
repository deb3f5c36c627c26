/*
 * Keeps a picture of the widget's size in device pixels, handed out by Picture for drawing and
 * painted back by paintEvent. Before the first picture exists the widget shows the palette's base
 * colour.
 */
#include "views/preview_surface.h"

#include <QPainter>
#include <QPaintEvent>
#include <algorithm>

PreviewSurface::PreviewSurface(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("picIn"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage& PreviewSurface::Picture(qreal devicePixelRatio) {
  // At a ratio of 1.5, a width of 101 gives 152 pixels; an empty widget still gets one.
  const QSize device(std::max(1, qRound(width() * devicePixelRatio)), std::max(1, qRound(height() * devicePixelRatio)));
  if (picture_.size() != device || picture_.devicePixelRatio() != devicePixelRatio) {
    // The new image's pixels are uninitialised, so the caller has to fill all of it.
    picture_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(devicePixelRatio);
  }
  return picture_;
}

void PreviewSurface::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (picture_.isNull()) {
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    return;
  }
  painter.drawImage(QPointF(0, 0), picture_);
}
