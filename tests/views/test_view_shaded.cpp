// The shaded and textured preview, checked on the pixels it draws into a
// framebuffer: light from the eye, depth, back faces, where a texture's texels
// land, the projection shared with the wireframe, and when the level goes to
// the card. Needs OpenGL (Mesa's software renderer under Xvfb does); without
// it every test says why it skips.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <cmath>

#include "core/host.h"
#include "core/version.h"
#include "fixtures/demo_model.h"
#include "scripted_prompts.h"
#include "shell/frm_main.h"
#include "shaded_support.h"
#include "ui_common/texture_choices.h"
#include "views/shaded_renderer.h"
#include "views/shaded_surface.h"
#include "views/view_object.h"

using fixtures::V2;
using fixtures::V4;
using views_test::LevelDesc;
using views_test::ObjectDesc;
using views_test::TrianglePart;

namespace {

// The eye looks along +z, so z = -1 is nearer than z = +1; a triangle whose
// corners run clockwise as seen from the eye faces it: (a, b, c) below has its
// cross product (b - a) x (c - a) pointing at the eye.
struct Quad {
  V4 a, b, c, d;  // bottom-left, top-left, bottom-right, top-right as seen unturned
};
Quad Square(float x0, float y0, float x1, float y1, float z) {
  return {{x0, y0, z, 1}, {x0, y1, z, 1}, {x1, y0, z, 1}, {x1, y1, z, 1}};
}
const std::vector<uint8_t> kFacing = {0, 1, 2, 1, 3, 2};
const std::vector<uint8_t> kFlipped = {0, 2, 1, 1, 2, 3};

// Appends a square as a part of its own: four vertices, two triangles.
void AddSquare(LevelDesc& l, const Quad& q, const std::vector<uint8_t>& order, V4 normal, int16_t material = 0) {
  const int first = static_cast<int>(l.vt[0].size());
  for (const V4& v : {q.a, q.b, q.c, q.d}) l.vt[0].push_back(v);
  for (int i = 0; i < 4; ++i) l.normalList.push_back(normal);
  for (const V2 uv : {V2{0, 1}, V2{0, 0}, V2{1, 1}, V2{1, 0}}) l.uvList.push_back(uv);
  auto part = TrianglePart(order, first, 4);
  part.materialIndex = material;
  l.parts.push_back(part);
}

LevelDesc EmptyLevel() {
  LevelDesc l;
  l.vt = {{}};
  return l;
}

ObjectDesc Of(const LevelDesc& l) {
  ObjectDesc o;
  o.levels = {l};
  return o;
}

// A cube from -1 to +1, each face four vertices of its own wound toward the
// outside, with the faces' normals when asked.
LevelDesc Cube(bool normals) {
  LevelDesc l = EmptyLevel();
  std::vector<uint8_t> tris;
  for (int axis = 0; axis < 3; ++axis)
    for (const float side : {-1.0f, 1.0f}) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const auto first = static_cast<uint8_t>(l.vt[0].size());
      for (const auto& [i, j] : {std::pair{-1.f, -1.f}, {1.f, -1.f}, {-1.f, 1.f}, {1.f, 1.f}}) {
        float p[3];
        p[axis] = side, p[u] = i, p[v] = j;
        l.vt[0].push_back({p[0], p[1], p[2], 1});
        float n[3] = {0, 0, 0};
        n[axis] = side;
        l.normalList.push_back({n[0], n[1], n[2], 0});
      }
      // u x v is +axis: counter-clockwise about it gives an outward cross product on the + side.
      const std::vector<int> order = side > 0 ? std::vector<int>{0, 1, 3, 0, 3, 2} : std::vector<int>{0, 3, 1, 0, 2, 3};
      for (int k : order) tris.push_back(static_cast<uint8_t>(first + k));
    }
  if (!normals) l.normalList.clear();
  l.parts = {TrianglePart(tris, 0, 24)};
  return l;
}

// Where a point of the turned model lands in a square picture of this many pixels.
QPoint PixelOf(double x, double y, int size) {
  const double perUnit = size / 4.8;
  return QPoint(int(std::floor(size / 2.0 + x * perUnit)), int(std::floor(size / 2.0 - y * perUnit)));
}

bool Near(QColor c, QColor want, int tolerance) {
  return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
         std::abs(c.blue() - want.blue()) <= tolerance;
}
QColor Lit(QColor c, double light) {
  const double k = 0.22 + 0.78 * light;
  return QColor(int(std::lround(c.red() * k)), int(std::lround(c.green() * k)), int(std::lround(c.blue() * k)));
}
QString Text(QColor c) { return QString("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

// The pixels that are not the background, as a rectangle.
QRect Drawn(const QImage& picture, QColor background) {
  QRect box;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (!Near(picture.pixelColor(x, y), background, 8)) box |= QRect(x, y, 1, 1);
  return box;
}

// Whether the pixels a fill covers reach as far as the lines around it, to within a pixel.
bool SameOutline(QRect filled, QRectF lines) {
  return std::abs(filled.left() - lines.left()) <= 1.5 && std::abs(filled.left() + filled.width() - lines.right()) <= 1.5 &&
         std::abs(filled.top() - lines.top()) <= 1.5 && std::abs(filled.top() + filled.height() - lines.bottom()) <= 1.5;
}
QString Outlines(QRect filled, QRectF lines) {
  return QString("filled %1,%2 %3x%4; lines %5,%6 %7x%8")
      .arg(filled.x()).arg(filled.y()).arg(filled.width()).arg(filled.height())
      .arg(lines.x()).arg(lines.y()).arg(lines.width()).arg(lines.height());
}

// A right-button drag: each move upward zooms out by a step, each other move in.
void Zoom(QWidget* w, const std::vector<QPoint>& moves) {
  QTest::mousePress(w, Qt::RightButton, {}, QPoint(100, 100));
  for (const QPoint& to : moves) QTest::mouseMove(w, to);
  QTest::mouseRelease(w, Qt::RightButton, {}, moves.back());
}

}  // namespace

class TestViewShaded : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_;
  QTemporaryDir files_;

  // The level drawn once into a square framebuffer.
  QImage Draw(const LevelDesc& level, ShadedFrame frame, int size = 200,
              const std::map<int32_t, QImage>& pictures = {}) {
    auto doc = views_test::OpenObjects({Of(level)});
    if (!doc) return {};
    ShadedOffscreen offscreen(QSize(size, size));
    QString why;
    if (!offscreen.Start(&why)) {
      QTest::qFail(qPrintable("the offscreen renderer did not start: " + why), __FILE__, __LINE__);
      return {};
    }
    offscreen.Renderer().Upload(BuildShadedLevel(*doc->Objects.Item(1), 0, 0, false));
    for (const auto& [material, picture] : pictures) offscreen.Renderer().SetPicture(material, picture);
    return offscreen.Draw(frame);
  }

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
  }
  void init() {
    QSettings(QSettings::UserScope, app::kTitle).remove("Preview");
    QString why;
    if (!ShadingAvailable(&why))
      QSKIP(qPrintable("No OpenGL here: " + why + ". The suite runs this program under scripts/with-display, "
                       "which starts Xvfb where it is installed."));
  }

  void cubeIsBrighterOnTheFaceTowardTheEye_data() {
    QTest::addColumn<bool>("normals");
    QTest::newRow("smooth with the level's normals") << true;
    QTest::newRow("flat from the triangles") << false;
  }
  void cubeIsBrighterOnTheFaceTowardTheEye() {
    QFETCH(bool, normals);
    // Turned by half a radian: the face at z = -1 turns 0.5 rad from the eye,
    // the face at x = -1 the rest of a right angle.
    ShadedFrame frame;
    frame.yaw = 0.5f;
    const QImage picture = Draw(Cube(normals), frame);
    QVERIFY(!picture.isNull());
    const QColor toward = picture.pixelColor(PixelOf(0.5, 0.2, 200));
    const QColor side = picture.pixelColor(PixelOf(-0.9, 0.2, 200));
    QVERIFY2(toward.value() > side.value() + 40, qPrintable(Text(toward) + " against " + Text(side)));
    const QColor front = ShadedRenderer::FrontColour();
    QVERIFY2(Near(toward, Lit(front, std::cos(0.5)), 4), qPrintable(Text(toward)));
    QVERIFY2(Near(side, Lit(front, std::sin(0.5)), 4), qPrintable(Text(side)));
    // Outside the cube: the background.
    QCOMPARE(picture.pixelColor(PixelOf(2.2, 2.2, 200)), QColor(Qt::white));
  }

  void nearerTriangleHidesFartherOne_data() {
    QTest::addColumn<bool>("nearFirst");
    QTest::addColumn<bool>("nearBright");
    QTest::newRow("near drawn first, bright") << true << true;
    QTest::newRow("near drawn last, bright") << false << true;
    QTest::newRow("near drawn first, dim") << true << false;
    QTest::newRow("near drawn last, dim") << false << false;
  }
  void nearerTriangleHidesFartherOne() {
    QFETCH(bool, nearFirst);
    QFETCH(bool, nearBright);
    // Told apart by their normals: one straight at the eye, one turned away by 53 degrees.
    const V4 bright{0, 0, -1, 0}, dim{0.8f, 0, -0.6f, 0};
    const Quad nearQuad = Square(-1, -1, 1, 1, -0.5f), farQuad = Square(-0.5f, -0.5f, 1.5f, 1.5f, 0.5f);
    LevelDesc l = EmptyLevel();
    const V4 nearNormal = nearBright ? bright : dim, farNormal = nearBright ? dim : bright;
    if (nearFirst) {
      AddSquare(l, nearQuad, kFacing, nearNormal);
      AddSquare(l, farQuad, kFacing, farNormal);
    } else {
      AddSquare(l, farQuad, kFacing, farNormal);
      AddSquare(l, nearQuad, kFacing, nearNormal);
    }
    const QImage picture = Draw(l, {});
    QVERIFY(!picture.isNull());
    const QColor front = ShadedRenderer::FrontColour();
    const QColor overlap = picture.pixelColor(PixelOf(0.25, 0.25, 200));
    QVERIFY2(Near(overlap, Lit(front, nearBright ? 1.0 : 0.6), 4), qPrintable(Text(overlap)));
    // Where only the far one lies, it shows.
    const QColor farOnly = picture.pixelColor(PixelOf(1.25, 1.25, 200));
    QVERIFY2(Near(farOnly, Lit(front, nearBright ? 0.6 : 1.0), 4), qPrintable(Text(farOnly)));
  }

  void flippedTriangleShowsTheBackFaceColour_data() {
    QTest::addColumn<bool>("normals");
    QTest::newRow("with normals") << true;
    QTest::newRow("flat") << false;
  }
  void flippedTriangleShowsTheBackFaceColour() {
    QFETCH(bool, normals);
    LevelDesc l = EmptyLevel();
    AddSquare(l, Square(-1.5f, -1, -0.5f, 1, 0), kFacing, {0, 0, -1, 0});
    AddSquare(l, Square(0.5f, -1, 1.5f, 1, 0), kFlipped, {0, 0, -1, 0});  // its normal still at the eye
    if (!normals) l.normalList.clear();
    const QImage picture = Draw(l, {});
    QVERIFY(!picture.isNull());
    const QColor facing = picture.pixelColor(PixelOf(-1, 0, 200));
    const QColor flipped = picture.pixelColor(PixelOf(1, 0, 200));
    QVERIFY2(Near(facing, ShadedRenderer::FrontColour(), 3), qPrintable(Text(facing)));
    QVERIFY2(Near(flipped, ShadedRenderer::BackColour(), 3), qPrintable(Text(flipped)));
  }

  void edgesLieOverTheShading() {
    LevelDesc l = EmptyLevel();
    AddSquare(l, Square(-1, -1, 1, 1, 0), kFacing, {0, 0, -1, 0});
    ShadedFrame frame;
    frame.edges = true;
    const QImage picture = Draw(l, frame);
    QVERIFY(!picture.isNull());
    // The diagonal from top-left to bottom-right is the edge the two triangles share.
    int dark = 0;
    for (int d = -1; d <= 1; ++d) dark += picture.pixelColor(PixelOf(0, 0, 200) + QPoint(d, d)).value() < 60;
    QVERIFY(dark > 0);
    QVERIFY(Near(picture.pixelColor(PixelOf(0.5, -0.2, 200)), ShadedRenderer::FrontColour(), 3));
    // Without edges the diagonal is shaded like the rest.
    const QImage plain = Draw(l, {});
    QVERIFY(Near(plain.pixelColor(PixelOf(0, 0, 200)), ShadedRenderer::FrontColour(), 3));
  }

  void textureTexelsLandWhereTheUVsPutThem_data() {
    QTest::addColumn<bool>("mirrored");
    QTest::newRow("as laid") << false;
    QTest::newRow("mirrored in u") << true;
  }
  void textureTexelsLandWhereTheUVsPutThem() {
    QFETCH(bool, mirrored);
    // A square facing the eye, v = 0 along its top: the picture's top row there.
    LevelDesc l = EmptyLevel();
    AddSquare(l, Square(-1, -1, 1, 1, 0), kFacing, {0, 0, -1, 0});
    if (mirrored)
      for (V2& uv : l.uvList) uv.x = 1 - uv.x;
    auto doc = views_test::OpenWithMaterials(Of(l), {"paint"}, {views_test::FshOf({{"four", views_test::FourColours()}})});
    QVERIFY(doc);
    const QString path = files_.filePath("square.crp");

    ViewObject view;
    view.resize(240, 240);
    view.show();
    view.SetDocument(doc.get(), path);
    view.Display(doc->Objects.Item(1), 0);
    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Textured));
    QVERIFY(view.Shaded());
    QTreeWidget* list = view.lstMaterials();
    QVERIFY(list->isVisible());
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QString("paint"));
    auto* combo = qobject_cast<QComboBox*>(list->itemWidget(list->topLevelItem(0), 1));
    QVERIFY(combo);
    QCOMPARE(combo->itemText(1), QString("Texture 04: four"));

    // Before a choice: the UV checker, not the texture.
    QImage picture = view.Shaded()->grabFramebuffer();
    QVERIFY(!Near(picture.pixelColor(PixelOf(-0.5, 0.5, 240)), Qt::red, 40));
    combo->setCurrentIndex(1);
    picture = view.Shaded()->grabFramebuffer();
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0);
    const std::pair<QPointF, QColor> expected[] = {{{-0.5, 0.5}, mirrored ? green : red},
                                                   {{0.5, 0.5}, mirrored ? red : green},
                                                   {{-0.5, -0.5}, mirrored ? yellow : blue},
                                                   {{0.5, -0.5}, mirrored ? blue : yellow}};
    for (const auto& [at, colour] : expected) {
      const QColor got = picture.pixelColor(PixelOf(at.x(), at.y(), 240));
      QVERIFY2(Near(got, colour, 6), qPrintable(QString("at (%1, %2): %3").arg(at.x()).arg(at.y()).arg(Text(got))));
    }
    // Shaded, the same square shows no texture.
    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Shaded));
    QVERIFY(!list->isVisible());
    picture = view.Shaded()->grabFramebuffer();
    QVERIFY(Near(picture.pixelColor(PixelOf(-0.5, 0.5, 240)), ShadedRenderer::FrontColour(), 3));
  }

  void switchingModesKeepsTurnAndZoom() {
    LevelDesc l = EmptyLevel();
    l.vt[0] = {{-1.5f, -1, 0.5f, 1}, {0.2f, 1.4f, -0.3f, 1}, {1.2f, -0.6f, 1, 1}};
    l.parts = {TrianglePart(std::vector<uint8_t>{0, 1, 2})};
    auto doc = views_test::OpenObjects({Of(l)});
    QVERIFY(doc);
    ViewObject view;
    view.resize(360, 260);  // not square, so that both sides' scales are checked
    view.show();
    view.Display(doc->Objects.Item(1), 0);

    // Turned and zoomed in the wireframe.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(150, 150));
    QTest::mouseMove(&view, QPoint(175, 140));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(175, 140));
    Zoom(&view, {QPoint(100, 110), QPoint(100, 120)});
    const float yaw = view.Yaw(), pitch = view.Pitch(), zoom = view.Zoom();
    QVERIFY(yaw != 0 && pitch != 0 && zoom != 1);
    QRectF lines;
    for (const QLineF& line : view.Lines()) lines |= QRectF(line.p1(), line.p2()).normalized();

    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Shaded));
    QVERIFY(view.Shaded() && view.Shaded()->isVisible());
    QCOMPARE(view.Yaw(), yaw);
    QCOMPARE(view.Pitch(), pitch);
    QCOMPARE(view.Zoom(), zoom);
    // The filled triangle covers what the wireframe outlined, to the pixel.
    const QRect filled = Drawn(view.Shaded()->grabFramebuffer(), view.palette().color(QPalette::Base));
    QVERIFY2(SameOutline(filled, lines), qPrintable(Outlines(filled, lines)));

    // Turned again while shaded: the wireframe comes back with that turn.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(150, 150));
    QTest::mouseMove(&view, QPoint(130, 170));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(130, 170));
    Zoom(&view, {QPoint(100, 90)});
    const float yaw2 = view.Yaw(), pitch2 = view.Pitch(), zoom2 = view.Zoom();
    QVERIFY(yaw2 != yaw && pitch2 != pitch && zoom2 != zoom);
    const QRect filled2 = Drawn(view.Shaded()->grabFramebuffer(), view.palette().color(QPalette::Base));
    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Wireframe));
    QVERIFY(!view.Shaded()->isVisible());
    QCOMPARE(view.Yaw(), yaw2);
    QCOMPARE(view.Pitch(), pitch2);
    QCOMPARE(view.Zoom(), zoom2);
    QRectF lines2;
    for (const QLineF& line : view.Lines()) lines2 |= QRectF(line.p1(), line.p2()).normalized();
    QVERIFY2(SameOutline(filled2, lines2), qPrintable(Outlines(filled2, lines2)));
  }

  void theLevelGoesToTheCardOnlyWhenItOrItsStateChanges() {
    auto doc = views_test::OpenDemo();
    QVERIFY(doc);
    ViewObject view;
    view.resize(300, 240);
    view.show();
    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Shaded));
    view.Display(doc->Objects.Item(1), 0);
    ShadedSurface* surface = view.Shaded();
    QVERIFY(surface);
    surface->grabFramebuffer();
    const int first = surface->Uploads();
    QVERIFY(first >= 1);

    // Turning, zooming, edges, resizing and the textured mode only draw.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(150, 120));
    for (int x = 160; x < 220; x += 10) {
      QTest::mouseMove(&view, QPoint(x, 120));
      surface->grabFramebuffer();
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(210, 120));
    Zoom(&view, {QPoint(100, 110)});
    view.chkEdges()->setChecked(true);
    view.resize(320, 260);
    surface->grabFramebuffer();
    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Textured));
    surface->grabFramebuffer();
    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Shaded));
    surface->grabFramebuffer();
    QCOMPARE(surface->Uploads(), first);

    // Damage, another animation and another level each go once.
    view.chkDamaged()->setChecked(true);
    surface->grabFramebuffer();
    QCOMPARE(surface->Uploads(), first + 1);
    view.cboAnim()->setCurrentIndex(1);
    surface->grabFramebuffer();
    QCOMPARE(surface->Uploads(), first + 2);
    view.Display(doc->Objects.Item(1), 1);
    surface->grabFramebuffer();
    QCOMPARE(surface->Uploads(), first + 3);
  }

  void badVertexNumbersAreReportedOncePerShownLevel() {
    std::vector<std::string> messages;
    const host::ScopedMessageHandler handler([&](std::string_view m) { messages.emplace_back(m); });
    LevelDesc l = EmptyLevel();
    l.vt[0] = {{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, -1, 0, 1}};
    l.parts = {TrianglePart(std::vector<uint8_t>{0, 1, 2, 0, 9, 1})};
    auto doc = views_test::OpenObjects({Of(l)});
    QVERIFY(doc);
    ViewObject view;
    view.resize(240, 240);
    view.show();
    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Shaded));
    view.Display(doc->Objects.Item(1), 0);
    QCOMPARE(messages, std::vector<std::string>{"CVector4::get_Item Error"});
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(120, 120));
    QTest::mouseMove(&view, QPoint(130, 120));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(130, 120));
    QCOMPARE(messages.size(), size_t{1});
    // The whole triangle is drawn.
    const QImage picture = view.Shaded()->grabFramebuffer();
    QVERIFY(!Near(picture.pixelColor(PixelOf(-0.5, -0.5, 240)), Qt::white, 8));
    view.Display(doc->Objects.Item(1), 0);
    QCOMPARE(messages.size(), size_t{2});
  }

  void theWindowHandsThePreviewItsDocumentAndFile() {
    // The body paint's choice kept for this file: "Texture 04" is misc entry 5 of the demo.
    const QString path = files_.filePath("demo.crp");
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      const std::vector<uint8_t> bytes = fixtures::BuildCrp(fixtures::DemoSpec());
      file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    texture_choices::Set(path, "body_paint", texture_choices::Choice{5, 1});
    ScriptedPrompts prompts;
    frmMain window(prompts);
    window.show();
    QVERIFY(window.LoadFile(path));
    window.Tree()->setCurrentItem(window.FindNode("ALEVEL_1_0"));
    ViewObject* view = window.ObjectView();
    QVERIFY(view->isVisible());
    view->cboMode()->setCurrentIndex(int(ViewObject::Mode::Textured));
    QTreeWidget* list = view->lstMaterials();
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      auto* combo = qobject_cast<QComboBox*>(list->itemWidget(list->topLevelItem(i), 1));
      rows << list->topLevelItem(i)->text(0) + " " + combo->currentText();
    }
    QCOMPARE(rows, QStringList({"body_paint Texture 04: body", "glass UV checker", "tyre UV checker"}));
    QVERIFY(prompts.messages.empty());
  }

  void partsWithoutVertexDataAreNamed() {
    LevelDesc l = EmptyLevel();
    l.vt[0] = {{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, -1, 0, 1}};
    l.parts = {TrianglePart(std::vector<uint8_t>{0, 1, 2}), TrianglePart(std::nullopt)};
    auto doc = views_test::OpenObjects({Of(l)});
    QVERIFY(doc);
    ViewObject view;
    view.resize(240, 240);
    view.show();
    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Shaded));
    view.Display(doc->Objects.Item(1), 0);
    QVERIFY(view.lblNotice()->isVisible());
    QCOMPARE(view.lblNotice()->text(), QString("No vertex data!"));
    view.cboMode()->setCurrentIndex(int(ViewObject::Mode::Wireframe));
    QVERIFY(!view.lblNotice()->isVisible());
  }
};

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TestViewShaded test;
  const int status = QTest::qExec(&test, argc, argv);
#if defined(__SANITIZE_ADDRESS__)
  // Leaks are looked for while the display is still open: closing it unloads
  // the GL driver, and blocks the driver keeps would then be reported with no
  // library left to name them by.
  __lsan_do_leak_check();
#endif
  return status;
}
#include "test_view_shaded.moc"
