/*
 * Paints one picture centred in the widget. SetPicture stores the image and asks for a repaint;
 * PictureRect works the target out anew from the current widget size, so a resize leaves no stale
 * geometry.
 */
#include "views/texture_preview.h"

#include <QPainter>
#include <algorithm>

TexturePreview::TexturePreview(QWidget* parent) : QWidget(parent) {
  setMinimumSize(64, 64);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TexturePreview::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

QRect TexturePreview::PictureRect() const {
  if (picture_.isNull()) return {};
  // The smaller ratio makes both sides fit: a 50 x 50 picture in a 200 x 100 widget gets min(4, 2)
  // = 2 and lies 100 x 100 at (50, 0). The floor of one pixel keeps a very thin picture from
  // vanishing.
  const double scale =
      std::min(double(width()) / picture_.width(), double(height()) / picture_.height());
  const QSize size(std::max(1, int(picture_.width() * scale)), std::max(1, int(picture_.height() * scale)));
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TexturePreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect target = PictureRect();
  if (target.isEmpty()) return;
  // The checkerboard lies only under the picture, so its own bounds stay visible.
  constexpr int kSquare = 8;
  for (int y = target.top(); y <= target.bottom(); y += kSquare)
    for (int x = target.left(); x <= target.right(); x += kSquare) {
      const bool light = ((x - target.left()) / kSquare + (y - target.top()) / kSquare) % 2 == 0;
      painter.fillRect(QRect(x, y, kSquare, kSquare).intersected(target), light ? QColor(0xFF, 0xFF, 0xFF)
                                                                               : QColor(0xCC, 0xCC, 0xCC));
    }
  const bool enlarged = target.width() >= picture_.width();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !enlarged);
  painter.drawImage(target, picture_);
}
