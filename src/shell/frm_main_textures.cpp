// The document's texture images as a folder of picture files: Tools → Export
// Textures and Import Textures.
#include <QFileInfo>
#include <QStringList>

#include "document/crp_file.h"
#include "exchange/texture_folder.h"
#include "texture/fsh.h"
#include "shell/frm_main.h"
#include "shell/frm_main_private.h"
#include "ui_common/prompts.h"

namespace {

// Where the folder chooser starts: beside the open file.
QString StartFolder(const QString& crpPath) { return crpPath.isEmpty() ? QString() : QFileInfo(crpPath).absolutePath(); }

// Proposed for an export: <model>-textures beside the model.
QString ProposedFolder(const QString& crpPath) {
  if (crpPath.isEmpty()) return QString();
  const QFileInfo model(crpPath);
  return model.absolutePath() + "/" + model.completeBaseName() + "-textures";
}

}  // namespace

void frmMain::mnuExportTextures_Click() {
  Guard([&] {
    if (!doc_) return;
    const auto dir = prompts_.ChooseFolder(this, "Export Textures", ProposedFolder(CrpFileName_));
    if (!dir) return;
    const TextureFolderExport result = ExportTextureFolder(*doc_, ui::LocalPath(*dir), false);
    ShowStatus(QString::fromStdString(result.Summary(QFileInfo(*dir).fileName().toStdString())));
    if (result.skipped.empty()) return;
    QStringList lines{QString("%1 pictures were written to %2; these could not be decoded:").arg(result.written).arg(*dir)};
    for (const std::string& line : result.skipped) lines << QString::fromUtf8(line);
    prompts_.Message(this, lines.join('\n'));
  });
}

void frmMain::mnuImportTextures_Click() {
  Guard([&] {
    if (!doc_) return;
    const auto dir = prompts_.ChooseFolder(this, "Import Textures", StartFolder(CrpFileName_));
    if (!dir) return;
    // Every file is read and every image worked out before the document changes.
    TextureFolderImport plan;
    try {
      plan = PlanTextureFolderImport(*doc_, ui::LocalPath(*dir), PictureOptions());
    } catch (const texture::SizeRefusal& e) {
      prompts_.Message(this, QString::fromUtf8(e.what()) +
                                 "\n\nTools → Allow Any Texture Size takes such a picture as it is. Nothing was imported.");
      return;
    }
    std::vector<std::shared_ptr<CEntry>> entries;
    for (const TextureFolderImport::Change& c : plan.changes) entries.push_back(doc_->Misc.Item(c.misc));
    if (!entries.empty()) {
      Edit("Import textures", entries, [&] { ApplyTextureFolderImport(*doc_, plan); });
      RefreshAfterUndoRedo();
    }
    QStringList lines;
    for (const std::string& line : plan.lines) lines << QString::fromUtf8(line);
    lines << QString::fromUtf8(plan.Summary());
    // A report of what was done, not a warning.
    prompts_.Inform(this, lines.join('\n'));
    ShowStatus(QString::fromUtf8(plan.Summary()));
  });
}
