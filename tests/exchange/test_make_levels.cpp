#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "arp_helpers.h"
#include "fixtures/doc_checks.h"
#include "core/matrix.h"
#include "exchange/arp_file.h"
#include "exchange/level_geometry.h"
#include "exchange/level_rules.h"
#include "exchange/make_levels.h"
#include "records/base.h"
#include "records/geometry.h"

using namespace arp_test;

namespace {

// The demo model: body (1, levels 0 1 2, two animations, damage), spoiler (3, levels 0 2).
CCRPFile Demo() { return Open(fixtures::BuildCrp(fixtures::DemoSpec())); }

template <class T>
std::vector<T> Records(const CEntry& object, int32_t id, int32_t level, int32_t anim = 0, bool damaged = false) {
  const auto e = object.GetDataEntry(id, level, anim, damaged);
  if (!e) return {};
  if constexpr (std::is_same_v<T, Vector2>) {
    const auto* l = e->DataAs<CVector2>();
    return l ? std::vector<T>(l->Records().begin(), l->Records().end()) : std::vector<T>{};
  } else {
    const auto* l = e->DataAs<CVector4>();
    return l ? std::vector<T>(l->Records().begin(), l->Records().end()) : std::vector<T>{};
  }
}

uint64_t Triangles(const CEntry& object, int32_t level) {
  uint64_t n = 0;
  for (const auto& e : LevelParts(object, level)) n += PartTriangles(*e->DataAs<CPart>()).size();
  return n;
}

std::vector<uint8_t> Bits(const Vector4& v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
std::vector<uint8_t> Bits(const Vector2& v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Every vertex of the made level is a vertex of the source: the source
// vertices with its frame-0 position, normal and texture coordinates exactly
// (one in the demo) have its values in every other list too.
void ExpectVerticesFromSource(const CEntry& object, int32_t from, int32_t level, int32_t anims) {
  using Key = std::tuple<std::vector<uint8_t>, std::vector<uint8_t>, std::vector<uint8_t>>;
  const auto pos = Records<Vector4>(object, ids::kVertices, from);
  const auto nrm = Records<Vector4>(object, ids::kNormals, from);
  const auto uv = Records<Vector2>(object, ids::kUV, from);
  std::map<Key, std::vector<size_t>> source;
  for (size_t i = 0; i < pos.size(); ++i) source[{Bits(pos[i]), Bits(nrm[i]), Bits(uv[i])}].push_back(i);

  const auto mpos = Records<Vector4>(object, ids::kVertices, level);
  const auto mnrm = Records<Vector4>(object, ids::kNormals, level);
  const auto muv = Records<Vector2>(object, ids::kUV, level);
  ASSERT_EQ(mnrm.size(), mpos.size());
  ASSERT_EQ(muv.size(), mpos.size());
  for (int32_t a = 0; a < anims; ++a)
    for (bool damaged : {false, true}) {
      const auto src = Records<Vector4>(object, ids::kVertices, from, a, damaged);
      const auto made = Records<Vector4>(object, ids::kVertices, level, a, damaged);
      if (src.empty() && made.empty()) continue;
      ASSERT_EQ(made.size(), mpos.size()) << "animation " << a << (damaged ? " damaged" : "");
      for (size_t k = 0; k < mpos.size(); ++k) {
        const auto it = source.find({Bits(mpos[k]), Bits(mnrm[k]), Bits(muv[k])});
        ASSERT_NE(it, source.end()) << "vertex " << k << " is no vertex of the source";
        bool found = false;
        for (size_t i : it->second) found = found || Bits(src[i]) == Bits(made[k]);
        EXPECT_TRUE(found) << "vertex " << k << ", animation " << a << (damaged ? " damaged" : "")
                           << ": not the value of the source vertex it came from";
      }
    }
}

struct PartFields {
  int16_t material, unkShort1;
  int32_t unkType1;
  bool operator==(const PartFields&) const = default;
};
std::vector<PartFields> Fields(const CEntry& object, int32_t level) {
  std::vector<PartFields> out;
  for (const auto& e : LevelParts(object, level)) {
    const CPart& p = *e->DataAs<CPart>();
    out.push_back({p.MaterialIndex, p.UnkShort1, p.UnkType1});
  }
  return out;
}

void ExpectSound(CCRPFile& doc, int32_t object, int32_t level) {
  const auto broken = ValidateLevel(*doc.Objects.Item(object), level);
  EXPECT_FALSE(broken) << "level " << level << ": " << *broken;
  // And the file saves and opens again as it is.
  CCRPFile again = Reopen(doc);
  EXPECT_EQ(Triangles(*again.Objects.Item(object), level), Triangles(*doc.Objects.Item(object), level));
}

// A height field of n x n quads over [0, 1]^2 at height z, one vertex per grid
// point (no seams), as level geometry part with the material given.
void AddGrid(LevelGeometry& g, int n, float x0, float z, int16_t material) {
  GeometryPart& part = g.parts.emplace_back();
  const auto first = static_cast<int32_t>(g.positions.size());
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = x0 + static_cast<float>(i) / static_cast<float>(n), y = static_cast<float>(j) / static_cast<float>(n);
      const Vector4 p{x, y, z + 0.05f * std::sin(6 * x) * std::cos(5 * y), 1};
      g.positions.push_back(p);
      g.normals.push_back({0, 0, 1, 0});
      g.uv.push_back({x, y});
      g.damage.push_back({0, 0, -0.01f * x, 0});
      const float c[3] = {p.X, p.Y, p.Z};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const auto a = static_cast<uint8_t>(j * (n + 1) + i), b = static_cast<uint8_t>(a + 1),
                 c = static_cast<uint8_t>(a + n + 1), d = static_cast<uint8_t>(c + 1);
      for (uint8_t k : {a, b, d, a, d, c}) part.vertexIndices.push_back(k);
    }
  part.secondIndices.assign(part.vertexIndices.rbegin(), part.vertexIndices.rend());
  part.material = material;
  part.ranges = {{{first, (n + 1) * (n + 1)}, {first, (n + 1) * (n + 1)}, {first, (n + 1) * (n + 1)}, {first, 0}}};
  part.sphere = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2,
                 std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]) / 2 * 1.001f};
}

// The spoiler (object 3: levels 0 and 2, one part) with its level 0 replaced by the geometry.
CCRPFile SpoilerWith(const LevelGeometry& g) {
  CCRPFile doc = Demo();
  ImportLevelGeometry(g, *doc.Objects.Item(3), {0});
  EXPECT_FALSE(ValidateLevel(*doc.Objects.Item(3), 0));
  return doc;
}

}  // namespace

// The demo's body levels 1 and 2 made anew from level 0 at their own counts:
// the counts within 2 %, every part with its fields and material, every vertex
// a source vertex with its frame-1 position and damage offsets, the source's
// transform, the level rules kept.
TEST(MakeLevels, DemoBodyKeepsCountsPartsAndVertexLists) {
  CCRPFile doc = Demo();
  CEntry& body = *doc.Objects.Item(1);
  const uint64_t old1 = Triangles(body, 1), old2 = Triangles(body, 2);
  const auto fields0 = Fields(body, 0);
  std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> level0;  // every entry of level 0, by Id and Index
  for (const auto& e : *body.SubEntries)
    if (e->IsIndexed() && (e->Id == ids::kPart ? e->Index >> 12 : e->Index & 15) == 0)
      level0[{e->Id, e->Index}] = PayloadBytes(*e);
  const auto made = MakeLevels(body, {});
  ASSERT_EQ(made.size(), 2u);
  for (const auto& [m, level, old] : {std::tuple{made[0], 1, old1}, std::tuple{made[1], 2, old2}}) {
    SCOPED_TRACE("level " + std::to_string(level));
    EXPECT_EQ(m.level, level);
    EXPECT_EQ(m.target, old);
    EXPECT_EQ(m.triangles, Triangles(body, level));
    EXPECT_LE(std::fabs(static_cast<double>(m.triangles) - static_cast<double>(old)), 0.02 * static_cast<double>(old))
        << m.triangles << " triangles for " << old;
    EXPECT_EQ(Fields(body, level), fields0);
    for (const auto& e : LevelParts(body, level)) EXPECT_GT(PartTriangles(*e->DataAs<CPart>()).size(), 0u);
    ExpectVerticesFromSource(body, 0, level, 2);
    EXPECT_EQ(body.GetDataEntry(ids::kTransform, level)->DataAs<CMatrix>()->Elements(),
              body.GetDataEntry(ids::kTransform, 0)->DataAs<CMatrix>()->Elements());
    // "$n" follows the vertices like every other list.
    EXPECT_EQ(Records<Vector4>(body, ids::kDollarN, level).size(), Records<Vector4>(body, ids::kVertices, level).size());
    EXPECT_GT(m.error, 0.0);
    EXPECT_LT(m.error, 0.2);
    ExpectSound(doc, 1, level);
  }
  // Level 0 is the source and stays as it was, each entry once.
  std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> after;
  std::set<const CEntry*> seen;
  for (const auto& e : *body.SubEntries) {
    EXPECT_TRUE(seen.insert(e.get()).second) << "an entry is in the object's list twice";
    if (e->IsIndexed() && (e->Id == ids::kPart ? e->Index >> 12 : e->Index & 15) == 0)
      after[{e->Id, e->Index}] = PayloadBytes(*e);
  }
  EXPECT_EQ(after, level0);
  EXPECT_EQ(Triangles(body, 0), 348u);
  EXPECT_EQ(MadeLevelLine("body", made[0]).rfind("body level 1: 348 \xE2\x86\x92 " + std::to_string(made[0].triangles) +
                                                      " triangles, 6 parts, error ",
                                                  0),
            0u)
      << MadeLevelLine("body", made[0]);
}

// The second index list follows the rule the source part's list follows (in
// the demo: the vertex index list back to front).
TEST(MakeLevels, SecondIndexListFollowsTheSourceRule) {
  CCRPFile doc = Demo();
  CEntry& body = *doc.Objects.Item(1);
  MakeLevels(body, {0, {2}, 0.5});
  for (const auto& e : LevelParts(body, 2)) {
    const CPart& p = *e->DataAs<CPart>();
    const auto v = p.GetIndexData(index_ids::kVertexIndices)->GetData();
    ASSERT_NE(p.GetIndexData(index_ids::kSecondIndices), nullptr);
    const auto s = p.GetIndexData(index_ids::kSecondIndices)->GetData();
    EXPECT_TRUE(std::equal(v.rbegin(), v.rend(), s.begin(), s.end()));
  }
}

// --ratio 0.5 over the body's three levels: each made level half the level
// above it.
TEST(MakeLevels, RatioHalvesEachLevelFromTheOneAbove) {
  CCRPFile doc = Demo();
  CEntry& body = *doc.Objects.Item(1);
  const MakeLevelsOptions half{0, {}, 0.5};
  const auto preview = PreviewMakeLevels(body, half);
  ASSERT_EQ(preview.levels.size(), 2u);
  EXPECT_EQ(preview.sourceTriangles, 348u);
  EXPECT_EQ(preview.levels[0].target, 174u);
  EXPECT_EQ(preview.levels[1].target, 87u);
  const auto made = MakeLevels(body, half);
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE("level " + std::to_string(made[i].level));
    EXPECT_LE(std::fabs(static_cast<double>(made[i].triangles) - static_cast<double>(preview.levels[i].target)),
              0.02 * static_cast<double>(preview.levels[i].target));
    EXPECT_EQ(Fields(body, made[i].level), Fields(body, 0));
    ExpectVerticesFromSource(body, 0, made[i].level, 2);
    ExpectSound(doc, 1, made[i].level);
  }
  // Only the named level is made; the one above it counts as it stands.
  CCRPFile other = Demo();
  const auto only = PreviewMakeLevels(*other.Objects.Item(1), {0, {2}, 0.5});
  ASSERT_EQ(only.levels.size(), 1u);
  EXPECT_EQ(only.levels[0].target, Triangles(*other.Objects.Item(1), 1) / 2);
}

// A level of a single part: simplified within its open border, which keeps
// every vertex it had.
TEST(MakeLevels, SinglePartKeepsItsBorder) {
  LevelGeometry g;
  AddGrid(g, 12, 0, 0, 3);
  CCRPFile doc = SpoilerWith(g);
  CEntry& spoiler = *doc.Objects.Item(3);
  const auto made = MakeLevels(spoiler, {0, {}, 0.5});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].level, 2);
  EXPECT_EQ(made[0].parts, 1u);
  EXPECT_EQ(LevelParts(spoiler, 2).size(), 1u);
  EXPECT_LE(made[0].triangles, 288u / 2 + 6);
  EXPECT_GT(made[0].triangles, 288u / 4);
  std::set<std::pair<float, float>> border;
  for (const auto& v : Records<Vector4>(spoiler, ids::kVertices, 2))
    if (v.X == 0 || v.X == 1 || v.Y == 0 || v.Y == 1) border.insert({v.X, v.Y});
  EXPECT_EQ(border.size(), 48u);
  ExpectVerticesFromSource(spoiler, 0, 2, 1);
  ExpectSound(doc, 3, 2);
}

// Two parts meeting along a line: each is simplified on its own, and the line
// keeps every vertex on both sides (no cracks).
TEST(MakeLevels, PartBordersStayClosed) {
  LevelGeometry g;
  AddGrid(g, 10, 0, 0, 3);
  AddGrid(g, 10, 1, 0, 0);
  CCRPFile doc = SpoilerWith(g);
  CEntry& spoiler = *doc.Objects.Item(3);
  MakeLevels(spoiler, {0, {}, 0.3});
  const auto parts = LevelParts(spoiler, 2);
  ASSERT_EQ(parts.size(), 2u);
  const auto pos = Records<Vector4>(spoiler, ids::kVertices, 2);
  std::set<float> seam[2];
  for (size_t i = 0; i < 2; ++i) {
    const CPart& p = *parts[i]->DataAs<CPart>();
    for (const auto& t : PartTriangles(p))
      for (int32_t v : t)
        if (pos[static_cast<size_t>(v)].X == 1.0f) seam[i].insert(pos[static_cast<size_t>(v)].Y);
  }
  EXPECT_EQ(seam[0].size(), 11u);
  EXPECT_EQ(seam[0], seam[1]);
  EXPECT_EQ(Fields(spoiler, 2), Fields(spoiler, 0));
  ExpectSound(doc, 3, 2);
}

// A part whose share of the count is less than one triangle keeps at least
// one, and the report names it.
TEST(MakeLevels, PartThatWouldVanishIsKeptAndNamed) {
  LevelGeometry g;
  AddGrid(g, 14, 0, 0, 3);
  // A closed little tetrahedron of 4 triangles, far from the grid.
  GeometryPart& tip = g.parts.emplace_back();
  const auto first = static_cast<int32_t>(g.positions.size());
  for (const Vector4& p : {Vector4{3, 3, 3, 1}, Vector4{3.1f, 3, 3, 1}, Vector4{3, 3.1f, 3, 1}, Vector4{3, 3, 3.1f, 1}}) {
    g.positions.push_back(p);
    g.normals.push_back({0, 0, 1, 0});
    g.uv.push_back({0, 0});
    g.damage.push_back({});
  }
  tip.vertexIndices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  tip.secondIndices.assign(tip.vertexIndices.rbegin(), tip.vertexIndices.rend());
  tip.material = 0;
  tip.ranges = {{{first, 4}, {first, 4}, {first, 4}, {first, 0}}};
  tip.sphere = {3.05f, 3.05f, 3.05f, 0.2f};
  CCRPFile doc = SpoilerWith(g);
  CEntry& spoiler = *doc.Objects.Item(3);
  const auto made = MakeLevels(spoiler, {0, {}, 0.1});
  ASSERT_EQ(made.size(), 1u);
  const auto parts = LevelParts(spoiler, 2);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_GE(PartTriangles(*parts[1]->DataAs<CPart>()).size(), 1u);
  const std::string line = MadeLevelLine("spoiler", made[0]);
  EXPECT_NE(line.find("part 1 kept"), std::string::npos) << line;
  ExpectSound(doc, 3, 2);
}

// Choices that name nothing sound are refused with the reason, and the
// object stays as it was.
TEST(MakeLevels, RefusesUnsoundChoicesChangingNothing) {
  struct Case {
    const char* what;
    MakeLevelsOptions options;
    const char* message;
  };
  const Case cases[] = {
      {"no such source", {5, {}, {}}, "no level 5"},
      {"no such level", {0, {4}, {}}, "no level 4"},
      {"a level above the source", {1, {0}, {}}, "level 0 is not below level 1"},
      {"the source itself", {1, {1}, {}}, "level 1 is not below level 1"},
      {"ratio 0", {0, {}, 0.0}, "ratio"},
      {"ratio above 1", {0, {}, 1.5}, "ratio"},
      {"ratio not a number", {0, {}, NAN}, "ratio"},
      {"nothing below", {2, {}, {}}, "no level below level 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCRPFile doc = Demo();
    const auto before = doc.BuildImage();
    try {
      MakeLevels(*doc.Objects.Item(1), c.options);
      ADD_FAILURE() << "not refused";
    } catch (const MakeLevelsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(doc.BuildImage(), before);
  }
}
