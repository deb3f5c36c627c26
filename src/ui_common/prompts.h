#pragma once
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>

class QAction;
class QMenu;
class QWidget;
class CMatrix;

// What an open or save dialog is asked to do.
struct FileDialogRequest {
  QWidget* owner = nullptr;
  QString title;           // "Open", "Import", "Export"
  QStringList filters;     // Qt filter strings, e.g. "*.crp (*.crp)"
  QString defaultExt;      // without the dot, appended when the user types a name without one
  QString initialPath;     // file or folder shown first; may be empty
  bool mustExist = false;  // open: only an existing file may be chosen
  bool promptOverwrite = false;  // save: ask before replacing a file
};

// The answers to "Save changes to NAME?".
enum class SaveChoice { Save, Discard, Cancel };

// Every modal question the program asks goes through this seam: the program
// uses the Qt dialogs, tests plug in scripted answers.
class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box with an exclamation icon, an OK button and the application's title.
  virtual void Message(QWidget* owner, const QString& text) = 0;
  // A question with the buttons Save, Discard and Cancel (closing the box is Cancel).
  virtual SaveChoice AskSaveChanges(QWidget* owner, const QString& text) = 0;
  // An input box; nullopt when cancelled.
  virtual std::optional<QString> Input(QWidget* owner, const QString& prompt, const QString& caption,
                                       const QString& defaultAnswer) = 0;
  // The chosen file's full path; nullopt when cancelled.
  virtual std::optional<QString> OpenFile(const FileDialogRequest& request) = 0;
  virtual std::optional<QString> SaveFile(const FileDialogRequest& request) = 0;
  // A folder chooser starting at initialPath (may be empty); the chosen folder's full path, nullopt when cancelled.
  virtual std::optional<QString> ChooseFolder(QWidget* owner, const QString& title, const QString& initialPath) = 0;
  // The transform dialog on this matrix; true when confirmed with OK (the matrix then holds the cells).
  virtual bool EditTransform(QWidget* owner, CMatrix& matrix) = 0;
  // Shows a pop-up menu at a global position and returns the chosen action (null when dismissed).
  virtual QAction* PopupMenu(QMenu* menu, const QPoint& globalPos) = 0;

  // A report of what a command did: an information icon, an OK button and the application's title.
  virtual void Inform(QWidget* owner, const QString& text) = 0;
  // A question with the buttons Yes and No (closing the box is No); true for Yes.
  virtual bool Ask(QWidget* owner, const QString& text) = 0;
};
