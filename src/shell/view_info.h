#pragma once
#include <QLabel>
#include <QString>
#include <QWidget>

// The information view: a fixed text for entries that have no editor of their own.
class ViewInfo : public QWidget {
  Q_OBJECT
 public:
  // The label is sized once, from the size the control is created with.
  explicit ViewInfo(const QSize& size, QWidget* parent = nullptr);
  // Line breaks ("\r\n" or "\n") in Info start new lines.
  void Display(const QString& Info);
  // The text shown, one "\n" per line break.
  QString Text() const { return lblViewTitle_->text(); }

 private:
  QLabel* lblViewTitle_;
};
