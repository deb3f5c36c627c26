// Tools → Export Textures and Import Textures: a folder of pictures out and
// back, the import one undo step, a refused folder changing nothing.

#include <QComboBox>
#include <QUndoStack>
#include <QtTest>

#include "exchange/texture_folder.h"
#include "test_window_support.h"
#include "texture/fsh.h"
#include "texture/png.h"
#include "views/texture_preview.h"
#include "views/view_texture.h"

using namespace shelltest;

namespace {

// The bytes come from the live document and not from the file on disk, so two snapshots can be
// compared exactly without saving in between.
std::vector<uint8_t> Saved(frmMain& window) { return window.Document()->BuildImage(); }

// Runs a Tools item with the folder chooser answered.
void RunTool(Window& w, const char* item, std::optional<QString> folder) {
  // Both answers are queued before the click, because cmdTools_Click asks for them while it runs.
  // A nullopt folder plays the user who cancels the chooser.
  w.prompts.folderAnswers.push_back(folder);
  w.prompts.menuChoices.push_back(QString(item));
  w.window.cmdTools_Click();
}

std::vector<std::string> FilesIn(const QString& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.toStdString())) names.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so the names are sorted to make the
  // list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

QString Folder(Window& w, const char* name) {
  const std::string path = w.dir.Path(name);
  std::filesystem::create_directories(path);
  return QString::fromStdString(path);
}

// The demo open, its textures exported through Tools into a folder, whose path is returned.
QString OpenDemoAndExport(Window& w) {
  // A document has to be open before the export, and the undo stack is still empty when this
  // returns, which the step counts below rely on.
  w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
  const QString dir = Folder(w, "pictures");
  RunTool(w, "Export Textures...", dir);
  return dir;
}

}  // namespace

class TestTextureFolder : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  // QtTest runs this before each test function, so it comes ahead of the Window that the test
  // makes.
  void init() { IsolateSettings(); }

  void exportWritesEveryImageNamedAsTheCommandsTakeIt() {
    Window w;
    const QString dir = OpenDemoAndExport(w);
    // The whole list is compared, so this also shows that the chooser came up just once.
    QCOMPARE(w.prompts.folderTitles, std::vector<QString>{"Export Textures"});
    // Proposed beside the model, named after it; the status line says what was written.
    QCOMPARE(w.prompts.folderPaths, std::vector<QString>{QString::fromStdString(w.dir.Path("demo-textures"))});
    QCOMPARE(w.window.StatusText(), QString("3 pictures → pictures/"));
    QCOMPARE(w.prompts.messages, std::vector<QString>{});
    // The number is the texture's and the rest the image's name: texture 6 holds two images and so
    // gives two files.
    QCOMPARE(FilesIn(dir), (std::vector<std::string>{"5-body.png", "6-glas.png", "6-tyre.png"}));
    // The expected picture is decoded straight from the fixture's payload, so the PNG is held
    // against its source. Image 1 is glas, since tyre comes first in that texture.
    const texture::FshFile glas = texture::ParseFsh(fixtures::DemoSpec().misc[5].payload);
    QCOMPARE(texture::ReadPng(dir.toStdString() + "/6-glas.png"), texture::DecodeImage(glas, 1, 0));

    // Cancelled: nothing is written.
    const QString other = Folder(w, "other");
    RunTool(w, "Export Textures...", std::nullopt);
    QVERIFY(FilesIn(other).empty());
    // An export only reads the document, so it must not count as a change.
    QVERIFY(w.window.UndoStack()->isClean());
  }

  void importIsOneStepAndSaysWhatChanged() {
    Window w;
    const QString dir = OpenDemoAndExport(w);
    const auto original = Saved(w.window);

    // The folder as it was written changes nothing and leaves no step.
    RunTool(w, "Import Textures...", dir);
    QCOMPARE(w.prompts.folderTitles.back(), QString("Import Textures"));
    // A report with an information icon, a line for every picture file: no warning.
    QCOMPARE(w.prompts.messages, std::vector<QString>{});
    // The lines follow the order of the images inside each texture, tyre before glas, and not the
    // sorted file names seen in the export test.
    QCOMPARE(w.prompts.reports, std::vector<QString>{"5-body.png: unchanged\n6-tyre.png: unchanged\n6-glas.png: "
                                                     "unchanged\n3 files: 0 images changed, 3 unchanged."});
    QCOMPARE(w.window.UndoStack()->count(), 0);
    QCOMPARE(Saved(w.window), original);

    // Two images painted: one step for both, and the texture on show shows the new picture.
    w.node("P_TEX")->setExpanded(true);
    // Texture 6 is put on show before the import, so that the check of the preview further down
    // proves that an open view is refreshed.
    w.Click(w.node("MTEX_6"), Qt::LeftButton);
    texture::Rgba glas = texture::ReadPng(dir.toStdString() + "/6-glas.png");
    // Eight bytes are two RGBA pixels, so this clears the red byte of every second pixel, starting
    // with pixel 0, the one compared below.
    for (size_t i = 0; i < glas.pixels.size(); i += 8) glas.pixels[i] = 0;
    texture::WritePng(dir.toStdString() + "/6-glas.png", glas);
    // Half the old side means one mipmap fewer: 64 goes down through 32, 16, 8, 4, 2 and 1, which
    // is six, and 32 has five below it.
    texture::WritePng(dir.toStdString() + "/5-body.png", texture::Rgba{32, 32, texture::PixelBytes(32 * 32 * 4, 0x80)});
    // Without this, reports[0] would still be the report of the unchanged import above.
    w.prompts.reports.clear();
    RunTool(w, "Import Textures...", dir);
    QCOMPARE(w.prompts.reports.size(), size_t{1});
    // Only the start and the end of the report are pinned; the rest of the body line is left open.
    QVERIFY2(w.prompts.reports[0].startsWith("5-body.png: 64 × 64 → 32 × 32, mipmaps 6 → 5"),
             qPrintable(w.prompts.reports[0]));
    QVERIFY2(w.prompts.reports[0].endsWith(
                 "\n6-tyre.png: unchanged\n6-glas.png: replaced exactly\n3 files: 2 images changed, 1 unchanged."),
             qPrintable(w.prompts.reports[0]));
    QCOMPARE(w.window.StatusText(), QString("3 files: 2 images changed, 1 unchanged."));
    // Two images were replaced, yet one undo has to take back both.
    QCOMPARE(w.window.UndoStack()->count(), 1);
    QCOMPARE(w.window.UndoAction()->text(), QString("Undo Import textures"));
    QVERIFY(w.window.isWindowModified());
    const auto changed = Saved(w.window);
    const auto* view = w.window.TextureView();
    QVERIFY(w.window.VisibleView() == view);
    // Entry 1 is glas, the image whose first pixel was painted above.
    view->ui().cboImage->setCurrentIndex(1);
    // The expected pixel goes through a QImage as well, so both sides are in Qt's own pixel
    // format, whatever the byte order of the file's RGBA.
    QCOMPARE(view->ui().picPreview->Picture().pixel(0, 0),
             QImage(glas.pixels.data(), 32, 32, QImage::Format_RGBA8888).pixel(0, 0));

    w.window.UndoAction()->trigger();
    QCOMPARE(Saved(w.window), original);
    w.window.RedoAction()->trigger();
    QCOMPARE(Saved(w.window), changed);
  }

  void aRefusedFolderChangesNothing() {
    Window w;
    const QString dir = OpenDemoAndExport(w);
    const auto original = Saved(w.window);
    // This picture fits an existing image and has sides that are powers of two. It stands beside
    // the bad file to show that no part of a refused folder is taken.
    texture::WritePng(dir.toStdString() + "/6-glas.png", texture::Rgba{4, 4, texture::PixelBytes(64, 9)});
    // The content is a sound PNG copied from tyre, so the name alone is the reason for the
    // refusal.
    fixtures::WriteBytes(dir.toStdString() + "/6-wheel.png", fixtures::ReadBytes(dir.toStdString() + "/6-tyre.png"));
    RunTool(w, "Import Textures...", dir);
    QCOMPARE(w.prompts.messages, std::vector<QString>{"6-wheel.png: texture 6 has no image wheel."});
    QCOMPARE(w.window.UndoStack()->count(), 0);
    QCOMPARE(Saved(w.window), original);
  }

  // Sides that are not powers of two need the Tools menu's check box, which says so.
  void anySizeIsTheUsersChoice() {
    Window w;
    const QString dir = OpenDemoAndExport(w);
    const auto original = Saved(w.window);
    // 100 and 60 both divide by four but are not powers of two, so it is the mipmaps that stand in
    // the way, as the message says.
    texture::WritePng(dir.toStdString() + "/5-body.png", texture::Rgba{100, 60, texture::PixelBytes(100 * 60 * 4, 0x80)});
    RunTool(w, "Import Textures...", dir);
    QCOMPARE(w.prompts.messages.size(), size_t{1});
    QVERIFY2(w.prompts.messages[0].contains("Image \"body\" is DXT1 with 6 mipmaps, which needs sides that are powers "
                                            "of two; the picture is 100 × 60.") &&
                 w.prompts.messages[0].endsWith("Tools → Allow Any Texture Size takes such a picture as it is. Nothing "
                                                "was imported."),
             qPrintable(w.prompts.messages[0]));
    QCOMPARE(Saved(w.window), original);

    QVERIFY(!w.window.AnySizeAction()->isChecked());
    w.window.AnySizeAction()->setChecked(true);
    // The same folder is imported again with nothing rewritten, so only the check box can account
    // for the different result.
    RunTool(w, "Import Textures...", dir);
    // One report after two imports: the refused one showed a message and no report.
    QCOMPARE(w.prompts.reports.size(), size_t{1});
    QVERIFY2(w.prompts.reports[0].startsWith("5-body.png: 64 × 64 → 100 × 60"), qPrintable(w.prompts.reports[0]));
    QCOMPARE(w.window.UndoStack()->count(), 1);
  }

  // Export Model proposes <model>.glb beside the model and says what it wrote.
  void exportModelProposesANameAndSaysWhatItWrote() {
    Window w;
    w.Open(w.Write("car.crp", fixtures::DemoSpec()));
    const QString glb = QString::fromStdString(w.dir.Path("out.glb"));
    // The answer differs from the proposed name, so the test can tell the path offered (car.glb)
    // from the path written (out.glb).
    w.prompts.saveAnswers.push_back(glb);
    w.prompts.menuChoices.push_back(QString("Export Model..."));
    w.window.cmdTools_Click();
    QCOMPARE(w.prompts.saveRequests.back().initialPath, QString::fromStdString(w.dir.Path("car.glb")));
    QVERIFY(std::filesystem::exists(glb.toStdString()));
    QCOMPARE(w.window.StatusText(), QString("5 levels, 0 textures → out.glb"));
    QCOMPARE(w.prompts.messages, std::vector<QString>{});
  }
};

QTEST_MAIN(TestTextureFolder)
#include "test_texture_folder.moc"
