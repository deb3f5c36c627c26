/*
 * Turns filter specifications and starting paths into file dialog requests, puts them to Prompts,
 * and unpacks the answers. The Ask functions narrow down to ShowOpenDialog or ShowSaveDialog,
 * which build the request with MakeRequest and hand the answer to Finish. The path, title, filter
 * and index travel as references that are read for the request first and overwritten afterwards,
 * on cancel as well. Filters exist in two forms: Qt's "description (patterns)" for the request,
 * and a NUL-separated list from which the filter in use is handed back.
 */
#include "ui_common/mdl_common_dialog.h"

#include <QDir>
#include <QFileInfo>

#include "ui_common/prompts.h"

namespace mdlCommonDialog {
namespace {

// Both '|' and ':' separate items, so neither can appear inside a description or pattern. An empty
// specification gives an empty list.
QStringList SpecItems(const QString& FilterSpec) {
  QString s = FilterSpec;
  s.replace(':', '|');
  QStringList items = s.split('|');
  // A specification ending in a separator leaves one empty item behind it.
  if (!items.isEmpty() && items.back().isEmpty()) items.pop_back();
  return items;
}

FileDialogRequest MakeRequest(const QString& FilePath, const QString& FilterSpec, const QString& InitialDir,
                              const QString& DialogTitle, const QString& DefaultExt, QWidget* OwnerWindow) {
  FileDialogRequest r;
  r.owner = OwnerWindow;
  r.title = DialogTitle;
  r.filters = QtFilters(FilterSpec);
  r.defaultExt = DefaultExt;
  // Only a relative path is joined to InitialDir; an absolute one stands alone, and without a path
  // the dialog starts from the directory itself.
  if (!FilePath.isEmpty() && !InitialDir.isEmpty() && QFileInfo(FilePath).isRelative())
    r.initialPath = QDir(InitialDir).filePath(FilePath);
  else
    r.initialPath = FilePath.isEmpty() ? InitialDir : FilePath;
  return r;
}

// An empty answer counts as a cancel. The caller's texts are then cleared and FilterIndex takes
// cancelIndex, which is -1 for opening and 0 for saving.
bool Finish(const std::optional<QString>& answer, QString& FilePath, QString& FileTitle, QString& FilterSpec,
            int& FilterIndex, int cancelIndex) {
  if (!answer || answer->isEmpty()) {
    FilePath.clear();
    FileTitle.clear();
    FilterSpec.clear();
    FilterIndex = cancelIndex;
    return false;
  }
  // Must be built before FilterSpec is overwritten below with the chosen item.
  const QString platformFilter = PlatformFilter(FilterSpec);
  FilePath = TrimAtNul(*answer);
  FileTitle = QFileInfo(FilePath).fileName();
  // The seam offers the filters in order and the callers pass one; the first is the one in use.
  FilterIndex = 1;
  FilterSpec = GetFilterItem(platformFilter, FilterIndex);
  return true;
}

}  // namespace

QString PlatformFilter(const QString& FilterSpec) {
  QString out;
  out.reserve(FilterSpec.size() + 2);
  for (QChar c : FilterSpec) out += (c == '|' || c == ':') ? QChar(0) : c;
  out += QChar(0);
  // The first NUL ends the last item and this one ends the list: "A|*.a" becomes A, NUL, *.a, NUL,
  // NUL.
  out += QChar(0);
  return out;
}

QString TrimAtNul(const QString& buffer) {
  const qsizetype nul = buffer.indexOf(QChar(0));
  return nul < 0 ? buffer : buffer.left(nul);
}

// Counts from 1 and returns description and pattern with the NUL still between them. For A, *.a,
// B, *.b and n = 2, two texts are skipped, pos is 6, and the result is B, NUL, *.b. An n past the
// last pair gives an empty string.
QString GetFilterItem(const QString& filterList, int n) {
  if (n < 1 || filterList.isEmpty()) return {};
  // Items are pairs: skip 2*(n-1) NUL-terminated texts, then take two.
  qsizetype pos = 0;
  for (int skip = 0; skip < 2 * (n - 1); ++skip) {
    const qsizetype nul = filterList.indexOf(QChar(0), pos);
    if (nul < 0) return {};
    pos = nul + 1;
  }
  // The two NULs that close the list: no item here.
  if (pos >= filterList.size() ||
      (filterList[pos] == QChar(0) && (pos + 1 >= filterList.size() || filterList[pos + 1] == QChar(0))))
    return {};
  const qsizetype descEnd = filterList.indexOf(QChar(0), pos);
  // A list without its closing NULs still yields whatever text is left.
  if (descEnd < 0) return filterList.mid(pos);
  const qsizetype patternEnd = filterList.indexOf(QChar(0), descEnd + 1);
  return patternEnd < 0 ? filterList.mid(pos) : filterList.mid(pos, patternEnd - pos);
}

// "Models|*.a;*.b" becomes "Models (*.a *.b)", since Qt separates patterns by spaces.
QStringList QtFilters(const QString& FilterSpec) {
  const QStringList items = SpecItems(FilterSpec);
  QStringList filters;
  for (qsizetype i = 0; i < items.size(); i += 2) {
    const QString& description = items[i];
    // With an odd number of items, the last description serves as its own pattern.
    QString pattern = i + 1 < items.size() ? items[i + 1] : description;
    pattern.replace(';', ' ');
    filters << description + " (" + pattern + ")";
  }
  return filters;
}

bool ShowOpenDialog(Prompts& prompts, QString& FilePath, QString& FileTitle, bool MustExist, QString& FilterSpec,
                    int& FilterIndex, const QString& InitialDir, const QString& DialogTitle,
                    const QString& DefaultExt, QWidget* OwnerWindow) {
  FileDialogRequest r = MakeRequest(FilePath, FilterSpec, InitialDir, DialogTitle, DefaultExt, OwnerWindow);
  r.mustExist = MustExist;
  return Finish(prompts.OpenFile(r), FilePath, FileTitle, FilterSpec, FilterIndex, -1);
}

bool ShowSaveDialog(Prompts& prompts, QString& FilePath, QString& FileTitle, bool PromptOverwrite,
                    QString& FilterSpec, int& FilterIndex, const QString& InitialDir, const QString& DialogTitle,
                    const QString& DefaultExt, QWidget* OwnerWindow) {
  FileDialogRequest r = MakeRequest(FilePath, FilterSpec, InitialDir, DialogTitle, DefaultExt, OwnerWindow);
  r.promptOverwrite = PromptOverwrite;
  return Finish(prompts.SaveFile(r), FilePath, FileTitle, FilterSpec, FilterIndex, 0);
}

std::optional<QString> AskOpenPath(Prompts& prompts, QWidget* owner, const QString& title, const QString& ext,
                                   const QString& initialPath) {
  return AskOpenPathFiltered(prompts, owner, title, "*." + ext + "|*." + ext, ext, initialPath);
}

std::optional<QString> AskSavePath(Prompts& prompts, QWidget* owner, const QString& title, const QString& ext) {
  return AskSavePathFiltered(prompts, owner, title, "*." + ext + "|*." + ext, ext);
}

std::optional<QString> AskOpenPathFiltered(Prompts& prompts, QWidget* owner, const QString& title,
                                           const QString& filterSpec, const QString& defaultExt,
                                           const QString& initialPath) {
  // ShowOpenDialog writes through its references, so it works on local copies. The empty
  // InitialDir lets initialPath reach the request unchanged.
  QString path = initialPath, fileTitle, filter = filterSpec;
  int filterIndex = 1;
  if (!ShowOpenDialog(prompts, path, fileTitle, true, filter, filterIndex, QString(), title, defaultExt, owner))
    return std::nullopt;
  return path;
}

std::optional<QString> AskSavePathFiltered(Prompts& prompts, QWidget* owner, const QString& title,
                                           const QString& filterSpec, const QString& defaultExt,
                                           const QString& initialPath) {
  QString path = initialPath, fileTitle, filter = filterSpec;
  int filterIndex = 1;
  if (!ShowSaveDialog(prompts, path, fileTitle, true, filter, filterIndex, QString(), title, defaultExt, owner))
    return std::nullopt;
  return path;
}

}  // namespace mdlCommonDialog
