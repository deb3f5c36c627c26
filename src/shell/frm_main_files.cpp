// How a document comes in and goes out: open, save, save as, the unsaved-changes
// question, the recent files and dropped files.
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUndoStack>
#include <QUrl>
#include <exception>

#include "document/content_tree.h"
#include "document/crp_file.h"
#include "platform/file_io.h"
#include "shell/frm_main.h"
#include "shell/frm_main_private.h"
#include "shell/settings.h"
#include "ui_common/mdl_common_dialog.h"
#include "ui_common/prompts.h"
#include "views/view_base.h"


// Both ways a file can fail end in one refusal: OpenFile returns false and leaves its reason in
// LastError, while BuildContentTree throws. The new document stays in a local until both have
// passed, so a refused file leaves the current document, title and undo steps as they were. The
// result turns true only as the last step.
bool frmMain::LoadFile(const QString& FilePath) {
  bool opened = false;
  Guard([&] {
    auto doc = std::make_unique<CCRPFile>();
    std::vector<TreeNode> nodes;
    bool ok = doc->OpenFile(ui::LocalPath(FilePath));
    std::string reason = ok ? std::string() : doc->LastError();
    if (ok) {
      // The tree is computed before anything changes, so that a document the
      // tree cannot show is refused like any other bad file.
      try {
        nodes = BuildContentTree(*doc);
      } catch (const std::exception& e) {
        ok = false;
        reason = e.what();
      }
    }
    if (!ok) {
      prompts_.Message(this, QString::fromUtf8(CrpRefusalText(reason)));
      return;
    }
    // The old document's steps go with it.
    undo_->clear();
    // Clearing the stack also made it clean, so MaybeSave will not ask about the fresh document.
    // The assignment releases the previous one, and vBase_ holds a plain pointer, so it must get
    // the new address straight away.
    doc_ = std::move(doc);
    vBase_->SetDocument(doc_.get());
    CrpFileName_ = FilePath;
    UpdateTitle();
    settings::AddRecentFile(FilePath);
    FillRecentMenu();
    cmdSave_->setEnabled(true);
    HideAllViews();
    cmdTools_->setEnabled(true);
    FillTree(std::move(nodes));
    opened = true;
  });
  return opened;
}

void frmMain::cmdOpen_Click() {
  Guard([&] {
    // Asked before the file dialog. If the user picks Discard and then cancels the dialog, the
    // document is still open and still counts as changed.
    if (!MaybeSave()) return;
    const auto path = mdlCommonDialog::AskOpenPath(prompts_, this, "Open", "crp", settings::LastOpenPath());
    if (!path) return;
    // Remembered before loading, so a file that then fails to load is still offered next time.
    settings::SetLastOpenPath(*path);
    LoadFile(*path);
  });
}

void frmMain::cmdSave_Click() {
  Guard([&] {
    if (CrpFileName_.isEmpty() || !doc_) return;
    SaveTo(CrpFileName_);
  });
}

// Needs a loaded document. A failed write is reported here, so callers just stop on false, and the
// undo stack stays unclean so that the question about unsaved changes comes up again.
bool frmMain::SaveTo(const QString& path) {
  try {
    doc_->WriteFile(ui::LocalPath(path));
  } catch (const std::exception& e) {
    prompts_.Message(this, "The file was not saved: " + QString::fromUtf8(e.what()));
    return false;
  }
  undo_->setClean();
  return true;
}

void frmMain::cmdSaveAs_Click() {
  Guard([&] {
    if (!doc_) return;
    const auto path = mdlCommonDialog::AskSavePath(prompts_, this, "Save As", "crp");
    // The document takes its new name only after the write succeeded; a failed Save As leaves it
    // tied to the old file.
    if (!path || !SaveTo(*path)) return;
    CrpFileName_ = *path;
    UpdateTitle();
    settings::AddRecentFile(*path);
    FillRecentMenu();
  });
}

void frmMain::OpenRecent(const QString& path) {
  Guard([&] {
    // Checked before MaybeSave, so nobody is asked about unsaved changes for a file that cannot be
    // opened anyway.
    if (!OrdinaryFileExists(ui::LocalPath(path))) {
      settings::RemoveRecentFile(path);
      FillRecentMenu();
      prompts_.Message(this, "The file " + path + " no longer exists; it was taken off the recent files.");
      return;
    }
    if (!MaybeSave()) return;
    LoadFile(path);
  });
}

void frmMain::FillRecentMenu() {
  mnuRecent_->clear();
  const QStringList files = settings::RecentFiles();
  for (const QString& file : files) {
    QAction* a = mnuRecent_->addAction(file);
    // The path is captured by value because the list it comes from ends with this function.
    connect(a, &QAction::triggered, this, [this, file] { OpenRecent(file); });
  }
  mnuRecent_->setEnabled(!files.isEmpty());
}

// True means the caller may replace or close the document. Cancel and a failed save both give
// false.
bool frmMain::MaybeSave() {
  if (!doc_ || undo_->isClean()) return true;
  const QString name = QFileInfo(CrpFileName_).fileName();
  switch (prompts_.AskSaveChanges(this, "Save changes to " + name + "?")) {
    case SaveChoice::Save:
      return SaveTo(CrpFileName_);
    case SaveChoice::Discard:
      return true;
    case SaveChoice::Cancel:
      break;
  }
  return false;
}

void frmMain::closeEvent(QCloseEvent* event) {
  // Starts as false, so the window stays open unless MaybeSave has actually agreed.
  bool close = false;
  Guard([&] { close = MaybeSave(); });
  if (!close) {
    event->ignore();
    return;
  }
  settings::SetWindowGeometry(saveGeometry());
  event->accept();
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  // toLocalFile gives forward slashes; on Windows "C:/m/car.crp" becomes "C:\m\car.crp" before it
  // is remembered and shown. The extension is not checked here: LoadFile decides whether the file
  // is usable.
  const QString path = QDir::toNativeSeparators(urls.front().toLocalFile());
  Guard([&] {
    if (!MaybeSave()) return;
    settings::SetLastOpenPath(path);
    LoadFile(path);
  });
}
