/*
 * Shows a text in one word-wrapped label that fills the widget inside a fixed margin.
 */
#include "shell/view_info.h"

namespace {
constexpr int kMargin = 8;
}

ViewInfo::ViewInfo(const QSize& size, QWidget* parent) : QWidget(parent) {
  setObjectName("vInfo");
  resize(size);
  lblViewTitle_ = new QLabel(this);
  lblViewTitle_->setObjectName("lblViewTitle");
  lblViewTitle_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text keeps Qt from reading a text that looks like HTML as markup.
  lblViewTitle_->setTextFormat(Qt::PlainText);
  lblViewTitle_->setWordWrap(true);
  lblViewTitle_->setGeometry(kMargin, kMargin, size.width() - 2 * kMargin, size.height() - 2 * kMargin);
  lblViewTitle_->setText("#");
}

void ViewInfo::Display(const QString& Info) {
  QString text = Info;
  text.replace("\r\n", "\n");
  lblViewTitle_->setText(text);
}
