/*
 * Lets the user edit a 4x4 matrix as text and puts the numbers back on confirmation. Load
 * remembers the caller's matrix by address and fills the cells, and EditTransform then runs the
 * dialog. OK parses all cells into a buffer before it touches the matrix, so a rejected number
 * changes nothing. The other ways out go through reject, which sets Cancelled. The matrix must
 * therefore stay alive until the dialog has finished with it.
 */
#include "shell/frm_transform.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "core/matrix.h"
#include "ui_common/number_text.h"
#include "ui_common/prompts.h"

QString FormatTransformCell(float value) { return QString::fromStdString(FormatFloatDecimals(value)); }

namespace {
// The size is fixed because cells, buttons and painted bands all sit at absolute pixel positions.
constexpr int kClientWidth = 297, kClientHeight = 185;
}

frmTransform::frmTransform(Prompts& prompts, QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      prompts_(prompts) {
  setObjectName("frmTransform");
  setWindowTitle("Edit Transform");
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);

  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // Cells are numbered row by row: row 2, column 3, counted from 0, is cell 11. Load and
      // cmdOK_Click use the same formula, so the three must change together.
      const int i = r * 4 + c;
      auto* cell = new QLineEdit(this);
      cell->setObjectName(QString("txtEl_%1").arg(i));
      cell->setGeometry(24 + 68 * c, 24 + 32 * r, 61, 21);
      if (c == 3) {
        // The fourth column is shown for reference and cannot be typed in,
        // but OK still writes back what it shows.
        cell->setReadOnly(true);
        QPalette p = cell->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        cell->setPalette(p);
      }
      // Lets eventFilter select a cell's text when the cell gains focus.
      cell->installEventFilter(this);
      txtEl_[static_cast<size_t>(i)] = cell;
    }

  static const char* const kHeadings[6] = {"X", "Y", "Z", "X'", "Y'", "Z'"};
  // Three column headings, then three row headings. The rows step by 32 pixels like the cells; the
  // fourth row and fourth column have no heading.
  static const QPoint kHeadingAt[6] = {{48, 4}, {120, 4}, {188, 4}, {4, 28}, {4, 60}, {4, 92}};
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(kHeadings[i], this);
    label->setObjectName(QString("lblInfo_%1").arg(i));
    label->move(kHeadingAt[i]);
    label->adjustSize();
    lblInfo_[static_cast<size_t>(i)] = label;
  }

  cmdOK_ = new QPushButton("OK", this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setGeometry(152, 152, 65, 25);
  cmdCancel_ = new QPushButton("Cancel", this);
  cmdCancel_->setObjectName("cmdCancel");
  cmdCancel_->setGeometry(224, 152, 65, 25);
  // No default button: Enter in a cell must not confirm the dialog.
  for (QPushButton* b : {cmdOK_, cmdCancel_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  connect(cmdOK_, &QPushButton::clicked, this, &frmTransform::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmTransform::cmdCancel_Click);

  // setTabOrder links two widgets at a time, so the chain is built pair by pair: the cells in
  // index order, then OK, then Cancel.
  QWidget* previous = txtEl_[0];
  for (size_t i = 1; i < txtEl_.size(); ++i) {
    setTabOrder(previous, txtEl_[i]);
    previous = txtEl_[i];
  }
  setTabOrder(previous, cmdOK_);
  setTabOrder(cmdOK_, cmdCancel_);
}

// Keeps a pointer, not a copy. Cancelled is left alone here; it changes when the dialog is closed.
void frmTransform::Load(CMatrix& Tr) {
  EditedTransform_ = &Tr;
  for (int16_t r = 0; r < 4; ++r)
    for (int16_t c = 0; c < 4; ++c) txtEl_[static_cast<size_t>(r * 4 + c)]->setText(FormatTransformCell(Tr.Item(r, c)));
  txtEl_[0]->setFocus();
  txtEl_[0]->selectAll();
}

bool frmTransform::EditTransform(CMatrix& Tr) {
  Load(Tr);
  return exec() == QDialog::Accepted && !Cancelled;
}

void frmTransform::cmdOK_Click() {
  if (!EditedTransform_) return;
  // First pass: parse everything into values. The matrix is written only after the last cell has
  // passed, so it never ends up half updated.
  std::array<float, 16> values{};
  for (size_t i = 0; i < txtEl_.size(); ++i) {
    const QString text = txtEl_[i]->text();
    if (!ToFloat32(ReadNumberText(text.toStdString()), values[i])) {
      // The message counts from 1: cell 7 is reported as row 2, column 4.
      prompts_.Message(this, QString("The number in row %1, column %2 (\"%3\") is too large for a transform cell.")
                                 .arg(i / 4 + 1)
                                 .arg(i % 4 + 1)
                                 .arg(text));
      txtEl_[i]->setFocus();
      txtEl_[i]->selectAll();
      return;
    }
  }
  // Untouched cells are also written from their text. An element of 0.123456789 was shown as
  // 0.1234568, and that shorter number is what goes back.
  for (int16_t r = 0; r < 4; ++r)
    for (int16_t c = 0; c < 4; ++c) EditedTransform_->SetItem(r, c, values[static_cast<size_t>(r * 4 + c)]);
  Cancelled = false;
  accept();
}

void frmTransform::cmdCancel_Click() { reject(); }

void frmTransform::reject() {
  // Set before the base call, which ends the modal loop EditTransform is waiting in.
  Cancelled = true;
  QDialog::reject();
}

bool frmTransform::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (auto* cell = qobject_cast<QLineEdit*>(watched)) {
      // A mouse click places the cursor after focusing; select once it has.
      cell->selectAll();
      QTimer::singleShot(0, cell, &QLineEdit::selectAll);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void frmTransform::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  const QColor grey(0x80, 0x80, 0x80), lightGrey(0xE0, 0xE0, 0xE0);
  p.setPen(grey);
  p.setBrush(lightGrey);
  // A one-pixel outline makes drawRect cover one pixel more than the given width and height, hence
  // the "- 1" on each size.
  p.drawRect(0, 0, kClientWidth - 1, 21 - 1);   // behind the column headings
  p.drawRect(0, 20, 21 - 1, 125 - 1);           // behind the row headings
  p.setPen(QColor(0x00, 0xC0, 0x00));
  p.setBrush(QColor(0xC0, 0xFF, 0xC0));
  // Spans x 20 to 224 and y 116 to 144. That frames the first three cells of the bottom row, which
  // start at y 120, and stops short of the read-only fourth column at x 228.
  p.drawRect(20, 116, 205 - 1, 29 - 1);         // the translation row
}
