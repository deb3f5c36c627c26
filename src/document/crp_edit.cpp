/*
 * Removes and duplicates entries while keeping the counts held beside each list in step, and takes
 * one level out of an object: its mask first, then the sub-entries found for that level.
 */
#include "document/crp_file.h"
#include "records/base.h"

void CCRPFile::RemoveObject(int32_t Index) {
  Objects.Remove(Index);
  --Header.ObjCount;
}

void CCRPFile::RemoveMisc(int32_t Index) {
  Misc.Remove(Index);
  --Header.MiscCount;
}

int32_t CCRPFile::DupObject(int32_t Index) {
  auto copy = Objects.Item(Index)->GetCopy();
  Objects.Add(std::move(copy));
  ++Header.ObjCount;
  // The copy was added at the end, so the count is its 1-based position.
  return Objects.Count();
}

int32_t CCRPFile::DupMisc(int32_t Index) {
  auto copy = Misc.Item(Index)->GetCopy();
  Misc.Add(std::move(copy));
  ++Header.MiscCount;
  return Misc.Count();
}

void CEntry::RemoveLevelEntries(int32_t Level) {
  const auto base = GetSubEntry(ids::kBase, 0);
  CBase* d = base ? base->DataAs<CBase>() : nullptr;
  if (!d) return;
  int32_t found = 0;
  // Stops at the smaller of the two counts, and at the first mask that carries the number.
  for (int32_t i = 1; i <= d->LevelCount && i <= d->LevelMasks.Count(); ++i)
    if (d->LevelNumber(i) == Level) {
      found = i;
      break;
    }
  // A level number that no mask carries changes nothing, so the record stays consistent.
  if (found == 0) return;
  d->LevelMasks.Remove(found);
  --d->LevelCount;
  // The base record has lost one mask, and Length is written back as held, so it has to shrink
  // here.
  base->Length -= CBase::kMaskSize;

  int32_t n = 0;
  while (GetPartEntry(Level, n)) ++n;
  for (int32_t j = 0; j <= n; ++j) RemoveSubEntry(GetPartEntry(Level, j).get());
  for (int32_t a = 0; a <= d->AnimCount; ++a) {
    RemoveSubEntry(GetDataEntry(ids::kVertices, Level, a, true).get());
    RemoveSubEntry(GetDataEntry(ids::kVertices, Level, a, false).get());
  }
  for (int32_t id : {ids::kNormals, ids::kUV, ids::kDollarN, ids::kDz, ids::kTransform})
    RemoveSubEntry(GetDataEntry(id, Level, 0, false).get());
}
