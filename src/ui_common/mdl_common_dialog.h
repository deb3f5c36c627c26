#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class Prompts;
class QWidget;

// The open and save dialogs as the program's callers use them: a filter
// specification of "description|pattern" pairs ("|" and ":" both separate),
// a title, a default extension and an initial path. The dialogs themselves go
// through the prompts seam, so that tests answer them.
namespace mdlCommonDialog {

// The filter list as the platform dialogs take it: every "|" and ":" becomes a
// NUL, and two NULs close the list.
QString PlatformFilter(const QString& FilterSpec);
// The text before the first NUL.
QString TrimAtNul(const QString& buffer);
// The n-th (1-based) "description NUL pattern" item of a NUL-separated list;
// empty when there is no such item.
QString GetFilterItem(const QString& filterList, int n);
// The pairs of a filter specification as Qt name filters, "description (pattern)".
QStringList QtFilters(const QString& FilterSpec);

// Both return true when the user chose a file. On a choice FilePath is its full
// path, FileTitle its name without folder, FilterSpec the chosen item
// ("description NUL pattern") and FilterIndex its 1-based number. On cancel
// FilePath, FileTitle and FilterSpec are empty and FilterIndex is -1 (open) or
// 0 (save).
bool ShowOpenDialog(Prompts& prompts, QString& FilePath, QString& FileTitle, bool MustExist, QString& FilterSpec,
                    int& FilterIndex, const QString& InitialDir, const QString& DialogTitle,
                    const QString& DefaultExt, QWidget* OwnerWindow);
bool ShowSaveDialog(Prompts& prompts, QString& FilePath, QString& FileTitle, bool PromptOverwrite,
                    QString& FilterSpec, int& FilterIndex, const QString& InitialDir, const QString& DialogTitle,
                    const QString& DefaultExt, QWidget* OwnerWindow);

// The form every caller uses: one "*.ext|*.ext" filter, no initial folder, an
// existing file for opening, an overwrite question for saving. The chosen
// path, or nullopt when the user cancelled.
std::optional<QString> AskOpenPath(Prompts& prompts, QWidget* owner, const QString& title, const QString& ext,
                                   const QString& initialPath = QString());
std::optional<QString> AskSavePath(Prompts& prompts, QWidget* owner, const QString& title, const QString& ext);
// The same with a filter list of several pairs; the first pair is
// selected at the start, and defaultExt is appended to a name typed without one.
std::optional<QString> AskOpenPathFiltered(Prompts& prompts, QWidget* owner, const QString& title,
                                           const QString& filterSpec, const QString& defaultExt,
                                           const QString& initialPath = QString());
// initialPath proposes a file (its folder and name) in the save dialog.
std::optional<QString> AskSavePathFiltered(Prompts& prompts, QWidget* owner, const QString& title,
                                           const QString& filterSpec, const QString& defaultExt,
                                           const QString& initialPath = QString());

}  // namespace mdlCommonDialog
