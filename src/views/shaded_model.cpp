/*
 * Merges the objects of a document into one ShadedLevel that the renderer can draw like any single
 * level. BuildShadedModel picks each object's level with ShownLevel, has BuildShadedLevel read it,
 * and moves its vertices and normals by the level's matrix. Triangles are collected twice, by
 * group for drawing and object after object for picking, with the same vertex numbers. Only when
 * everything is placed can the common centre be found and taken off, after which the lists, the
 * radius and the groups are filled in.
 */
#include "views/shaded_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/entry.h"
#include "core/matrix.h"
#include "core/raw_data.h"
#include "document/crp_file.h"
#include "records/base.h"
#include "records/effect.h"

namespace {

using Matrix = std::array<float, 16>;
constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool Finite(const Vector4& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

// A row vector times the matrix: the translation sits in elements 12 to 14.
Vector4 Place(const Matrix& m, const Vector4& p) {
  // The point is moved as if its fourth coordinate were 1, and W passes through unchanged. With a
  // scale of 2 and a translation of 5 along X, an X of 3 becomes 11.
  return {p.X * m[0] + p.Y * m[4] + p.Z * m[8] + m[12], p.X * m[1] + p.Y * m[5] + p.Z * m[9] + m[13],
          p.X * m[2] + p.Y * m[6] + p.Z * m[10] + m[14], p.W};
}

// Normals go through the inverse transpose of the matrix's linear part (its
// cofactors, divided by the determinant's sign: the shader normalises), so
// that a scaled or mirrored object still lights the right way.
struct NormalMatrix {
  std::array<double, 9> c{};
  bool mirrored = false;
};
NormalMatrix NormalsOf(const Matrix& m) {
  // a[i][j]: row i, column j of the linear part as a row vector meets it.
  const auto a = [&m](int i, int j) { return double(m[size_t(i * 4 + j)]); };
  NormalMatrix n;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Going round the indices gives each cofactor its sign without a separate factor: for i = 0,
      // j = 1 the result is a12 * a20 - a10 * a22.
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      n.c[size_t(i * 3 + j)] = a(i1, j1) * a(i2, j2) - a(i1, j2) * a(i2, j1);
    }
  const double det = a(0, 0) * n.c[0] + a(0, 1) * n.c[1] + a(0, 2) * n.c[2];
  // Scaling X by -1 gives the determinant -1 and the cofactors 1, -1, -1 on the diagonal. Negated,
  // they turn the normal (1, 0, 0) into (-1, 0, 0), as the mirrored face needs. A determinant of
  // zero counts as not mirrored.
  n.mirrored = det < 0;
  if (n.mirrored)
    for (double& v : n.c) v = -v;
  return n;
}
Vector4 Turn(const NormalMatrix& n, const Vector4& v) {
  const auto& c = n.c;
  // The result is not of unit length. A zero normal stays zero, which the fragment shader takes as
  // a sign to light the triangle by its own plane.
  return {float(v.X * c[0] + v.Y * c[3] + v.Z * c[6]), float(v.X * c[1] + v.Y * c[4] + v.Z * c[7]),
          float(v.X * c[2] + v.Y * c[5] + v.Z * c[8]), v.W};
}

Matrix LevelTransform(const CEntry& object, int32_t level) {
  const auto e = object.GetDataEntry(ids::kTransform, level);
  const CMatrix* m = e ? e->DataAs<CMatrix>() : nullptr;
  return m ? m->Elements() : kIdentity;
}

std::string NameOf(const CEntry& object) {
  const auto e = object.GetSubEntry(ids::kName, 0);
  const CRawData* blob = e ? e->DataAs<CRawData>() : nullptr;
  return blob ? blob->ToString() : std::string();
}

std::vector<int32_t> LevelsOf(const CEntry& object) {
  const CBase* b = BaseOf(object);
  return b ? b->LevelNumbers() : std::vector<int32_t>{};
}

}  // namespace

std::vector<int32_t> ModelLevelNumbers(const CCRPFile& doc) {
  std::vector<int32_t> out;
  for (int32_t i = 1; i <= doc.Objects.Count(); ++i)
    if (!IsEffect(*doc.Objects.Item(i)))
      for (int32_t l : LevelsOf(*doc.Objects.Item(i))) out.push_back(l);
  // Sorted first, because unique drops only duplicates that stand side by side.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

int32_t ShownLevel(const std::vector<int32_t>& objectLevels, ModelLevelChoice choice) {
  if (objectLevels.empty()) return -1;
  if (choice.level == ModelLevelChoice::kHighestDetail)
    return *std::min_element(objectLevels.begin(), objectLevels.end());
  int32_t best = objectLevels.front();
  for (int32_t l : objectLevels) {
    // Widened to 64 bits so that the difference of two far-apart numbers cannot overflow.
    const int64_t d = std::abs(int64_t{l} - choice.level), bd = std::abs(int64_t{best} - choice.level);
    // For the levels 0 and 2 and a choice of 1, both are one step away, and the tie goes to 2.
    if (d < bd || (d == bd && l > best)) best = l;
  }
  return best;
}

ShadedModel BuildShadedModel(const CCRPFile& doc, ModelLevelChoice choice) {
  ShadedModel out;
  ShadedLevel& all = *out.level;
  std::vector<Vector4> positions, normals;
  std::vector<Vector2> uvs;
  ShadedTriangles groups;
  std::vector<Vector4> effectsAt;

  for (int32_t i = 1; i <= doc.Objects.Count(); ++i) {
    const CEntry& object = *doc.Objects.Item(i);
    if (IsEffect(object)) {
      const auto e = object.GetSubEntry(ids::kEffect, 0);
      const CEffect* effect = e ? e->DataAs<CEffect>() : nullptr;
      if (!effect) continue;
      const Matrix& t = effect->Transform->Elements();
      const Vector4 at{t[12], t[13], t[14], 1};
      // A place that is no number would spoil the radius, so the effect is left out altogether.
      if (!Finite(at)) continue;
      // Still the world place; the centre is taken off further down.
      out.effects.push_back({i, NameOf(object), {at.X, at.Y, at.Z}});
      effectsAt.push_back(at);
      continue;
    }
    const int32_t level = ShownLevel(LevelsOf(object), choice);
    // An object without levels does not appear in the object list at all.
    if (level < 0) continue;
    const ShadedLevel one = BuildShadedLevel(object, level, 0, false);
    // The triangle count stays 0 until the object's triangles are in. An object with nothing to
    // draw is still listed, with an empty range.
    ModelObject shown{i, level, NameOf(object), static_cast<uint32_t>(out.pickTriangles.size() / 3), 0};
    if (one.positions && !one.groups.empty()) {
      const Matrix m = LevelTransform(object, level);
      const NormalMatrix nm = NormalsOf(m);
      // Added to each of the object's own vertex numbers: with 1000 vertices gathered so far, its
      // vertex 5 becomes 1005.
      const uint32_t base = static_cast<uint32_t>(positions.size());
      const uint32_t count = one.VertexCount();
      positions.reserve(positions.size() + count);
      // Takes every vertex, drawn or not, so that adding the base is enough to renumber. Missing
      // normals and coordinates come as zero, which keeps the three lists equally long.
      for (uint32_t v = 0; v < count; ++v) {
        positions.push_back(Place(m, one.Position(v)));
        normals.push_back(Turn(nm, one.Normal(v)));
        uvs.push_back(one.UV(v));
      }
      for (const ShadedGroup& g : one.groups) {
        // The key holds no object, so parts of different objects that share material and flags end
        // up in one group.
        auto& list = groups[{g.smooth, g.textured, g.material}];
        for (uint32_t k = g.firstIndex; k < g.firstIndex + g.indexCount; k += 3) {
          // A mirroring transform turns the corners' order; turned back, fronts stay fronts.
          const uint32_t a = base + one.indices[k], b = base + one.indices[k + 1], c = base + one.indices[k + 2];
          const uint32_t tri[3] = {a, nm.mirrored ? c : b, nm.mirrored ? b : c};
          list.insert(list.end(), tri, tri + 3);
          // The same corners in object order; the groups' lists mix objects and could not give one
          // object's range.
          out.pickTriangles.insert(out.pickTriangles.end(), tri, tri + 3);
        }
      }
      all.partsWithoutIndices += one.partsWithoutIndices;
    }
    shown.triangleCount = static_cast<uint32_t>(out.pickTriangles.size() / 3) - shown.firstTriangle;
    out.objects.push_back(std::move(shown));
  }

  // The middle of what is drawn, and its reach from there.
  float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max()};
  // The bounds start inside out, so the first finite point sets both.
  float hi[3] = {-lo[0], -lo[1], -lo[2]};
  bool any = false;
  const auto widen = [&](const Vector4& p) {
    if (!Finite(p)) return;
    any = true;
    const float c[3] = {p.X, p.Y, p.Z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
  };
  // Only vertices that triangles use shift the centre; a stray unused one does not.
  for (uint32_t v : out.pickTriangles) widen(positions[v]);
  for (const Vector4& p : effectsAt) widen(p);
  // With nothing to draw the centre stays at zero. The sum is taken in double, as two large floats
  // could overflow.
  if (any)
    for (int k = 0; k < 3; ++k) out.centre[size_t(k)] = float((double(lo[k]) + hi[k]) / 2);
  const Vector4 c{out.centre[0], out.centre[1], out.centre[2], 0};
  double farthest = 0;
  for (Vector4& p : positions) {
    p.X -= c.X, p.Y -= c.Y, p.Z -= c.Z;
    // Unlike the centre, the reach takes in unused vertices too, so it can only come out larger
    // than the drawn model needs.
    if (Finite(p)) farthest = std::max(farthest, double(p.X) * p.X + double(p.Y) * p.Y + double(p.Z) * p.Z);
  }
  for (ModelEffect& e : out.effects) {
    for (int k = 0; k < 3; ++k) e.at[size_t(k)] -= out.centre[size_t(k)];
    farthest = std::max(farthest, double(e.at[0]) * e.at[0] + double(e.at[1]) * e.at[1] + double(e.at[2]) * e.at[2]);
  }
  farthest = std::sqrt(farthest);
  if (!positions.empty()) {
    // The lists as the renderer takes a level's: one vertex number reaches all three.
    const auto n = static_cast<int32_t>(positions.size());
    // Filled only now, because the positions must already be relative to the centre.
    auto p = std::make_shared<CVector4>(), nm = std::make_shared<CVector4>();
    auto t = std::make_shared<CVector2>();
    p->SetCount(n), nm->SetCount(n), t->SetCount(n);
    p->SetRecords(positions), nm->SetRecords(normals), t->SetRecords(uvs);
    all.positions = std::move(p), all.normals = std::move(nm), all.uv = std::move(t);
  }
  // Falls back to 1 when everything lies in the centre, since the renderer divides by it.
  out.radius = farthest > 0 ? float(std::min<double>(farthest, std::numeric_limits<float>::max())) : 1.0f;
  all.radius = out.radius;

  AddGroups(all, groups);
  // Needs the groups that AddGroups has just made; the materials therefore follow the order of the
  // groups, not of the objects.
  for (const ShadedGroup& g : all.groups)
    if (std::find(all.materials.begin(), all.materials.end(), g.material) == all.materials.end())
      all.materials.push_back(g.material);
  return out;
}
