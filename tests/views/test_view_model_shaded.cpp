// The whole model view: every object at its transform, the effects as glyphs,
// the level choice for all, picking, and blended glass. Runs under
// scripts/with-display; without OpenGL the shaded rows say why they skip.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSettings>
#include <QtTest>
#include <array>
#include <cmath>

#include "fixtures/demo_model.h"
#include "shell/test_window_support.h"
#include "ui_common/texture_choices.h"
#include "views/shaded_level.h"
#include "views/shaded_renderer.h"
#include "views/shaded_surface.h"
#include "views/view_model.h"
#include "views/view_object.h"
#include "views_support.h"

using fixtures::V2;
using fixtures::V4;
using shelltest::Window;
using views_test::LevelDesc;
using views_test::ObjectDesc;
using World = std::array<float, 3>;

namespace {

// Places of the demo, as its transforms put them (level 0 of each object has
// no shift; level 2's transforms lift the level by 0.1).
constexpr World kBodySide{2.0f / 3, 0.65f, -0.9f};  // on a line of the body's lower box
constexpr World kCabin{-0.1f, 1.25f, -0.8f};  // on a line of the cabin, only at levels 0 and 1
constexpr World kSpoiler{-1.85f, 1.15f, -0.85f}; // the middle of the spoiler's front face
constexpr World kSpoilerAt2{-1.85f, 1.25f, -0.85f};
constexpr World kBodyAt2{0.0f, 0.75f, -0.9f};  // on the diagonal of level 2's lower box
constexpr World kAboveSpoiler{-1.85f, 1.45f, -0.85f};
constexpr World kHeadlight{2.0f, 0.7f, 0.6f};

QString Text(QColor c) { return QString("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()); }
bool Near(QColor c, QColor want, int tolerance) {
  return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
         std::abs(c.blue() - want.blue()) <= tolerance;
}

// Whether anything but the background lies within a pixel of a point: a line
// of the wireframe or a shaded face.
bool DrawnAt(const QImage& picture, QPointF at, QColor background) {
  const QPoint p = at.toPoint();
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const QPoint q = p + QPoint(dx, dy);
      if (picture.rect().contains(q) && !Near(picture.pixelColor(q), background, 24)) return true;
    }
  return false;
}

bool ShadingHere() {
  QString why;
  return ShadingAvailable(&why);
}

// A square from (x0, y0) to (x1, y1) at depth z, facing the eye, as a part of its own.
void AddSquare(LevelDesc& l, float x0, float y0, float x1, float y1, float z, int16_t material) {
  const int first = static_cast<int>(l.vt[0].size());
  for (const V4& v : {V4{x0, y0, z, 1}, V4{x0, y1, z, 1}, V4{x1, y0, z, 1}, V4{x1, y1, z, 1}}) l.vt[0].push_back(v);
  for (int i = 0; i < 4; ++i) l.normalList.push_back({0, 0, -1, 0});
  for (const V2 uv : {V2{0, 1}, V2{0, 0}, V2{1, 1}, V2{1, 0}}) l.uvList.push_back(uv);
  auto part = views_test::TrianglePart(std::vector<uint8_t>{0, 1, 2, 1, 3, 2}, first, 4);
  part.materialIndex = material;
  l.parts.push_back(part);
}

QImage Plain(QColor c) {
  QImage picture(8, 8, QImage::Format_RGBA8888);
  picture.fill(c);
  return picture;
}

}  // namespace

class TestViewModel : public QObject {
  Q_OBJECT

 private:
  // The demo opened in a window with its Objects group selected.
  void ShowDemo(Window& w) {
    w.Open(w.Write("demo.crp", fixtures::DemoSpec()));
    w.Click(w.node("P_OBJECT"), Qt::LeftButton);
  }

 private slots:
  void initTestCase() { shelltest::IsolateSettings(); }
  void init() { shelltest::IsolateSettings(); }

  void theModelShowsEveryObjectAtItsPlace_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("wireframe") << int(ViewModel::Mode::Wireframe);
    QTest::newRow("shaded") << int(ViewModel::Mode::Shaded);
    QTest::newRow("textured") << int(ViewModel::Mode::Textured);
  }
  void theModelShowsEveryObjectAtItsPlace() {
    QFETCH(int, mode);
    if (mode != 0 && !ShadingHere()) QSKIP("No OpenGL here; run under scripts/with-display.");
    Window w;
    ShowDemo(w);
    ViewModel* view = w.window.ModelView();
    QCOMPARE(w.window.VisibleView(), static_cast<QWidget*>(view));
    view->cboMode()->setCurrentIndex(mode);
    QCOMPARE(view->LevelChoice(), ModelLevelChoice{});  // each object's highest detail
    QCOMPARE(view->Model().objects.size(), size_t(2));
    QCOMPARE(view->Model().effects.size(), size_t(1));

    const QImage picture = view->Grab();
    const QColor background = view->palette().color(QPalette::Base);
    for (const World& at : {kBodySide, kCabin, kSpoiler})
      QVERIFY2(DrawnAt(picture, view->ToWidget(at), background),
               qPrintable(QString("nothing drawn at %1, %2").arg(view->ToWidget(at).x()).arg(view->ToWidget(at).y())));
    QVERIFY(!DrawnAt(picture, view->ToWidget(kAboveSpoiler), background));
    const QColor glyph = picture.pixelColor(view->ToWidget(kHeadlight).toPoint());
    QVERIFY2(Near(glyph, ViewModel::GlyphColour(), 30), qPrintable(Text(glyph)));
    // The Objects and the Effects group both show the model.
    w.Click(w.node("P_EFFECT"), Qt::LeftButton);
    QCOMPARE(w.window.VisibleView(), static_cast<QWidget*>(view));
  }

  void theLevelChoiceChangesWhatIsDrawn_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("wireframe") << int(ViewModel::Mode::Wireframe);
    QTest::newRow("shaded") << int(ViewModel::Mode::Shaded);
  }
  void theLevelChoiceChangesWhatIsDrawn() {
    QFETCH(int, mode);
    if (mode != 0 && !ShadingHere()) QSKIP("No OpenGL here; run under scripts/with-display.");
    Window w;
    ShowDemo(w);
    ViewModel* view = w.window.ModelView();
    view->cboMode()->setCurrentIndex(mode);
    QStringList items;
    for (int i = 0; i < view->cboLevel()->count(); ++i) items << view->cboLevel()->itemText(i);
    QCOMPARE(items, (QStringList{"Highest detail", "Level 0", "Level 1", "Level 2"}));
    const QColor background = view->palette().color(QPalette::Base);

    view->cboLevel()->setCurrentIndex(view->cboLevel()->findText("Level 2"));
    QCOMPARE(view->LevelChoice().level, 2);
    const QImage picture = view->Grab();
    // Level 2 of the body has no cabin, and its spoiler sits 0.1 higher.
    QVERIFY(!DrawnAt(picture, view->ToWidget(kCabin), background));
    QVERIFY(DrawnAt(picture, view->ToWidget(kSpoilerAt2), background));
    QVERIFY(DrawnAt(picture, view->ToWidget(kBodyAt2), background));
    for (const ModelObject& o : view->Model().objects) QCOMPARE(o.level, 2);

    // Level 1: the spoiler has none, and shows the nearer less detailed one.
    view->cboLevel()->setCurrentIndex(view->cboLevel()->findText("Level 1"));
    QCOMPARE(view->Model().objects[0].level, 1);
    QCOMPARE(view->Model().objects[1].level, 2);
    QVERIFY(DrawnAt(view->Grab(), view->ToWidget(kCabin), background));
  }

  void aClickOnAPartSelectsItsLevel() {
    Window w;
    ShowDemo(w);
    ViewModel* view = w.window.ModelView();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->ToWidget(kSpoiler).toPoint());
    QCOMPARE(frmMain::NodeKey(w.tree()->currentItem()), QString("ALEVEL_3_0"));
    QCOMPARE(w.window.VisibleView(), static_cast<QWidget*>(w.window.ObjectView()));

    w.Click(w.node("P_OBJECT"), Qt::LeftButton);
    QTest::mouseClick(view, Qt::LeftButton, {}, view->ToWidget(kBodySide).toPoint());
    QCOMPARE(frmMain::NodeKey(w.tree()->currentItem()), QString("ALEVEL_1_0"));

    // The headlight's glyph names it on hover, and a click on it shows the effect.
    w.Click(w.node("P_OBJECT"), Qt::LeftButton);
    const QPointF glyph = view->ToWidget(kHeadlight);
    QVERIFY(view->EffectAt(glyph));
    QCOMPARE(QString::fromStdString(view->EffectAt(glyph)->name), QString("headlight"));
    QVERIFY(!view->EffectAt(glyph + QPointF(20, 0)));
    QTest::mouseClick(view, Qt::LeftButton, {}, glyph.toPoint());
    QCOMPARE(frmMain::NodeKey(w.tree()->currentItem()), QString("AEFFECT_2"));

    // A drag turns the model and selects nothing.
    w.Click(w.node("P_OBJECT"), Qt::LeftButton);
    const QPoint from = view->ToWidget(kSpoiler).toPoint();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, from + QPoint(40, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(40, 0));
    QCOMPARE(frmMain::NodeKey(w.tree()->currentItem()), QString("P_OBJECT"));
    QVERIFY(view->Yaw() != 0.0f);
  }

  void modeEdgesAndLevelComeBackAfterARestart() {
    const bool gl = ShadingHere();
    fixtures::TempDir files;
    const QString path = QString::fromStdString(files.Path("demo.crp"));
    fixtures::WriteBytes(files.Path("demo.crp"), fixtures::BuildCrp(fixtures::DemoSpec()));
    {
      Window w;
      w.Open(path);
      w.Click(w.node("P_OBJECT"), Qt::LeftButton);
      ViewModel* view = w.window.ModelView();
      view->cboMode()->setCurrentIndex(int(ViewModel::Mode::Textured));
      view->chkEdges()->setChecked(true);
      view->cboLevel()->setCurrentIndex(view->cboLevel()->findText("Level 1"));
      // The level preview shares the mode and Edges.
      w.Click(w.node("AROOT_1"), Qt::LeftButton);
      w.node("AROOT_1")->setExpanded(true);
      w.Click(w.node("ALEVEL_1_0"), Qt::LeftButton);
      QCOMPARE(w.window.ObjectView()->CurrentMode(), ViewObject::Mode::Textured);
      QVERIFY(w.window.ObjectView()->chkEdges()->isChecked());
      w.window.ObjectView()->cboMode()->setCurrentIndex(int(ViewObject::Mode::Shaded));
    }
    Window again;
    again.Open(path);
    again.Click(again.node("P_OBJECT"), Qt::LeftButton);
    ViewModel* view = again.window.ModelView();
    QCOMPARE(view->CurrentMode(), ViewModel::Mode::Shaded);
    QVERIFY(view->chkEdges()->isChecked());
    QCOMPARE(view->chkEdges()->isEnabled(), gl);
    QCOMPARE(view->LevelChoice().level, 1);
    QCOMPARE(view->cboLevel()->currentText(), QString("Level 1"));
    again.node("AROOT_1")->setExpanded(true);
    again.Click(again.node("ALEVEL_1_0"), Qt::LeftButton);
    QCOMPARE(again.window.ObjectView()->CurrentMode(), ViewObject::Mode::Shaded);
    QVERIFY(again.window.ObjectView()->chkEdges()->isChecked());
    QCOMPARE(again.window.ObjectView()->Shaded() != nullptr, gl);
  }

  // Glass: a picture whose alpha lies between 0 and 255 is blended over what
  // lies behind it, farthest first; on/off alpha cuts the shape out.
  void glassShowsWhatLiesBehindIt_data() {
    QTest::addColumn<float>("yaw");
    QTest::addColumn<QColor>("near");    // picture of the square at z = -0.5
    QTest::addColumn<QColor>("middle");  // at z = 0
    QTest::addColumn<QColor>("far");     // at z = +0.5; invalid: none
    QTest::addColumn<QColor>("expected");
    const QColor red(255, 0, 0), blue(0, 0, 255, 128), green(0, 255, 0, 128), clear(0, 0, 255, 0);
    QTest::newRow("blue glass over a red body") << 0.0f << blue << QColor() << red << QColor(127, 0, 128);
    // An opaque part shows its back in the back colour; glass shows its picture on both sides.
    QTest::newRow("seen from behind, the body hides the glass") << float(M_PI) << blue << QColor() << red
                                                                 << ShadedRenderer::BackColour();
    QTest::newRow("two panes, green nearer") << 0.0f << green << blue << QColor() << QColor(63, 191, 127);
    QTest::newRow("two panes from behind, blue nearer") << float(M_PI) << green << blue << QColor() << QColor(63, 127, 191);
    QTest::newRow("a cut-out hole shows the body") << 0.0f << clear << QColor() << red << red;
  }
  void glassShowsWhatLiesBehindIt() {
    QFETCH(float, yaw);
    QFETCH(QColor, near);
    QFETCH(QColor, middle);
    QFETCH(QColor, far);
    QFETCH(QColor, expected);
    if (!ShadingHere()) QSKIP("No OpenGL here; run under scripts/with-display.");
    LevelDesc l;
    l.vt = {{}};
    // A cut-out picture needs an opaque pixel as well to be one.
    QImage nearPicture = Plain(near);
    if (near.alpha() == 0) nearPicture.setPixelColor(0, 0, QColor(0, 0, 255));
    std::map<int32_t, QImage> pictures{{0, nearPicture}};
    AddSquare(l, -1, -1, 1, 1, -0.5f, 0);
    if (middle.isValid()) AddSquare(l, -1, -1, 1, 1, 0.0f, 1), pictures[1] = Plain(middle);
    if (far.isValid()) AddSquare(l, -1, -1, 1, 1, 0.5f, 2), pictures[2] = Plain(far);
    ObjectDesc o;
    o.levels = {l};
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    ShadedOffscreen offscreen(QSize(120, 120));
    QString why;
    QVERIFY2(offscreen.Start(&why), qPrintable(why));
    offscreen.Renderer().Upload(BuildShadedLevel(*doc->Objects.Item(1), 0, 0, false));
    for (const auto& [material, picture] : pictures) offscreen.Renderer().SetPicture(material, picture);
    ShadedFrame frame;
    frame.yaw = yaw;
    frame.textured = true;
    frame.background = Qt::white;
    // Away from the corner pixel the cut-out picture keeps opaque.
    const QColor seen = offscreen.Draw(frame).pixelColor(66, 66);
    QVERIFY2(Near(seen, expected, 6), qPrintable(Text(seen) + " where " + Text(expected) + " was expected"));
  }

  // Pictures of the whole demo in each mode, for a person to look at: written
  // only when BRINDLE_SCREENSHOTS names a folder (run under an X display with
  // QT_QPA_PLATFORM=xcb to see the window as it is on screen).
  void screenshotsOfTheWholeModel() {
    const QString folder = qEnvironmentVariable("BRINDLE_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("BRINDLE_SCREENSHOTS names no folder.");
    Window w;
    const QString path = w.Write("demo.crp", fixtures::DemoSpec());
    // The demo's own pictures on its materials: paint, glass, tyres, the wing in paint.
    const std::pair<const char*, texture_choices::Choice> picks[] = {
        {"body_paint", {5, 1}}, {"glass", {6, 2}}, {"tyre", {6, 1}}, {"wing", {5, 1}}};
    for (const auto& [material, choice] : picks) texture_choices::Set(path, material, choice);
    w.window.resize(980, 640);
    w.Open(path);
    w.Click(w.node("P_OBJECT"), Qt::LeftButton);
    ViewModel* view = w.window.ModelView();
    const char* names[] = {"wireframe", "shaded", "textured"};
    for (int mode = 0; mode < 3; ++mode) {
      view->cboMode()->setCurrentIndex(mode);
      view->chkEdges()->setChecked(false);
      if (mode == 0) {
        // Turned to show the side, the front and a little of the top.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseMove(view, QPoint(340, 320));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(340, 320));
      }
      QCOMPARE(w.window.VisibleView(), static_cast<QWidget*>(view));
      QTest::qWait(200);
      QVERIFY(w.window.grab().save(folder + QString("/model-%1.png").arg(names[mode])));
      QVERIFY(view->Grab().save(folder + QString("/view-%1.png").arg(names[mode])));
    }
  }

  void alphaDecidesHowAPictureIsDrawn() {
    QImage cut = Plain(QColor(10, 20, 30, 255));
    cut.setPixelColor(3, 3, QColor(0, 0, 0, 0));
    QImage glass = cut;
    glass.setPixelColor(4, 4, QColor(0, 0, 0, 200));
    QCOMPARE(ShadedRenderer::AlphaOf(Plain(Qt::red)), ShadedRenderer::Alpha::kOpaque);
    QCOMPARE(ShadedRenderer::AlphaOf(cut), ShadedRenderer::Alpha::kCutOut);
    QCOMPARE(ShadedRenderer::AlphaOf(glass), ShadedRenderer::Alpha::kBlended);
    QCOMPARE(ShadedRenderer::AlphaOf(QImage(4, 4, QImage::Format_RGB32)), ShadedRenderer::Alpha::kOpaque);
  }
};

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  TestViewModel test;
  const int status = QTest::qExec(&test, argc, argv);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  return status;
}
#include "test_view_model_shaded.moc"
