/*
 * Turns an object's records into geometry that can be used directly: the parts of a level, its
 * position list, and for each part the triangles whose numbers index that list. The object is not
 * altered; results are new lists, or share the entries and data it already holds.
 */
#include "records/geometry.h"

#include <algorithm>

std::vector<std::shared_ptr<CEntry>> LevelParts(const CEntry& object, int32_t level) {
  // One pass over the object's entries (a level of hundreds of parts would
  // cost a search per part otherwise): the first entry of each part number,
  // numbers fitting 12 bits, up to the first gap.
  std::vector<std::shared_ptr<CEntry>> parts;
  if (object.IsDataEntry() || !object.SubEntries) return parts;
  const int32_t first = CEntry::PartIndexOf(level, 0);
  for (const auto& e : *object.SubEntries) {
    if (e->Id != ids::kPart || e->Index < first || e->Index - first >= 4096) continue;
    const auto n = static_cast<size_t>(e->Index - first);
    if (parts.size() <= n) parts.resize(n + 1);
    if (!parts[n]) parts[n] = e;
  }
  // Parts met in the order 2, 0, 1, 5 give six slots with 3 and 4 null; cutting at the first null
  // leaves 0, 1, 2.
  const auto gap = std::ranges::find(parts, nullptr);
  parts.erase(gap, parts.end());
  return parts;
}

std::shared_ptr<const CVector4> LevelPositions(const CEntry& object, int32_t level, int32_t anim, bool damaged) {
  const auto plain = object.GetDataEntry(ids::kVertices, level, anim, false);
  const CVector4* positions = plain ? plain->DataAs<CVector4>() : nullptr;
  if (!positions) return nullptr;
  const auto offsets = damaged ? object.GetDataEntry(ids::kVertices, level, anim, true) : nullptr;
  const CVector4* d = offsets ? offsets->DataAs<CVector4>() : nullptr;
  // Points at the positions but shares ownership of the entry's data, so nothing is copied. A
  // damaged request without a damaged list also ends here, with the plain positions.
  if (!d) return std::shared_ptr<const CVector4>(plain->Data, positions);
  auto sum = positions->GetCopy();
  sum->AddVector4(*d);
  return sum;
}

int32_t PartVertexBase(const CPart& part) {
  const auto row = part.GetInfoRow(info_ids::kVertices);
  return row ? row->OffsIndex() : 0;
}

std::vector<std::array<int32_t, 3>> PartTriangles(const CPart& part) {
  std::vector<std::array<int32_t, 3>> tris;
  const auto ix = part.GetIndexData(index_ids::kVertexIndices);
  if (!ix) return tris;
  const int32_t base = PartVertexBase(part);
  const auto& b = ix->GetData();
  tris.reserve(b.size() / 3);
  // With a base of 100, the bytes 0, 1, 2, 2, 3 give one triangle, 100, 101, 102, and the last two
  // bytes are dropped.
  for (size_t i = 0; i + 2 < b.size(); i += 3) tris.push_back({base + b[i], base + b[i + 1], base + b[i + 2]});
  return tris;
}
