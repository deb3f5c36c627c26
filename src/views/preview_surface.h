#pragma once
#include <QImage>
#include <QWidget>

// The preview's drawing surface: it keeps the last picture drawn into it, so it
// repaints itself when uncovered without asking the document again. Mouse
// events go through to the view that owns it.
class PreviewSurface : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewSurface(QWidget* parent = nullptr);

  // The picture, sized to the widget (in device pixels); drawn into by the view.
  QImage& Picture(qreal devicePixelRatio);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};
