// The 3D preview: its coordinate system, turning and zooming with the mouse,
// the animation list and the damage box, and what it draws for odd levels.
#include <QCheckBox>
#include <QComboBox>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/entry.h"
#include "core/host.h"
#include "core/vectors.h"
#include "views/view_object.h"
#include "views_support.h"

using fixtures::V4;
using views_test::LevelDesc;
using views_test::ObjectDesc;
using views_test::TrianglePart;

namespace {

// One level 0 with one triangle over three vertices.
ObjectDesc OneTriangle(std::vector<V4> vt, std::vector<uint8_t> tris = {0, 1, 2}) {
  ObjectDesc o;
  LevelDesc l;
  l.number = 0;
  const int count = static_cast<int>(vt.size());
  l.vt = {std::move(vt)};
  l.parts = {TrianglePart(std::move(tris), 0, count)};
  o.levels = {l};
  return o;
}

bool Near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-3 && std::abs(a.y() - b.y()) < 1e-3; }

// Pixels of the picture (in widget pixels) that are mostly this colour.
int CountPixels(const QImage& picture, QRect area, const std::function<bool(QColor)>& is) {
  int n = 0;
  const qreal dpr = picture.devicePixelRatio();
  const QRect device(QPoint(qRound(area.left() * dpr), qRound(area.top() * dpr)), area.size() * dpr);
  for (int y = std::max(0, device.top()); y <= std::min(picture.height() - 1, device.bottom()); ++y)
    for (int x = std::max(0, device.left()); x <= std::min(picture.width() - 1, device.right()); ++x)
      if (is(picture.pixelColor(x, y))) ++n;
  return n;
}
bool Greenish(QColor c) { return c.green() > 150 && c.red() < 100 && c.blue() < 100; }
bool Reddish(QColor c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; }
// Antialiased one-pixel lines cover pixels partly: grey counts as drawn.
bool Dark(QColor c) { return std::max({c.red(), c.green(), c.blue()}) < 180; }

void Wheel(QWidget* w, int delta) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  QApplication::sendEvent(w, &e);
}

}  // namespace

class TestViewObject : public QObject {
  Q_OBJECT

 private:
  ViewObject* view_ = nullptr;

 private slots:
  void init() {
    views_test::IsolatePreviewSettings();
    view_ = new ViewObject;
    view_->resize(400, 300);
    view_->show();
  }
  void cleanup() { delete view_; }

  void coordinateSystem_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("halfX");  // x spans -halfX..+halfX, y +halfY..-halfY from top to bottom
    QTest::addColumn<double>("halfY");
    QTest::newRow("400 x 300") << 400 << 300 << 3.2 << 2.4;
    QTest::newRow("300 x 400") << 300 << 400 << 2.4 << 3.2;
    QTest::newRow("square") << 250 << 250 << 2.4 << 2.4;
  }
  void coordinateSystem() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, halfX);
    QFETCH(double, halfY);
    auto doc = views_test::OpenObjects({OneTriangle({{1, 0.5f, 7, 1}, {-1, 0.5f, -3, 1}, {0, -1, 0, 1}})});
    QVERIFY(doc);
    view_->resize(width, height);
    view_->Display(doc->Objects.Item(1), 0);
    QVERIFY(std::abs(view_->LeftEdge() + halfX) < 1e-6);
    QVERIFY(std::abs(view_->RightEdge() - halfX) < 1e-6);
    QVERIFY(std::abs(view_->TopEdge() - halfY) < 1e-6);
    QVERIFY(std::abs(view_->BottomEdge() + halfY) < 1e-6);
    QVERIFY(Near(view_->ToWidget({0, 0}), QPointF(width / 2.0, height / 2.0)));
    QVERIFY(Near(view_->ToWidget({-halfX, -halfY}), QPointF(0, height)));

    // Unturned and unzoomed, a vertex (x, y, z) lands at (x, y): z has no effect.
    const auto& lines = view_->Lines();
    QCOMPARE(lines.size(), size_t{3});
    QVERIFY(Near(lines[0].p1(), view_->ToWidget({1, 0.5})));
    QVERIFY(Near(lines[0].p2(), view_->ToWidget({-1, 0.5})));
    QVERIFY(Near(lines[1].p2(), view_->ToWidget({0, -1})));
    QVERIFY(Near(lines[2].p2(), view_->ToWidget({1, 0.5})));
    // The lines are in the picture, in black, and the bounding circle in green.
    const QPoint mid = ((lines[0].p1() + lines[0].p2()) / 2).toPoint();
    QVERIFY(CountPixels(view_->Picture(), QRect(mid - QPoint(1, 1), QSize(3, 3)), Dark) > 0);
    QVERIFY(CountPixels(view_->Picture(), view_->rect(), Greenish) > 0);
  }

  void partsDrawOneAfterAnother() {
    // Part 0's edge runs along y = -0.008 (the middle of pixel row 150 at 62.5 pixels a unit);
    // part 1's circle crosses it upright at x = 1.016 (the middle of pixel column 263). Drawn
    // part by part, the later part's circle lies over the earlier part's line there.
    ObjectDesc o;
    LevelDesc l;
    const float y = -0.5f / 62.5f;
    l.vt = {{{-3, y, 0, 1}, {3, y, 0, 1}, {3, y, 0, 1}, {2, 2, 0, 1}, {2.1f, 2, 0, 1}, {2, 2.1f, 0, 1}}};
    fixtures::PartSpec first = TrianglePart(std::vector<uint8_t>{0, 1, 2}, 0, 3);
    first.sphere[3] = 0.01f;
    fixtures::PartSpec second = TrianglePart(std::vector<uint8_t>{0, 1, 2}, 3, 3);
    second.sphere[0] = 0;
    second.sphere[1] = y;
    second.sphere[3] = 63.5f / 62.5f;
    l.parts = {first, second};
    o.levels = {l};
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    view_->resize(400, 300);
    view_->Display(doc->Objects.Item(1), 0);
    const QColor crossing = view_->Picture().pixelColor(QPoint(263, 150) * view_->Picture().devicePixelRatio());
    QVERIFY2(Greenish(crossing), qPrintable(crossing.name()));
    // Elsewhere on the edge the line is black.
    QVERIFY(Dark(view_->Picture().pixelColor(QPoint(100, 150) * view_->Picture().devicePixelRatio())));
  }

  void resizeRedraws() {
    auto doc = views_test::OpenObjects({OneTriangle({{1, 0.5f, 7, 1}, {-1, 0.5f, -3, 1}, {0, -1, 0, 1}})});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1), 0);
    view_->resize(300, 400);
    QCOMPARE(view_->Picture().size(), QSize(300, 400) * view_->Picture().devicePixelRatio());
    QVERIFY(std::abs(view_->TopEdge() - 3.2) < 1e-6);
    QVERIFY(Near(view_->Lines()[0].p1(), view_->ToWidget({1, 0.5})));
  }

  void leftDragTurns() {
    auto doc = views_test::OpenObjects({OneTriangle({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}})});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1), 0);
    // 400 x 300: 62.5 pixels per unit.
    QTest::mousePress(view_, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(view_, QPoint(240, 130));  // right 0.64, up 0.32
    QVERIFY(std::abs(view_->Yaw() - 0.64f) < 1e-5);
    QVERIFY(std::abs(view_->Pitch() - 0.32f) < 1e-5);
    QCOMPARE(view_->Zoom(), 1.0f);
    QTest::mouseMove(view_, QPoint(240, 155));  // down 0.4 from the last position
    QVERIFY(std::abs(view_->Pitch() - (-0.08f)) < 1e-5);
    QVERIFY(std::abs(view_->Yaw() - 0.64f) < 1e-5);
    QTest::mouseRelease(view_, Qt::LeftButton, {}, QPoint(240, 155));

    // The vertex (1, 0, 0) turned by Yaw about the vertical axis, then by Pitch.
    const double yaw = view_->Yaw(), pitch = view_->Pitch();
    const QPointF expected(std::cos(yaw), -std::sin(yaw) * std::sin(pitch));
    QVERIFY(Near(view_->Lines()[0].p1(), view_->ToWidget(expected)));

    // Without a button held, moving turns nothing.
    QTest::mouseMove(view_, QPoint(10, 10));
    QCOMPARE(view_->Yaw(), static_cast<float>(yaw));

    // Turning and zoom survive showing another level.
    view_->Display(doc->Objects.Item(1), 0);
    QCOMPARE(view_->Yaw(), static_cast<float>(yaw));
    QCOMPARE(view_->Pitch(), static_cast<float>(pitch));
  }

  void rightDragZooms() {
    auto doc = views_test::OpenObjects({OneTriangle({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}})});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1), 0);
    float expected = 1.0f;
    QTest::mousePress(view_, Qt::RightButton, {}, QPoint(200, 150));
    for (int y : {140, 139, 100}) {  // three moves upward, whatever the distance
      QTest::mouseMove(view_, QPoint(200, y));
      expected = static_cast<float>(expected * 0.9);
    }
    QCOMPARE(view_->Zoom(), expected);
    QVERIFY(std::abs(view_->Zoom() - 0.729f) < 1e-6);
    for (int x : {210, 220}) {  // sideways zooms in
      QTest::mouseMove(view_, QPoint(x, 100));
      expected = static_cast<float>(expected * 1.1);
    }
    QTest::mouseMove(view_, QPoint(220, 120));  // downward zooms in
    expected = static_cast<float>(expected * 1.1);
    QCOMPARE(view_->Zoom(), expected);
    QCOMPARE(view_->Yaw(), 0.0f);
    QCOMPARE(view_->Pitch(), 0.0f);
    // The drawing follows: (1, 0, 0) lands at (Zoom, 0).
    QVERIFY(Near(view_->Lines()[0].p1(), view_->ToWidget({expected, 0})));

    // Both buttons held: nothing.
    QTest::mousePress(view_, Qt::LeftButton, {}, QPoint(220, 120));
    QTest::mouseMove(view_, QPoint(100, 20));
    QCOMPARE(view_->Zoom(), expected);
    QCOMPARE(view_->Yaw(), 0.0f);
    QTest::mouseRelease(view_, Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseRelease(view_, Qt::RightButton, {}, QPoint(100, 20));
  }

  void wheelZoomsAndZoomStaysInItsRange() {
    auto doc = views_test::OpenObjects({OneTriangle({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}})});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1), 0);
    Wheel(view_, 120);
    QVERIFY(std::abs(view_->Zoom() - 1.1f) < 1e-6);
    Wheel(view_, 60);  // half a notch waits for the other half
    QVERIFY(std::abs(view_->Zoom() - 1.1f) < 1e-6);
    Wheel(view_, 60);
    QVERIFY(std::abs(view_->Zoom() - 1.21f) < 1e-5);
    Wheel(view_, -240);
    QVERIFY(std::abs(view_->Zoom() - 1.0f) < 1e-5);

    Wheel(view_, 120 * 200);
    QCOMPARE(view_->Zoom(), ViewObject::kMaxZoom);
    QTest::mousePress(view_, Qt::RightButton, {}, QPoint(200, 150));
    QTest::mouseMove(view_, QPoint(200, 160));
    QCOMPARE(view_->Zoom(), ViewObject::kMaxZoom);
    QTest::mouseRelease(view_, Qt::RightButton, {}, QPoint(200, 160));
    Wheel(view_, -120 * 400);
    QCOMPARE(view_->Zoom(), ViewObject::kMinZoom);
    for (const QLineF& l : view_->Lines()) QVERIFY(std::isfinite(l.x1()) && std::isfinite(l.y2()));
  }

  void animationList_data() {
    QTest::addColumn<int>("animCount");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("visible");
    QTest::newRow("none") << 0 << QStringList() << true;
    QTest::newRow("one") << 1 << QStringList({"Anim: 0"}) << false;
    QTest::newRow("three") << 3 << QStringList({"Anim: 0", "Anim: 1", "Anim: 2"}) << true;
  }
  void animationList() {
    QFETCH(int, animCount);
    QFETCH(QStringList, items);
    QFETCH(bool, visible);
    ObjectDesc o = OneTriangle({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
    o.animCount = static_cast<uint8_t>(animCount);
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1), 0);
    QStringList texts;
    for (int i = 0; i < view_->cboAnim()->count(); ++i) texts << view_->cboAnim()->itemText(i);
    QCOMPARE(texts, items);
    QCOMPARE(view_->cboAnim()->isVisible(), visible);
    QCOMPARE(view_->cboAnim()->currentIndex(), animCount > 0 ? 0 : -1);
    // Animation 0 is drawn when there is one; with none, animation -1 has no vertices.
    QCOMPARE(view_->Lines().size(), animCount > 0 ? size_t{3} : size_t{0});
  }

  void damagedBoxAndOffsets() {
    ObjectDesc o;
    o.animCount = 2;
    LevelDesc l;
    l.number = 3;
    l.vt = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {{2, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 2, 1}}};
    l.damaged = {{}, {{0.5f, 0.25f, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};  // animation 1 only
    l.parts = {TrianglePart(std::vector<uint8_t>{0, 1, 2})};
    o.levels = {l};
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    const auto object = doc->Objects.Item(1);
    QCheckBox* box = view_->chkDamaged();
    QCOMPARE(box->text(), QString("Damaged"));

    view_->Display(object, 3);
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->isChecked());
    QVERIFY(Near(view_->Lines()[0].p1(), view_->ToWidget({1, 0})));

    view_->cboAnim()->setCurrentIndex(1);
    QVERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());
    QVERIFY(Near(view_->Lines()[0].p1(), view_->ToWidget({2, 0})));

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QVERIFY(box->isChecked());
    QVERIFY(Near(view_->Lines()[0].p1(), view_->ToWidget({2.5, 0.25})));
    const auto plain = object->GetDataEntry(ids::kVertices, 3, 1, false)->DataAs<CVector4>();
    QCOMPARE(plain->Item(0).X, 2.0f);  // the document's positions stay as they are

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QVERIFY(Near(view_->Lines()[0].p1(), view_->ToWidget({2, 0})));

    // Ticked again, then back to animation 0: disabled and unticked.
    box->setChecked(true);
    view_->cboAnim()->setCurrentIndex(0);
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->isChecked());
  }

  void whatOddLevelsDraw() {
    ObjectDesc o;
    {  // Level 0: a part without a vertex index list.
      LevelDesc l;
      l.number = 0;
      l.vt = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}};
      l.parts = {TrianglePart(std::nullopt)};
      o.levels.push_back(l);
    }
    {  // Level 1: two whole triangles and one extra corner.
      LevelDesc l;
      l.number = 1;
      l.vt = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {-1, -1, 0, 1}}};
      l.parts = {TrianglePart(std::vector<uint8_t>{0, 1, 2, 1, 2, 3, 0}, 0, 4)};
      o.levels.push_back(l);
    }
    {  // Level 2: parts but no vertex list.
      LevelDesc l;
      l.number = 2;
      l.parts = {TrianglePart(std::vector<uint8_t>{0, 1, 2})};
      o.levels.push_back(l);
    }
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    const auto object = doc->Objects.Item(1);
    const QPointF textAt = view_->ToWidget({-1.2, 1.2});
    const QRect textArea(textAt.toPoint(), QSize(120, 30));

    // Before any part was drawn the text has the surface's text colour.
    view_->Display(object, 0);
    QVERIFY(view_->Lines().empty());
    QCOMPARE(CountPixels(view_->Picture(), view_->rect(), Greenish), 0);  // not even its circle
    QVERIFY(CountPixels(view_->Picture(), textArea, Dark) > 0);
    QCOMPARE(CountPixels(view_->Picture(), textArea, Reddish), 0);

    view_->Display(object, 1);
    QCOMPARE(view_->Lines().size(), size_t{6});

    // Once a part has been drawn, the drawing colour is red.
    view_->Display(object, 0);
    QVERIFY(CountPixels(view_->Picture(), textArea, Reddish) > 0);

    view_->Display(object, 2);
    QVERIFY(view_->Lines().empty());
    QCOMPARE(CountPixels(view_->Picture(), view_->rect(), Greenish), 0);
    QVERIFY(CountPixels(view_->Picture(), textArea, Reddish) > 0);
  }

  void verticesThatAreNoNumberLeaveTheirTrianglesOut() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto doc = views_test::OpenObjects(
        {OneTriangle({{nan, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}}, {0, 1, 2, 1, 2, 3})});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1), 0);
    QCOMPARE(view_->Lines().size(), size_t{3});
    QVERIFY(Near(view_->Lines()[0].p1(), view_->ToWidget({0, 1})));
  }

  void vertexNumbersBeyondTheListReportOncePerShownLevel() {
    std::vector<std::string> messages;
    const host::ScopedMessageHandler handler([&](std::string_view m) { messages.emplace_back(m); });
    // Three vertices; the second triangle names vertex 9.
    auto doc = views_test::OpenObjects({OneTriangle({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {0, 1, 2, 0, 9, 1})});
    QVERIFY(doc);
    view_->Display(doc->Objects.Item(1), 0);
    QCOMPARE(messages, std::vector<std::string>{"CVector4::get_Item Error"});
    QCOMPARE(view_->Lines().size(), size_t{3});  // the whole triangle is drawn, the broken one is not

    QTest::mousePress(view_, Qt::LeftButton, {}, QPoint(200, 150));
    for (int x = 210; x < 260; x += 10) QTest::mouseMove(view_, QPoint(x, 150));
    QTest::mouseRelease(view_, Qt::LeftButton, {}, QPoint(250, 150));
    view_->resize(320, 240);
    QCOMPARE(messages.size(), size_t{1});

    view_->Display(doc->Objects.Item(1), 0);  // shown again: told again, once
    QCOMPARE(messages.size(), size_t{2});
  }
};

QTEST_MAIN(TestViewObject)
#include "test_view_object.moc"
