#pragma once
#include <QAction>
#include <QMenu>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui_common/prompts.h"

// Answers the program's questions from a script and records what was asked.
// An unexpected question fails the running test instead of blocking it.
class ScriptedPrompts : public Prompts {
 public:
  // Recorded questions.
  std::vector<QString> messages;
  std::vector<QString> inputPrompts;
  std::vector<QString> saveQuestions;  // "Save changes to NAME?" and the like
  std::vector<FileDialogRequest> openRequests, saveRequests;
  std::vector<QString> folderTitles;  // the title of each folder chooser shown
  std::vector<QString> folderPaths;   // the folder each one proposed
  std::vector<QStringList> menus;  // the texts of the actions of each menu shown
  std::vector<QPoint> menuPositions;  // where each menu was shown (global coordinates)

  // Scripted answers, taken in order.
  std::deque<std::optional<QString>> inputs;
  std::deque<SaveChoice> saveChoices;
  std::deque<std::optional<QString>> openAnswers, saveAnswers, folderAnswers;
  // Edits the matrix as the user would; returns whether OK was pressed.
  std::deque<std::function<bool(CMatrix&)>> transformEdits;
  // The text of the action to pick in each menu; nullopt dismisses the menu.
  std::deque<std::optional<QString>> menuChoices;
  // Reports shown, and yes/no questions asked with their scripted answers.
  std::vector<QString> reports;
  std::vector<QString> questions;
  std::deque<bool> answers;

  void Message(QWidget*, const QString& text) override;
  SaveChoice AskSaveChanges(QWidget*, const QString& text) override;
  std::optional<QString> Input(QWidget*, const QString& prompt, const QString& caption,
                               const QString& defaultAnswer) override;
  std::optional<QString> OpenFile(const FileDialogRequest& request) override;
  std::optional<QString> SaveFile(const FileDialogRequest& request) override;
  std::optional<QString> ChooseFolder(QWidget*, const QString& title, const QString& initialPath) override;
  bool EditTransform(QWidget*, CMatrix& matrix) override;
  QAction* PopupMenu(QMenu* menu, const QPoint&) override;
  void Inform(QWidget*, const QString& text) override;
  bool Ask(QWidget*, const QString& text) override;
};
