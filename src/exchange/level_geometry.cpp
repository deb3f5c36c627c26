#include "exchange/level_geometry.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/byte_stream.h"
#include "core/entry.h"
#include "core/matrix.h"
#include "core/raw_data.h"
#include "records/base.h"
#include "records/geometry.h"
#include "records/part.h"

namespace {

constexpr std::array<const char*, 4> kRangeNames = {"vertex", "normal", "texture-coordinate", "\"$n\""};

std::string PartName(size_t i) { return "part " + std::to_string(i); }
std::string LevelName(int32_t level) { return "level " + std::to_string(level); }

template <class List, class Record>
std::vector<Record> Records(const std::shared_ptr<CEntry>& e) {
  const List* list = e ? e->DataAs<List>() : nullptr;
  if (!list) return {};
  const auto records = list->Records();
  return std::vector<Record>(records.begin(), records.end());
}

// What an import does to one level, worked out completely before the object
// is touched, so that a refusal anywhere leaves it as it was.
struct LevelPlan {
  struct DataChange {
    std::shared_ptr<CEntry> entry;
    std::shared_ptr<CPayload> data;
    std::optional<int32_t> count;  // with Length = count * record size; none: both kept
    int32_t length = 0;
  };
  std::vector<DataChange> changes;
  std::vector<std::shared_ptr<CEntry>> oldParts;
  std::vector<std::shared_ptr<CEntry>> newParts;
};

[[noreturn]] void RefusePart(int32_t level, size_t i, const std::string& why) {
  throw BrindleError("Cannot import into " + LevelName(level) + ": " + PartName(i) + " " + why +
                     "; nothing was imported.");
}

// The values of a part that no level can store, whatever its part 0 holds.
void CheckPartValues(const GeometryPart& a, size_t i) {
  if (a.material && (*a.material < INT16_MIN || *a.material > INT16_MAX))
    throw GeometryValueError(PartName(i) + " has the material number " + std::to_string(*a.material) +
                             ", which does not fit 16 bits");
}

// Builds part i of the level from a copy of the former part 0 with the part's values.
std::shared_ptr<CEntry> BuildPart(const CEntry& templ, int32_t level, size_t i, const GeometryPart& a) {
  auto e = templ.GetCopy();
  e->Index = CEntry::PartIndexOf(level, static_cast<int32_t>(i));
  CPart& p = *e->DataAs<CPart>();
  if (a.material) p.MaterialIndex = static_cast<int16_t>(*a.material);
  p.BoundSphereX = a.sphere[0];
  p.BoundSphereY = a.sphere[1];
  p.BoundSphereZ = a.sphere[2];
  p.BoundSphereR = a.sphere[3];
  // A range for a row part 0 does not have is dropped, whatever its values.
  for (size_t k = 0; k < kRangeRowIds.size(); ++k) {
    const auto row = p.GetInfoRow(kRangeRowIds[k]);
    if (!row) continue;
    const auto [first, count] = a.ranges[k];
    const int64_t size = row->ElementSize();
    const int64_t offs = first * size, length = count * size;
    if (offs < INT32_MIN || offs > INT32_MAX || length < INT16_MIN || length > INT16_MAX)
      throw GeometryValueError(PartName(i) + " has the " + kRangeNames[k] + " range (" + std::to_string(first) +
                               ", " + std::to_string(count) +
                               "), which does not fit the part's byte offset and 16-bit byte length");
    row->SetOffsIndex(first);
    row->SetCount(count);
  }

  // Every blob of a part is the entry's Count bytes long. The lists the part
  // gives are stored; the others are part 0's, cut or padded with zero bytes.
  const bool hasVertex = p.GetIndexData(index_ids::kVertexIndices) != nullptr;
  const bool hasSecond = p.GetIndexData(index_ids::kSecondIndices) != nullptr;
  const auto nv = static_cast<int64_t>(a.vertexIndices.size()), nu = static_cast<int64_t>(a.secondIndices.size());
  if (hasVertex && hasSecond && nv > 0 && nu > 0 && nv != nu)
    throw GeometryValueError(PartName(i) + " has a vertex index list of " + std::to_string(nv) +
                             " bytes but a second index list of " + std::to_string(nu) +
                             " bytes; a part stores both with the same length");
  const int64_t count = hasVertex && nv > 0 ? nv : hasSecond && nu > 0 ? nu : nv;
  if (count > kMaxEntryLength)
    throw GeometryValueError(PartName(i) + " has an index list of " + std::to_string(count) +
                             " bytes, more than a part can hold");
  e->Count = static_cast<int32_t>(count);
  bool vertexDone = false, secondDone = false;
  // The blobs are laid out one after another: the vertex index list first, the
  // second list behind it, the rest in row order, so that none overlaps.
  int32_t next = (hasVertex ? e->Count : 0) + (hasSecond ? e->Count : 0);
  for (int32_t r = 1; r <= p.IndexRows.Count() && r <= p.IndexData.Count(); ++r) {
    CPartIndex& row = *p.IndexRows.Item(r);
    CRawData& blob = *p.IndexData.Item(r);
    if (row.Id == index_ids::kVertexIndices && !vertexDone) {
      vertexDone = true;
      row.Offset = 0;
      if (nv > 0) {
        blob.SetData(a.vertexIndices);
        continue;
      }
    } else if (row.Id == index_ids::kSecondIndices && !secondDone) {
      secondDone = true;
      row.Offset = hasVertex ? e->Count : 0;
      if (nu > 0) {
        blob.SetData(a.secondIndices);
        continue;
      }
    } else {
      row.Offset = next;
      next += e->Count;
    }
    const auto held = blob.GetData();
    std::vector<uint8_t> bytes(held.begin(), held.end());
    bytes.resize(static_cast<size_t>(e->Count), 0);
    blob.SetData(std::move(bytes));
  }

  // The entry's Length is the size of the record as it will be saved: the
  // fixed fields, the rows and the blob area.
  CByteStream written;
  try {
    p.WriteData(written);
  } catch (const BrindleError& err) {
    RefusePart(level, i, std::string("cannot be laid out (") + err.what() + ")");
  }
  if (static_cast<int64_t>(written.Size()) > kMaxEntryLength)
    RefusePart(level, i, "would be larger than an entry can hold");
  e->Length = static_cast<int32_t>(written.Size());

  // Part 0's own rows could point anywhere; the part must read back as built.
  written.SeekAbs(0);
  CPart check;
  try {
    check.ReadData(written, *e);
  } catch (const BrindleError&) {
    RefusePart(level, i, "would not read back as imported");
  }
  for (int32_t r = 1; r <= p.IndexData.Count(); ++r)
    if (check.IndexData.Count() < r || !std::ranges::equal(check.IndexData.Item(r)->GetData(), p.IndexData.Item(r)->GetData()))
      RefusePart(level, i, "would not read back as imported: its index lists would overlap");
  return e;
}

template <class List, class Record>
void PlanList(LevelPlan& plan, const CEntry& arti, int32_t id, int32_t level, bool damaged,
              const std::vector<Record>& records, const char* what) {
  if (records.empty()) return;
  const int64_t bytes = static_cast<int64_t>(records.size()) * static_cast<int64_t>(sizeof(Record));
  if (bytes > kMaxEntryLength)
    throw GeometryValueError("it has " + std::to_string(records.size()) + " " + what +
                             ", more than one entry of a level can hold");
  const auto e = arti.GetDataEntry(id, level, 0, damaged);
  if (!e) return;
  auto list = std::make_shared<List>();
  const auto n = static_cast<int32_t>(records.size());
  list->SetCount(n);
  for (int32_t k = 0; k < n; ++k) list->SetItem(k, records[static_cast<size_t>(k)]);
  plan.changes.push_back({e, std::move(list), n, static_cast<int32_t>(bytes)});
}

LevelPlan PlanLevel(const CEntry& arti, int32_t level, const LevelGeometry& g) {
  LevelPlan plan;
  const auto parts = LevelParts(arti, level);
  if (parts.empty() || !parts.front()->DataAs<CPart>())
    throw BrindleError("Cannot import into " + LevelName(level) +
                       ": it has no part 0 to build the imported parts from; nothing was imported.");
  // A part left behind a gap in the numbering (or a second entry with a part's
  // number) would shadow the imported part of that number, so every part entry
  // of the level goes, not only the ones counted from 0.
  std::vector<std::shared_ptr<CEntry>> remove;
  if (arti.SubEntries) {
    for (const auto& e : *arti.SubEntries) {
      const int32_t i = e->Index - CEntry::PartIndexOf(level, 0);
      if (e->Id == ids::kPart && i >= 0 && i < kMaxParts) remove.push_back(e);
    }
  }

  if (g.transform)
    if (const auto tr = arti.GetDataEntry(ids::kTransform, level)) {
      auto m = std::make_shared<CMatrix>();
      for (int16_t k = 0; k < 16; ++k) m->SetItem(k / 4, k % 4, (*g.transform)[static_cast<size_t>(k)]);
      plan.changes.push_back({tr, std::move(m), {}, 0});
    }
  PlanList<CVector4>(plan, arti, ids::kVertices, level, false, g.positions, "vertex positions");
  // Without damage offsets the damaged list becomes zeros, one per position;
  // with neither, it has nothing to take its size from and stays.
  PlanList<CVector4>(plan, arti, ids::kVertices, level, true,
                     g.damage.empty() ? std::vector<Vector4>(g.positions.size()) : g.damage, "damage offsets");
  PlanList<CVector4>(plan, arti, ids::kNormals, level, false, g.normals, "normals");
  PlanList<CVector2>(plan, arti, ids::kUV, level, false, g.uv, "texture coordinates");
  PlanList<CVector4>(plan, arti, ids::kDollarN, level, false, g.dollarN, "\"$n\" vectors");

  plan.newParts.reserve(g.parts.size());
  for (size_t i = 0; i < g.parts.size(); ++i) plan.newParts.push_back(BuildPart(*parts.front(), level, i, g.parts[i]));
  plan.oldParts = std::move(remove);
  return plan;
}

void ApplyPlan(CEntry& arti, LevelPlan& plan) {
  for (auto& ch : plan.changes) {
    ch.entry->Data = std::move(ch.data);
    if (ch.count) {
      ch.entry->Count = *ch.count;
      ch.entry->Length = ch.length;
    }
  }
  for (const auto& e : plan.oldParts) arti.RemoveSubEntry(e.get());
  for (auto& e : plan.newParts) arti.AddSubEntry(std::move(e));
}

}  // namespace

LevelGeometry ReadLevelGeometry(const CEntry& object, int32_t level) {
  LevelGeometry g;
  const auto tr = object.GetDataEntry(ids::kTransform, level);
  const CMatrix* m = tr ? tr->DataAs<CMatrix>() : nullptr;
  g.transform = m ? m->Elements() : CMatrix().Elements();
  g.positions = Records<CVector4, Vector4>(object.GetDataEntry(ids::kVertices, level));
  g.damage = Records<CVector4, Vector4>(object.GetDataEntry(ids::kVertices, level, 0, true));
  g.normals = Records<CVector4, Vector4>(object.GetDataEntry(ids::kNormals, level));
  g.uv = Records<CVector2, Vector2>(object.GetDataEntry(ids::kUV, level));
  g.dollarN = Records<CVector4, Vector4>(object.GetDataEntry(ids::kDollarN, level));
  if (const CBase* base = BaseOf(object))
    for (int32_t a = 1; a < base->AnimCount; ++a) {
      auto list = Records<CVector4, Vector4>(object.GetDataEntry(ids::kVertices, level, a));
      if (list.empty()) break;
      g.animations.push_back(std::move(list));
    }

  const auto parts = LevelParts(object, level);
  g.parts.reserve(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const CPart* p = parts[i]->DataAs<CPart>();
    if (!p) throw BrindleError("Cannot export " + LevelName(level) + ": " + PartName(i) + " is not a geometry part.");
    GeometryPart& out = g.parts.emplace_back();
    out.material = p->MaterialIndex;
    out.sphere = {p->BoundSphereX, p->BoundSphereY, p->BoundSphereZ, p->BoundSphereR};
    for (size_t k = 0; k < kRangeRowIds.size(); ++k)
      if (const auto row = p->GetInfoRow(kRangeRowIds[k])) out.ranges[k] = {row->OffsIndex(), row->Count()};
    if (const auto blob = p->GetIndexData(index_ids::kVertexIndices)) out.vertexIndices.assign(blob->GetData().begin(), blob->GetData().end());
    if (const auto blob = p->GetIndexData(index_ids::kSecondIndices)) out.secondIndices.assign(blob->GetData().begin(), blob->GetData().end());
  }
  return g;
}

void ImportLevelGeometry(const LevelGeometry& geometry, CEntry& object, const std::vector<int32_t>& levels) {
  if (geometry.parts.size() > static_cast<size_t>(kMaxParts))
    throw GeometryValueError("it has " + std::to_string(geometry.parts.size()) + " parts; a level holds at most " +
                             std::to_string(kMaxParts));
  for (size_t i = 0; i < geometry.parts.size(); ++i) CheckPartValues(geometry.parts[i], i);
  // Levels are told apart by their low four bits only; a second level number
  // naming the same entries would import the same geometry into them twice.
  std::vector<int32_t> unique;
  for (int32_t level : levels) {
    bool seen = false;
    for (int32_t l : unique) seen = seen || (l & 15) == (level & 15);
    if (!seen) unique.push_back(level);
  }
  std::vector<LevelPlan> plans;
  plans.reserve(unique.size());
  for (int32_t level : unique) plans.push_back(PlanLevel(object, level, geometry));
  for (LevelPlan& plan : plans) ApplyPlan(object, plan);
}
