#pragma once
#include <QImage>
#include <QWidget>

// Shows one texture picture scaled to fit, keeping its proportions: nearest
// neighbour when enlarged (so texels stay sharp), smooth when reduced, over a
// checkerboard that shows through where the picture is transparent.
class TexturePreview : public QWidget {
 public:
  explicit TexturePreview(QWidget* parent = nullptr);
  void SetPicture(QImage picture);
  const QImage& Picture() const { return picture_; }
  // Where the picture is drawn, in widget pixels (empty without a picture).
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};
