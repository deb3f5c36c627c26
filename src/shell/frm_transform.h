#pragma once
#include <QDialog>
#include <QString>
#include <array>

class CMatrix;
class Prompts;
class QLabel;
class QLineEdit;
class QPushButton;

// The cell text of a matrix element: "#####0.0######" (1 -> "1.0", 0.123456789 -> "0.1234568").
QString FormatTransformCell(float value);

// The transform editor: a 4x4 matrix as sixteen cells, written back into the
// caller's matrix only when OK is pressed.
class frmTransform : public QDialog {
  Q_OBJECT
 public:
  // Messages (a number too large for a cell) go through prompts.
  explicit frmTransform(Prompts& prompts, QWidget* owner = nullptr);

  // Fills the cells from Tr and shows the dialog modally. True only when it was
  // closed with OK; Cancel, Esc and the close box leave Tr untouched.
  bool EditTransform(CMatrix& Tr);
  // The matrix passed to EditTransform (edited in place after OK).
  CMatrix* GetTransform() const { return EditedTransform_; }
  // True after Cancel (or Esc, or the close box), false after OK and in a new dialog.
  bool Cancelled = false;

  // EditTransform's steps without the modal display, for code that drives the
  // dialog itself (tests, or a caller that shows it non-modally).
  void Load(CMatrix& Tr);
  QLineEdit* Cell(int index) const { return txtEl_[static_cast<size_t>(index)]; }
  QPushButton* OkButton() const { return cmdOK_; }
  QPushButton* CancelButton() const { return cmdCancel_; }

 public slots:
  // Reads all sixteen cells; when every number fits a 32-bit float writes them
  // all and closes, otherwise says which cell is wrong and stays open.
  void cmdOK_Click();
  void cmdCancel_Click();

 protected:
  // Esc and the close box come here: both count as Cancel.
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Prompts& prompts_;
  CMatrix* EditedTransform_ = nullptr;
  std::array<QLineEdit*, 16> txtEl_{};
  std::array<QLabel*, 6> lblInfo_{};
  QPushButton* cmdOK_;
  QPushButton* cmdCancel_;
};
