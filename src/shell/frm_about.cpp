/*
 * Builds a small modal dialog of fixed size by placing each widget at pixel coordinates, without
 * layouts. A label that follows another on the same line takes its place from the first one's
 * width, so the order of creation matters. The frame around the credits is no widget: the
 * constructor keeps its rectangle in shpBorder_, places the credits by it, and paintEvent draws
 * it.
 */
#include "shell/frm_about.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "core/version.h"

namespace {

QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y, qreal points, bool bold,
                 const QColor& color = QColor()) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSizeF(points);
  font.setBold(bold);
  label->setFont(font);
  // The default colour is invalid and leaves the label with its inherited palette.
  if (color.isValid()) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
  }
  label->move(x, y);
  // Must follow the font change, as the size depends on it; the constructor reads width() straight
  // afterwards to place the next label.
  label->adjustSize();
  return label;
}

}  // namespace

frmAbout::frmAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("frmAbout");
  setWindowTitle("About...");
  setFixedSize(241, 241);
  setModal(true);

  QLabel* name = AddLabel(this, QString::fromUtf8(app::kTitle), 8, 8, 13.5, true);
  name->setObjectName("lblTitle");
  QLabel* tag = AddLabel(this, "5A", name->x() + name->width() + 4, 16, 8.25, true, QColor(0x80, 0x80, 0x80));
  tag->setObjectName("lblTag");

  QLabel* version = AddLabel(this, "Version: ", 8, 40, 8.25, false);
  lblVersion_ = AddLabel(this, "#.##", version->x() + version->width(), 40, 8.25, false);
  lblVersion_->setObjectName("lblVersion");
  lblVersion_->setText(QString("%1.%2.%3").arg(app::kVersionMajor).arg(app::kVersionMinor).arg(app::kVersionRevision));
  // AddLabel sized the label for the placeholder text, so it is sized again to fit the real
  // version.
  lblVersion_->adjustSize();

  shpBorder_ = QRect(8, 64, 225, 132);
  struct Line {
    const char* text;
    bool bold;
  };
  static const Line kCredits[] = {
      {"Original Format Hacking", true},
      {"The first readers of the file layout", false},
      {"Everyone who compared notes on it", false},
      {"Special Thanks", true},
      {"To the authors of a CRP reader plug-in", false},
      {"To the authors of a 10 FB expansion routine", false},
  };
  int y = shpBorder_.top() + 8;
  for (const Line& line : kCredits) {
    // Headings after the first get 8 pixels more above them. The lines start at 72, 88, 104, then
    // 120 + 8 = 128 for the second heading, 144 and 160, inside a frame that spans 64 to 196.
    if (line.bold && y > shpBorder_.top() + 8) y += 8;
    AddLabel(this, line.text, shpBorder_.left() + 8, y, 8.25, line.bold);
    y += 16;
  }

  cmdOK_ = new QPushButton("Blah blah blah...", this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setGeometry(8, 206, 225, 27);
  connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
}

void frmAbout::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setPen(QColor(0x80, 0x80, 0x80));
  // A one-pixel outline reaches one pixel beyond the given width and height, so both are cut by
  // one to stay inside shpBorder_.
  p.drawRect(shpBorder_.adjusted(0, 0, -1, -1));
}
