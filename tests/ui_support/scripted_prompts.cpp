/*
 * Plays back a test's script in place of real dialogs. An override that needs an answer first
 * records what it was shown, if it records at all, and then takes the front entry of the queue for
 * that kind of question. When the queue is empty it marks the running test failed and returns the
 * dismissing answer, so the code under test carries on as if the user had cancelled.
 */
#include "scripted_prompts.h"

#include <QtTest>

namespace {
// The queue running dry and a scripted nullopt both return nullopt, but only the first fails the
// test. A scripted nullopt is used up like any other answer.
template <class T>
std::optional<T> Next(std::deque<std::optional<T>>& answers, const char* what) {
  if (answers.empty()) {
    QTest::qFail((QString("unexpected ") + what).toUtf8().constData(), __FILE__, __LINE__);
    return std::nullopt;
  }
  // Taken apart rather than copied whole: GCC 12 at -O2 warns, wrongly, that
  // copying an optional QString may read an unset value.
  const bool answered = answers.front().has_value();
  T value = answered ? *answers.front() : T();
  answers.pop_front();
  if (!answered) return std::nullopt;
  return value;
}
}  // namespace

void ScriptedPrompts::Message(QWidget*, const QString& text) { messages.push_back(text); }

SaveChoice ScriptedPrompts::AskSaveChanges(QWidget*, const QString& text) {
  saveQuestions.push_back(text);
  if (saveChoices.empty()) {
    QTest::qFail("unexpected save question", __FILE__, __LINE__);
    return SaveChoice::Cancel;
  }
  const SaveChoice choice = saveChoices.front();
  saveChoices.pop_front();
  return choice;
}

std::optional<QString> ScriptedPrompts::Input(QWidget*, const QString& prompt, const QString&, const QString&) {
  inputPrompts.push_back(prompt);
  return Next(inputs, "input box");
}

std::optional<QString> ScriptedPrompts::OpenFile(const FileDialogRequest& request) {
  openRequests.push_back(request);
  return Next(openAnswers, "open dialog");
}

std::optional<QString> ScriptedPrompts::SaveFile(const FileDialogRequest& request) {
  saveRequests.push_back(request);
  return Next(saveAnswers, "save dialog");
}

std::optional<QString> ScriptedPrompts::ChooseFolder(QWidget*, const QString& title, const QString& initialPath) {
  folderTitles.push_back(title);
  folderPaths.push_back(initialPath);
  return Next(folderAnswers, "folder chooser");
}

bool ScriptedPrompts::EditTransform(QWidget*, CMatrix& matrix) {
  if (transformEdits.empty()) {
    QTest::qFail("unexpected transform dialog", __FILE__, __LINE__);
    return false;
  }
  // Copied out before the pop, which destroys the queued function.
  auto edit = transformEdits.front();
  transformEdits.pop_front();
  return edit(matrix);
}

QAction* ScriptedPrompts::PopupMenu(QMenu* menu, const QPoint& globalPos) {
  menuPositions.push_back(globalPos);
  // Recorded before an answer is taken, so the texts are kept even when the menu is dismissed or
  // the script has run out.
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  menus.push_back(texts);
  const auto choice = Next(menuChoices, "pop-up menu");
  if (!choice) return nullptr;
  // The whole text must match, and the first match wins. Triggering the action runs its directly
  // connected slots before this returns.
  for (QAction* a : menu->actions())
    if (a->text() == *choice) {
      a->trigger();
      return a;
    }
  QTest::qFail(("no menu item " + *choice).toUtf8().constData(), __FILE__, __LINE__);
  return nullptr;
}

void ScriptedPrompts::Inform(QWidget*, const QString& text) { reports.push_back(text); }

bool ScriptedPrompts::Ask(QWidget*, const QString& text) {
  questions.push_back(text);
  if (answers.empty()) {
    QTest::qFail("unexpected yes/no question", __FILE__, __LINE__);
    return false;
  }
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}
