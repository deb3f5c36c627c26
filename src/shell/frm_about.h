/*
 * A dialog that gives callers its version label and OK button through accessors, and overrides
 * paintEvent to take part in its own drawing.
 */
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// The About box: product name, version and credits.
class frmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit frmAbout(QWidget* owner = nullptr);
  QLabel* VersionLabel() const { return lblVersion_; }
  QPushButton* OkButton() const { return cmdOK_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* lblVersion_;
  QPushButton* cmdOK_;
  QRect shpBorder_;
};
