// The texture view: the index, the size, FSH export and import through the dialog seam, and
// the preview with PNG export and import.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "core/entry.h"
#include "core/raw_data.h"
#include "fixtures/temp_dir.h"
#include "scripted_prompts.h"
#include "texture/fsh.h"
#include "texture/png.h"
#include "views/texture_preview.h"
#include "views/view_texture.h"
#include "views_support.h"

// Lets a QVariant carry the shared pointer, which applyWritesTheIndex needs when it unpacks the
// recorded signal argument with value<>().
Q_DECLARE_METATYPE(std::shared_ptr<CEntry>)

namespace {
// Fills the alpha byte with the same value as the colours, so Flat(8, 8, 0x80) is 8 * 8 * 4 = 256
// bytes of 0x80: a half-transparent grey. The casts to size_t come before the multiplication, so
// the product is not computed in int.
texture::Rgba Flat(int width, int height, uint8_t value) {
  texture::Rgba r;
  r.width = width;
  r.height = height;
  r.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, value);
  return r;
}
}  // namespace

// Qt Test runs init and cleanup around each test slot, so a test starts with a fresh view, fresh
// prompts and a newly opened demo. The tests work the real widgets: they queue a dialog answer in
// prompts_, click a button, then compare the entry, the labels and the recorded messages. An
// answer has to be queued before the click that uses it.
class TestViewTexture : public QObject {
  Q_OBJECT

 private:
  // Owned by the fixture. The view is built on a reference to it, so it has to outlive view_.
  ScriptedPrompts* prompts_ = nullptr;
  ViewTexture* view_ = nullptr;
  std::unique_ptr<CCRPFile> doc_;
  std::shared_ptr<CEntry> tex_;  // the demo's first texture, index 4, 2800 bytes

  const ViewTexture::Controls& ui() const { return view_->ui(); }
  // Returns a copy of the bytes tex_ holds now, so a result saved before an import can be compared
  // afterwards. It follows tex_, not the view: a test that displays another texture must also
  // reassign tex_ before calling it.
  std::vector<uint8_t> Blob() const { return fixtures::Vec(tex_->DataAs<CRawData>()->GetData()); }
  // Messages pile up during a test until they are cleared, so a comparison covers everything
  // reported so far.
  QStringList Messages() const { return QStringList(prompts_->messages.begin(), prompts_->messages.end()); }

 private slots:
  // Runs once, before the first test, so that QSignalSpy knows the argument type of BaseChanged by
  // the time a spy records it.
  void initTestCase() { qRegisterMetaType<std::shared_ptr<CEntry>>(); }
  void init() {
    prompts_ = new ScriptedPrompts;
    view_ = new ViewTexture(*prompts_);
    view_->show();
    doc_ = views_test::OpenDemo();
    // QVERIFY returns from init on failure, so the next line does not dereference a null document.
    QVERIFY(doc_);
    // Item takes 5 for the texture whose Index is 4; the two numbers are not interchangeable.
    tex_ = doc_->Misc.Item(5);
    view_->Display(tex_);
  }
  // The view goes first because it refers to the prompts. doc_ stays until the next init replaces
  // it.
  void cleanup() {
    delete view_;
    delete prompts_;
  }

  void showsTheTexture() {
    QCOMPARE(ui().txtIndex->text(), QString("4"));
    QCOMPARE(ui().lblSize->text(), QString("2800"));
    QCOMPARE(ui().cmdApply->text(), QString("Apply"));
    QCOMPARE(ui().cmdExport->text(), QString("Export"));
    QCOMPARE(ui().cmdImport->text(), QString("Import"));
    QStringList labels;
    // Gathers the captions by their text. The list lookup below compares whole strings, so the
    // trailing space in "File size: " counts.
    for (const QLabel* l : view_->findChildren<QLabel*>()) labels << l->text();
    for (const char* caption : {"Texture", "Index:", "File size: ", "Image data:"})
      QVERIFY2(labels.contains(QString(caption)), caption);
  }

  void applyWritesTheIndex() {
    QSignalSpy changed(view_, &ViewTexture::BaseChanged);
    ui().txtIndex->setText("7");
    QTest::mouseClick(ui().cmdApply, Qt::LeftButton);
    QCOMPARE(tex_->Index, 7);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<std::shared_ptr<CEntry>>(), tex_);

    // The Index is 16 bits on file: -1 would come back as 65535 after a save.
    for (const char* text : {"-1", "65536", "4294967296"}) {
      // The values lie just below the range, just above it, and at 2^32, which would turn into 0
      // if it were cut to 32 bits and so pass a later range check.
      ui().txtIndex->setText(text);
      QTest::mouseClick(ui().cmdApply, Qt::LeftButton);
      QCOMPARE(Messages(), QStringList{"Index must be a number from 0 to 65535."});
      QCOMPARE(tex_->Index, 7);
      // Still the one signal from the accepted 7: a refused value raises none.
      QCOMPARE(changed.count(), 1);
      // Without this the second pass would find two messages and fail the comparison with a single
      // one.
      prompts_->messages.clear();
    }
  }

  void exportThenImport() {
    fixtures::TempDir dir;
    const std::vector<uint8_t> original = Blob();
    QSignalSpy changed(view_, &ViewTexture::BaseChanged);

    // Over an existing, longer file: afterwards exactly the blob's bytes.
    fixtures::WriteBytes(dir.Path("t.fsh"), std::vector<uint8_t>(5000, 0xAA));
    prompts_->saveAnswers.push_back(QString::fromStdString(dir.Path("t.fsh")));
    QTest::mouseClick(ui().cmdExport, Qt::LeftButton);
    QCOMPARE(Messages(), QStringList{});
    // The file held 5000 bytes and the blob has 2800. If the export did not truncate, 2200 bytes
    // of 0xAA would remain at the end and the comparison would fail.
    QCOMPARE(fixtures::ReadBytes(dir.Path("t.fsh")), original);
    const FileDialogRequest& save = prompts_->saveRequests.back();
    QCOMPARE(save.title, QString("Export"));
    QCOMPARE(save.filters, QStringList({"*.fsh (*.fsh)"}));
    QCOMPARE(save.defaultExt, QString("fsh"));
    QVERIFY(save.promptOverwrite);
    QCOMPARE(save.owner, static_cast<QWidget*>(view_));

    // Importing it back leaves blob and Length as they were.
    prompts_->openAnswers.push_back(QString::fromStdString(dir.Path("t.fsh")));
    QTest::mouseClick(ui().cmdImport, Qt::LeftButton);
    QCOMPARE(Blob(), original);
    QCOMPARE(tex_->Length, 2800);
    const FileDialogRequest& open = prompts_->openRequests.back();
    QCOMPARE(open.title, QString("Import"));
    QCOMPARE(open.filters, QStringList({"*.fsh (*.fsh)"}));
    QCOMPARE(open.defaultExt, QString("fsh"));
    QVERIFY(open.mustExist);

    // A 1024-byte file of any content.
    std::vector<uint8_t> other(1024);
    // The cast keeps the low byte, so i = 7 gives 259 - 256 = 3. The file starts 0, 37, 74, 111,
    // which shows that this import takes the bytes without asking for an FSH header.
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 37);
    fixtures::WriteBytes(dir.Path("other.fsh"), other);
    prompts_->openAnswers.push_back(QString::fromStdString(dir.Path("other.fsh")));
    QTest::mouseClick(ui().cmdImport, Qt::LeftButton);
    QCOMPARE(Blob(), other);
    QCOMPARE(tex_->Length, 1024);
    QCOMPARE(ui().lblSize->text(), QString("1024"));
    QCOMPARE(tex_->Index, 4);
    QCOMPARE(changed.count(), 0);  // import raises no event
    QCOMPARE(Messages(), QStringList{});

    // Cancelled dialogs do nothing.
    prompts_->saveAnswers.push_back(std::nullopt);
    // An empty optional is the scripted answer for a cancelled dialog.
    prompts_->openAnswers.push_back(std::nullopt);
    QTest::mouseClick(ui().cmdExport, Qt::LeftButton);
    QTest::mouseClick(ui().cmdImport, Qt::LeftButton);
    QCOMPARE(Blob(), other);
    // The cancelled export has left no extra file behind.
    QCOMPARE(dir.Files(), (std::vector<std::string>{"other.fsh", "t.fsh"}));
  }

  void previewShowsTheImage() {
    QCOMPARE(ui().lblPreview->text(), QString::fromUtf8("64 × 64, DXT1, 6 mipmaps"));
    QVERIFY(ui().cboImage->isHidden());  // one image only
    // The full size plus the 6 mipmaps: 64, 32, 16, 8, 4, 2 and 1 pixels wide.
    QCOMPARE(ui().cboMip->count(), 7);
    QCOMPARE(ui().picPreview->Picture().size(), QSize(64, 64));
    QVERIFY(ui().cmdExportPng->isEnabled());
    ui().cboMip->setCurrentIndex(2);
    // Entry 2 is the full size halved twice: 64, 32, 16.
    QCOMPARE(ui().picPreview->Picture().size(), QSize(16, 16));

    // Two images: a list to choose from; the second has alpha.
    view_->Display(doc_->Misc.Item(6));
    QVERIFY(!ui().cboImage->isHidden());
    QCOMPARE(ui().cboImage->count(), 2);
    ui().cboImage->setCurrentIndex(1);
    QVERIFY(ui().lblPreview->text().contains("ARGB8888"));
    QVERIFY(ui().picPreview->Picture().hasAlphaChannel());
  }

  void aBlobThatIsNoFshShowsWhy() {
    // Works on a copy of the entry and gives it its own data below, so the document's texture
    // keeps its blob.
    const auto noFsh = std::make_shared<CEntry>(*tex_);
    auto raw = std::make_shared<CRawData>();
    raw->SetData({'T', 'E', 'X', 0, 1, 2, 3, 4});
    noFsh->Data = raw;
    noFsh->Length = 8;
    view_->Display(noFsh);
    QVERIFY(ui().lblPreview->text().startsWith("No preview: "));
    QVERIFY(ui().picPreview->Picture().isNull());
    QVERIFY(!ui().cmdExportPng->isEnabled());
    QVERIFY(!ui().cmdImportPng->isEnabled());
    // Displaying an unreadable blob must leave its bytes alone.
    QCOMPARE(fixtures::Vec(raw->GetData()), (std::vector<uint8_t>{'T', 'E', 'X', 0, 1, 2, 3, 4}));
  }

  void pngExportThenImport() {
    fixtures::TempDir dir;
    // tex_ has to move along with the view, or Blob() would still read the first texture.
    tex_ = doc_->Misc.Item(6);
    view_->Display(tex_);
    ui().cboImage->setCurrentIndex(1);  // the 32-bit image
    const std::vector<uint8_t> original = Blob();
    prompts_->saveAnswers.push_back(QString::fromStdString(dir.Path("glas.png")));
    QTest::mouseClick(ui().cmdExportPng, Qt::LeftButton);
    const texture::Rgba exported = texture::ReadPng(dir.Path("glas.png"));
    QCOMPARE(exported.width, 32);
    QCOMPARE(prompts_->saveRequests.back().filters, QStringList({"*.png (*.png)"}));

    // The same picture back gives the same bytes.
    prompts_->openAnswers.push_back(QString::fromStdString(dir.Path("glas.png")));
    QTest::mouseClick(ui().cmdImportPng, Qt::LeftButton);
    QCOMPARE(Messages(), QStringList{});
    QCOMPARE(Blob(), original);

    // A smaller picture replaces that image only; the other stays byte for byte.
    texture::WritePng(dir.Path("small.png"), Flat(8, 8, 0x80));
    // Parsed before the import, since the import replaces the blob.
    const texture::FshFile before = texture::ParseFsh(Blob());
    prompts_->openAnswers.push_back(QString::fromStdString(dir.Path("small.png")));
    QTest::mouseClick(ui().cmdImportPng, Qt::LeftButton);
    QCOMPARE(Messages(), QStringList{});
    QCOMPARE(tex_->Length, static_cast<int32_t>(Blob().size()));
    QCOMPARE(ui().lblSize->text(), QString::number(Blob().size()));
    // The refresh after an import must keep the chosen image, or the next PNG import would go to
    // the other one.
    QCOMPARE(ui().cboImage->currentIndex(), 1);
    QCOMPARE(ui().picPreview->Picture().size(), QSize(8, 8));
    const texture::FshFile after = texture::ParseFsh(Blob());
    // Compares the decoded pixels of image 0, the one that was not selected.
    QCOMPARE(texture::DecodeImage(after, 0), texture::DecodeImage(before, 0));

    // A DXT image needs sizes in whole blocks: refused, nothing changes.
    tex_ = doc_->Misc.Item(5);
    view_->Display(tex_);
    const std::vector<uint8_t> dxt = Blob();
    // DXT stores blocks of 4 × 4 pixels, and 10 / 4 is not whole.
    texture::WritePng(dir.Path("odd.png"), Flat(10, 10, 0x40));
    prompts_->openAnswers.push_back(QString::fromStdString(dir.Path("odd.png")));
    QTest::mouseClick(ui().cmdImportPng, Qt::LeftButton);
    QCOMPARE(prompts_->messages.size(), size_t{1});
    QCOMPARE(Blob(), dxt);
  }

  void pngImportSaysWhatItDid() {
    fixtures::TempDir dir;
    tex_ = doc_->Misc.Item(6);
    view_->Display(tex_);
    ui().cboImage->setCurrentIndex(1);  // glas, 32-bit 32 × 32
    const std::vector<uint8_t> original = Blob();
    prompts_->saveAnswers.push_back(QString::fromStdString(dir.Path("glas.png")));
    QTest::mouseClick(ui().cmdExportPng, Qt::LeftButton);
    // The order matters, as each case starts from the result of the one before: the exported
    // picture changes nothing, the flat one shrinks the image from 32 to 8, and the same pixels
    // under another file name then match what is already there.
    const struct {
      std::string file;
      texture::Rgba picture;
      QString report;
    } cases[] = {
        {"glas.png", texture::ReadPng(dir.Path("glas.png")), "Image glas: unchanged"},
        {"small.png", Flat(8, 8, 0x80), QString::fromUtf8("Image glas: 32 × 32 → 8 × 8")},
        {"same.png", Flat(8, 8, 0x80), "Image glas: unchanged"},
    };
    for (const auto& c : cases) {
      // For the first case this rewrites the exported file with the picture read from it when the
      // table was built.
      texture::WritePng(dir.Path(c.file), c.picture);
      prompts_->openAnswers.push_back(QString::fromStdString(dir.Path(c.file)));
      QTest::mouseClick(ui().cmdImportPng, Qt::LeftButton);
      QCOMPARE(ui().lblReport->text(), c.report);
      // Holds for the first case only; the second one replaces the image.
      if (c.file == "glas.png") QCOMPARE(Blob(), original);
    }
    // The outcome goes to the label, so a successful import opens no message.
    QCOMPARE(Messages(), QStringList{});
    // Another texture shown: the report is of no image of it.
    view_->Display(doc_->Misc.Item(5));
    QCOMPARE(ui().lblReport->text(), QString());
  }

  void refusedImportChangesNothing() {
    fixtures::TempDir dir;
    fixtures::WriteBytes(dir.Path("empty.fsh"), {});
    const std::vector<uint8_t> original = Blob();
    prompts_->openAnswers.push_back(QString::fromStdString(dir.Path("empty.fsh")));
    QTest::mouseClick(ui().cmdImport, Qt::LeftButton);
    // The zero-byte file is refused with one message.
    QCOMPARE(prompts_->messages.size(), size_t{1});
    QCOMPARE(Blob(), original);
    QCOMPARE(tex_->Length, 2800);
    QCOMPARE(ui().lblSize->text(), QString("2800"));

    // A file that cannot be written is reported too.
    prompts_->saveAnswers.push_back(QString::fromStdString(dir.Path("missing/folder/t.fsh")));
    QTest::mouseClick(ui().cmdExport, Qt::LeftButton);
    // The message from the refused import was not cleared, so the failed export makes it two.
    QCOMPARE(prompts_->messages.size(), size_t{2});
  }
};

// Supplies main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestViewTexture)
#include "test_view_texture.moc"
#include "fixtures/bytes.h"
