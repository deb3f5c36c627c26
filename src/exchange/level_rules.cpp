/*
 * Checks a level's geometry against the format's rules and words the first break found as a
 * sentence. ValidateLevel takes the part numbering first, then each part's index lists, ranges and
 * sphere, and last the lengths of the animation lists. The order within a part matters: the vertex
 * count read from its range row is what its index bytes and sphere are then measured against.
 * ValidateDocumentGeometry runs the same check over a whole document and gathers the sentences.
 */
#include "exchange/level_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <span>

#include "core/entry.h"
#include "core/vectors.h"
#include "document/crp_file.h"
#include "exchange/arp_file.h"
#include "platform/codepage.h"
#include "records/base.h"
#include "records/geometry.h"
#include "records/part.h"

namespace {

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// The default stands for "$n" alone, because the caller drops rows of unknown Ids through ListSlot
// first.
const char* ListName(int32_t infoId) {
  switch (infoId) {
    case info_ids::kVertices: return "vertex";
    case info_ids::kNormals: return "normal";
    case info_ids::kUV: return "texture-coordinate";
    default: return "\"$n\"";
  }
}

// The number of records of each of the level's lists an info row may point
// into (positions, normals, texture coordinates, "$n"), or none without that list.
using ListCounts = std::array<std::optional<int64_t>, 4>;

// The slot numbers must keep the order of kIds in LevelListCounts, since they index its result; -1
// marks a row that points into none of the four lists.
int ListSlot(int32_t infoId) {
  return infoId == info_ids::kVertices ? 0 : infoId == info_ids::kNormals ? 1 : infoId == info_ids::kUV ? 2
         : infoId == info_ids::kDollarN ? 3 : -1;
}

ListCounts LevelListCounts(const CEntry& object, int32_t level) {
  ListCounts out;
  constexpr int32_t kIds[4] = {ids::kVertices, ids::kNormals, ids::kUV, ids::kDollarN};
  for (int slot = 0; slot < 4; ++slot) {
    const auto e = object.GetDataEntry(kIds[slot], level);
    if (!e) continue;
    // An entry that holds neither kind of vector list leaves its slot empty, so it counts as a
    // missing list and not as one of length 0.
    if (const CVector4* v = e->DataAs<CVector4>()) out[slot] = static_cast<int64_t>(v->Records().size());
    else if (const CVector2* v = e->DataAs<CVector2>()) out[slot] = static_cast<int64_t>(v->Records().size());
  }
  return out;
}

// Without wholeTriangles the length is free and only the vertex numbers are checked. An empty list
// passes both tests.
std::optional<std::string> CheckIndexList(size_t partNumber, const char* what, std::span<const uint8_t> bytes,
                                          int64_t vertices, bool wholeTriangles) {
  const auto part = [partNumber] { return "part " + std::to_string(partNumber); };
  if (wholeTriangles && bytes.size() % 3 != 0)
    return part() + "'s " + what + " holds " + std::to_string(bytes.size()) + " bytes, not whole triangles";
  const auto bad = std::ranges::find_if(bytes, [vertices](uint8_t b) { return b >= vertices; });
  if (bad == bytes.end()) return std::nullopt;
  // The position gives the triangle, counted from 0: in a part of 26 vertices, a byte 30 at
  // position 22 is reported as triangle 22 / 3 = 7.
  const auto k = static_cast<size_t>(bad - bytes.begin());
  return part() + "'s " + what + " names vertex " + std::to_string(*bad) + " (triangle " + std::to_string(k / 3) +
         ") of a part of " + std::to_string(vertices) + " vertices";
}

}  // namespace

std::optional<std::string> ValidateLevel(const CEntry& object, int32_t level, bool spheres) {
  const auto parts = LevelParts(object, level);
  // Part entries of this level: flagged, and none behind a gap.
  if (object.SubEntries) {
    std::set<int32_t> numbers;
    for (const auto& e : *object.SubEntries) {
      // A part entry's index is the level's low four bits times 4096 plus the part number: 4101 is
      // part 5 of level 1. Levels 16 apart therefore share their part entries.
      if (e->Id != ids::kPart || e->Index / 4096 != (level & 15)) continue;
      if (!e->IsIndexed()) return "a part entry lacks its index flag, so it has no part number";
      const int32_t n = e->Index & 4095;
      if (!numbers.insert(n).second) return "two part entries have the number " + std::to_string(n);
      // Numbers are unique by now, so one at or beyond the count of parts LevelParts found cannot
      // belong to an unbroken run from 0.
      if (static_cast<size_t>(n) >= parts.size())
        return "part " + std::to_string(n) + " follows a gap in the part numbers (part " + std::to_string(parts.size()) +
               " is missing)";
    }
  }
  const auto vt = object.GetDataEntry(ids::kVertices, level);
  const CVector4* positions = vt ? vt->DataAs<CVector4>() : nullptr;
  const int64_t n = positions ? static_cast<int64_t>(positions->Records().size()) : 0;

  const ListCounts listCounts = LevelListCounts(object, level);
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto name = [i] { return "part " + std::to_string(i); };
    const CPart* p = parts[i]->DataAs<CPart>();
    if (!p) return name() + " is not a geometry part";
    // Index lists side by side, never over each other.
    const int64_t size = std::max(parts[i]->Count, 0);
    std::vector<int64_t> offsets;
    for (const auto& row : p->IndexRows) offsets.push_back(row->Offset);
    std::sort(offsets.begin(), offsets.end());
    // Each list takes Count bytes, so once sorted only neighbours need comparing: with a Count of
    // 78, offsets 0 and 60 overlap. Equal offsets fail too, unless the lists are empty.
    for (size_t k = 1; k < offsets.size(); ++k)
      if (size > 0 && offsets[k] - offsets[k - 1] < size) return name() + "'s index lists overlap";
    // Ranges inside their lists.
    int64_t vertices = 0;
    bool seen[4] = {};
    for (const auto& row : p->InfoRows) {
      const int slot = ListSlot(row->Id);
      // The first row of each kind decides; later rows of that kind and rows of other Ids are
      // passed over.
      if (slot < 0 || seen[slot]) continue;
      seen[slot] = true;
      const int64_t first = row->OffsIndex(), count = row->Count();
      // Stays 0 without a vertex row, and then any byte in an index list is out of range.
      if (slot == 0) vertices = count;
      const auto& listCount = listCounts[static_cast<size_t>(slot)];
      if (!listCount) {
        if (count > 0) return name() + "'s " + ListName(row->Id) + " range has no list to lie in";
        continue;
      }
      // With first known not to be negative, the room left is the list's length minus first: a
      // range (20, 10) in a list of 26 has room for 6 and is refused.
      if (first < 0 || count < 0 || count > *listCount - first)
        return name() + "'s " + ListName(row->Id) + " range (" + std::to_string(first) + ", " + std::to_string(count) +
               ") runs past the end of its list of " + std::to_string(*listCount);
    }
    // Index lists name vertices by single bytes, relative to the part, so 0 to 255 is all they can
    // reach.
    if (vertices > 256) return name() + " addresses " + std::to_string(vertices) + " vertices, more than 256";
    if (const auto blob = p->GetIndexData(index_ids::kVertexIndices))
      if (auto bad = CheckIndexList(i, "triangle list", blob->GetData(), vertices, true)) return bad;
    if (const auto blob = p->GetIndexData(index_ids::kSecondIndices))
      if (auto bad = CheckIndexList(i, "second index list", blob->GetData(), vertices, false)) return bad;
    // The sphere holds the vertices.
    if (spheres && positions && vertices > 0 && !std::isnan(p->BoundSphereR)) {
      const int64_t first = PartVertexBase(*p);
      const auto recs = positions->Records();
      double worst = 0;
      for (int64_t k = first; k < first + vertices && k < n; ++k) {
        const Vector4& v = recs[static_cast<size_t>(k)];
        const double dx = double(v.X) - p->BoundSphereX, dy = double(v.Y) - p->BoundSphereY,
                     dz = double(v.Z) - p->BoundSphereZ;
        // Squared distances are compared so that one square root after the loop is enough.
        worst = std::max(worst, dx * dx + dy * dy + dz * dz);
      }
      worst = std::sqrt(worst);
      const double r = p->BoundSphereR;
      // A radius of 2 allows 2 + 0.01 + 0.0001 = 2.0101. The absolute part keeps some slack for a
      // radius near 0.
      if (!(worst <= r + kSphereSlackRelative * std::fabs(r) + kSphereSlackAbsolute))
        return "a vertex of " + name() + " lies " + Num(worst) + " from the centre of its bounding sphere of radius " +
               Num(r);
    }
  }
  // Every animation's position lists as long as frame 0's.
  if (const CBase* base = BaseOf(object); base && positions)
    for (int32_t a = 0; a < std::max<int32_t>(base->AnimCount, 1); ++a)
      for (bool damaged : {false, true}) {
        // Frame 0's undamaged positions are the measure itself. Its damage offsets are still
        // checked, even when AnimCount is 0, and a list the level lacks breaks no rule.
        if (a == 0 && !damaged) continue;
        const auto e = object.GetDataEntry(ids::kVertices, level, a, damaged);
        const CVector4* list = e ? e->DataAs<CVector4>() : nullptr;
        if (list && static_cast<int64_t>(list->Records().size()) != n)
          return std::string("the ") + (damaged ? "damage offsets" : "positions") + " of animation " +
                 std::to_string(a) + " hold " + std::to_string(list->Records().size()) + " vertices, frame 0 " +
                 std::to_string(n);
      }
  return std::nullopt;
}

std::vector<std::string> ValidateDocumentGeometry(const CCRPFile& doc) {
  std::vector<std::string> out;
  // Objects are numbered from 1, and a nameless one is reported by that number.
  for (int32_t i = 1; i <= doc.Objects.Count(); ++i) {
    const CEntry& o = *doc.Objects.Item(i);
    const CBase* base = BaseOf(o);
    if (!base) continue;
    std::string name = Cp1252ToUtf8(ObjectName(o));
    if (name.empty()) name = "object " + std::to_string(i);
    for (int32_t level : base->LevelNumbers())
      if (auto bad = ValidateLevel(o, level)) out.push_back(name + " level " + std::to_string(level) + ": " + *bad);
  }
  return out;
}
