// What the shaded preview takes from a level: the triangles the wireframe
// draws (and only those), each part's ranges into the normal and texture
// lists, the positions of the animation and damage state, and the depth the
// model reaches. No OpenGL is needed for any of this.
#include <QtTest>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "core/entry.h"
#include "core/host.h"
#include "core/vectors.h"
#include "records/geometry.h"
#include "records/part.h"
#include "views/shaded_level.h"
#include "views_support.h"

using fixtures::V2;
using fixtures::V4;
using views_test::LevelDesc;
using views_test::ObjectDesc;
using views_test::TrianglePart;

namespace {

// Vertex i lies at x = i, so that a drawn corner tells which vertex it is.
std::vector<V4> Points(int n) {
  std::vector<V4> v;
  for (int i = 0; i < n; ++i) v.push_back({float(i), float(i % 3), float(-i), 1});
  return v;
}
// Normal i is (i, 0, 0); texture coordinate i is (i, 0).
std::vector<V4> Normals(int n) {
  std::vector<V4> v;
  for (int i = 0; i < n; ++i) v.push_back({float(i), 0, 0, 0});
  return v;
}
std::vector<V2> Coordinates(int n) {
  std::vector<V2> v;
  for (int i = 0; i < n; ++i) v.push_back({float(i), 0});
  return v;
}

using Tris = std::vector<std::array<int64_t, 3>>;

// What a group draws, by the x of each corner's position, normal and texture coordinate.
struct Drawn {
  Tris positions, normals, uv;
};
Drawn DrawnBy(const ShadedLevel& level, const ShadedGroup& g) {
  Drawn d;
  for (uint32_t k = g.firstIndex; k < g.firstIndex + g.indexCount; k += 3) {
    std::array<int64_t, 3> p{}, n{}, t{};
    for (uint32_t c = 0; c < 3; ++c) {
      const uint32_t v = level.indices[k + c];
      p[c] = std::lround(level.Position(v).X);
      n[c] = std::lround(level.Normal(v).X);
      t[c] = std::lround(level.UV(v).X);
    }
    d.positions.push_back(p);
    if (g.smooth) d.normals.push_back(n);
    if (g.textured) d.uv.push_back(t);
  }
  return d;
}

}  // namespace

Q_DECLARE_METATYPE(Tris)

class TestPreviewGeometry : public QObject {
  Q_OBJECT

 private slots:
  void oddParts_data() {
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("first");                  // the part's first vertex
    QTest::addColumn<int>("normalFirst");            // its first normal and texture coordinate
    QTest::addColumn<QByteArray>("bytes");           // its vertex index list
    QTest::addColumn<int>("normals");                // elements of the "nm" and "uv" lists
    QTest::addColumn<Tris>("drawn");                 // by vertex
    QTest::addColumn<Tris>("drawnNormals");          // by normal; none: flat
    QTest::addColumn<int>("messages");
    const auto b = [](std::initializer_list<uint8_t> v) { return QByteArray(reinterpret_cast<const char*>(v.begin()), int(v.size())); };
    QTest::newRow("whole") << 6 << 2 << 2 << b({0, 1, 2, 2, 1, 3}) << 6 << Tris{{2, 3, 4}, {4, 3, 5}}
                           << Tris{{2, 3, 4}, {4, 3, 5}} << 0;
    QTest::newRow("a trailing corner") << 6 << 0 << 0 << b({0, 1, 2, 3}) << 6 << Tris{{0, 1, 2}} << Tris{{0, 1, 2}} << 0;
    QTest::newRow("a corner beyond the list") << 4 << 1 << 1 << b({0, 1, 2, 0, 9, 1}) << 4 << Tris{{1, 2, 3}}
                                              << Tris{{1, 2, 3}} << 1;
    QTest::newRow("only corners beyond the list") << 3 << 3 << 3 << b({0, 1, 2}) << 3 << Tris{} << Tris{} << 1;
    QTest::newRow("first vertex before the list") << 4 << -1 << -1 << b({0, 1, 2, 1, 2, 3}) << 4 << Tris{{0, 1, 2}}
                                                  << Tris{{0, 1, 2}} << 1;
    QTest::newRow("normals too few for the range") << 6 << 2 << 2 << b({0, 1, 2, 2, 1, 3}) << 5
                                                   << Tris{{2, 3, 4}, {4, 3, 5}} << Tris{} << 0;
    QTest::newRow("no normals") << 3 << 0 << 0 << b({0, 1, 2}) << 0 << Tris{{0, 1, 2}} << Tris{} << 0;
    QTest::newRow("normals elsewhere") << 6 << 1 << 4 << b({0, 1, 2, 2, 1, 0}) << 8 << Tris{{1, 2, 3}, {3, 2, 1}}
                                       << Tris{{4, 5, 6}, {6, 5, 4}} << 0;
  }
  void oddParts() {
    QFETCH(int, vertices);
    QFETCH(int, first);
    QFETCH(int, normalFirst);
    QFETCH(QByteArray, bytes);
    QFETCH(int, normals);
    QFETCH(Tris, drawn);
    QFETCH(Tris, drawnNormals);
    QFETCH(int, messages);
    std::vector<std::string> told;
    const host::ScopedMessageHandler handler([&](std::string_view m) { told.emplace_back(m); });
    ObjectDesc o;
    LevelDesc l;
    l.vt = {Points(vertices)};
    l.normalList = Normals(normals);
    l.uvList = Coordinates(normals);
    auto part = TrianglePart(std::vector<uint8_t>(bytes.begin(), bytes.end()), first, 3);
    part.info[1].offs = normalFirst * 16;  // rows: vertices, normals, texture coordinates
    part.info[2].offs = normalFirst * 8;
    l.parts = {part};
    o.levels = {l};
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    const ShadedLevel level = BuildShadedLevel(*doc->Objects.Item(1), 0, 0, false);

    QCOMPARE(int(told.size()), messages);
    if (messages) QCOMPARE(told[0], std::string("CVector4::get_Item Error"));
    if (drawn.empty()) {
      QVERIFY(level.groups.empty());
      return;
    }
    QCOMPARE(level.groups.size(), size_t{1});
    const ShadedGroup& g = level.groups[0];
    const Drawn d = DrawnBy(level, g);
    QCOMPARE(d.positions, drawn);
    QCOMPARE(g.smooth, !drawnNormals.empty());
    QCOMPARE(d.normals, drawnNormals);
    // The texture coordinates come from the same range as the normals.
    QCOMPARE(g.textured, normals > 0 && !drawnNormals.empty());
    if (g.textured) QCOMPARE(d.uv, drawnNormals);
    // Each triangle's three edges.
    QCOMPARE(g.edgeCount, g.indexCount * 2);
    const uint32_t* e = level.edges.data() + g.firstEdge;
    const uint32_t* t = level.indices.data() + g.firstIndex;
    QCOMPARE(std::vector<uint32_t>(e, e + 6), std::vector<uint32_t>({t[0], t[1], t[1], t[2], t[2], t[0]}));
  }

  void partsGroupByShadingAndMaterial() {
    // Parts 0 and 2 share material 3 and their normals; part 1 is flat
    // (its normal range lies beyond the list), part 3 has material 1.
    ObjectDesc o;
    LevelDesc l;
    l.vt = {Points(12)};
    l.normalList = Normals(12);
    l.uvList = Coordinates(12);
    for (int p = 0; p < 4; ++p) {
      auto part = TrianglePart(std::vector<uint8_t>{0, 1, 2}, p * 3, 3);
      part.materialIndex = static_cast<int16_t>(p == 3 ? 1 : 3);
      if (p == 1) part.info[1].offs = 20 * 16;
      l.parts.push_back(part);
    }
    o.levels = {l};
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    const ShadedLevel level = BuildShadedLevel(*doc->Objects.Item(1), 0, 0, false);
    QCOMPARE(level.materials, (std::vector<int32_t>{3, 1}));
    // Flat before smooth, then by material; each group's triangles in part order.
    QCOMPARE(level.groups.size(), size_t{3});
    QCOMPARE(level.groups[0].smooth, false);
    QCOMPARE(DrawnBy(level, level.groups[0]).positions, (Tris{{3, 4, 5}}));
    QCOMPARE(level.groups[1].material, 1);
    QCOMPARE(DrawnBy(level, level.groups[1]).positions, (Tris{{9, 10, 11}}));
    QCOMPARE(level.groups[2].material, 3);
    QCOMPARE(DrawnBy(level, level.groups[2]).positions, (Tris{{0, 1, 2}, {6, 7, 8}}));
    for (const ShadedGroup& g : level.groups) QVERIFY(g.textured);
    // The groups lie one after another in the index list.
    QCOMPARE(level.groups[1].firstIndex, level.groups[0].firstIndex + level.groups[0].indexCount);
    QCOMPARE(level.groups[2].firstIndex, level.groups[1].firstIndex + level.groups[1].indexCount);
    QCOMPARE(level.extraPositions.size(), size_t{0});  // every range starts at its part's first vertex
  }

  void verticesThatAreNoNumberLeaveTheirTrianglesOut() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ObjectDesc o;
    LevelDesc l;
    l.vt = {{{0, 0, nan, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {3, 4, 0, 1}}};
    l.parts = {TrianglePart(std::vector<uint8_t>{0, 1, 2, 1, 2, 3}, 0, 4)};
    o.levels = {l};
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    const ShadedLevel level = BuildShadedLevel(*doc->Objects.Item(1), 0, 0, false);
    QCOMPARE(level.groups.size(), size_t{1});
    QCOMPARE(DrawnBy(level, level.groups[0]).positions, (Tris{{0, 1, 3}}));
    QCOMPARE(level.radius, 5.0f);  // the farthest vertex that is a number
  }

  void partsWithoutVertexDataAndLevelsWithoutPositions() {
    ObjectDesc o;
    LevelDesc l0;
    l0.number = 0;
    l0.vt = {Points(3)};
    l0.parts = {TrianglePart(std::nullopt), TrianglePart(std::vector<uint8_t>{0, 1, 2})};
    LevelDesc l1;
    l1.number = 1;
    l1.parts = {TrianglePart(std::vector<uint8_t>{0, 1, 2}), TrianglePart(std::nullopt)};
    o.levels = {l0, l1};
    auto doc = views_test::OpenObjects({o});
    QVERIFY(doc);
    const ShadedLevel with = BuildShadedLevel(*doc->Objects.Item(1), 0, 0, false);
    QCOMPARE(with.partsWithoutIndices, 1);
    QCOMPARE(with.TriangleCount(), size_t{1});
    const ShadedLevel without = BuildShadedLevel(*doc->Objects.Item(1), 1, 0, false);
    QVERIFY(!without.positions);
    QVERIFY(without.groups.empty());
    QCOMPARE(without.partsWithoutIndices, 1);
  }

  void theDemoAsTheWireframeDrawsIt() {
    auto doc = views_test::OpenDemo();
    QVERIFY(doc);
    const auto body = doc->Objects.Item(1);
    for (const int anim : {0, 1})
      for (const bool damaged : {false, true}) {
        const ShadedLevel level = BuildShadedLevel(*body, 0, anim, damaged);
        // Every part's triangles, with the positions the wireframe uses.
        const auto positions = LevelPositions(*body, 0, anim, damaged);
        QCOMPARE(level.positions->Count(), positions->Count());
        for (int32_t i = 0; i < positions->Count(); ++i) {
          QCOMPARE(level.positions->Item(i).X, positions->Item(i).X);
          QCOMPARE(level.positions->Item(i).Y, positions->Item(i).Y);
        }
        // Every part's triangles, each part in the group of its material, smooth and textured.
        std::map<int32_t, Tris> expected;
        for (const auto& pe : LevelParts(*body, 0)) {
          const CPart* p = pe->DataAs<CPart>();
          for (const auto& t : PartTriangles(*p)) expected[p->MaterialIndex].push_back({t[0], t[1], t[2]});
        }
        QCOMPARE(level.groups.size(), expected.size());
        for (const ShadedGroup& g : level.groups) {
          QVERIFY(g.smooth && g.textured);
          Tris numbers;
          for (uint32_t k = g.firstIndex; k < g.firstIndex + g.indexCount; k += 3)
            numbers.push_back({level.indices[k], level.indices[k + 1], level.indices[k + 2]});
          QCOMPARE(numbers, expected[g.material]);
        }
        // Body paint, glass and tyres, in the order of the parts.
        QCOMPARE(level.materials, (std::vector<int32_t>{0, 1, 2}));
      }
    // The dents move vertices: damaged positions differ from plain ones.
    const ShadedLevel plain = BuildShadedLevel(*body, 0, 0, false), dented = BuildShadedLevel(*body, 0, 0, true);
    bool moved = false;
    for (int32_t i = 0; i < plain.positions->Count(); ++i) moved = moved || plain.positions->Item(i).X != dented.positions->Item(i).X;
    QVERIFY(moved);
  }
};

QTEST_MAIN(TestPreviewGeometry)
#include "test_preview_geometry.moc"
