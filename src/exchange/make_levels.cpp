#include "exchange/make_levels.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <span>
#include <utility>

#include "core/byte_stream.h"
#include "core/entry.h"
#include "core/matrix.h"
#include "core/raw_data.h"
#include "core/vectors.h"
#include "exchange/level_geometry.h"
#include "exchange/level_rules.h"  // the sphere slack
#include "exchange/mesh_build.h"
#include "records/base.h"
#include "records/geometry.h"
#include "records/part.h"

namespace {

std::string LevelName(int32_t level) { return "level " + std::to_string(level); }

// ---- The source level --------------------------------------------------------

// How a part's second index list follows from its vertex index list.
enum class SecondRule {
  kNone,              // no second list, or one that follows no rule we know
  kSame,              // the same bytes
  kReversed,          // the bytes back to front
  kTrianglesTurned,   // each triangle's corners back to front, triangles in order
  kTrianglesBackward  // the triangles back to front, each as it is
};

std::vector<uint8_t> SecondList(SecondRule rule, const std::vector<uint8_t>& v) {
  std::vector<uint8_t> out(v.size());
  const size_t n = v.size() / 3 * 3;
  switch (rule) {
    case SecondRule::kNone: return {};
    case SecondRule::kSame: return v;
    case SecondRule::kReversed: return {v.rbegin(), v.rend()};
    case SecondRule::kTrianglesTurned:
      for (size_t t = 0; t < n; t += 3) out[t] = v[t + 2], out[t + 1] = v[t + 1], out[t + 2] = v[t];
      return out;
    case SecondRule::kTrianglesBackward:
      for (size_t t = 0; t < n; t += 3)
        for (size_t k = 0; k < 3; ++k) out[n - 3 - t + k] = v[t + k];
      return out;
  }
  return {};
}

SecondRule FindSecondRule(std::span<const uint8_t> vertex, std::span<const uint8_t> second) {
  if (second.empty() || vertex.size() != second.size() || vertex.size() % 3 != 0) return SecondRule::kNone;
  const std::vector<uint8_t> v(vertex.begin(), vertex.end());
  for (SecondRule r : {SecondRule::kSame, SecondRule::kReversed, SecondRule::kTrianglesTurned,
                       SecondRule::kTrianglesBackward})
    if (std::ranges::equal(SecondList(r, v), second)) return r;
  return SecondRule::kNone;
}

struct SourcePart {
  std::shared_ptr<CEntry> entry;
  const CPart* part = nullptr;
  int32_t base = 0, count = 0;     // the vertex range
  std::vector<uint32_t> indices;   // relative to base, three per triangle
  bool hasSecond = false;
  SecondRule rule = SecondRule::kNone;
};

// A per-vertex list of the source level.
struct SourceList {
  std::shared_ptr<CEntry> entry;
  int32_t id = 0, anim = 0;
  bool damaged = false;
  std::span<const Vector4> v4;
  std::span<const Vector2> v2;  // texture coordinates
};

struct Source {
  int32_t level = 0;
  std::span<const Vector4> positions;  // frame 0
  std::vector<SourcePart> parts;
  std::vector<SourceList> lists;
  std::shared_ptr<CEntry> transform;
  uint64_t triangles = 0;
  double size = 0;  // the diagonal of the bounding box
};

constexpr std::array<int32_t, 4> kVertexListIds = {ids::kVertices, ids::kNormals, ids::kUV, ids::kDollarN};

const char* ListWords(int32_t id, bool damaged) {
  if (id == ids::kVertices) return damaged ? "damage offsets" : "positions";
  if (id == ids::kNormals) return "normals";
  if (id == ids::kUV) return "texture coordinates";
  return "\"$n\" vectors";
}

// The per-vertex lists of a level: vt, nm, uv and "$n" entries of every animation.
std::vector<std::shared_ptr<CEntry>> LevelListEntries(const CEntry& object, int32_t level) {
  std::vector<std::shared_ptr<CEntry>> out;
  if (!object.SubEntries) return out;
  for (const auto& e : *object.SubEntries) {
    if (!e->IsDataEntry() || !e->IsIndexed() || std::ranges::find(kVertexListIds, e->Id) == kVertexListIds.end())
      continue;
    const int32_t anim = (e->Index >> 4) & 255;
    const bool damaged = (e->Index & 32768) != 0;
    if (e->Index != CEntry::DataIndexOf(level, anim, damaged)) continue;
    out.push_back(e);
  }
  return out;
}

uint64_t LevelTriangles(const CEntry& object, int32_t level) {
  uint64_t n = 0;
  for (const auto& e : LevelParts(object, level))
    if (const CPart* p = e->DataAs<CPart>())
      if (const auto blob = p->GetIndexData(index_ids::kVertexIndices)) n += blob->GetData().size() / 3;
  return n;
}

Source ReadSource(const CEntry& object, int32_t level) {
  Source s;
  s.level = level;
  const std::string where = "Cannot make levels from " + LevelName(level) + ": ";
  const auto vt = object.GetDataEntry(ids::kVertices, level);
  const CVector4* positions = vt ? vt->DataAs<CVector4>() : nullptr;
  if (!positions) throw MakeLevelsError(where + "it has no vertex positions.");
  s.positions = positions->Records();
  const auto n = static_cast<int64_t>(s.positions.size());

  const auto parts = LevelParts(object, level);
  if (parts.empty()) throw MakeLevelsError(where + "it has no parts.");
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string name = "part " + std::to_string(i);
    SourcePart& sp = s.parts.emplace_back();
    sp.entry = parts[i];
    sp.part = parts[i]->DataAs<CPart>();
    if (!sp.part) throw MakeLevelsError(where + name + " is not a geometry part.");
    const auto row = sp.part->GetInfoRow(info_ids::kVertices);
    if (!row) throw MakeLevelsError(where + name + " has no vertex range.");
    sp.base = row->OffsIndex();
    sp.count = row->Count();
    if (sp.base < 0 || sp.count < 0 || sp.count > 256 || sp.count > n - sp.base)
      throw MakeLevelsError(where + name + "'s vertex range (" + std::to_string(sp.base) + ", " +
                            std::to_string(sp.count) + ") does not lie in its list of " + std::to_string(n) + ".");
    // Every list is read vertex by vertex, so each range must be the vertex range.
    for (int32_t id : {info_ids::kNormals, info_ids::kUV, info_ids::kDollarN})
      if (const auto r = sp.part->GetInfoRow(id); r && (r->OffsIndex() != sp.base || r->Count() != sp.count))
        throw MakeLevelsError(where + name + "'s ranges do not follow its vertex range, so its lists cannot be "
                                             "carried vertex by vertex.");
    const auto blob = sp.part->GetIndexData(index_ids::kVertexIndices);
    if (blob) {
      const auto bytes = blob->GetData();
      const size_t whole = bytes.size() / 3 * 3;
      sp.indices.reserve(whole);
      for (size_t k = 0; k < whole; ++k) {
        if (bytes[k] >= sp.count)
          throw MakeLevelsError(where + name + " names vertex " + std::to_string(bytes[k]) + " of a part of " +
                                std::to_string(sp.count) + " vertices.");
        sp.indices.push_back(bytes[k]);
      }
      if (const auto second = sp.part->GetIndexData(index_ids::kSecondIndices)) {
        sp.hasSecond = true;
        sp.rule = FindSecondRule(bytes, second->GetData());
      }
    }
    s.triangles += sp.indices.size() / 3;
    for (uint32_t v : sp.indices) {
      const Vector4& p = s.positions[static_cast<size_t>(sp.base) + v];
      if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z))
        throw MakeLevelsError(where + "vertex " + std::to_string(sp.base + static_cast<int32_t>(v)) +
                              " has a position that is not a finite number.");
    }
  }
  if (s.triangles == 0) throw MakeLevelsError(where + "it has no triangles.");

  for (const auto& e : LevelListEntries(object, level)) {
    SourceList& l = s.lists.emplace_back();
    l.entry = e;
    l.id = e->Id;
    l.anim = (e->Index >> 4) & 255;
    l.damaged = (e->Index & 32768) != 0;
    size_t count = 0;
    if (const CVector4* v = e->DataAs<CVector4>())
      l.v4 = v->Records(), count = l.v4.size();
    else if (const CVector2* v2 = e->DataAs<CVector2>())
      l.v2 = v2->Records(), count = l.v2.size();
    else
      throw MakeLevelsError(where + "its " + ListWords(l.id, l.damaged) + " of animation " + std::to_string(l.anim) +
                            " are not a list of vectors.");
    if (static_cast<int64_t>(count) != n)
      throw MakeLevelsError(where + "its " + ListWords(l.id, l.damaged) + " of animation " + std::to_string(l.anim) +
                            " hold " + std::to_string(count) + " records for " + std::to_string(n) +
                            " vertices, so they cannot be carried vertex by vertex.");
  }
  s.transform = object.GetDataEntry(ids::kTransform, level);
  if (s.transform && !s.transform->DataAs<CMatrix>()) s.transform = nullptr;

  std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (const SourcePart& sp : s.parts)
    for (uint32_t i : sp.indices) {
      const Vector4& v = s.positions[static_cast<size_t>(sp.base) + i];
      const float c[3] = {v.X, v.Y, v.Z};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
  if (s.triangles > 0)
    s.size = std::hypot(double(hi[0]) - lo[0], double(hi[1]) - lo[1], double(hi[2]) - lo[2]);
  return s;
}

// ---- Which levels, to what counts ------------------------------------------

struct Plan {
  std::vector<LevelTarget> levels;
  uint64_t sourceTriangles = 0;
};

Plan PlanLevels(const CEntry& object, const MakeLevelsOptions& o) {
  const CBase* base = BaseOf(object);
  const std::vector<int32_t> numbers = base ? base->LevelNumbers() : std::vector<int32_t>{};
  auto has = [&](int32_t l) { return std::ranges::find(numbers, l) != numbers.end(); };
  if (!has(o.from)) throw MakeLevelsError("The object has no " + LevelName(o.from) + " to make levels from.");
  if (o.ratio && !(*o.ratio > 0 && *o.ratio <= 1))
    throw MakeLevelsError("The ratio must lie above 0 and at most 1.");
  std::vector<int32_t> chosen;
  for (int32_t l : o.levels) {
    if (!has(l)) throw MakeLevelsError("The object has no " + LevelName(l) + ".");
    if (l <= o.from)
      throw MakeLevelsError(LevelName(l) + " is not below " + LevelName(o.from) + ": levels are made only from a "
                                                                                   "level above them.");
    if ((l & 15) == (o.from & 15))
      throw MakeLevelsError(LevelName(l) + " shares its entries with " + LevelName(o.from) + ".");
  }
  std::vector<int32_t> below;
  for (int32_t l : numbers)
    if (l > o.from && std::ranges::find(below, l) == below.end()) below.push_back(l);
  std::ranges::sort(below);
  for (int32_t l : below)
    if (o.levels.empty() ? (l & 15) != (o.from & 15) : std::ranges::find(o.levels, l) != o.levels.end())
      chosen.push_back(l);
  if (chosen.empty()) throw MakeLevelsError("The object has no level below " + LevelName(o.from) + " to make.");

  Plan plan;
  plan.sourceTriangles = LevelTriangles(object, o.from);
  // Each level's count comes from the level above it as it will be: a made
  // level's target, or the count of a level that stays.
  uint64_t above = plan.sourceTriangles;
  for (int32_t l : below) {
    const uint64_t now = LevelTriangles(object, l);
    if (std::ranges::find(chosen, l) == chosen.end()) {
      above = now;
      continue;
    }
    uint64_t target = o.ratio ? static_cast<uint64_t>(std::llround(*o.ratio * static_cast<double>(above))) : now;
    target = std::min(target, plan.sourceTriangles);
    plan.levels.push_back({l, now, target});
    above = target;
  }
  return plan;
}

// ---- Simplification --------------------------------------------------------

struct MadePart {
  std::vector<uint32_t> indices;  // relative to the source part's base
  bool keptOne = false;           // kept, though its share of the count was no triangle
  double estimate = 0;            // the simplifier's own estimate of its error, in model units
};

// The source triangle of largest area: what a part keeps when nothing else would be left.
std::vector<uint32_t> LargestTriangle(const Source& s, const SourcePart& sp) {
  double best = -1;
  size_t at = 0;
  for (size_t t = 0; t + 2 < sp.indices.size(); t += 3) {
    const Vector4& a = s.positions[static_cast<size_t>(sp.base) + sp.indices[t]];
    const Vector4& b = s.positions[static_cast<size_t>(sp.base) + sp.indices[t + 1]];
    const Vector4& c = s.positions[static_cast<size_t>(sp.base) + sp.indices[t + 2]];
    const double ux = b.X - a.X, uy = b.Y - a.Y, uz = b.Z - a.Z, vx = c.X - a.X, vy = c.Y - a.Y, vz = c.Z - a.Z;
    const double area = std::hypot(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
    if (area > best) best = area, at = t;
  }
  return {sp.indices.begin() + static_cast<std::ptrdiff_t>(at), sp.indices.begin() + static_cast<std::ptrdiff_t>(at) + 3};
}

// Shares of `total` in proportion to the weights, summing to it exactly
// (largest remainders), each at least `least` where its weight is not 0.
std::vector<uint64_t> Shares(const std::vector<uint64_t>& weights, uint64_t total, uint64_t least) {
  const uint64_t sum = std::accumulate(weights.begin(), weights.end(), uint64_t{0});
  std::vector<uint64_t> out(weights.size(), 0);
  if (sum == 0) return out;
  std::vector<std::pair<double, size_t>> rest;
  uint64_t given = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    const double exact = static_cast<double>(weights[i]) * static_cast<double>(total) / static_cast<double>(sum);
    out[i] = static_cast<uint64_t>(exact);
    given += out[i];
    rest.emplace_back(exact - static_cast<double>(out[i]), i);
  }
  std::ranges::stable_sort(rest, [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t k = 0; given < total && k < rest.size(); ++k)
    if (weights[rest[k].second] > 0) ++out[rest[k].second], ++given;
  for (size_t i = 0; i < weights.size(); ++i)
    if (weights[i] > 0) out[i] = std::max(out[i], std::min(least, weights[i]));
  return out;
}

class Simplifier {
 public:
  explicit Simplifier(const Source& s) : s_(s) {}

  // Simplifies the part's triangles `from` to at most `want` (as far as its
  // locked borders let it); raises `estimate` to the simplifier's own
  // estimate of the error, in model units.
  std::vector<uint32_t> Run(const SourcePart& sp, const std::vector<uint32_t>& from, uint64_t want,
                            double& estimate) {
    if (want * 3 >= from.size()) return from;
    const float* positions = &s_.positions[static_cast<size_t>(sp.base)].X;
    float relative = 0;
    scratch_.resize(from.size());
    size_t n = 0;
    // A closed part can collapse to nothing on its last step; it then tries
    // for a few more triangles.
    for (uint64_t w = want; n == 0 && w * 3 < from.size(); w = w * 2 + 1)
      n = meshopt_simplify(scratch_.data(), from.data(), from.size(), positions, static_cast<size_t>(sp.count),
                           sizeof(Vector4), static_cast<size_t>(w * 3), kAnyError, meshopt_SimplifyLockBorder,
                           &relative);
    if (n == 0) return from;
    estimate = std::max(estimate, static_cast<double>(relative) *
                                      meshopt_simplifyScale(positions, static_cast<size_t>(sp.count), sizeof(Vector4)));
    return {scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n)};
  }

 private:
  // The count decides where the simplifier stops, not its own error estimate.
  static constexpr float kAnyError = 1e10f;
  const Source& s_;
  std::vector<uint32_t> scratch_;
};

std::vector<MadePart> SimplifyLevel(const Source& s, uint64_t target) {
  std::vector<uint64_t> have;
  for (const SourcePart& sp : s.parts) have.push_back(sp.indices.size() / 3);
  std::vector<MadePart> made(s.parts.size());
  if (target >= s.triangles) {
    for (size_t i = 0; i < s.parts.size(); ++i) made[i].indices = s.parts[i].indices;
    return made;
  }
  Simplifier simplify(s);
  std::vector<uint64_t> want = Shares(have, target, 1);
  // What each part's proportional share would have been without the floor of one.
  const std::vector<uint64_t> share = Shares(have, target, 0);
  std::vector<uint64_t> got(s.parts.size());
  for (size_t i = 0; i < s.parts.size(); ++i) {
    made[i].indices = simplify.Run(s.parts[i], s.parts[i].indices, want[i], made[i].estimate);
    got[i] = made[i].indices.size() / 3;
  }
  // Parts whose borders stop them above their share leave the rest of the
  // count to the others: those simplify their result further.
  for (int pass = 0; pass < 3; ++pass) {
    const uint64_t total = std::accumulate(got.begin(), got.end(), uint64_t{0});
    if (total <= target + target / 100) break;
    uint64_t stuck = 0;
    std::vector<uint64_t> movable(got.size(), 0);
    for (size_t i = 0; i < got.size(); ++i) (got[i] <= want[i] && got[i] > 1 ? movable[i] : stuck) += got[i];
    if (std::ranges::all_of(movable, [](uint64_t f) { return f == 0; })) break;
    const std::vector<uint64_t> again = Shares(movable, target > stuck ? target - stuck : 0, 1);
    for (size_t i = 0; i < got.size(); ++i) {
      if (movable[i] == 0 || again[i] >= got[i]) continue;
      want[i] = again[i];
      made[i].indices = simplify.Run(s.parts[i], made[i].indices, want[i], made[i].estimate);
      got[i] = made[i].indices.size() / 3;
    }
  }
  // A collapse takes two triangles at a time inside a part, so parts land a
  // triangle or so below their targets; where that adds up, parts that
  // landed below take one more each, from the source.
  const uint64_t slack = target / 100;
  uint64_t total = std::accumulate(got.begin(), got.end(), uint64_t{0});
  std::vector<size_t> below;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] < want[i] && got[i] < have[i]) below.push_back(i);
  std::ranges::stable_sort(below, [&](size_t a, size_t b) { return want[a] - got[a] > want[b] - got[b]; });
  for (size_t i : below) {
    if (total + slack >= target) break;
    double estimate = 0;
    auto more = simplify.Run(s.parts[i], s.parts[i].indices, want[i] + 1, estimate);
    const uint64_t now = more.size() / 3;
    if (now <= got[i] || total - got[i] + now > target + slack) continue;
    total = total - got[i] + now;
    got[i] = now;
    made[i].indices = std::move(more);
    made[i].estimate = estimate;
  }
  for (size_t i = 0; i < s.parts.size(); ++i) {
    if (have[i] == 0) continue;
    const bool vanished = made[i].indices.empty();
    if (vanished) made[i].indices = LargestTriangle(s, s.parts[i]);
    made[i].keptOne = vanished || share[i] == 0;
  }
  return made;
}

// ---- How far the made surface lies from the source -------------------------

struct P3 {
  float x, y, z;
};
P3 At(const Vector4& v) { return {v.X, v.Y, v.Z}; }
P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator*(P3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The squared distance from p to the triangle abc (the closest point by the
// triangle's Voronoi regions).
float DistanceSquared(P3 p, P3 a, P3 b, P3 c) {
  const P3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  P3 q;
  if (d1 <= 0 && d2 <= 0) {
    q = a;
  } else {
    const P3 bp = p - b;
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    const P3 cp = p - c;
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    const float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    if (d3 >= 0 && d4 <= d3) {
      q = b;
    } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
      q = a + ab * (d1 / (d1 - d3));
    } else if (d6 >= 0 && d5 <= d6) {
      q = c;
    } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
      q = a + ac * (d2 / (d2 - d6));
    } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
      q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    } else {
      const float denom = 1.0f / (va + vb + vc);
      q = a + ab * (vb * denom) + ac * (vc * denom);
    }
  }
  const P3 d = p - q;
  return Dot(d, d);
}

// Source triangles in a uniform grid of cells, for nearest-triangle
// questions near their surface.
class SourceSurface {
 public:
  // The triangles of one source part.
  SourceSurface(const Source& s, const SourcePart& sp) : positions_(s.positions) {
    for (uint32_t i : sp.indices) corners_.push_back(static_cast<uint32_t>(sp.base) + i);
    const size_t tris = corners_.size() / 3;
    if (tris == 0) return;
    // Which triangles meet at each vertex.
    first_ = static_cast<uint32_t>(sp.base);
    atVertex_.assign(static_cast<size_t>(sp.count) + 1, 0);
    for (uint32_t& v : corners_) v -= first_;
    for (uint32_t v : corners_) ++atVertex_[v + 1];
    std::partial_sum(atVertex_.begin(), atVertex_.end(), atVertex_.begin());
    around_.resize(corners_.size());
    std::vector<uint32_t> fill(atVertex_.begin(), atVertex_.end() - 1);
    for (size_t k = 0; k < corners_.size(); ++k) around_[fill[corners_[k]]++] = static_cast<uint32_t>(k / 3);
    for (uint32_t& v : corners_) v += first_;

    P3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    double edges = 0;
    for (size_t t = 0; t < tris; ++t) {
      for (int k = 0; k < 3; ++k) {
        const P3 p = Corner(t, k);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        const P3 e = Corner(t, (k + 1) % 3) - p;
        edges += std::sqrt(Dot(e, e));
      }
    }
    spacing_ = static_cast<float>(edges / static_cast<double>(3 * tris));
    const float extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1e-20f});
    // Cells about two edges wide, but no more along an axis than the triangles justify.
    cell_ = std::max(2 * spacing_, extent / 256);
    while (true) {
      for (int k = 0; k < 3; ++k) dims_[k] = 1 + static_cast<int>(((&hi.x)[k] - (&lo.x)[k]) / cell_);
      if (static_cast<double>(dims_[0]) * dims_[1] * dims_[2] <= 4.0 * static_cast<double>(tris) + 64) break;
      cell_ *= 1.5f;
    }
    lo_ = lo;
    start_.assign(static_cast<size_t>(dims_[0]) * dims_[1] * dims_[2] + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<uint32_t> fillAt;
      if (pass == 1) {
        std::partial_sum(start_.begin(), start_.end(), start_.begin());
        cells_.resize(start_.back());
        fillAt.assign(start_.begin(), start_.end() - 1);
      }
      for (size_t t = 0; t < tris; ++t) {
        P3 a = Corner(t, 0), b = Corner(t, 1), c = Corner(t, 2);
        const P3 tlo{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
        const P3 thi{std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
        const auto l = CellOf(tlo), h = CellOf(thi);
        for (int z = l[2]; z <= h[2]; ++z)
          for (int y = l[1]; y <= h[1]; ++y)
            for (int x = l[0]; x <= h[0]; ++x) {
              const size_t cell = Index(x, y, z);
              if (pass == 0)
                ++start_[cell + 1];
              else
                cells_[fillAt[cell]++] = static_cast<uint32_t>(t);
            }
      }
    }
    seen_.assign(tris, 0);
  }

  // The typical edge length of the source.
  float Spacing() const { return spacing_; }

  // The distance from p to the source surface, where p lies on a made
  // triangle whose corners include source vertex v (of the part).
  float Distance(P3 p, uint32_t v) {
    if (corners_.empty()) return 0;
    ++stamp_;
    float best = INFINITY;
    v -= first_;
    for (uint32_t k = atVertex_[v]; k < atVertex_[v + 1]; ++k) best = std::min(best, Test(p, around_[k]));
    const float r = std::sqrt(best);
    const auto l = CellOf({p.x - r, p.y - r, p.z - r}), h = CellOf({p.x + r, p.y + r, p.z + r});
    for (int z = l[2]; z <= h[2]; ++z)
      for (int y = l[1]; y <= h[1]; ++y)
        for (int x = l[0]; x <= h[0]; ++x) {
          const size_t cell = Index(x, y, z);
          for (uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) best = std::min(best, Test(p, cells_[k]));
        }
    return std::sqrt(best);
  }

 private:
  P3 Corner(size_t t, int k) const { return At(positions_[corners_[3 * t + static_cast<size_t>(k)]]); }
  float Test(P3 p, uint32_t t) {
    if (seen_[t] == stamp_) return INFINITY;
    seen_[t] = stamp_;
    return DistanceSquared(p, Corner(t, 0), Corner(t, 1), Corner(t, 2));
  }
  std::array<int, 3> CellOf(P3 p) const {
    std::array<int, 3> c{};
    for (int k = 0; k < 3; ++k) {
      const float f = ((&p.x)[k] - (&lo_.x)[k]) / cell_;
      c[static_cast<size_t>(k)] =
          !(f > 0) ? 0 : f >= static_cast<float>(dims_[k] - 1) ? dims_[k] - 1 : static_cast<int>(f);
    }
    return c;
  }
  size_t Index(int x, int y, int z) const {
    return (static_cast<size_t>(z) * static_cast<size_t>(dims_[1]) + static_cast<size_t>(y)) *
               static_cast<size_t>(dims_[0]) +
           static_cast<size_t>(x);
  }

  std::span<const Vector4> positions_;
  uint32_t first_ = 0;
  std::vector<uint32_t> corners_;            // three source vertices per triangle
  std::vector<uint32_t> atVertex_, around_;  // triangles around each vertex
  P3 lo_{};
  float cell_ = 1, spacing_ = 0;
  int dims_[3] = {1, 1, 1};
  std::vector<uint32_t> start_, cells_;
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
};

// How many points a level's error is measured at, at most: a part is always
// measured whole, and parts go in the order of the simplifier's own estimate
// of their error, largest first, so that the largest distance is found where
// it is likely while a level of 100,000 triangles costs a fraction of its
// simplification.
constexpr size_t kSampleBudget = 4096;

// The largest distance of the made triangles from the source surface of their
// own part (never less than that from the whole source surface), at points
// spread over each triangle about one source edge apart (its corners are
// source vertices and lie on it). Parts that kept every triangle lie on it.
double MadeError(const Source& s, const std::vector<MadePart>& made) {
  std::vector<size_t> order;
  for (size_t i = 0; i < made.size(); ++i)
    if (made[i].indices != s.parts[i].indices) order.push_back(i);
  std::ranges::stable_sort(order, [&](size_t a, size_t b) { return made[a].estimate > made[b].estimate; });
  double worst = 0;
  size_t samples = 0;
  for (size_t i : order) {
    if (samples >= kSampleBudget) break;
    SourceSurface surface(s, s.parts[i]);
    const float spacing = std::max(surface.Spacing(), 1e-20f);
    const auto base = static_cast<uint32_t>(s.parts[i].base);
    const auto& ix = made[i].indices;
    for (size_t t = 0; t + 2 < ix.size(); t += 3) {
      const uint32_t va = base + ix[t], vb = base + ix[t + 1], vc = base + ix[t + 2];
      const P3 a = At(s.positions[va]), b = At(s.positions[vb]), c = At(s.positions[vc]);
      const float longest = std::sqrt(std::max({Dot(b - a, b - a), Dot(c - b, c - b), Dot(a - c, a - c)}));
      const int k = std::clamp(static_cast<int>(std::ceil(longest / spacing)), 1, 8);
      auto sample = [&](float u, float v) {
        const P3 p = a + (b - a) * u + (c - a) * v;
        const uint32_t near = u + v < 0.5f ? va : u > v ? vb : vc;
        worst = std::max(worst, static_cast<double>(surface.Distance(p, near)));
        ++samples;
      };
      if (k % 3 != 0) sample(1.0f / 3, 1.0f / 3);
      for (int u = 0; u <= k; ++u)
        for (int v = 0; u + v <= k; ++v)
          if (!((u == 0 && v == 0) || u == k || v == k))
            sample(static_cast<float>(u) / static_cast<float>(k), static_cast<float>(v) / static_cast<float>(k));
    }
  }
  return s.size > 0 ? worst / s.size : 0;
}

// ---- Writing a made level ---------------------------------------------------

// The part entry as a record: fixed fields, info rows and index rows, then one list per index row.
PartRecord RecordOf(const CEntry& e, CPart p, int32_t rank) {
  PartRecord r;
  r.index = e.Index, r.flags = e.flags, r.rank = rank;
  r.count = p.IndexData.Count() > 0 ? p.IndexData.Item(1)->Size() : 0;
  r.length = static_cast<int32_t>(p.WrittenSize());
  for (const auto& blob : p.IndexData) r.lists.emplace_back(blob->GetData().begin(), blob->GetData().end());
  CArrayData<CPartIndex> rows = p.IndexRows;
  p.IndexRows = CArrayData<CPartIndex>();
  p.IndexData = CArrayData<CRawData>();
  CByteStream head;
  p.WriteData(head);
  rows.WriteData(head);
  r.head = head.TakeBytes();
  return r;
}

struct BuiltLevel {
  LevelGeometry geometry;
  std::vector<uint32_t> sources;  // the source vertex of each made vertex
  std::vector<std::string> notes;
};

BuiltLevel BuildLevel(const Source& s, int32_t level, const std::vector<MadePart>& made) {
  BuiltLevel out;
  LevelGeometry& g = out.geometry;
  g.keepPlaces = true;
  // The spheres hold their vertices (the source's, or made from them), and the
  // import holds them to it.
  g.checkSpheres = true;
  g.templates = PartTemplates::kOrigin;
  if (s.transform) g.transform = s.transform->DataAs<CMatrix>()->Elements();
  std::vector<size_t> keptOne, noRule, otherLists;
  size_t spheres = 0;
  for (size_t i = 0; i < s.parts.size(); ++i) {
    const SourcePart& sp = s.parts[i];
    // The part's vertices that remain, in their order, numbered anew.
    std::vector<int32_t> local(static_cast<size_t>(sp.count), -1);
    for (uint32_t v : made[i].indices) local[v] = 0;
    const auto first = static_cast<int32_t>(out.sources.size());
    int32_t next = 0;
    for (int32_t v = 0; v < sp.count; ++v)
      if (local[static_cast<size_t>(v)] == 0) {
        local[static_cast<size_t>(v)] = next++;
        out.sources.push_back(static_cast<uint32_t>(sp.base + v));
      }
    std::vector<uint8_t> triangles;
    triangles.reserve(made[i].indices.size());
    for (uint32_t v : made[i].indices) triangles.push_back(static_cast<uint8_t>(local[v]));

    const auto copy = sp.part->GetCopy();
    CPart& p = *copy;
    for (const auto& row : p.InfoRows) {
      if (row->Level == s.level) row->Level = static_cast<int16_t>(level);
      if (row->Id == info_ids::kVertices || row->Id == info_ids::kNormals || row->Id == info_ids::kUV ||
          row->Id == info_ids::kDollarN) {
        row->SetOffsIndex(first);
        row->SetCount(next);
      }
    }
    // The source's sphere holds the vertices that remain, being those of a
    // larger set; one that does not (a file whose sphere was wrong) is made anew.
    double worst = 0;
    for (int32_t k = 0; k < next; ++k) {
      const Vector4& v = s.positions[out.sources[static_cast<size_t>(first + k)]];
      const double dx = double(v.X) - p.BoundSphereX, dy = double(v.Y) - p.BoundSphereY, dz = double(v.Z) - p.BoundSphereZ;
      worst = std::max(worst, dx * dx + dy * dy + dz * dz);
    }
    worst = std::sqrt(worst);
    const double r = p.BoundSphereR;
    if (next > 0 && !(worst <= r + kSphereSlackRelative * std::fabs(r) + kSphereSlackAbsolute)) {
      ++spheres;
      double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
      for (int32_t k = 0; k < next; ++k) {
        const Vector4& v = s.positions[out.sources[static_cast<size_t>(first + k)]];
        const double c[3] = {v.X, v.Y, v.Z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
      }
      const double cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2, cz = (lo[2] + hi[2]) / 2;
      p.BoundSphereX = static_cast<float>(cx), p.BoundSphereY = static_cast<float>(cy),
      p.BoundSphereZ = static_cast<float>(cz);
      double radius = 0;
      for (int32_t k = 0; k < next; ++k) {
        const Vector4& v = s.positions[out.sources[static_cast<size_t>(first + k)]];
        radius = std::max(radius, std::hypot(double(v.X) - p.BoundSphereX, double(v.Y) - p.BoundSphereY,
                                             double(v.Z) - p.BoundSphereZ));
      }
      p.BoundSphereR = std::nextafter(static_cast<float>(radius), INFINITY);
    }

    // The index lists: the triangles, and the second list by the rule the
    // source part follows; lists of any other kind cannot be made and go.
    CArrayData<CPartIndex> rows;
    CArrayData<CRawData> blobs;
    bool vertexDone = false, secondDone = false, dropped = false;
    for (int32_t k = 1; k <= p.IndexRows.Count() && k <= p.IndexData.Count(); ++k) {
      auto row = p.IndexRows.Item(k)->GetCopy();
      std::vector<uint8_t> bytes;
      if (row->Id == index_ids::kVertexIndices && !vertexDone) {
        vertexDone = true;
        bytes = triangles;
      } else if (row->Id == index_ids::kSecondIndices && !secondDone && sp.rule != SecondRule::kNone) {
        secondDone = true;
        bytes = SecondList(sp.rule, triangles);
      } else {
        if (row->Id == index_ids::kSecondIndices) noRule.push_back(i);
        else dropped = true;
        continue;
      }
      row->Offset = rows.Count() * static_cast<int32_t>(triangles.size());
      auto blob = std::make_shared<CRawData>();
      blob->SetData(std::move(bytes));
      rows.Add(std::move(row));
      blobs.Add(std::move(blob));
    }
    if (dropped) otherLists.push_back(i);
    p.IndexRows = std::move(rows);
    p.IndexData = std::move(blobs);
    p.CountIndex = p.IndexRows.Count();
    if (made[i].keptOne) keptOne.push_back(i);

    GeometryPart& gp = g.parts.emplace_back();
    gp.material = p.MaterialIndex;
    gp.sphere = {p.BoundSphereX, p.BoundSphereY, p.BoundSphereZ, p.BoundSphereR};
    gp.ranges[0] = {first, next};
    gp.vertexIndices = triangles;
    if (const auto second = p.GetIndexData(index_ids::kSecondIndices))
      gp.secondIndices.assign(second->GetData().begin(), second->GetData().end());
    gp.from = static_cast<int32_t>(i);
    gp.record = RecordOf(*sp.entry, std::move(p), static_cast<int32_t>(i));
  }

  auto partList = [](const std::vector<size_t>& parts) {
    std::string text;
    for (size_t k = 0; k < parts.size(); ++k)
      text += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + std::to_string(parts[k]);
    return (parts.size() == 1 ? "part " : "parts ") + text;
  };
  if (!keptOne.empty())
    out.notes.push_back(partList(keptOne) + " kept with at least one triangle (" +
                        (keptOne.size() == 1 ? "its" : "their") + " share of the count was none)");
  if (!noRule.empty())
    out.notes.push_back("the second index list of " + partList(noRule) +
                        " left out: it follows no rule of the vertex index list");
  if (!otherLists.empty())
    out.notes.push_back("index lists of unknown kind of " + partList(otherLists) + " left out");
  if (spheres > 0)
    out.notes.push_back(Counted(spheres, "bounding sphere") + " made anew (the source's did not hold " +
                        (spheres == 1 ? "its part)" : "their parts)"));
  return out;
}

template <class Record>
std::vector<Record> Pick(std::span<const Record> from, const std::vector<uint32_t>& sources) {
  std::vector<Record> out;
  out.reserve(sources.size());
  for (uint32_t v : sources) out.push_back(from[v]);
  return out;
}

// An entry with e's record fields (and a copy of its payload where asked).
std::shared_ptr<CEntry> Fields(const CEntry& e, bool withData) {
  auto f = std::make_shared<CEntry>();
  f->Id = e.Id, f->Index = e.Index, f->flags = e.flags, f->Length = e.Length, f->Count = e.Count;
  if (withData && e.Data) f->Data = e.Data->GetPayloadCopy();
  return f;
}

// The same in e's place in the object's list: the working object shares its
// entries with the document's until it changes one.
std::shared_ptr<CEntry> Fresh(CEntry& object, const CEntry& e, bool withData) {
  auto f = Fields(e, withData);
  const int32_t at = object.SubEntries->Find(&e);
  object.SubEntries->AddBefore(f, at);
  object.SubEntries->Remove(at + 1);
  return f;
}

// Writes a made level into the object: the per-vertex lists the source has
// (entries it lacks are made, entries of lists the source has none of go),
// then the transform and parts through the level import.
void WriteLevel(CEntry& object, const Source& s, int32_t level, BuiltLevel built) {
  LevelGeometry& g = built.geometry;
  std::vector<std::shared_ptr<CEntry>> keep;
  for (const SourceList& l : s.lists) {
    auto e = object.GetDataEntry(l.id, level, l.anim, l.damaged);
    if (e) {
      e = Fresh(object, *e, false);
    } else {
      e = Fields(*l.entry, false);
      e->Index = CEntry::DataIndexOf(level, l.anim, l.damaged);
      object.AddSubEntry(e);
    }
    keep.push_back(e);
    // Animation 0's lists go in through the import; the import keeps other
    // frames that already have frame 0's count, so those are written here.
    if (l.anim == 0) {
      if (l.id == ids::kUV) g.uv = Pick(l.v2, built.sources);
      if (l.id == ids::kVertices) (l.damaged ? g.damage : g.positions) = Pick(l.v4, built.sources);
      if (l.id == ids::kNormals) g.normals = Pick(l.v4, built.sources);
      if (l.id == ids::kDollarN) g.dollarN = Pick(l.v4, built.sources);
      continue;
    }
    const auto n = static_cast<int32_t>(built.sources.size());
    if (l.id == ids::kUV) {
      auto list = std::make_shared<CVector2>();
      list->TakeRecords(Pick(l.v2, built.sources));
      e->Data = std::move(list);
      e->Length = n * static_cast<int32_t>(sizeof(Vector2));
    } else {
      auto list = std::make_shared<CVector4>();
      list->TakeRecords(Pick(l.v4, built.sources));
      e->Data = std::move(list);
      e->Length = n * static_cast<int32_t>(sizeof(Vector4));
    }
    e->Count = n;
  }
  for (const auto& e : LevelListEntries(object, level))
    if (std::ranges::find(keep, e) == keep.end()) object.RemoveSubEntry(e.get());
  if (const auto tr = object.GetDataEntry(ids::kTransform, level)) {
    Fresh(object, *tr, true);
  } else if (s.transform) {
    auto made = s.transform->GetCopy();
    made->Index = CEntry::DataIndexOf(level, 0, false);
    object.AddSubEntry(std::move(made));
  }
  ImportLevelGeometry(std::move(g), object, level);
}

}  // namespace

LevelPlanPreview PreviewMakeLevels(const CEntry& object, const MakeLevelsOptions& options) {
  const Plan plan = PlanLevels(object, options);
  return {plan.sourceTriangles, plan.levels};
}

std::vector<MadeLevel> MakeLevels(CEntry& object, const MakeLevelsOptions& options) {
  const Plan plan = PlanLevels(object, options);
  // The work is done on a copy of the object's list, which takes the list's
  // place once every level is made and passes the level rules. Entries the
  // work changes are copied first (see Fresh); the others are shared.
  const auto work = std::make_shared<CEntry>();
  work->Id = object.Id, work->Index = object.Index, work->flags = object.flags, work->Count = object.Count;
  work->SubEntries = object.SubEntries;
  const Source source = ReadSource(*work, options.from);
  std::vector<MadeLevel> out;
  for (const LevelTarget& t : plan.levels) {
    const std::vector<MadePart> parts = SimplifyLevel(source, t.target);
    MadeLevel& m = out.emplace_back();
    m.level = t.level;
    m.sourceTriangles = source.triangles;
    m.target = t.target;
    for (const MadePart& p : parts) m.triangles += p.indices.size() / 3;
    m.parts = parts.size();
    m.error = MadeError(source, parts);
    BuiltLevel built = BuildLevel(source, t.level, parts);
    m.notes = built.notes;
    // The import refuses a level that would break a rule of the format.
    WriteLevel(*work, source, t.level, std::move(built));
  }
  object.SubEntries = std::move(work->SubEntries);
  object.Count = work->Count;
  return out;
}

std::string MadeLevelLine(const std::string& objectName, const MadeLevel& made) {
  char error[32];
  std::snprintf(error, sizeof error, "%.1f", made.error * 100);
  std::string line = (objectName.empty() ? std::string("object") : objectName) + " " + LevelName(made.level) + ": " +
                     Thousands(made.sourceTriangles) + " \xE2\x86\x92 " + Counted(made.triangles, "triangle") + ", " +
                     Counted(made.parts, "part") + ", error " + error + " % of the object's size";
  for (const std::string& n : made.notes) line += "; " + n;
  return line;
}
