#pragma once
#include "ui_common/prompts.h"

// The program's answers to the prompts seam: Qt's message and input boxes,
// Qt's file dialogs, the transform dialog and QMenu::exec.
class QtPrompts : public Prompts {
 public:
  void Message(QWidget* owner, const QString& text) override;
  SaveChoice AskSaveChanges(QWidget* owner, const QString& text) override;
  std::optional<QString> Input(QWidget* owner, const QString& prompt, const QString& caption,
                               const QString& defaultAnswer) override;
  std::optional<QString> OpenFile(const FileDialogRequest& request) override;
  std::optional<QString> SaveFile(const FileDialogRequest& request) override;
  std::optional<QString> ChooseFolder(QWidget* owner, const QString& title, const QString& initialPath) override;
  bool EditTransform(QWidget* owner, CMatrix& matrix) override;
  QAction* PopupMenu(QMenu* menu, const QPoint& globalPos) override;
  void Inform(QWidget* owner, const QString& text) override;
  bool Ask(QWidget* owner, const QString& text) override;
};
