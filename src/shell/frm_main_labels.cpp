// The product labels along the bottom edge: the credits link underlines while
// the mouse is over it and opens the About box.
#include <QLabel>
#include <QMouseEvent>

#include "shell/frm_about.h"
#include "shell/frm_main.h"
#include "shell/frm_main_private.h"

void frmMain::RunAboutBox(QWidget* owner) {
  frmAbout about(owner);
  about.exec();
}

void frmMain::lblCredits_Click() {
  Guard([&] {
    SetCreditsUnderline(false);
    lblCredits_->setCursor(Qt::ArrowCursor);
    lblCredits_->repaint();
    aboutRunner_(this);
    lblCredits_->setCursor(Qt::PointingHandCursor);
  });
}

void frmMain::SetCreditsUnderline(bool on) {
  QFont f = lblCredits_->font();
  if (f.underline() == on) return;
  f.setUnderline(on);
  lblCredits_->setFont(f);
}

void frmMain::mouseMoveEvent(QMouseEvent* event) {
  // Only the bare window background counts; moves over other controls that
  // reach the window leave the link as it is.
  if (!childAt(event->position().toPoint())) SetCreditsUnderline(false);
  QWidget::mouseMoveEvent(event);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    if (watched == lblCredits_) {
      SetCreditsUnderline(true);
      return true;
    }
    if (watched == lblAbout_ || watched == lblAboutMain_) {
      SetCreditsUnderline(false);
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonRelease && watched == lblCredits_) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && lblCredits_->rect().contains(mouse->position().toPoint())) {
      lblCredits_Click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
