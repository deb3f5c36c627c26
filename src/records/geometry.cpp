#include "records/geometry.h"

std::vector<std::shared_ptr<CEntry>> LevelParts(const CEntry& object, int32_t level) {
  std::vector<std::shared_ptr<CEntry>> parts;
  // Part numbers fit 12 bits; a gap ends the list.
  for (int32_t n = 0; n < 4096; ++n) {
    auto e = object.GetPartEntry(level, n);
    if (!e) break;
    parts.push_back(std::move(e));
  }
  return parts;
}

std::shared_ptr<const CVector4> LevelPositions(const CEntry& object, int32_t level, int32_t anim, bool damaged) {
  const auto plain = object.GetDataEntry(ids::kVertices, level, anim, false);
  const CVector4* positions = plain ? plain->DataAs<CVector4>() : nullptr;
  if (!positions) return nullptr;
  const auto offsets = damaged ? object.GetDataEntry(ids::kVertices, level, anim, true) : nullptr;
  const CVector4* d = offsets ? offsets->DataAs<CVector4>() : nullptr;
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
  for (size_t i = 0; i + 2 < b.size(); i += 3) tris.push_back({base + b[i], base + b[i + 1], base + b[i + 2]});
  return tris;
}
