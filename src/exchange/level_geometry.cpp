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
#include "exchange/level_rules.h"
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
  int32_t level = 0;
  bool checkSpheres = false;
  struct DataChange {
    std::shared_ptr<CEntry> entry;
    std::shared_ptr<CPayload> data;
    std::optional<int32_t> count;  // with Length = count * record size; none: both kept
    int32_t length = 0;
  };
  std::vector<DataChange> changes;
  std::vector<std::shared_ptr<CEntry>> oldParts;
  // In the order in which they take the old parts' places.
  std::vector<std::shared_ptr<CEntry>> newParts;
  bool keepPlaces = false;
  // What Apply replaced, for Revert: each changed entry's payload and sizes,
  // and the object's list of sub-entries.
  struct Before {
    std::shared_ptr<CEntry> entry;
    std::shared_ptr<CPayload> data;
    int32_t count = 0, length = 0;
  };
  std::vector<Before> before;
  std::optional<CArrayData<CEntry>> subEntries;
  int32_t objectCount = 0;
};

// A level that cannot take the geometry; what() is the whole message, Reason()
// the part after the level's name.
class LevelError : public BrindleError {
 public:
  LevelError(int32_t level, std::string reason)
      : BrindleError("Cannot import into " + LevelName(level) + ": " + reason + "; nothing was imported."),
        reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

[[noreturn]] void RefusePart(int32_t level, size_t i, const std::string& why) {
  throw LevelError(level, PartName(i) + " " + why);
}

// The values of a part that no level can store, whatever its part 0 holds.
void CheckPartValues(const GeometryPart& a, size_t i) {
  if (a.material && (*a.material < INT16_MIN || *a.material > INT16_MAX))
    throw GeometryValueError(PartName(i) + " has the material number " + std::to_string(*a.material) +
                             ", which does not fit 16 bits");
}

// Builds part i of the level from a copy of its template part with the part's values.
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
  std::vector<int32_t> drop;  // rows whose lists are left out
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
    if (a.onlyGivenLists) {
      drop.push_back(r);
      continue;
    }
    const auto held = blob.GetData();
    std::vector<uint8_t> bytes(held.begin(), held.end());
    bytes.resize(static_cast<size_t>(e->Count), 0);
    blob.SetData(std::move(bytes));
  }

  for (auto r = drop.rbegin(); r != drop.rend(); ++r) {
    p.IndexRows.Remove(*r);
    p.IndexData.Remove(*r);
  }
  p.CountIndex = p.IndexRows.Count();
  if (!drop.empty()) {
    // The lists that stay, side by side from the start.
    int32_t at = 0;
    for (const auto& row : p.IndexRows) row->Offset = std::exchange(at, at + e->Count);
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

// Part i exactly as its record holds it.
std::shared_ptr<CEntry> PartFromRecord(int32_t level, size_t i, const PartRecord& r) {
  auto e = std::make_shared<CEntry>();
  e->Id = ids::kPart;
  e->Index = CEntry::PartIndexOf(level, static_cast<int32_t>(i));
  e->flags = r.flags;
  e->Length = r.length;
  e->Count = r.count;
  // The record is laid out as a saved part (rows, then each list at its row's
  // offset) and read back like one, so it passes the checks a file's part does.
  CByteStream bytes;
  bytes.WriteBlock(r.head.data(), r.head.size());
  auto part = std::make_shared<CPart>();
  try {
    // The head ends with the index rows; each list goes to its row's offset.
    CByteStream head(r.head);
    head.SeekAbs(CPart::kFixedSize - 8);
    const int32_t infos = head.ReadInt32(), rows = head.ReadInt32();
    if (infos < 0 || rows < 0 || int64_t{CPart::kFixedSize} + 16 * int64_t{infos} + 8 * int64_t{rows} !=
                                     static_cast<int64_t>(r.head.size()))
      throw DamagedFileError("its rows do not fill its head");
    if (static_cast<size_t>(rows) != r.lists.size())
      throw DamagedFileError("it gives " + std::to_string(r.lists.size()) + " index lists for " +
                             std::to_string(rows) + " index rows");
    head.SeekAbs(CPart::kFixedSize + 16 * int64_t{infos});
    for (size_t k = 0; k < r.lists.size(); ++k) {
      head.SeekRel(4);
      const int32_t offset = head.ReadInt32();
      if (r.lists[k].size() != static_cast<size_t>(std::max(r.count, 0)))
        throw DamagedFileError("its index list " + std::to_string(k + 1) + " is not the entry's Count long");
      if (offset < 0) throw DamagedFileError("its index list " + std::to_string(k + 1) + " lies before its rows");
      // Inside the record's own Length, so that an offset cannot make the
      // record larger than an entry holds.
      if (r.length < 0 || r.length > kMaxEntryLength || r.head.size() > static_cast<size_t>(r.length) ||
          uint64_t(offset) + r.lists[k].size() > uint64_t(r.length) - r.head.size())
        throw DamagedFileError("its index list " + std::to_string(k + 1) + " lies beyond the record's Length");
      bytes.SeekAbs(static_cast<int64_t>(r.head.size()) + offset);
      bytes.WriteBlock(r.lists[k].data(), r.lists[k].size());
    }
    bytes.SeekAbs(0);
    part->ReadData(bytes, *e);
  } catch (const BrindleError& err) {
    throw GeometryValueError("the record of " + PartName(i) + " is damaged (" + err.what() + ")");
  }
  e->Data = std::move(part);
  return e;
}

// The old part an imported part takes what the geometry does not carry from.
const CEntry* TemplateOf(const std::vector<std::shared_ptr<CEntry>>& parts, const LevelGeometry& g,
                         const GeometryPart& a) {
  if (parts.empty() || !parts.front()->DataAs<CPart>()) return nullptr;
  if (g.templates == PartTemplates::kOrigin) {
    if (a.from && *a.from >= 0 && static_cast<size_t>(*a.from) < parts.size() && parts[static_cast<size_t>(*a.from)]->DataAs<CPart>())
      return parts[static_cast<size_t>(*a.from)].get();
    if (a.material)
      for (const auto& e : parts)
        if (const CPart* p = e->DataAs<CPart>(); p && p->MaterialIndex == *a.material) return e.get();
  }
  return parts.front().get();
}

template <class List, class Record>
void PlanList(LevelPlan& plan, const CEntry& arti, int32_t id, int32_t level, bool damaged,
              const std::vector<Record>& records, std::optional<int32_t> length, const char* what, int32_t anim = 0,
              std::vector<Record>* take = nullptr) {
  if (records.empty()) return;
  // A list the level has no entry for is dropped, whatever its size.
  const auto e = arti.GetDataEntry(id, level, anim, damaged);
  if (!e) return;
  const int64_t bytes = static_cast<int64_t>(records.size()) * static_cast<int64_t>(sizeof(Record));
  if (bytes > kMaxEntryLength)
    throw GeometryValueError("it has " + std::to_string(records.size()) + " " + what +
                             ", more than one entry of a level can hold");
  auto list = std::make_shared<List>();
  const auto n = static_cast<int32_t>(records.size());
  list->TakeRecords(take ? std::move(*take) : records);
  plan.changes.push_back({e, std::move(list), n, length.value_or(static_cast<int32_t>(bytes))});
}

// The other animations' positions and damage offsets: as given, or, where
// the vertex count changes without them, frame 0's in every frame.
void PlanFrames(LevelPlan& plan, const CEntry& arti, int32_t level, const LevelGeometry& g) {
  const CBase* base = BaseOf(arti);
  if (!base || g.positions.empty()) return;
  std::vector<Vector4> zeroDamage;  // made when a frame needs it
  for (int32_t a = 1; a < base->AnimCount; ++a) {
    const size_t k = static_cast<size_t>(a - 1);
    for (bool damaged : {false, true}) {
      const auto e = arti.GetDataEntry(ids::kVertices, level, a, damaged);
      const CVector4* now = e ? e->DataAs<CVector4>() : nullptr;
      if (!now) continue;
      const auto& given = damaged ? g.animationDamage : g.animations;
      const std::vector<Vector4>* records = k < given.size() ? &given[k] : nullptr;
      if (!records || records->size() != g.positions.size()) {
        if (now->Records().size() == g.positions.size()) continue;
        if (damaged && g.damage.size() != g.positions.size() && zeroDamage.empty())
          zeroDamage.resize(g.positions.size());
        records = damaged ? (g.damage.size() == g.positions.size() ? &g.damage : &zeroDamage) : &g.positions;
      }
      // The entry's own Length where the count stays (as read), else the records' size.
      const int32_t length = now->Records().size() == records->size()
                                 ? e->Length
                                 : static_cast<int32_t>(std::min<uint64_t>(records->size() * sizeof(Vector4), INT32_MAX));
      PlanList<CVector4>(plan, arti, ids::kVertices, level, damaged, *records, length,
                         damaged ? "damage offsets" : "vertex positions", a);
    }
  }
}

// With `spare` (g itself, free to be emptied), the lists are taken rather than copied.
LevelPlan PlanLevel(const CEntry& arti, int32_t level, const LevelGeometry& g, LevelGeometry* spare = nullptr) {
  LevelPlan plan;
  plan.level = level;
  plan.checkSpheres = g.checkSpheres;
  plan.keepPlaces = g.keepPlaces;
  const auto parts = LevelParts(arti, level);
  const bool needsTemplate = std::ranges::any_of(g.parts, [](const GeometryPart& p) { return !p.record; });
  if (needsTemplate && (parts.empty() || !parts.front()->DataAs<CPart>()))
    throw LevelError(level, "it has no part 0 to build the imported parts from");
  // Parts 0 ... n - 1 go, and so does every entry with a number an imported part
  // takes (a second entry of a number included), since a part left with that
  // number would shadow the new one. Parts further behind a gap stay.
  const size_t gone = std::max(parts.size(), g.parts.size());
  if (arti.SubEntries)
    for (const auto& e : *arti.SubEntries) {
      const int32_t i = e->Index - CEntry::PartIndexOf(level, 0);
      if (e->Id == ids::kPart && i >= 0 && static_cast<size_t>(i) < gone) plan.oldParts.push_back(e);
    }

  if (g.transform)
    if (const auto tr = arti.GetDataEntry(ids::kTransform, level)) {
      auto m = std::make_shared<CMatrix>();
      for (int16_t k = 0; k < 16; ++k) m->SetItem(k / 4, k % 4, (*g.transform)[static_cast<size_t>(k)]);
      plan.changes.push_back({tr, std::move(m), {}, 0});
    }
  // The other frames first: they may take frame 0's lists, which are then free to be taken.
  PlanFrames(plan, arti, level, g);
  const auto take = [spare](auto LevelGeometry::*list) { return spare ? &(spare->*list) : nullptr; };
  // Without damage offsets the damaged list becomes zeros, one per position;
  // with neither, it has nothing to take its size from and stays.
  std::vector<Vector4> zeros(g.damage.empty() ? g.positions.size() : 0);
  PlanList<CVector4>(plan, arti, ids::kVertices, level, true, g.damage.empty() ? zeros : g.damage, g.listLengths[1],
                     "damage offsets", 0, g.damage.empty() ? &zeros : take(&LevelGeometry::damage));
  PlanList<CVector4>(plan, arti, ids::kVertices, level, false, g.positions, g.listLengths[0], "vertex positions", 0,
                     take(&LevelGeometry::positions));
  PlanList<CVector4>(plan, arti, ids::kNormals, level, false, g.normals, g.listLengths[2], "normals", 0,
                     take(&LevelGeometry::normals));
  PlanList<CVector2>(plan, arti, ids::kUV, level, false, g.uv, g.listLengths[3], "texture coordinates", 0,
                     take(&LevelGeometry::uv));
  PlanList<CVector4>(plan, arti, ids::kDollarN, level, false, g.dollarN, g.listLengths[4], "\"$n\" vectors", 0,
                     take(&LevelGeometry::dollarN));

  std::vector<std::pair<int32_t, std::shared_ptr<CEntry>>> built;
  built.reserve(g.parts.size());
  for (size_t i = 0; i < g.parts.size(); ++i) {
    const GeometryPart& a = g.parts[i];
    auto e = a.record ? PartFromRecord(level, i, *a.record) : BuildPart(*TemplateOf(parts, g, a), level, i, a);
    built.emplace_back(a.record ? a.record->rank : static_cast<int32_t>(i), std::move(e));
  }
  std::ranges::stable_sort(built, {}, &std::pair<int32_t, std::shared_ptr<CEntry>>::first);
  for (auto& b : built) plan.newParts.push_back(std::move(b.second));
  return plan;
}

void ApplyPlan(CEntry& arti, LevelPlan& plan) {
  plan.before.clear();
  if (arti.SubEntries) plan.subEntries = *arti.SubEntries;
  plan.objectCount = arti.Count;
  for (auto& ch : plan.changes) {
    plan.before.push_back({ch.entry, ch.entry->Data, ch.entry->Count, ch.entry->Length});
    ch.entry->Data = std::move(ch.data);
    if (ch.count) {
      ch.entry->Count = *ch.count;
      ch.entry->Length = ch.length;
    }
  }
  if (!plan.keepPlaces || plan.oldParts.empty()) {
    for (const auto& e : plan.oldParts) arti.RemoveSubEntry(e.get());
    for (auto& e : plan.newParts) arti.AddSubEntry(std::move(e));
    return;
  }
  // The new parts take the old ones' places in turn; any beyond them follow
  // the last of those places.
  CArrayData<CEntry> list;
  list.Reserve(static_cast<size_t>(arti.SubEntries->Count()) + plan.newParts.size());
  size_t next = 0, seen = 0;
  for (const auto& e : *arti.SubEntries) {
    if (std::ranges::find(plan.oldParts, e) == plan.oldParts.end()) {
      list.Add(e);
      continue;
    }
    if (next < plan.newParts.size()) list.Add(std::move(plan.newParts[next++]));
    if (++seen == plan.oldParts.size())
      while (next < plan.newParts.size()) list.Add(std::move(plan.newParts[next++]));
  }
  arti.Count += list.Count() - arti.SubEntries->Count();
  *arti.SubEntries = std::move(list);
}

void RevertPlan(CEntry& arti, LevelPlan& plan) {
  for (auto b = plan.before.rbegin(); b != plan.before.rend(); ++b) {
    b->entry->Data = b->data;
    b->entry->Count = b->count;
    b->entry->Length = b->length;
  }
  if (plan.subEntries) *arti.SubEntries = *plan.subEntries;
  arti.Count = plan.objectCount;
}

// The part entry as the level holds it, for an import that restores it exactly.
PartRecord RecordOf(const CEntry& e, const CPart& p, int32_t rank) {
  PartRecord r;
  r.index = e.Index, r.flags = e.flags, r.length = e.Length, r.count = e.Count, r.rank = rank;
  CPart rows = *p.GetCopy();
  rows.IndexRows = CArrayData<CPartIndex>();
  rows.IndexData = CArrayData<CRawData>();
  CByteStream head;
  rows.WriteData(head);
  p.IndexRows.WriteData(head);
  r.head = head.TakeBytes();
  for (const auto& blob : p.IndexData) r.lists.emplace_back(blob->GetData().begin(), blob->GetData().end());
  return r;
}

template <class List>
std::optional<int32_t> LengthOf(const std::shared_ptr<CEntry>& e) {
  if (e && e->DataAs<List>()) return e->Length;
  return std::nullopt;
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
      g.animationDamage.push_back(Records<CVector4, Vector4>(object.GetDataEntry(ids::kVertices, level, a, true)));
    }

  g.listLengths = {LengthOf<CVector4>(object.GetDataEntry(ids::kVertices, level)),
                   LengthOf<CVector4>(object.GetDataEntry(ids::kVertices, level, 0, true)),
                   LengthOf<CVector4>(object.GetDataEntry(ids::kNormals, level)),
                   LengthOf<CVector2>(object.GetDataEntry(ids::kUV, level)),
                   LengthOf<CVector4>(object.GetDataEntry(ids::kDollarN, level))};

  const auto parts = LevelParts(object, level);
  // Each part's place among the level's parts in the object's list.
  std::vector<int32_t> ranks(parts.size(), 0);
  if (object.SubEntries) {
    int32_t rank = 0;
    for (const auto& e : *object.SubEntries)
      for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i] == e) ranks[i] = rank++;
  }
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
    out.record = RecordOf(*parts[i], *p, ranks[i]);
  }
  return g;
}

namespace {

// The checks no level can pass, and the levels told apart by their low four
// bits only: a second level number naming the same entries would import the
// same geometry into them twice.
std::vector<int32_t> CheckGeometry(const LevelGeometry& geometry, const std::vector<int32_t>& levels) {
  if (geometry.parts.size() > static_cast<size_t>(kMaxParts))
    throw GeometryValueError("it has " + std::to_string(geometry.parts.size()) + " parts; a level holds at most " +
                             std::to_string(kMaxParts));
  for (size_t i = 0; i < geometry.parts.size(); ++i) CheckPartValues(geometry.parts[i], i);
  std::vector<int32_t> unique;
  for (int32_t level : levels)
    if (std::ranges::none_of(unique, [&](int32_t l) { return (l & 15) == (level & 15); })) unique.push_back(level);
  return unique;
}

}  // namespace

struct PlannedImport::Plans {
  std::vector<LevelPlan> levels;
};

PlannedImport::PlannedImport(const LevelGeometry& geometry, const CEntry& object, const std::vector<int32_t>& levels)
    : plans_(std::make_unique<Plans>()) {
  for (int32_t level : CheckGeometry(geometry, levels)) plans_->levels.push_back(PlanLevel(object, level, geometry));
}
PlannedImport::PlannedImport(LevelGeometry&& geometry, const CEntry& object, int32_t level)
    : plans_(std::make_unique<Plans>()) {
  for (int32_t l : CheckGeometry(geometry, {level})) plans_->levels.push_back(PlanLevel(object, l, geometry, &geometry));
}
PlannedImport::PlannedImport(PlannedImport&&) noexcept = default;
PlannedImport& PlannedImport::operator=(PlannedImport&&) noexcept = default;
PlannedImport::~PlannedImport() = default;

void PlannedImport::Apply(CEntry& object) {
  for (LevelPlan& plan : plans_->levels) ApplyPlan(object, plan);
}

void PlannedImport::Revert(CEntry& object) {
  for (auto plan = plans_->levels.rbegin(); plan != plans_->levels.rend(); ++plan) RevertPlan(object, *plan);
  plans_->levels.clear();
}

std::vector<std::pair<int32_t, bool>> PlannedImport::Levels() const {
  std::vector<std::pair<int32_t, bool>> out;
  for (const LevelPlan& plan : plans_->levels) out.emplace_back(plan.level, plan.checkSpheres);
  return out;
}

void PlannedImport::ApplyChecked(CEntry& object) {
  Apply(object);
  for (const LevelPlan& plan : plans_->levels)
    if (const auto broken = ValidateLevel(object, plan.level, plan.checkSpheres)) {
      Revert(object);
      throw LevelError(plan.level, "it would break a rule of the format: " + *broken);
    }
}

void ImportLevelGeometry(const LevelGeometry& geometry, CEntry& object, const std::vector<int32_t>& levels) {
  PlannedImport(geometry, object, levels).ApplyChecked(object);
}

void ImportLevelGeometry(LevelGeometry&& geometry, CEntry& object, int32_t level) {
  PlannedImport(std::move(geometry), object, level).ApplyChecked(object);
}

std::vector<LevelOutcome> ImportLevelGeometryEach(const LevelGeometry& geometry, CEntry& object,
                                                  const std::vector<int32_t>& levels) {
  std::vector<LevelOutcome> out;
  for (int32_t level : CheckGeometry(geometry, levels)) {
    LevelOutcome& o = out.emplace_back();
    o.level = level;
    try {
      LevelPlan plan = PlanLevel(object, level, geometry);
      ApplyPlan(object, plan);
      if (const auto broken = ValidateLevel(object, level, plan.checkSpheres)) {
        RevertPlan(object, plan);
        throw LevelError(level, "it would break a rule of the format: " + *broken);
      }
    } catch (const LevelError& e) {
      o.refusal = e.Reason();
      o.error = std::current_exception();
    } catch (const BrindleError& e) {
      o.refusal = e.what();
      o.error = std::current_exception();
    }
  }
  return out;
}

std::vector<std::string> NotImportedLines(const std::vector<LevelOutcome>& outcomes) {
  std::vector<std::string> lines;
  for (const LevelOutcome& o : outcomes)
    if (o.error) lines.push_back(LevelName(o.level) + " was not imported: " + o.refusal);
  if (!outcomes.empty() && lines.size() == outcomes.size()) std::rethrow_exception(outcomes.front().error);
  return lines;
}
