/*
 * Shows the program's modal dialogs and turns each outcome into a plain value: a choice, a bool,
 * an action, or an optional that is empty when the user cancels. Opening and saving a file share
 * one helper, which sets up a Qt file dialog from the request. Choosing a folder uses a subclass
 * that can make a missing folder on acceptance. Each box or dialog built here lives on the stack
 * and runs in exec(), so the caller waits and gets the answer as the return value, and nothing is
 * remembered between calls.
 */
#include "shell/qt_prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>

#include "core/version.h"
#include "shell/frm_transform.h"

namespace {

std::optional<QString> RunFileDialog(const FileDialogRequest& request, bool save) {
  QFileDialog dialog(request.owner, request.title);
  // Qt's own dialog everywhere, so the default extension and the checks behave the same on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving must accept a name that does not exist yet. Opening insists on an existing file only
  // when the request says mustExist.
  dialog.setFileMode(save ? QFileDialog::AnyFile : (request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
  // The option is a negative one: it is cleared, so that Qt asks before overwriting, only for a
  // save with promptOverwrite. In every other case it is set.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && request.promptOverwrite));
  if (!request.filters.isEmpty()) dialog.setNameFilters(request.filters);
  if (!request.defaultExt.isEmpty()) dialog.setDefaultSuffix(request.defaultExt);
  // A name typed without an extension takes the one of the type chosen in the list.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    // Matches a filter with exactly one plain pattern: "Picture (*.dds)" captures "dds". "Pictures
    // (*.png *.bmp)" and "All files (*)" do not match, and the suffix then stays as it was.
    static const QRegularExpression single(QStringLiteral("^[^(]*\\(\\*\\.(\\w+)\\)$"));
    const QRegularExpressionMatch m = single.match(filter);
    if (m.hasMatch()) dialog.setDefaultSuffix(m.captured(1));
  });
  if (!request.initialPath.isEmpty()) {
    const QFileInfo info(request.initialPath);
    // A folder is opened itself. Any other path is split, whether or not the file exists:
    // "/maps/a.crp" shows /maps with "a.crp" filled in as the name.
    if (info.isDir()) {
      dialog.setDirectory(info.absoluteFilePath());
    } else {
      dialog.setDirectory(info.absolutePath());
      dialog.selectFile(info.fileName());
    }
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(files.front());
}

// A folder chooser that takes a new folder's name as well: a proposed folder
// that is not there yet is made when the user accepts it.
class FolderDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // The folder has to be made before the base class runs, because QFileDialog::accept in Directory
  // mode turns down a folder that does not exist and keeps the dialog open.
  void accept() override {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty()) {
      const QFileInfo info(chosen.front());
      // QDir::mkdir makes one level only, hence the test that the parent is there. With a missing
      // parent nothing is made and the base class judges the path as it stands.
      if (!info.exists() && info.dir().exists()) QDir().mkdir(info.absoluteFilePath());
    }
    QFileDialog::accept();
  }
};

}  // namespace

void QtPrompts::Message(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(app::kTitle), text, QMessageBox::Ok, owner);
  box.exec();
}

SaveChoice QtPrompts::AskSaveChanges(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(app::kTitle), text,
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner);
  box.setDefaultButton(QMessageBox::Save);
  // Esc and the window's close button count as Cancel, so dismissing the box never discards
  // changes.
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Save:
      return SaveChoice::Save;
    case QMessageBox::Discard:
      return SaveChoice::Discard;
    default:
      return SaveChoice::Cancel;
  }
}

// An empty optional means the user cancelled; an accepted empty field comes back as an empty
// string, so callers can tell the two apart.
std::optional<QString> QtPrompts::Input(QWidget* owner, const QString& prompt, const QString& caption,
                                        const QString& defaultAnswer) {
  QInputDialog dialog(owner);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(defaultAnswer);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

std::optional<QString> QtPrompts::OpenFile(const FileDialogRequest& request) { return RunFileDialog(request, false); }

std::optional<QString> QtPrompts::SaveFile(const FileDialogRequest& request) { return RunFileDialog(request, true); }

std::optional<QString> QtPrompts::ChooseFolder(QWidget* owner, const QString& title, const QString& initialPath) {
  FolderDialog dialog(owner, title);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  // Qt heeds this option only in Directory mode, which the line before selects.
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!initialPath.isEmpty()) {
    const QFileInfo proposal(initialPath);
    if (proposal.isDir()) {
      dialog.setDirectory(initialPath);
    } else {
      // A proposed folder that is not there yet: its parent, with its name typed in.
      dialog.setDirectory(proposal.absolutePath());
      dialog.selectFile(proposal.fileName());
    }
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList folders = dialog.selectedFiles();
  if (folders.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(folders.front());
}

bool QtPrompts::EditTransform(QWidget* owner, CMatrix& matrix) {
  frmTransform dialog(*this, owner);
  return dialog.EditTransform(matrix);
}

// Returns the action chosen, or null when the menu is closed without a choice.
QAction* QtPrompts::PopupMenu(QMenu* menu, const QPoint& globalPos) { return menu->exec(globalPos); }

void QtPrompts::Inform(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(app::kTitle), text, QMessageBox::Ok, owner);
  box.exec();
}

bool QtPrompts::Ask(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(app::kTitle), text, QMessageBox::Yes | QMessageBox::No,
                  owner);
  // No is both the default and the escape answer, so Enter, Esc and closing the box all return
  // false unless the user moves to Yes.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}
