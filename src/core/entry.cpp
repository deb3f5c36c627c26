/*
 * Reads, writes, searches and edits trees of 16-byte entry records. A nonzero Length makes a data
 * entry, whose payload comes from the payload kinds; Length 0 makes a container, whose sub-entries
 * ReadRecord reads by calling ReadData again. On the way back up each container adds its
 * sub-entry's position to an error, so the first caller gets the full path. A chain of Nesting
 * objects carries depth and block offsets down to stop loops. For writing, Offs must already be
 * absolute, since WriteEntryData derives the stored distance from it.
 */
#include "core/entry.h"

#include <string>

#include "core/byte_stream.h"
#include "common/errors.h"
#include "core/mdl_main.h"

int32_t CEntry::TotalSubCount() const {
  if (IsDataEntry() || !SubEntries) return 0;
  int32_t total = 0;
  for (const auto& e : *SubEntries) total += e->TotalSubCount();
  return total;
}

void CEntry::AddSubEntry(std::shared_ptr<CEntry> Entry) {
  if (!Entry) return;
  if (!SubEntries) SubEntries.emplace();
  const std::string t = IdToText(Entry->Id);
  for (int32_t i = 1; i <= SubEntries->Count(); ++i) {
    // The test is strictly greater, so equal Ids are passed over: adding "pr" to "nm", "pr", "vt"
    // inserts at position 3.
    if (IdToText(SubEntries->Item(i)->Id) > t) {
      SubEntries->AddBefore(std::move(Entry), i);
      // Count goes into the record and tells a reader how many sub-records follow, so it must
      // change together with the list.
      ++Count;
      return;
    }
  }
  SubEntries->Add(std::move(Entry));
  ++Count;
}

void CEntry::RemoveSubEntry(const CEntry* Entry) {
  if (!Entry || !SubEntries) return;
  const int32_t i = SubEntries->Find(Entry);
  if (i < 1) return;
  SubEntries->Remove(i);
  --Count;
}

std::shared_ptr<CEntry> CEntry::GetSubEntry(int32_t id, std::optional<int32_t> index) const {
  if (IsDataEntry() || !SubEntries) return nullptr;
  // The first match in list order wins; without an index, the Id alone decides.
  for (const auto& e : *SubEntries)
    if (e->Id == id && (!index || e->Index == *index)) return e;
  return nullptr;
}

std::shared_ptr<CEntry> CEntry::GetPartEntry(int32_t Level, int32_t PartIndex) const {
  // Level 2 and part 5 give the index 2 * 4096 + 5 = 8197.
  return GetSubEntry(ids::kPart, PartIndexOf(Level, PartIndex));
}

std::shared_ptr<CEntry> CEntry::GetDataEntry(int32_t id, int32_t Level, int32_t AnimIndex, bool Damaged) const {
  // Level 1, animation 3 and damaged give the index 1 + 48 + 32768 = 32817.
  return GetSubEntry(id, DataIndexOf(Level, AnimIndex, Damaged));
}

std::shared_ptr<CEntry> CEntry::GetCopy() const {
  auto copy = std::make_shared<CEntry>();
  copy->Id = Id;
  copy->Index = Index;
  copy->flags = flags;
  copy->Length = Length;
  copy->Count = Count;
  copy->Offs = Offs;
  copy->RealOffs = RealOffs;
  if (SubEntries) copy->SubEntries = SubEntries->GetCopy();
  if (Data) copy->Data = Data->GetPayloadCopy();
  return copy;
}

namespace {

std::string PathText(const std::vector<int32_t>& path) {
  std::string text;
  for (int32_t p : path) text += (text.empty() ? "entry " : ", entry ") + std::to_string(p);
  return text;
}

}  // namespace

// The base class is initialized before the members, so the message is built while reason and path
// still hold their values; only then are they moved.
EntryReadError::EntryReadError(std::string reason, std::vector<int32_t> path)
    : DamagedFileError(path.empty() ? reason : PathText(path) + ": " + reason),
      reason_(std::move(reason)),
      path_(std::move(path)) {}

std::string EntryReadError::Describe(const std::string& place) const {
  return place + (path_.empty() ? "" : ", " + PathText(path_)) + ": " + reason_;
}

// The path {2} below position 7 becomes {7, 2}. Building from the bare reason_ keeps the old path
// text from being repeated in the new message.
EntryReadError EntryReadError::Within(int32_t Position) const {
  std::vector<int32_t> path{Position};
  path.insert(path.end(), path_.begin(), path_.end());
  return EntryReadError(reason_, std::move(path));
}

void CEntry::ReadData(CByteStream& file, const CPayloadKinds& Kinds) { ReadData(file, Kinds, nullptr); }

void CEntry::ReadData(CByteStream& file, const CPayloadKinds& kinds, const Nesting* nesting) {
  // Whatever goes wrong below is told as a fault of this entry, in words for the user.
  try {
    ReadRecord(file, kinds, nesting);
  } catch (const EntryReadError&) {
    // This error already carries its path. It has to pass before the broader handlers, which would
    // replace it with one that has an empty path.
    throw;
  } catch (const TruncatedDataError&) {
    throw EntryReadError("its data lies past the end of the file", {});
  } catch (const BrindleError& e) {
    throw EntryReadError(e.what(), {});
  }
}

void CEntry::ReadRecord(CByteStream& file, const CPayloadKinds& kinds, const Nesting* nesting) {
  RealOffs = file.CurrentOffset();
  // A record reached again through another container counts again; the loop test below stops only
  // containers that hold themselves.
  file.CountEntry();
  const int32_t w0 = file.ReadInt32();
  const int32_t w1 = file.ReadInt32();
  // The low 8 bits are flags and the upper 24 a signed Length: 0x4001 gives flags 1 and Length 64.
  flags = GetBits(w1, 0, 7);
  Length = ShiftRight(w1, 8);
  // Flag bit 0 splits the first word: 0x70722005 gives Id 0x7072 ("pr") and Index 0x2005, which is
  // 8197.
  if (flags & 1) {
    Index = GetBits(w0, 0, 15);
    Id = ShiftRight(w0, 16);
  } else {
    Id = w0;
  }
  Count = file.ReadInt32();
  Offs = file.ReadInt32();

  const uint64_t size = file.Size();
  if (IsDataEntry()) {
    // Offs counts from the start of this record; the sum is made in 64 bits so that it cannot
    // overflow.
    const int64_t at = int64_t{RealOffs} + Offs;
    if (at < 0) throw DamagedFileError("its data lies before the start of the file");
    if (static_cast<uint64_t>(at) > size) throw DamagedFileError("its data lies past the end of the file");
    // A blob reads its Length. Every other kind reads what its layout and its
    // Count say, whatever Length says, and checks that as it reads.
    if (kinds.ReadsLength(Id)) {
      if (Length < 0) throw DamagedFileError("its length is negative");
      if (static_cast<uint64_t>(Length) > size - static_cast<uint64_t>(at))
        throw DamagedFileError("its data lies past the end of the file");
    }
    file.SeekAbs(at);
    Data = kinds.Read(file, *this);
  } else {
    if (Count < 0) throw DamagedFileError("its count of sub-entries is negative");
    // The stored offset counts units of 16 bytes. Testing it before the multiplication keeps the
    // product within 32 bits.
    if (Offs < INT32_MIN / 16 || Offs > INT32_MAX / 16)
      throw DamagedFileError("its sub-entry offset is out of range");
    Offs *= 16;
    const int64_t block = int64_t{RealOffs} + Offs;
    if (block < 0) throw DamagedFileError("its sub-entries lie before the start of the file");
    if (static_cast<uint64_t>(block) > size ||
        uint64_t{16} * static_cast<uint64_t>(Count) > size - static_cast<uint64_t>(block))
      throw DamagedFileError("its sub-entries lie past the end of the file");
    // An entry from the tables has no parent and gets depth 1; containers at depth 8 still pass,
    // and depth 9 throws.
    const int depth = nesting ? nesting->depth + 1 : 1;
    if (depth > kMaxNesting)
      throw DamagedFileError("containers nest more than " + std::to_string(kMaxNesting) + " deep here");
    // Only a container that reads records can loop; an empty one reads nothing, wherever it points.
    if (Count > 0)
      for (const Nesting* n = nesting; n; n = n->parent)
        if (n->block == block)
          throw DamagedFileError(n == nesting ? "it contains itself" : "it contains a container that holds it");
    // This link lives in the current call and points to the caller's; both outlast the reads of
    // the sub-entries below.
    const Nesting here{kinds, nesting, block, depth};
    SubEntries.emplace();
    // The bounds test above limits Count to what the file can hold, so a damaged count cannot
    // reserve more than that.
    SubEntries->Reserve(static_cast<size_t>(Count));
    file.SeekAbs(block);
    for (int32_t i = 0; i < Count; ++i) {
      auto sub = NewInstance();
      try {
        sub->ReadData(file, kinds, &here);
      } catch (const EntryReadError& e) {
        throw e.Within(i + 1);
      }
      SubEntries->Add(std::move(sub));
    }
  }
  // Reading the payload or sub-entries moved the position; the caller's loop expects the next
  // record here.
  file.SeekAbs(int64_t{RealOffs} + 16);
}

void CEntry::WriteEntryData(CByteStream& file) {
  RealOffs = file.CurrentOffset();
  const std::string what = "entry \"" + IdToText(Id) + "\"";
  if (flags < 0 || flags > 255) throw OverflowError("the flags of " + what + " do not fit 8 bits");
  int32_t w0 = Id;
  if (flags & 1) {
    // The 16-bit index is shown signed by the editor, so both readings are accepted.
    if (Index < -32768 || Index > 65535)
      throw OverflowError("the index " + std::to_string(Index) + " of " + what + " does not fit 16 bits");
    // Masking stores -1 and 65535 alike as 0xFFFF. ShiftLeft throws if the Id is too large for the
    // upper half.
    w0 = ShiftLeft(Id, 16) | (Index & 0xFFFF);
  }
  const int32_t w1 = ShiftLeft(Length, 8) | flags;
  // With Offs 512 and the record at 256 the distance is 256: a data entry stores 256, a container
  // 16. The division drops a remainder, so sub-entries must start a multiple of 16 bytes from the
  // record.
  const int64_t rel = int64_t{Offs} - RealOffs;
  file.WriteInt32(w0);
  file.WriteInt32(w1);
  file.WriteInt32(Count);
  file.WriteInt32(static_cast<int32_t>(IsDataEntry() ? rel : rel / 16));
}

void CEntry::WriteContentData(CByteStream& file) {
  if (IsDataEntry() && Data) Data->WriteData(file);
}

void CHeaderEntry::ReadData(CByteStream& file) {
  RealOffs = file.CurrentOffset();
  Id = file.ReadInt32();
  const int32_t w = file.ReadInt32();
  // The low 5 bits are flags and the rest the object count: 0x61 gives flags 1 and ObjCount 3.
  flags = GetBits(w, 0, 4);
  ObjCount = ShiftRight(w, 5);
  MiscCount = file.ReadInt32();
  Offs = ShiftLeft(file.ReadInt32(), 4);
}

int32_t CHeaderEntry::WriteData(CByteStream& file) const {
  file.WriteInt32(Id);
  file.WriteInt32(ShiftLeft(ObjCount, 5) | flags);
  file.WriteInt32(MiscCount);
  file.WriteInt32(Offs / 16);
  return 0;
}
