// The whole model to and from 3D files: every object with every level.
#include <QFileInfo>
#include <QStringList>

#include "document/crp_file.h"
#include "exchange/mesh_exchange.h"
#include "exchange/model_textures.h"
#include "shell/frm_main.h"
#include "shell/frm_main_private.h"
#include "ui_common/mdl_common_dialog.h"
#include "ui_common/prompts.h"
#include "ui_common/texture_choices.h"

void frmMain::mnuExportModel_Click() {
  Guard([&] {
    if (!doc_) return;
    // Proposed: <model>.glb beside the model.
    const QFileInfo model(CrpFileName_);
    // completeBaseName drops only the last suffix, so "car.v2.crp" proposes "car.v2.glb". A
    // document without a file name gets an empty proposal.
    const QString proposal = CrpFileName_.isEmpty() ? QString() : model.absolutePath() + "/" + model.completeBaseName() + ".glb";
    const auto path = mdlCommonDialog::AskSavePathFiltered(
        prompts_, this, "Export", "glTF binary|*.glb|glTF|*.gltf|Wavefront OBJ|*.obj", "glb", proposal);
    if (!path) return;
    // The texture picked for each material in the preview goes with the model.
    std::vector<TextureChoice> textures;
    // The choices are looked up by the document's file name. The image number travels as decimal
    // text, so image 2 becomes "2".
    for (const auto& [material, choice] : texture_choices::ForFile(CrpFileName_))
      textures.push_back({material.toStdString(), choice.misc, std::to_string(choice.image)});
    ExportModelFile(ui::LocalPath(*path), *doc_, textures);
    ShowStatus(QString::fromStdString(
        ModelExportSummary(*doc_, textures.size(), QFileInfo(*path).fileName().toStdString())));
  });
}

void frmMain::mnuImportModel_Click() {
  Guard([&] {
    if (!doc_) return;
    QStringList patterns;
    // Builds one wildcard for each importable extension, such as "*.glb", joined by spaces into
    // the "All 3D files" filter. ".arp" is kept out of this dialog even though the importer lists
    // it.
    for (const std::string& ext : MeshImportExtensions())
      if (ext != ".arp") patterns << "*" + QString::fromStdString(ext);
    const auto path = mdlCommonDialog::AskOpenPathFiltered(
        prompts_, this, "Import Model",
        "All 3D files|" + patterns.join(' ') + "|glTF binary|*.glb|glTF|*.gltf|Wavefront OBJ|*.obj", "glb");
    if (!path) return;
    const std::string file = ui::LocalPath(*path);
    // Edit is given all objects, not just those the file turns out to match, because the matches
    // are known only once the import runs inside it.
    const std::vector<std::shared_ptr<CEntry>> objects(doc_->Objects.begin(), doc_->Objects.end());
    std::vector<std::string> lines;
    // Every level the file has a node for, as one step; nodes that match no
    // level are left out only when the user says so.
    for (bool skip = false;; skip = true) {
      try {
        Edit("Import model", objects, [&] { lines = ImportModelFile(file, *doc_, skip); });
        break;
      } catch (const UnmatchedNodesError& e) {
        // With skip already set, asking again would repeat the same question without end, so the
        // error goes on to Guard.
        if (skip) throw;
        QStringList names;
        for (const std::string& n : e.Nodes()) names << "\"" + QString::fromStdString(n) + "\"";
        // The wording follows the count: one name gives "The mesh node ... matches ... leave it
        // out", two give "The mesh nodes ... match ... leave them out".
        if (!prompts_.Ask(this, QString("%1 of %2 %3 no level of the model: %4.\n\nImport the others and leave %5 out?")
                                    .arg(names.size() == 1 ? "The mesh node" : "The mesh nodes")
                                    .arg(QString::fromStdString(file))
                                    .arg(names.size() == 1 ? "matches" : "match")
                                    .arg(names.join(", "))
                                    .arg(names.size() == 1 ? "it" : "them")))
          return;
      }
    }
    // Reached only after a completed import; the views and tree must catch up with the changed
    // objects before the report opens over them.
    RefreshAfterUndoRedo();
    QStringList report;
    for (const std::string& line : lines) report << QString::fromStdString(line);
    prompts_.Inform(this, report.join('\n'));
  });
}
