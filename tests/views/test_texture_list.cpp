// The textured preview's material list and the texture choices it keeps in the
// per-user settings: what it offers, what a choice decodes to, what it says
// when a texture cannot be shown, and that a choice outlives the program.
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>

#include "core/version.h"
#include "shaded_support.h"
#include "ui_common/texture_choices.h"
#include "views/texture_list.h"

using texture_choices::Choice;
using views_test::LevelDesc;
using views_test::ObjectDesc;

Q_DECLARE_METATYPE(std::optional<Choice>)

namespace {

constexpr const char* kSettingsVariable = "BRINDLE_TEST_SETTINGS";

// The settings in a folder of this run's own (a child process is handed the same one).
void IsolateSettings(const QString& folder) {
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  QSettings(QSettings::UserScope, app::kTitle).remove("TextureChoices");
}

// A level of one triangle whose part uses material 0 and a second using material 1.
ObjectDesc TwoMaterials() {
  LevelDesc l;
  l.vt = {{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}};
  auto first = views_test::TrianglePart(std::vector<uint8_t>{0, 1, 2});
  auto second = first;
  second.materialIndex = 1;
  l.parts = {first, second};
  ObjectDesc o;
  o.levels = {l};
  return o;
}

texture::Rgba Plain(uint8_t r, uint8_t g, uint8_t b) {
  texture::Rgba p{4, 4, {}};
  for (int i = 0; i < 16; ++i) p.pixels.insert(p.pixels.end(), {r, g, b, 255});
  return p;
}

// Materials "body_paint" and "glass" (misc 1, 2); "Texture 04" with the images
// "body" and "nose" (misc 3); "Texture 05", which holds no FSH file (misc 4).
std::unique_ptr<CCRPFile> OpenCar() {
  return views_test::OpenWithMaterials(
      TwoMaterials(), {"body_paint", "glass"},
      {views_test::FshOf({{"body", Plain(200, 20, 30)}, {"nose", views_test::FourColours()}}),
       std::vector<uint8_t>(64, 0x5A)});
}

// The car's list as the textured preview shows it for these materials.
struct CarList {
  std::unique_ptr<CCRPFile> doc = OpenCar();
  QWidget host;
  TextureList list{&host};
  CarList(const QString& path, const std::vector<int32_t>& materials) {
    if (!doc) return;
    list.SetDocument(doc.get(), path);
    list.ShowMaterials(materials);
  }
};

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

QComboBox* ComboOf(QTreeWidget* list, int row) {
  return qobject_cast<QComboBox*>(list->itemWidget(list->topLevelItem(row), 1));
}

// The text under a material's row ("" when there is none).
QString Reason(QTreeWidget* list, int row) {
  QTreeWidgetItem* item = list->topLevelItem(row);
  return item->childCount() > 0 ? item->child(0)->text(0) : QString();
}

}  // namespace

class TestTextureList : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_;
  QTemporaryDir files_;
  QString carPath_;

 private slots:
  void initTestCase() {
    IsolateSettings(settings_.path());
    QVERIFY(QDir(files_.path()).mkpath("a"));
    carPath_ = files_.filePath("a/car.crp");
    QFile car(carPath_);
    QVERIFY(car.open(QIODevice::WriteOnly));
  }
  void init() { QSettings(QSettings::UserScope, app::kTitle).remove("TextureChoices"); }

  void choiceTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<Choice>>("choice");
    QTest::newRow("misc only") << "5" << std::optional<Choice>(Choice{5, 1});
    QTest::newRow("misc and image") << "5:2" << std::optional<Choice>(Choice{5, 2});
    QTest::newRow("misc 0") << "0" << std::optional<Choice>();
    QTest::newRow("image 0") << "5:0" << std::optional<Choice>();
    QTest::newRow("negative") << "-3" << std::optional<Choice>();
    QTest::newRow("no image after the colon") << "5:" << std::optional<Choice>();
    QTest::newRow("three numbers") << "5:2:1" << std::optional<Choice>();
    QTest::newRow("a word") << "body" << std::optional<Choice>();
    QTest::newRow("empty") << "" << std::optional<Choice>();
  }
  void choiceTexts() {
    QFETCH(QString, text);
    QFETCH(std::optional<Choice>, choice);
    QCOMPARE(texture_choices::ParseChoice(text), choice);
    if (choice) QCOMPARE(texture_choices::ParseChoice(texture_choices::ChoiceText(*choice)), choice);
  }

  void choicesAreKeptPerFileAndMaterial() {
    // Two models of the same name in different folders keep their own choices.
    QVERIFY(QDir(files_.path()).mkpath("b"));
    const QString other = files_.filePath("b/car.crp");
    texture_choices::Set(carPath_, "body_paint", Choice{3, 2});
    texture_choices::Set(carPath_, "glass=tinted ü", Choice{4, 1});
    texture_choices::Set(other, "body_paint", Choice{7, 1});
    QCOMPARE(texture_choices::Find(carPath_, "body_paint"), std::optional<Choice>(Choice{3, 2}));
    QCOMPARE(texture_choices::Find(carPath_, "glass=tinted ü"), std::optional<Choice>(Choice{4, 1}));
    QCOMPARE(texture_choices::Find(other, "body_paint"), std::optional<Choice>(Choice{7, 1}));
    QCOMPARE(texture_choices::Find(carPath_, "tyre"), std::optional<Choice>());
    // The same file by another spelling of its path.
    QCOMPARE(texture_choices::Find(files_.filePath("b/../a/car.crp"), "body_paint"), std::optional<Choice>(Choice{3, 2}));

    const auto all = texture_choices::ForFile(carPath_);
    QCOMPARE(all.size(), size_t{2});
    QCOMPARE(all[0].first, QString("body_paint"));
    QCOMPARE(all[1].first, QString("glass=tinted ü"));

    // Back to the checker: forgotten.
    texture_choices::Set(carPath_, "body_paint", std::nullopt);
    QCOMPARE(texture_choices::Find(carPath_, "body_paint"), std::optional<Choice>());
    QCOMPARE(texture_choices::ForFile(carPath_).size(), size_t{1});
    QCOMPARE(texture_choices::Find(other, "body_paint"), std::optional<Choice>(Choice{7, 1}));
  }

  void itemsEditedIntoNonsenseAreLeftOut() {
    QSettings store(QSettings::UserScope, app::kTitle);
    texture_choices::Set(carPath_, "glass", Choice{4, 1});
    const QString key = store.allKeys().filter("TextureChoices/").value(0);
    QVERIFY(!key.isEmpty());
    store.setValue(key, QStringList{"glass=4:1", "no equals sign", "body_paint=zero", "tyre=0:1", "=3"});
    store.sync();
    const auto all = texture_choices::ForFile(carPath_);
    QCOMPARE(all.size(), size_t{2});
    QCOMPARE(all[0].first, QString(""));  // a material without a name is still a name
    QCOMPARE(all[1], std::make_pair(QString("glass"), Choice{4, 1}));
  }

  void listOffersEveryImageOfTheDocument() {
    CarList car(carPath_, {0, 1, 7});
    QVERIFY(car.doc);
    TextureList& list = car.list;
    QTreeWidget* w = list.Widget();
    QCOMPARE(w->topLevelItemCount(), 3);
    QCOMPARE(w->topLevelItem(0)->text(0), QString("body_paint"));
    QCOMPARE(w->topLevelItem(1)->text(0), QString("glass"));
    QCOMPARE(w->topLevelItem(2)->text(0), QString("material 7"));  // no "mt" entry of that number
    for (int row = 0; row < 3; ++row) {
      QComboBox* combo = ComboOf(w, row);
      QVERIFY(combo);
      QCOMPARE(Items(combo), QStringList({"UV checker", "Texture 04: body", "Texture 04: nose", "Texture 05"}));
      QCOMPARE(combo->currentIndex(), 0);
      QCOMPARE(Reason(w, row), QString());
    }
    QVERIFY(list.Pictures().empty());  // every material shows the checker
  }

  void choosingKeepsTheChoiceAndDecodesTheImage() {
    CarList car(carPath_, {0, 1});
    QVERIFY(car.doc);
    TextureList& list = car.list;
    QSignalSpy changed(&list, &TextureList::PicturesChanged);
    ComboOf(list.Widget(), 0)->setCurrentIndex(2);  // "Texture 04: nose"
    QCOMPARE(changed.count(), 1);
    QCOMPARE(texture_choices::Find(carPath_, "body_paint"), std::optional<Choice>(Choice{3, 2}));
    QCOMPARE(texture_choices::Find(carPath_, "glass"), std::optional<Choice>());

    const auto pictures = list.Pictures();
    QCOMPARE(pictures.size(), size_t{1});
    const QImage& nose = pictures.at(0);
    QCOMPARE(nose.size(), QSize(2, 2));
    QCOMPARE(nose.pixelColor(0, 0), QColor(255, 0, 0));
    QCOMPARE(nose.pixelColor(1, 0), QColor(0, 255, 0));
    QCOMPARE(nose.pixelColor(0, 1), QColor(0, 0, 255));
    QCOMPARE(nose.pixelColor(1, 1), QColor(255, 255, 0));

    ComboOf(list.Widget(), 0)->setCurrentIndex(0);  // back to the checker
    QCOMPARE(texture_choices::Find(carPath_, "body_paint"), std::optional<Choice>());
    QVERIFY(list.Pictures().empty());
  }

  void aTextureThatCannotBeShownSaysWhyAndShowsTheChecker_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("why");
    QTest::newRow("not an FSH file") << "4:1" << "Texture 05" << "Not an FSH file: it does not begin with \"SHPI\".";
    QTest::newRow("not a texture entry") << "1:1" << "Misc 1, image 1" << "misc entry 1 is no texture of this file";
    QTest::newRow("no such image") << "3:5" << "Misc 3, image 5" << "the texture has no image 5";
    QTest::newRow("beyond the misc list") << "9:1" << "Misc 9, image 1" << "misc entry 9 is no texture of this file";
  }
  void aTextureThatCannotBeShownSaysWhyAndShowsTheChecker() {
    QFETCH(QString, stored);
    QFETCH(QString, caption);
    QFETCH(QString, why);
    texture_choices::Set(carPath_, "glass", texture_choices::ParseChoice(stored));
    CarList car(carPath_, {0, 1});
    QVERIFY(car.doc);
    TextureList& list = car.list;
    QCOMPARE(ComboOf(list.Widget(), 1)->currentText(), caption);
    const QString reason = Reason(list.Widget(), 1);
    QVERIFY2(reason.startsWith("Cannot show " + caption + " (") && reason.contains(why) &&
                 reason.endsWith("the UV checker stands in."),
             qPrintable(reason));
    QVERIFY(list.Pictures().empty());
    // Shown, not forgotten: the file may get that texture back.
    QCOMPARE(texture_choices::Find(carPath_, "glass"), texture_choices::ParseChoice(stored));
    QCOMPARE(Reason(list.Widget(), 0), QString());
  }

  void choicesSurviveARestart() {
    {
      CarList car(carPath_, {0, 1});
      QVERIFY(car.doc);
      TextureList& list = car.list;
      ComboOf(list.Widget(), 0)->setCurrentIndex(1);
      ComboOf(list.Widget(), 1)->setCurrentIndex(2);
    }
    // Another run of the program reads them from the settings file.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kSettingsVariable, settings_.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--print-choices", carPath_});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), QString("body_paint=3:1\nglass=3:2\n"));

    // And a list made afresh shows them.
    CarList car(carPath_, {1, 0});
    QVERIFY(car.doc);
    TextureList& list = car.list;
    QCOMPARE(ComboOf(list.Widget(), 0)->currentText(), QString("Texture 04: nose"));
    QCOMPARE(ComboOf(list.Widget(), 1)->currentText(), QString("Texture 04: body"));
    QCOMPARE(list.Pictures().size(), size_t{2});
  }
};

// With "--print-choices FILE" the program prints the choices kept for FILE,
// one "MATERIAL=MISC:IMAGE" a line, as a later run of the window would find them.
int main(int argc, char** argv) {
  if (argc == 3 && QByteArray(argv[1]) == "--print-choices") {
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qEnvironmentVariable(kSettingsVariable));
    for (const auto& [material, choice] : texture_choices::ForFile(QString::fromLocal8Bit(argv[2])))
      std::printf("%s=%s\n", material.toUtf8().constData(), texture_choices::ChoiceText(choice).toUtf8().constData());
    return 0;
  }
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  TestTextureList test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_texture_list.moc"
