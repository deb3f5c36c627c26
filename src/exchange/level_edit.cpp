/*
 * Merges a mesh read from a file into one level of a model, so that values the file did not really
 * change keep their old bytes. Vertices are first tied to the level's own, by number or by place;
 * triangles are then dealt to the old parts, regrouped by material, cut to the vertex limit and
 * laid out with part-local indices. The last stage fills the vertex lists, reuses untouched parts
 * and words a report. The stages run once, in that order, and share one key space: old vertex
 * numbers below n, new vertices from n up.
 */
#include "exchange/level_edit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "core/entry.h"
#include "exchange/mesh_error.h"

namespace {

// A part's triangles name their vertices in a uint8_t counted from the part's first vertex, so 0
// to 255 is all one part can reach.
constexpr size_t kPartVertices = 256;
// Marks a triangle whose group names no material of the model. AssignParts and MakePieces replace
// it with a real number before the pieces are formed.
constexpr int32_t kNoMaterial = INT32_MIN;

// ------------------------------------------------------------ the level as it is

struct OldLevel {
  LevelGeometry g;
  // The number of old vertices, and so the border of the key space: a key k below n is old vertex
  // k, any other is new vertex k - n.
  size_t n = 0;
  // The part each vertex belongs to (-1: none), and whether a triangle names it.
  std::vector<int32_t> partOf;
  std::vector<bool> referenced;
  // Every part's ranges line up with its vertex range, no two parts share a
  // vertex and every triangle stays inside its part: what an edit can follow.
  bool aligned = true;
  // The size of the model where it stands: what a float step is measured against.
  double scale = 0;
};

// Reads the level and works out whether its parts can be followed. A level that fails a check is
// not refused: it is marked as not aligned, and the later stages then rebuild it from the file's
// vertices alone.
OldLevel ReadOld(const CEntry& object, int32_t level) {
  OldLevel o;
  o.g = ReadLevelGeometry(object, level);
  o.n = o.g.positions.size();
  o.partOf.assign(o.n, -1);
  o.referenced.assign(o.n, false);
  for (size_t i = 0; i < o.g.parts.size() && o.aligned; ++i) {
    const GeometryPart& p = o.g.parts[i];
    // Held in 64 bits so that first + count cannot overflow when a range holds large 32-bit
    // numbers.
    const int64_t first = p.ranges[0][0], count = p.ranges[0][1];
    if (first < 0 || count < 0 || first + count > static_cast<int64_t>(o.n)) o.aligned = false;
    // The other three lists must use the very range of the positions, or hold nothing. One old
    // vertex number can then index every list of the level.
    for (size_t k = 1; k < 4; ++k)
      if (p.ranges[k] != p.ranges[0] && p.ranges[k][1] != 0) o.aligned = false;
    for (int64_t v = first; o.aligned && v < first + count; ++v) {
      // A vertex already given to an earlier part means two parts overlap, and a vertex must have
      // one owner for its triangles to be dealt back.
      if (o.partOf[static_cast<size_t>(v)] != -1) o.aligned = false;
      o.partOf[static_cast<size_t>(v)] = static_cast<int32_t>(i);
    }
    for (size_t k = 0; o.aligned && k + 2 < p.vertexIndices.size(); ++k)
      if (p.vertexIndices[k] >= count)
        o.aligned = false;
      else
        o.referenced[static_cast<size_t>(first + p.vertexIndices[k])] = true;
  }
  // The loop stops at the first bad part with the tables half filled. They are wiped so that every
  // later lookup finds no owner, instead of some vertices keeping one.
  if (!o.aligned) {
    o.partOf.assign(o.n, -1);
    o.referenced.assign(o.n, false);
  }
  for (const Vector4& v : o.g.positions) o.scale = std::max({o.scale, std::fabs(double(v.X)), std::fabs(double(v.Y)), std::fabs(double(v.Z))});
  // A small model standing far off has the float precision of its offset, not of its size, so
  // elements 12 to 14 count as well: coordinates up to 1 with an offset of 1000 give a scale of
  // 1000.
  if (o.g.transform)
    for (size_t k = 12; k < 15; ++k) o.scale = std::max(o.scale, std::fabs(double((*o.g.transform)[k])));
  // An infinite scale would make the tolerances infinite and let any two finite places pass as the
  // same. With 0 they shrink to about 2.4e-37, which in practice asks for equal values.
  if (!std::isfinite(o.scale)) o.scale = 0;
  return o;
}

// ------------------------------------------------------------ closeness

// Within a float step or two of the model's size: what applying a transform
// and taking it back again leaves.
bool SamePlace(const float a[3], const float b[3], double tolerance) {
  // Each axis is tested by itself, so the tolerance is a box and not a ball. The test is written
  // as "not within" so that a NaN, which fails every comparison, counts as a different place.
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(double(a[c]) - b[c]) <= tolerance)) return false;
  return true;
}
// Compares n floats with a tolerance that grows with the level's value b: at 2e-3 a component of 0
// may differ by 0.002 and one of 1 by 0.004. As in SamePlace, a NaN counts as different.
bool Near(const float* a, const float* b, int n, double tolerance) {
  for (int c = 0; c < n; ++c)
    if (!(std::fabs(double(a[c]) - b[c]) <= tolerance * (1 + std::fabs(double(b[c]))))) return false;
  return true;
}
const float* Xyz(const Vector4& v) { return &v.X; }

// ------------------------------------------------------------ the file's side

struct FileVertex {
  const MeshVertex* v;
  const float* frames;  // soup.frames.size() * 3 offsets, or null
  size_t group;
};

// One triangle of the file, with its corners already turned into keys. Its part stays -1 until
// AssignParts finds an old part for it; one still at -1 in MakePieces goes into a new part.
struct Tri {
  std::array<int64_t, 3> c;  // old vertex numbers (< n) or n + a new vertex
  int32_t material = kNoMaterial;
  size_t group = 0;
  int32_t part = -1;
};

// Where the second index list of a part comes from, where the level's parts follow one rule.
enum class SecondRule { kSame, kReversed, kEachTriangleReversed, kEachTriangleTurned };
constexpr SecondRule kRules[] = {SecondRule::kSame, SecondRule::kReversed, SecondRule::kEachTriangleReversed,
                                 SecondRule::kEachTriangleTurned};

// Builds a second list from a triangle list. From 0 1 2 3 4 5, kReversed gives 5 4 3 2 1 0,
// kEachTriangleReversed gives 2 1 0 5 4 3 and kEachTriangleTurned gives 0 2 1 3 5 4.
std::vector<uint8_t> ApplyRule(SecondRule rule, const std::vector<uint8_t>& tris) {
  std::vector<uint8_t> out = tris;
  switch (rule) {
    case SecondRule::kSame: break;
    case SecondRule::kReversed: std::reverse(out.begin(), out.end()); break;
    case SecondRule::kEachTriangleReversed:
      for (size_t k = 0; k + 2 < out.size(); k += 3) std::swap(out[k], out[k + 2]);
      break;
    case SecondRule::kEachTriangleTurned:
      for (size_t k = 0; k + 2 < out.size(); k += 3) std::swap(out[k + 1], out[k + 2]);
      break;
  }
  return out;
}

// The one rule every part of the level with both lists follows; none when
// there is no such part or no one rule.
std::optional<SecondRule> FindSecondRule(const LevelGeometry& g, bool& anySecond) {
  // Starts with every rule and strikes out those that some part contradicts, so a rule that is
  // left holds for the whole level.
  std::set<SecondRule> holding(std::begin(kRules), std::end(kRules));
  anySecond = false;
  for (const GeometryPart& p : g.parts) {
    // A part with one of the lists empty says nothing about how the two relate, and must not
    // strike out a rule.
    if (p.secondIndices.empty() || p.vertexIndices.empty()) continue;
    anySecond = true;
    for (SecondRule r : kRules)
      if (ApplyRule(r, p.vertexIndices) != p.secondIndices) holding.erase(r);
  }
  if (!anySecond || holding.empty()) return std::nullopt;
  // Several rules can be left, as the set is ordered by the enum, and the earliest wins. If every
  // part has one triangle, 1 2 3 against 3 2 1 fits both kReversed and kEachTriangleReversed, and
  // kReversed is taken.
  return *holding.begin();
}

// The words for 0 and 1 are empty because the count passed in is the number of chunks of a part
// that was split, which is at least two. From 10 on the digits are used.
std::string Word(size_t n) {
  static const char* words[] = {"", "", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  return n < 10 ? words[n] : std::to_string(n);
}

// One part of the edited level, before its vertices are laid out.
struct Piece {
  int32_t from = 0;         // the old part whose fields it takes
  int32_t material = 0;
  bool keepsNumber = false;  // the old part itself (its first piece)
  // This piece also takes over the old part's vertices that are marked as named by no triangle. At
  // most one piece of an old part has this set, or they would be laid out twice.
  bool withUnreferenced = false;
  std::vector<size_t> tris;
};

// Carries one edit through its stages. The members are filled by appending and are not reset
// between stages, so an object serves for a single Run. The soup and the names are held by
// reference and must live as long as the editor.
class Editor {
 public:
  Editor(const CEntry& object, int32_t level, const MeshSoup& soup, const MaterialNames& names, const LevelLists& lists,
         const std::optional<std::array<float, 16>>& transform)
      : level_(level), soup_(soup), names_(names), lists_(lists), transform_(transform), old_(ReadOld(object, level)) {}

  // The order is fixed: Identify needs the flat vertices, MakeTriangles the claims, AssignParts
  // the keys, MakePieces the parts and materials, SplitLargePieces the pieces, and Layout the
  // final pieces, since it gives each of them its range. Bad input is refused by exceptions, and
  // the result is returned only by the last stage.
  LevelEdit Run() {
    if (soup_.Triangles() == 0) throw MeshFormatError("The file holds no triangles.");
    // A file whose every triangle has two corners in one place holds no shape at all.
    uint64_t degenerate = 0;
    for (const MeshGroup& g : soup_.groups)
      for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
        const float *a = g.vertices[g.indices[t]].p, *b = g.vertices[g.indices[t + 1]].p, *c = g.vertices[g.indices[t + 2]].p;
        // Corners are compared by exact value and not by index, since a file may store the same
        // place as several vertices.
        const auto same = [](const float* x, const float* y) { return x[0] == y[0] && x[1] == y[1] && x[2] == y[2]; };
        degenerate += same(a, b) || same(b, c) || same(a, c);
      }
    // Only a file made up wholly of such triangles is refused. When at least one has three
    // separate corners, the degenerate ones are kept and go through the edit like any other.
    if (degenerate == soup_.Triangles())
      throw MeshFormatError("The file holds no triangles, only " + Counted(degenerate, "degenerate triangle") +
                            " (two corners in one place).");
    Flatten();
    Identify();
    MakeTriangles();
    AssignParts();
    MakePieces();
    SplitLargePieces();
    Layout();
    return Finish();
  }

 private:
  // ---------------------------------------------------------- read the file's vertices
  void Flatten() {
    const size_t frames = soup_.frames.size();
    for (size_t gi = 0; gi < soup_.groups.size(); ++gi) {
      const MeshGroup& g = soup_.groups[gi];
      groupBase_.push_back(fv_.size());
      // The offsets are used only if their number fits exactly: vertices times frames times 3.
      // With two frames, those of vertex 5 start at 30. A group that does not fit is treated as
      // having no frames, which keeps the pointer arithmetic inside the vector.
      const bool hasFrames = frames > 0 && g.frameOffsets.size() == g.vertices.size() * frames * 3;
      for (size_t i = 0; i < g.vertices.size(); ++i)
        fv_.push_back({&g.vertices[i], hasFrames ? &g.frameOffsets[i * frames * 3] : nullptr, gi});
    }
  }

  // ---------------------------------------------------------- match them to the level's
  void Identify() {
    const size_t n = old_.n;
    claim_.assign(fv_.size(), -1);
    // Two float steps at the model's size: a scale of 1000 gives about 0.00024. The tiny addend
    // keeps the tolerance above zero for a model whose scale is 0.
    tolerance_.assign(fv_.size(), 2 * FLT_EPSILON * (old_.scale + 1e-30));
    // Leaves every claim at -1 and rep_ empty, so the whole file counts as new vertices. Finish
    // checks for the empty rep_.
    if (!old_.aligned || n == 0) return;
    if (soup_.hasIds) {
      // A number outside the level's range is not an error; its vertex is simply new. A valid
      // number is taken however far the vertex has moved, which is how moved vertices are
      // recognised.
      for (size_t i = 0; i < fv_.size(); ++i)
        if (fv_[i].v->id >= 0 && static_cast<size_t>(fv_[i].v->id) < n) claim_[i] = fv_[i].v->id;
      byIds_ = true;
    } else {
      MatchByPlace();
    }
    // Several file vertices with one number: copies a program made of the
    // vertex (seams, flat faces) stand where it stands; one moved away is a
    // new vertex, and the one nearest to the vertex's old place keeps it.
    std::vector<size_t> best(n, SIZE_MAX);  // per level vertex, the file vertex nearest to it
    for (size_t i = 0; i < fv_.size(); ++i) {
      if (claim_[i] < 0) continue;
      const Vector4& p = old_.g.positions[static_cast<size_t>(claim_[i])];
      const auto dist = [&](size_t k) {
        double d = 0;
        for (int c = 0; c < 3; ++c) d += std::pow(double(fv_[k].v->p[c]) - Xyz(p)[c], 2);
        return d;
      };
      size_t& b = best[static_cast<size_t>(claim_[i])];
      // Strictly nearer, so on equal distances the first vertex in the file's order stays the
      // chosen one.
      if (b == SIZE_MAX || dist(i) < dist(b)) b = i;
    }
    for (size_t i = 0; i < fv_.size(); ++i) {
      if (claim_[i] < 0) continue;
      const size_t b = best[static_cast<size_t>(claim_[i])];
      // The copies are measured against the chosen vertex, not against the old place. Two seam
      // copies that were moved together by 1 unit both keep their number, while one left behind by
      // the other gives it up and becomes new.
      if (b != i && !SamePlace(fv_[i].v->p, fv_[b].v->p, tolerance_[i])) claim_[i] = -1;
    }
    // One file vertex speaks for each old vertex that is still claimed. Finish reads the changed
    // values from that one alone; the other copies lend only their key. SIZE_MAX means that the
    // file has no vertex for this number, and the old values then stay.
    rep_.assign(n, SIZE_MAX);
    for (size_t i = 0; i < fv_.size(); ++i)
      if (claim_[i] >= 0 && rep_[static_cast<size_t>(claim_[i])] == SIZE_MAX)
        rep_[static_cast<size_t>(claim_[i])] = best[static_cast<size_t>(claim_[i])];
  }

  // Without our numbers (a format that drops them): a vertex is the level's
  // vertex where it stands within the precision of text formats, the one of its
  // material's parts with the closest normal and texture coordinates where
  // several stand there.
  void MatchByPlace() {
    // The cell is both the grid's size and the matching distance. A scale of 100 gives 0.0002;
    // below a scale of 0.5 the floor of 0.000001 takes over, which also keeps the division in the
    // key from dividing by zero.
    const double cell = std::max(2e-6 * old_.scale, 1e-6);
    const auto key = [cell](const float p[3]) {
      std::array<int64_t, 3> k;
      // Rounds down rather than towards zero, as the cells on either side of 0 would otherwise
      // merge into one of double width.
      for (int c = 0; c < 3; ++c) k[c] = static_cast<int64_t>(std::floor(p[c] / cell));
      return k;
    };
    std::map<std::array<int64_t, 3>, std::vector<int32_t>> grid;
    for (size_t v = 0; v < old_.n; ++v) {
      const float* p = Xyz(old_.g.positions[v]);
      // Infinity and NaN have no integer value to convert to, so such vertices are kept out of the
      // grid and cannot be matched by place.
      if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
        grid[key(p)].push_back(static_cast<int32_t>(v));
    }
    for (size_t i = 0; i < fv_.size(); ++i) {
      const MeshVertex& fvx = *fv_[i].v;
      if (!std::isfinite(fvx.p[0]) || !std::isfinite(fvx.p[1]) || !std::isfinite(fvx.p[2])) continue;
      const auto k = key(fvx.p);
      const std::optional<int32_t> material = GroupMaterial(soup_.groups[fv_[i].group], names_);
      double bestCost = INFINITY;
      // A vertex within one cell size on each axis can lie just over a cell border, so the 26
      // neighbouring cells are searched as well as its own.
      for (int64_t dx = -1; dx <= 1; ++dx)
        for (int64_t dy = -1; dy <= 1; ++dy)
          for (int64_t dz = -1; dz <= 1; ++dz) {
            const auto it = grid.find({k[0] + dx, k[1] + dy, k[2] + dz});
            if (it == grid.end()) continue;
            for (int32_t v : it->second) {
              const auto vs = static_cast<size_t>(v);
              if (!SamePlace(fvx.p, Xyz(old_.g.positions[vs]), cell)) continue;
              double cost = 0;
              const int32_t part = old_.partOf[vs];
              // The penalty outweighs normals, as two unit normals differ by at most 4 in this
              // sum. It is not a ban: a vertex of another material is still taken when nothing
              // cheaper stands there, so a recoloured face keeps its vertices.
              if (material && part >= 0 && old_.g.parts[static_cast<size_t>(part)].material != *material) cost += 100;
              if (soup_.hasNormals && vs < old_.g.normals.size())
                for (int c = 0; c < 3; ++c) cost += std::pow(double(fvx.n[c]) - Xyz(old_.g.normals[vs])[c], 2);
              if (soup_.hasUV && vs < old_.g.uv.size())
                cost += std::pow(double(fvx.uv[0]) - old_.g.uv[vs].X, 2) + std::pow(double(fvx.uv[1]) - old_.g.uv[vs].Y, 2);
              if (cost < bestCost) bestCost = cost, claim_[i] = v;
            }
          }
      // The match allowed the rounding of a text format, so later comparisons must allow it too.
      // With the tighter tolerance Finish would take that rounding for a move and overwrite the
      // old position.
      if (claim_[i] >= 0) tolerance_[i] = cell;
    }
  }

  // ---------------------------------------------------------- the triangles
  void MakeTriangles() {
    const size_t n = old_.n;
    keyOf_.assign(fv_.size(), -1);
    // New vertices: one for all file vertices alike in every value.
    std::unordered_map<std::string, int64_t> fresh;
    const size_t frameBytes = soup_.frames.size() * 3 * sizeof(float);
    for (size_t i = 0; i < fv_.size(); ++i) {
      if (claim_[i] >= 0) {
        keyOf_[i] = claim_[i];
        continue;
      }
      MeshVertex v = *fv_[i].v;
      // The file's number is wiped from the copy before its bytes are compared, or two new
      // vertices alike in all else would stay apart because of it.
      v.id = -1;
      std::string bytes(reinterpret_cast<const char*>(&v), sizeof v);
      // The frame offsets belong to the comparison: two vertices that rest in the same place but
      // move differently must not be merged.
      if (fv_[i].frames) bytes.append(reinterpret_cast<const char*>(fv_[i].frames), frameBytes);
      const auto [it, added] = fresh.emplace(std::move(bytes), static_cast<int64_t>(n + newVertices_.size()));
      if (added) newVertices_.push_back(i);
      keyOf_[i] = it->second;
    }
    for (size_t gi = 0; gi < soup_.groups.size(); ++gi) {
      const MeshGroup& g = soup_.groups[gi];
      const std::optional<int32_t> material = GroupMaterial(g, names_);
      if (!material && !g.indices.empty()) {
        // Counts triangles per unknown material name for the report. A group without triangles is
        // not mentioned.
        auto& u = unmatched_[g.materialName.empty() ? "(no name)" : "\"" + g.materialName + "\""];
        u += g.indices.size() / 3;
      }
      for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
        Tri& tri = tris_.emplace_back();
        // Group indices count from the group's own first vertex, and the base moves them to the
        // flat numbering that keyOf_ uses.
        for (size_t c = 0; c < 3; ++c) tri.c[c] = keyOf_[groupBase_[gi] + g.indices[t + c]];
        tri.material = material.value_or(kNoMaterial);
        tri.group = gi;
      }
    }
  }

  // The material of an old part, with 0 standing for a part that has none. The part must be a
  // valid number; -1 is not checked for here.
  int32_t OldMaterial(int32_t part) const { return old_.g.parts[static_cast<size_t>(part)].material.value_or(0); }

  // ---------------------------------------------------------- which part each triangle goes to
  void AssignParts() {
    const size_t n = old_.n;
    const auto nOld = static_cast<int32_t>(old_.g.parts.size());
    for (Tri& t : tris_) {
      const std::optional<int32_t> origin = soup_.groups[t.group].origin;
      if (old_.aligned && origin && *origin >= 0 && *origin < nOld) {
        t.part = *origin;
        continue;
      }
      // The part most of its corners come from; the first corner's on a tie.
      int32_t best = -1, bestCount = 0;
      for (size_t c = 0; c < 3; ++c) {
        if (t.c[c] >= static_cast<int64_t>(n)) continue;
        const int32_t p = old_.partOf[static_cast<size_t>(t.c[c])];
        if (p < 0) continue;
        int32_t count = 0;
        for (size_t d = 0; d < 3; ++d)
          if (t.c[d] < static_cast<int64_t>(n) && old_.partOf[static_cast<size_t>(t.c[d])] == p) ++count;
        // A later part must have strictly more corners to win. Corners from parts 4, 7 and 7 give
        // 7; corners from 4, 7 and a new vertex give 4.
        if (count > bestCount) best = p, bestCount = count;
      }
      t.part = best;
    }
    // Triangles made only of new vertices join the part of the triangles they
    // hang together with (a subdivided face), if of the same material.
    std::unordered_map<int64_t, std::vector<size_t>> byNew;
    for (size_t i = 0; i < tris_.size(); ++i)
      for (int64_t k : tris_[i].c)
        if (k >= static_cast<int64_t>(n)) byNew[k].push_back(i);
    // The parts spread outwards from all settled triangles at once, in breadth. Each triangle
    // joins the queue at most once, because it is added at the moment its part stops being -1.
    std::vector<size_t> queue;
    for (size_t i = 0; i < tris_.size(); ++i)
      if (tris_[i].part >= 0) queue.push_back(i);
    const auto sameMaterial = [&](const Tri& a, const Tri& b) {
      // A settled triangle without a known material is judged by its part's material, which it
      // will be given after the spreading.
      const int32_t ma = a.material == kNoMaterial && a.part >= 0 ? OldMaterial(a.part) : a.material;
      return b.material == kNoMaterial || ma == b.material;
    };
    for (size_t q = 0; q < queue.size(); ++q) {
      const Tri& from = tris_[queue[q]];
      for (int64_t k : from.c) {
        if (k < static_cast<int64_t>(n)) continue;
        for (size_t u : byNew[k])
          if (tris_[u].part < 0 && sameMaterial(from, tris_[u])) {
            tris_[u].part = from.part;
            queue.push_back(u);
          }
      }
    }
    // Done only after the spreading, when a triangle without a known material may have got its
    // part from a neighbour.
    for (Tri& t : tris_)
      if (t.material == kNoMaterial && t.part >= 0) t.material = OldMaterial(t.part);
  }

  // The old part new parts of a material take their fields from: the first of that material, else part 0.
  int32_t TemplateFor(int32_t material) const {
    for (size_t i = 0; i < old_.g.parts.size(); ++i)
      if (OldMaterial(static_cast<int32_t>(i)) == material) return static_cast<int32_t>(i);
    return 0;
  }

  // ---------------------------------------------------------- the parts
  void MakePieces() {
    const size_t nOld = old_.g.parts.size();
    std::vector<std::vector<size_t>> byPart(nOld);
    std::vector<Piece> later;
    std::map<std::pair<size_t, int32_t>, size_t> newParts;  // (group, material) -> piece in `later`
    for (size_t i = 0; i < tris_.size(); ++i) {
      Tri& t = tris_[i];
      if (t.part >= 0) {
        byPart[static_cast<size_t>(t.part)].push_back(i);
        continue;
      }
      // New parts copy their fields from an old one, so a level without any part has nothing to
      // start from.
      if (nOld == 0)
        throw BrindleError("Cannot import into level " + std::to_string(level_) +
                           ": it has no part 0 to build the imported parts from; nothing was imported.");
      if (t.material == kNoMaterial) t.material = OldMaterial(0);
      // Triangles without a part are collected per group and material, so two groups of the file
      // stay two parts even when their material is the same.
      const auto key = std::make_pair(t.group, t.material);
      auto it = newParts.find(key);
      if (it == newParts.end()) {
        Piece p;
        p.from = TemplateFor(t.material);
        p.material = t.material;
        it = newParts.emplace(key, later.size()).first;
        later.push_back(std::move(p));
      }
      later[it->second].tris.push_back(i);
    }
    // A part's triangles of its own material stay the part; those given
    // another material become a part of their own with the part's fields
    // (the part itself, when none keep its material).
    std::vector<Piece> materialSplits;
    for (size_t p = 0; p < nOld; ++p) {
      const int32_t own = OldMaterial(static_cast<int32_t>(p));
      std::vector<std::pair<int32_t, std::vector<size_t>>> byMaterial;
      for (size_t i : byPart[p]) {
        const int32_t m = tris_[i].material;
        auto it = std::find_if(byMaterial.begin(), byMaterial.end(), [m](const auto& x) { return x.first == m; });
        if (it == byMaterial.end()) it = byMaterial.insert(byMaterial.end(), {m, {}});
        it->second.push_back(i);
      }
      // Brings the part's own material to the front, since the first entry keeps the part's
      // number. The others keep the order in which the file first used them; if none has the own
      // material, the first of them takes the number and the part counts as recoloured.
      std::stable_partition(byMaterial.begin(), byMaterial.end(), [own](const auto& x) { return x.first == own; });
      const bool hadTriangles = old_.g.parts[p].vertexIndices.size() >= 3;
      if (byMaterial.empty()) {
        // The file dropped all the triangles of this part, or the level is being rebuilt and its
        // old parts are replaced as a whole.
        if (hadTriangles || !old_.aligned) {
          removed_.push_back(static_cast<int32_t>(p));
          continue;
        }
        // A part without triangles to begin with stays as it is.
        Piece keep;
        keep.from = static_cast<int32_t>(p), keep.material = own, keep.keepsNumber = true, keep.withUnreferenced = true;
        pieces_.push_back(std::move(keep));
        continue;
      }
      for (size_t k = 0; k < byMaterial.size(); ++k) {
        Piece piece;
        piece.from = static_cast<int32_t>(p);
        piece.material = byMaterial[k].first;
        piece.tris = std::move(byMaterial[k].second);
        if (k == 0) {
          // The first piece is the old part itself, and it also takes the vertices that no
          // triangle named, so that they are not lost with the edit.
          piece.keepsNumber = piece.withUnreferenced = true;
          if (piece.material != own) recoloured_.push_back(static_cast<int32_t>(p));
          pieces_.push_back(std::move(piece));
        } else {
          splitByMaterial_.push_back(static_cast<int32_t>(p));
          materialSplits.push_back(std::move(piece));
        }
      }
    }
    // Added after all the old parts, so that a split does not push the later old parts to new
    // numbers.
    for (Piece& p : materialSplits) pieces_.push_back(std::move(p));
    for (Piece& p : later) pieces_.push_back(std::move(p));
  }

  size_t UnreferencedOf(int32_t part) const {
    // Without alignment the marks have been wiped and every vertex would seem to be unnamed.
    if (!old_.aligned) return 0;
    const auto [first, count] = old_.g.parts[static_cast<size_t>(part)].ranges[0];
    size_t k = 0;
    for (int64_t v = first; v < first + count; ++v) k += !old_.referenced[static_cast<size_t>(v)];
    return k;
  }

  // A part grows past 256 vertices only by splitting into parts that take its
  // fields: its triangles in the file's order, a new part whenever the next
  // would need a 257th vertex.
  void SplitLargePieces() {
    const size_t count = pieces_.size();
    // The new pieces are gathered apart, because growing pieces_ inside the loop could move its
    // storage and leave the reference to the current piece dangling.
    std::vector<Piece> extra;
    // The vertex keys the chunk being filled holds: one table for every
    // piece, cleared behind each chunk.
    std::vector<bool> inChunk(old_.n + newVertices_.size(), false);
    std::vector<int64_t> held;
    const auto clear = [&] {
      for (int64_t k : held) inChunk[static_cast<size_t>(k)] = false;
      held.clear();
    };
    for (size_t i = 0; i < count; ++i) {
      Piece& piece = pieces_[i];
      // The vertices no triangle named will share the range of the first chunk, so they take up
      // room there before any triangle is added.
      size_t base = piece.withUnreferenced ? UnreferencedOf(piece.from) : 0;
      std::vector<std::vector<size_t>> chunks(1);
      for (size_t t : piece.tris) {
        size_t adding = 0;
        const auto& c = tris_[t].c;
        // Counts the corners the chunk does not hold yet, each once: a triangle with the keys 7, 7
        // and 9, none of them held, adds 2.
        for (size_t k = 0; k < 3; ++k)
          if (!inChunk[static_cast<size_t>(c[k])] &&
              std::find(c.begin(), c.begin() + static_cast<long>(k), c[k]) == c.begin() + static_cast<long>(k))
            ++adding;
        // With 10 unnamed vertices, 244 held and 3 to add the sum is 257, so a new chunk begins.
        // The full chunk is closed for good; later triangles are not tried in it again, which
        // keeps the file's order.
        if (base + held.size() + adding > kPartVertices && !chunks.back().empty()) {
          chunks.emplace_back();
          clear();
          // The unnamed vertices stay behind with the first chunk, so the following ones start
          // with all their room.
          base = 0;
        }
        for (int64_t k : c)
          if (!inChunk[static_cast<size_t>(k)]) inChunk[static_cast<size_t>(k)] = true, held.push_back(k);
        chunks.back().push_back(t);
      }
      clear();
      if (chunks.size() == 1) continue;
      // The -1 stands for a piece that is not an old part itself; the report passes over it,
      // having no old number to name.
      splitInto_.emplace_back(piece.keepsNumber ? piece.from : -1, chunks.size());
      // The first chunk stays in the piece and with it the part's number. The others leave both
      // flags unset, so they count as new parts and do not claim the unnamed vertices again.
      piece.tris = std::move(chunks[0]);
      for (size_t k = 1; k < chunks.size(); ++k) {
        Piece more;
        more.from = piece.from;
        more.material = piece.material;
        more.tris = std::move(chunks[k]);
        extra.push_back(std::move(more));
      }
    }
    for (Piece& p : extra) pieces_.push_back(std::move(p));
    if (pieces_.size() > static_cast<size_t>(kMaxParts))
      throw MeshFormatError("The file needs " + Thousands(pieces_.size()) + " parts of at most 256 vertices; a level holds at most " +
                            std::to_string(kMaxParts) + ".");
  }

  // ---------------------------------------------------------- the vertices, part by part
  struct Out {
    // The vertex key whose values go to this place of the new lists. A key can occur several
    // times, once for each part that uses it.
    int64_t key;
    // Set when the vertex stays with its old part, not when it is new or a copy made for another
    // part.
    bool survivor;
  };

  // Gives every piece a contiguous range of the new vertex lists and rewrites its triangles to
  // part-local indices. Surviving old vertices come first in their old order and then the rest, so
  // an untouched part comes out exactly as it was. Each piece gets one layout, and layouts_ runs
  // in step with pieces_.
  void Layout() {
    const size_t n = old_.n;
    std::vector<bool> placed(n, false);
    // Per vertex key, its place in the piece being laid out (-1: none yet):
    // one table for every piece, cleared behind each.
    std::vector<int32_t> local(n + newVertices_.size(), -1);
    for (Piece& piece : pieces_) {
      std::vector<int64_t> used;
      for (size_t t : piece.tris)
        for (int64_t k : tris_[t].c)
          if (local[static_cast<size_t>(k)] == -1) {
            // The -2 means met but not yet placed, so that a vertex used by many triangles is
            // listed once.
            local[static_cast<size_t>(k)] = -2;
            used.push_back(k);
          }
      std::vector<int64_t> survivors, rest;
      for (int64_t k : used) {
        // An old vertex survives in the first piece that comes from its own part and uses it. In
        // any later piece, or in a piece from another part, it is laid out again as a copy,
        // because parts may not share vertices.
        const bool mine = k < static_cast<int64_t>(n) && old_.partOf[static_cast<size_t>(k)] == piece.from &&
                          !placed[static_cast<size_t>(k)] && old_.aligned;
        (mine ? survivors : rest).push_back(k);
        if (mine) placed[static_cast<size_t>(k)] = true;
      }
      if (piece.withUnreferenced && old_.aligned) {
        const auto [first, count] = old_.g.parts[static_cast<size_t>(piece.from)].ranges[0];
        for (int64_t v = first; v < first + count; ++v)
          if (!old_.referenced[static_cast<size_t>(v)] && !placed[static_cast<size_t>(v)]) {
            survivors.push_back(v);
            placed[static_cast<size_t>(v)] = true;
          }
      }
      // The triangles meet the vertices in the file's order. Sorting restores the level's order,
      // without which Finish could not recognise an unchanged part.
      std::sort(survivors.begin(), survivors.end());
      PartLayout& lay = layouts_.emplace_back();
      lay.first = static_cast<int32_t>(out_.size());
      for (int64_t k : survivors) {
        local[static_cast<size_t>(k)] = static_cast<int32_t>(out_.size()) - lay.first;
        out_.push_back({k, true});
      }
      for (int64_t k : rest) {
        local[static_cast<size_t>(k)] = static_cast<int32_t>(out_.size()) - lay.first;
        out_.push_back({k, false});
        if (k < static_cast<int64_t>(n)) ++copied_;
      }
      lay.count = static_cast<int32_t>(out_.size()) - lay.first;
      // A triangle the level had, named from another corner, keeps the level's order.
      // (turned form, the level's order), sorted by the first.
      std::vector<std::pair<std::array<int64_t, 3>, std::array<int64_t, 3>>> oldTris;
      // Only the piece that keeps the number can turn out equal to the old part, so the others
      // need no table.
      if (piece.keepsNumber && old_.aligned) {
        const GeometryPart& op = old_.g.parts[static_cast<size_t>(piece.from)];
        oldTris.reserve(op.vertexIndices.size() / 3);
        for (size_t k = 0; k + 2 < op.vertexIndices.size(); k += 3) {
          std::array<int64_t, 3> t;
          for (size_t c = 0; c < 3; ++c) t[c] = op.ranges[0][0] + op.vertexIndices[k + c];
          oldTris.emplace_back(Turned(t), t);
        }
        std::sort(oldTris.begin(), oldTris.end());
      }
      lay.tris.reserve(piece.tris.size() * 3);
      for (size_t t : piece.tris) {
        std::array<int64_t, 3> c = tris_[t].c;
        const std::array<int64_t, 3> turned = Turned(c);
        // Finds an old triangle with the same corners and winding. If the level has 5 3 9 and the
        // file says 9 5 3, both turn into 3 9 5 and the level's 5 3 9 is written. A mirrored 9 3 5
        // turns into 3 5 9 and stays as the file has it.
        const auto it = std::lower_bound(oldTris.begin(), oldTris.end(), turned,
                                         [](const auto& e, const std::array<int64_t, 3>& key) { return e.first < key; });
        if (it != oldTris.end() && it->first == turned) c = it->second;
        for (int64_t k : c) lay.tris.push_back(static_cast<uint8_t>(local[static_cast<size_t>(k)]));
      }
      // Resets just the entries this piece used. Wiping the whole table for every piece would cost
      // the size of the level each time.
      for (int32_t o = lay.first; o < lay.first + lay.count; ++o) local[static_cast<size_t>(out_[static_cast<size_t>(o)].key)] = -1;
    }
  }

  // The triangle named from its least corner, winding kept.
  static std::array<int64_t, 3> Turned(std::array<int64_t, 3> t) {
    const auto least = std::min_element(t.begin(), t.end());
    std::rotate(t.begin(), least, t.end());
    return t;
  }

  // ---------------------------------------------------------- the lists, vertex by vertex
  struct PartLayout {
    int32_t first = 0, count = 0;
    std::vector<uint8_t> tris;
  };

  // Fills the new lists from out_, builds the parts, and compares the outcome with the old level.
  // For old vertices a value of the file is taken only where it differs by more than a tolerance,
  // so that rounding on the way through a file does not count as an edit.
  LevelEdit Finish() {
    const size_t n = old_.n;
    const LevelGeometry& og = old_.g;
    LevelGeometry g;
    g.transform = transform_;
    // No transform given means no change is asked for, which is not the same as asking for none.
    const bool transformSame = !transform_ || transform_ == og.transform;
    g.templates = PartTemplates::kOrigin;
    g.keepPlaces = true;
    g.checkSpheres = true;
    const size_t m = out_.size();
    const bool hasNormals = !og.normals.empty(), hasUV = !og.uv.empty(), hasDollarN = !og.dollarN.empty(),
               hasDamage = !og.damage.empty();
    g.positions.resize(m);
    // The list is also made when the caller asks for one the level lacks. The sizes then differ
    // from the old level's, so such an edit cannot end as unchanged.
    if (hasDamage || lists_.damage) g.damage.resize(m);
    if (hasNormals) g.normals.resize(m);
    if (hasUV) g.uv.resize(m);
    if (hasDollarN) g.dollarN.resize(m);
    const size_t frames = og.animations.size();
    g.animations.assign(frames, std::vector<Vector4>(m));
    g.animationDamage.resize(frames);
    for (size_t a = 0; a < frames; ++a)
      if (!og.animationDamage[a].empty()) g.animationDamage[a].resize(m);
    // Which of the file's frames is which animation.
    std::vector<int> fileFrame(frames, -1);
    // The file numbers its frames from 1, so frame 3 belongs to animation 2 here. Numbers outside
    // the level's animations are passed over, and of two frames with the same number the later one
    // counts.
    for (size_t f = 0; f < soup_.frames.size(); ++f)
      if (soup_.frames[f] >= 1 && static_cast<size_t>(soup_.frames[f]) <= frames)
        fileFrame[static_cast<size_t>(soup_.frames[f] - 1)] = static_cast<int>(f);
    // Values derived from vertex colours do not count as the file's own; new vertices then borrow
    // from an old neighbour instead.
    const bool ourDollarN = soup_.hasDollarN && !soup_.dollarNFromColours;
    const std::vector<Vector4> neighbourDollarN = hasDollarN && !ourDollarN ? NeighbourDollarN() : std::vector<Vector4>();

    size_t newCount = 0, newDamageZero = 0, dollarNTaken = 0;
    std::vector<bool> needNormal(m, false);
    std::vector<size_t> canon(m);  // the first place of each vertex, where a copy takes its values from
    // The values a vertex of the level takes: computed once per old vertex, so
    // that a copy of it in another part is the same vertex again.
    std::vector<size_t> done(n + newVertices_.size(), SIZE_MAX);  // per vertex key, its first place
    for (size_t o = 0; o < m; ++o) {
      const int64_t key = out_[o].key;
      // A key met before is copied from its first place and not worked out again, so all copies of
      // a vertex agree to the bit and counters such as newCount count it once.
      if (const size_t first = done[static_cast<size_t>(key)]; first != SIZE_MAX) {
        CopyVertex(g, first, o);
        canon[o] = first;
        continue;
      }
      done[static_cast<size_t>(key)] = o;
      canon[o] = o;
      if (key < static_cast<int64_t>(n)) {
        const auto v = static_cast<size_t>(key);
        const size_t r = rep_.empty() ? SIZE_MAX : rep_[v];
        const MeshVertex* f = r == SIZE_MAX ? nullptr : fv_[r].v;
        const double tol = r == SIZE_MAX ? 0 : tolerance_[r];
        Vector4 p = og.positions[v];
        // Within the tolerance the old position stays to the bit, which the byte comparisons
        // further down depend on. W has no counterpart in the file's position and is kept in both
        // cases.
        if (f && !SamePlace(f->p, Xyz(p), tol)) p = {f->p[0], f->p[1], f->p[2], p.W};
        g.positions[o] = p;
        if (!g.damage.empty()) {
          Vector4 d = v < og.damage.size() ? og.damage[v] : Vector4{};
          // Damage gets a wider tolerance than positions if that is larger: with a scale of 100 it
          // is about 0.001.
          if (f && soup_.hasDamage && !SamePlace(f->damage, Xyz(d), std::max(tol, 1e-5 * (1 + old_.scale))))
            d = {f->damage[0], f->damage[1], f->damage[2], d.W};
          g.damage[o] = d;
        }
        if (hasNormals) {
          Vector4 nv = v < og.normals.size() ? og.normals[v] : Vector4{};
          if (f && soup_.hasNormals && !Near(f->n, Xyz(nv), 3, 2e-3)) nv = {f->n[0], f->n[1], f->n[2], nv.W};
          g.normals[o] = nv;
        }
        if (hasUV) {
          Vector2 t = v < og.uv.size() ? og.uv[v] : Vector2{};
          if (f && soup_.hasUV && !Near(f->uv, &t.X, 2, 1e-5)) t = {f->uv[0], f->uv[1]};
          g.uv[o] = t;
        }
        if (hasDollarN) {
          Vector4 dn = v < og.dollarN.size() ? og.dollarN[v] : Vector4{};
          if (f && ourDollarN && !Near(f->dollarN, &dn.X, 4, 1e-6)) {
            dn = {f->dollarN[0], f->dollarN[1], f->dollarN[2], f->dollarN[3]};
            ++dollarNTaken;
          }
          g.dollarN[o] = dn;
        }
        for (size_t a = 0; a < frames; ++a) {
          const Vector4 was = v < og.animations[a].size() ? og.animations[a][v] : og.positions[v];
          // Without a frame in the file, the animated position keeps its distance from the resting
          // one. If X was 10 at rest and 12 in the frame and the vertex is moved to 11, the frame
          // gets 13.
          Vector4 now = {p.X + (was.X - og.positions[v].X), p.Y + (was.Y - og.positions[v].Y),
                         p.Z + (was.Z - og.positions[v].Z), was.W};
          // The file stores a frame as offsets from its resting position, so they are added to the
          // new one. If the sum lands on the old animated position within the tolerance, the old
          // value is kept to the bit.
          if (fileFrame[a] >= 0 && f && fv_[r].frames) {
            const float* off = fv_[r].frames + fileFrame[a] * 3;
            const float at[3] = {p.X + off[0], p.Y + off[1], p.Z + off[2]};
            now = SamePlace(at, Xyz(was), std::max(tol, 2 * FLT_EPSILON * (old_.scale + 1e-30)))
                      ? was
                      : Vector4{at[0], at[1], at[2], was.W};
          } else if (std::memcmp(&p, &og.positions[v], sizeof p) == 0) {
            now = was;
          }
          g.animations[a][o] = now;
          if (!g.animationDamage[a].empty())
            g.animationDamage[a][o] = v < og.animationDamage[a].size() ? og.animationDamage[a][v] : Vector4{};
        }
        continue;
      }
      // A new vertex: the file's values.
      ++newCount;
      const FileVertex& fvx = fv_[newVertices_[static_cast<size_t>(key - static_cast<int64_t>(n))]];
      const MeshVertex& f = *fvx.v;
      g.positions[o] = {f.p[0], f.p[1], f.p[2], 1};
      if (!g.damage.empty()) {
        g.damage[o] = {f.damage[0], f.damage[1], f.damage[2], 0};
        if (!soup_.hasDamage) ++newDamageZero;
      }
      if (hasNormals) {
        g.normals[o] = {f.n[0], f.n[1], f.n[2], 0};
        // The zeros just written are placeholders. The normal can be worked out only when all
        // positions are in place, so the vertex is marked here and ComputeMissingNormals fills it
        // in below.
        needNormal[o] = !soup_.hasNormals;
      }
      if (hasUV) g.uv[o] = {f.uv[0], f.uv[1]};
      if (hasDollarN) {
        if (ourDollarN) {
          g.dollarN[o] = {f.dollarN[0], f.dollarN[1], f.dollarN[2], f.dollarN[3]};
          ++dollarNTaken;
        } else {
          g.dollarN[o] = neighbourDollarN[static_cast<size_t>(key - static_cast<int64_t>(n))];
        }
      }
      for (size_t a = 0; a < frames; ++a) {
        Vector4 now = g.positions[o];
        if (fileFrame[a] >= 0 && fvx.frames) {
          const float* off = fvx.frames + fileFrame[a] * 3;
          now = {f.p[0] + off[0], f.p[1] + off[1], f.p[2] + off[2], 1};
        }
        g.animations[a][o] = now;
        // The file has no damage per frame, so a new vertex has its resting damage in every frame,
        // or zeros when the level has no such list.
        if (!g.animationDamage[a].empty()) g.animationDamage[a][o] = g.damage.empty() ? Vector4{} : g.damage[o];
      }
    }
    // Must follow the loop above, as a triangle's corners can lie anywhere in its part and all of
    // them need their final positions.
    ComputeMissingNormals(g, needNormal, canon);

    // The parts.
    bool anySecond = false;
    const std::optional<SecondRule> rule = FindSecondRule(og, anySecond);
    std::vector<int32_t> secondLeftOut;
    // Starts as a comparison of the counts alone and is cleared by the first part that cannot be
    // taken over whole.
    bool partsSame = pieces_.size() == og.parts.size();
    for (size_t i = 0; i < pieces_.size(); ++i) {
      const Piece& piece = pieces_[i];
      const PartLayout& lay = layouts_[i];
      const GeometryPart& op = og.parts[static_cast<size_t>(piece.from)];
      GeometryPart& part = g.parts.emplace_back();
      part.material = piece.material;
      part.from = piece.from;
      // A range into a list the level does not have holds nothing.
      const auto range = [&](bool has) { return std::array<int32_t, 2>{lay.first, has ? lay.count : 0}; };
      part.ranges = {{range(true), range(hasNormals), range(hasUV), range(hasDollarN)}};
      part.vertexIndices = lay.tris;
      // The indices are part-local, so this comparison holds even if the part now starts elsewhere
      // in the lists. It relies on Layout having restored the old order of vertices and corners.
      const bool sameTriangles = piece.keepsNumber && lay.tris == op.vertexIndices && lay.count == op.ranges[0][1] &&
                                 piece.material == op.material.value_or(0);
      bool samePositions = sameTriangles;
      // Equal indices are not enough: each place must also hold the very same old vertex, at its
      // old position to the byte. Changes to normals or texture coordinates do not matter here, as
      // the sphere does not depend on them.
      for (int32_t k = 0; samePositions && k < lay.count; ++k) {
        const size_t o = static_cast<size_t>(lay.first + k);
        samePositions = out_[o].survivor && out_[o].key == op.ranges[0][0] + k &&
                        std::memcmp(&g.positions[o], &og.positions[static_cast<size_t>(out_[o].key)], sizeof(Vector4)) == 0;
      }
      // Start and number must match too. A part that moved up because an earlier one was removed
      // fails here and takes the branch below, which keeps its sphere but uses the new range.
      if (samePositions && lay.first == op.ranges[0][0] && static_cast<int32_t>(i) == piece.from) {
        part = op;  // the part as it was, to the byte
        continue;
      }
      partsSame = false;
      if (samePositions) {
        // Only moved along the lists: its own lists and sphere stay.
        part.sphere = op.sphere;
        part.secondIndices = op.secondIndices;
        continue;
      }
      std::vector<Vector4> mine(g.positions.begin() + lay.first, g.positions.begin() + lay.first + lay.count);
      // A part with no vertices has nothing to bound and keeps its old sphere.
      part.sphere = mine.empty() ? op.sphere : BoundingSphere(mine);
      part.onlyGivenLists = true;
      // If the level uses second lists at all, a changed or new part gets one as well, made from
      // its new triangles by the common rule. Without such a rule a list would be a guess, so it
      // is left out and the report says so.
      if (!op.secondIndices.empty() || anySecond) {
        if (rule)
          part.secondIndices = ApplyRule(*rule, lay.tris);
        else
          secondLeftOut.push_back(static_cast<int32_t>(i));
      }
    }

    // Compared as bytes: a NaN equals itself, and 0 differs from -0. That suits a test for whether
    // anything would be written differently.
    const bool listsSame = Same(g.positions, og.positions) && Same(g.damage, og.damage) && Same(g.normals, og.normals) &&
                           Same(g.uv, og.uv) && Same(g.dollarN, og.dollarN) && SameFrames(g.animations, og.animations) &&
                           SameFrames(g.animationDamage, og.animationDamage);
    LevelEdit edit;
    // All three must hold, as parts can be equal while a normal or an animation differs. The
    // geometry is then left unset and the report alone tells the caller that there is nothing to
    // write.
    if (partsSame && listsSame && transformSame) {
      edit.report = "unchanged";
      return edit;
    }
    // Lists the level had no entry for stay without one.
    if (og.damage.empty() && !lists_.damage) g.damage.clear();

    std::string r = "edited: " + Thousands(n) + " → " + Thousands(m) + " vertices, " + Thousands(OldTriangles()) +
                    " → " + Thousands(tris_.size()) + " triangles";
    if (!transformSame) r += ", its transform changed";
    for (int32_t p : removed_) r += ", part " + std::to_string(p) + " removed";
    // The part's number may have shifted through removals, so its piece is looked up to find the
    // material it ended with.
    for (int32_t p : recoloured_) r += ", part " + std::to_string(p) + " given the material " + MaterialName(pieces_[PieceOf(p)].material);
    for (int32_t p : splitByMaterial_) r += ", part " + std::to_string(p) + " split by material";
    for (const auto& [p, k] : splitInto_)
      if (p >= 0) r += ", part " + std::to_string(p) + " split in " + Word(k);
    // Counts every piece that is not an old part itself, so parts made by splitting by material or
    // by size are included.
    const size_t newParts = static_cast<size_t>(std::count_if(pieces_.begin(), pieces_.end(), [](const Piece& p) { return !p.keepsNumber; }));
    if (newParts) r += ", " + Counted(newParts, "new part");
    if (copied_) r += ", " + Thousands(copied_) + (copied_ == 1 ? " vertex" : " vertices") + " copied into the part of its triangle";
    if (frames) {
      size_t carried = 0;
      for (int f : fileFrame) carried += f >= 0;
      r += carried ? ", " + Counted(carried, "animation frame") + " carried"
                   : ", animation frames follow their vertices";
    }
    if (newCount && !g.damage.empty() && newDamageZero)
      r += ", damage of " + Thousands(newDamageZero) + (newDamageZero == 1 ? " new vertex" : " new vertices") + " zero";
    if (hasDollarN) r += dollarNTaken ? ", \"$n\": " + Thousands(dollarNTaken) + " taken from the file" : ", \"$n\" kept";
    if (!old_.aligned) r += ", rebuilt (the level's lists are laid out in a way an edit cannot follow)";
    if (!byIds_ && old_.aligned && n > 0 && !soup_.hasIds) r += ", vertices matched by position";
    for (int32_t p : secondLeftOut)
      r += ", second index list left out of part " + std::to_string(p) + " (no one rule relates it to the triangles)";
    if (!unmatched_.empty()) {
      r += ", materials not in the model (their triangles keep their part's): ";
      bool firstName = true;
      for (const auto& [name, count] : unmatched_) {
        r += (firstName ? "" : ", ") + name + " (" + Counted(count, "triangle") + ")";
        firstName = false;
      }
    }
    for (const std::string& w : soup_.warnings) r += ", " + w;
    edit.report = r;
    edit.geometry = std::move(g);
    return edit;
  }

  // Finds where an old part ended up. It is asked only about recoloured parts, whose piece keeps
  // its number even when it is split by size, so the 0 at the end is not reached for them.
  size_t PieceOf(int32_t oldPart) const {
    for (size_t i = 0; i < pieces_.size(); ++i)
      if (pieces_[i].keepsNumber && pieces_[i].from == oldPart) return i;
    return 0;
  }

  std::string MaterialName(int32_t number) const {
    const auto it = names_.find(number);
    return it != names_.end() ? "\"" + it->second + "\"" : std::to_string(number);
  }

  size_t OldTriangles() const {
    size_t t = 0;
    for (const GeometryPart& p : old_.g.parts) t += p.vertexIndices.size() / 3;
    return t;
  }

  template <class T>
  static bool Same(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
  }
  static bool SameFrames(const std::vector<std::vector<Vector4>>& a, const std::vector<std::vector<Vector4>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!Same(a[i], b[i])) return false;
    return true;
  }

  // Copies every list the new level has from one place to another. A list added to Finish must be
  // added here too, or copied vertices would keep its default values.
  void CopyVertex(LevelGeometry& g, size_t from, size_t to) const {
    g.positions[to] = g.positions[from];
    if (!g.damage.empty()) g.damage[to] = g.damage[from];
    if (!g.normals.empty()) g.normals[to] = g.normals[from];
    if (!g.uv.empty()) g.uv[to] = g.uv[from];
    if (!g.dollarN.empty()) g.dollarN[to] = g.dollarN[from];
    for (size_t a = 0; a < g.animations.size(); ++a) {
      g.animations[a][to] = g.animations[a][from];
      if (!g.animationDamage[a].empty()) g.animationDamage[a][to] = g.animationDamage[a][from];
    }
  }

  // "$n" of each new vertex where the file has none of ours: that of an old
  // vertex it shares a triangle with (vertex colours that other programs
  // write are not to be trusted), else zeros. The first such triangle and its
  // first old corner give it; one pass over the triangles finds them all.
  std::vector<Vector4> NeighbourDollarN() const {
    const auto n = static_cast<int64_t>(old_.n);
    std::vector<Vector4> out(newVertices_.size());
    std::vector<bool> found(newVertices_.size(), false);
    for (const Tri& t : tris_) {
      const auto old = std::find_if(t.c.begin(), t.c.end(), [&](int64_t k) {
        return k < n && static_cast<size_t>(k) < old_.g.dollarN.size();
      });
      if (old == t.c.end()) continue;
      // Every new corner without a value takes it from this one old corner. Corners already served
      // are skipped, so the order of the triangles decides.
      for (int64_t k : t.c) {
        if (k < n) continue;
        const auto at = static_cast<size_t>(k - n);
        if (at < found.size() && !found[at]) found[at] = true, out[at] = old_.g.dollarN[static_cast<size_t>(*old)];
      }
    }
    return out;
  }

  // Area-weighted normals for new vertices of a file without normals.
  void ComputeMissingNormals(LevelGeometry& g, const std::vector<bool>& need, const std::vector<size_t>& canon) const {
    // Covers the files that bring normals and the levels that have none. In the second case
    // g.normals is empty and must not be written to.
    if (std::none_of(need.begin(), need.end(), [](bool b) { return b; })) return;
    std::vector<std::array<double, 3>> sum(need.size(), {0, 0, 0});
    for (const PartLayout& lay : layouts_)
      for (size_t k = 0; k + 2 < lay.tris.size(); k += 3) {
        // The layout's indices count from the part's first vertex and are moved to places in the
        // whole list.
        const size_t a = static_cast<size_t>(lay.first) + lay.tris[k], b = static_cast<size_t>(lay.first) + lay.tris[k + 1],
                     c = static_cast<size_t>(lay.first) + lay.tris[k + 2];
        const Vector4 &pa = g.positions[a], &pb = g.positions[b], &pc = g.positions[c];
        const double e1[3] = {pb.X - pa.X, pb.Y - pa.Y, pb.Z - pa.Z}, e2[3] = {pc.X - pa.X, pc.Y - pa.Y, pc.Z - pa.Z};
        // The cross product of two edges is twice as long as the triangle's area. Adding it up
        // without normalising gives large triangles more weight, and a degenerate one adds
        // nothing.
        const double nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for (size_t v : {a, b, c})
          for (int d = 0; d < 3; ++d) sum[canon[v]][static_cast<size_t>(d)] += nrm[d];
      }
    for (size_t v = 0; v < need.size(); ++v) {
      // Only the first place of a vertex was marked, so a copy asks there whether it needs a
      // normal.
      if (!need[canon[v]]) continue;
      const auto& sv = sum[canon[v]];
      const double l = std::sqrt(sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2]);
      // A vertex whose triangles cancel out or have no area has no direction; it gets the Z axis
      // instead of a division by zero.
      g.normals[v] = l > 0 ? Vector4{float(sv[0] / l), float(sv[1] / l), float(sv[2] / l), 0}
                           : Vector4{0, 0, 1, 0};
    }
  }

  int32_t level_;
  const MeshSoup& soup_;
  const MaterialNames& names_;
  LevelLists lists_;
  std::optional<std::array<float, 16>> transform_;
  OldLevel old_;
  // All vertices of the file, group after group. The vectors claim_, tolerance_ and keyOf_ run
  // parallel to it.
  std::vector<FileVertex> fv_;
  std::vector<size_t> groupBase_;
  std::vector<int32_t> claim_;
  std::vector<double> tolerance_;
  std::vector<size_t> rep_;  // per old vertex: the file vertex that stands for it
  bool byIds_ = false;
  std::vector<int64_t> keyOf_;
  std::vector<size_t> newVertices_;  // per new vertex: its file vertex
  std::vector<Tri> tris_;
  // Triangles per material name the model does not know. Being a map, it lists the names in sorted
  // order, so the report does not depend on the file's order.
  std::map<std::string, size_t> unmatched_;
  std::vector<Piece> pieces_;
  std::vector<PartLayout> layouts_;
  // One entry for each vertex of the new level, in its final order; its size is the new vertex
  // count.
  std::vector<Out> out_;
  std::vector<int32_t> removed_, recoloured_, splitByMaterial_;
  // The old part's number, or -1, and the number of parts it was cut into.
  std::vector<std::pair<int32_t, size_t>> splitInto_;
  size_t copied_ = 0;
};

}  // namespace

// Does the whole edit with an editor that lives for this call only, so the references it holds to
// the soup and the names do not outlive the arguments. It throws when the file has no usable
// triangle, needs too many parts, or brings triangles for a level without parts.
LevelEdit EditLevel(const CEntry& object, int32_t level, const MeshSoup& soup, const MaterialNames& names,
                    const LevelLists& lists, const std::optional<std::array<float, 16>>& transform) {
  return Editor(object, level, soup, names, lists, transform).Run();
}
