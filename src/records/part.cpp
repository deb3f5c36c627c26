/*
 * Reads, writes and searches a geometry part: a fixed block of 48 bytes, 16-byte info rows, 8-byte
 * index rows, then the index lists that the index rows point to. Row offsets count from the end of
 * the rows, so the reader and the writer both note that position before they seek. IndexRows and
 * IndexData are parallel, row i describing blob i, and must be kept in step. The size of the blobs
 * is not in the record but in the part's entry.
 */
#include "records/part.h"

#include <algorithm>
#include <string>

#include "core/byte_stream.h"
#include "core/entry.h"
#include "common/errors.h"
#include "core/mdl_main.h"

int32_t CPartInfo::OffsIndex() const {
  // The division is done in floating point, so a byte offset between two elements is rounded, not
  // cut: 40 bytes in a 16-byte list are 2.5 elements and give 2, while 56 are 3.5 and give 4.
  return static_cast<int32_t>(RoundHalfEven(static_cast<double>(Offs) / ElementSize()));
}

void CPartInfo::SetOffsIndex(int64_t Value) {
  // Multiplied in 64 bits so that the test sees the true product: 134217728 elements of 16 bytes
  // make 2147483648, one more than the field can hold.
  const int64_t bytes = Value * ElementSize();
  if (bytes < INT32_MIN || bytes > INT32_MAX)
    throw OverflowError("the offset " + std::to_string(Value) + " does not fit the 32-bit byte offset");
  Offs = static_cast<int32_t>(bytes);
}

int32_t CPartInfo::Count() const {
  return static_cast<int32_t>(RoundHalfEven(static_cast<double>(Length) / ElementSize()));
}

void CPartInfo::SetCount(int64_t Value) {
  const int64_t bytes = Value * ElementSize();
  // The largest counts that pass are 2047 elements of 16 bytes (32752) and 4095 of 8 bytes
  // (32760).
  if (bytes < INT16_MIN || bytes > INT16_MAX)
    throw OverflowError("the count " + std::to_string(Value) + " does not fit the 16-bit byte length");
  Length = static_cast<int16_t>(bytes);
}

void CPartInfo::ReadData(CByteStream& file) {
  UnkInt1 = file.ReadInt32();
  Offs = file.ReadInt32();
  Length = file.ReadInt16();
  Id = file.ReadInt16();
  Level = file.ReadInt16();
  IndexRowRef = file.ReadInt16();
}

void CPartInfo::WriteData(CByteStream& file) const {
  file.WriteInt32(UnkInt1);
  file.WriteInt32(Offs);
  file.WriteInt16(Length);
  file.WriteInt16(Id);
  file.WriteInt16(Level);
  file.WriteInt16(IndexRowRef);
}

void CPartIndex::ReadData(CByteStream& file) {
  Index = file.ReadInt16();
  Id = file.ReadInt16();
  Offset = file.ReadInt32();
}

void CPartIndex::WriteData(CByteStream& file) const {
  file.WriteInt16(Index);
  file.WriteInt16(Id);
  file.WriteInt32(Offset);
}

std::shared_ptr<CPartInfo> CPart::GetInfoRow(int32_t Id) const {
  for (const auto& r : InfoRows)
    if (r->Id == Id) return r;
  return nullptr;
}

std::shared_ptr<CPartIndex> CPart::GetIndexRow(int32_t Id) const {
  for (const auto& r : IndexRows)
    if (r->Id == Id) return r;
  return nullptr;
}

std::shared_ptr<CRawData> CPart::GetIndexData(int32_t Id) const {
  // The Id is matched in the row and the blob taken from the same position; the first match wins.
  // The second bound covers a part with fewer blobs than rows.
  for (int32_t i = 1; i <= IndexRows.Count() && i <= IndexData.Count(); ++i)
    if (IndexRows.Item(i)->Id == Id) return IndexData.Item(i);
  return nullptr;
}

std::shared_ptr<CPart> CPart::GetCopy() const {
  auto copy = std::make_shared<CPart>(*this);
  copy->InfoRows = InfoRows.GetCopy();
  copy->IndexRows = IndexRows.GetCopy();
  copy->IndexData = IndexData.GetCopy();
  return copy;
}

void CPart::ReadData(CByteStream& file, const CEntry& Entry) {
  // The part's own bytes: from here, Entry.Length of them. Its index lists must
  // lie inside them, behind the rows, or a save would write them over other
  // data or far away from it.
  const int64_t start = file.CurrentOffset();
  FillMode = file.ReadInt16();
  UnkShort1 = file.ReadInt16();
  MaterialIndex = file.ReadInt16();
  UnkShort2 = file.ReadInt16();
  BoundSphereX = file.ReadFloat();
  BoundSphereY = file.ReadFloat();
  BoundSphereZ = file.ReadFloat();
  BoundSphereR = file.ReadFloat();
  UnkType1 = file.ReadInt32();
  UnkType2 = file.ReadInt32();
  UnkType3 = file.ReadInt32();
  UnkType4 = file.ReadInt32();
  CountInfo = file.ReadInt32();
  CountIndex = file.ReadInt32();
  if (CountInfo < 0 || CountIndex < 0) throw DamagedFileError("its part record has a negative row count");
  // Both counts are known not to be negative here, which the unsigned casts rely on; 64 bits keep
  // large counts from wrapping.
  file.Require(16 * uint64_t(CountInfo) + 8 * uint64_t(CountIndex));
  InfoRows.ReadData(file, CPartInfo{}, CountInfo);
  IndexRows.ReadData(file, CPartIndex{}, CountIndex);
  const int64_t B = file.CurrentOffset();
  // The room behind the rows, cut off at the end of the file. For a part at 1000 with Length 200,
  // 3 info rows and 2 index rows, B is 1000 + 48 + 48 + 16 = 1112 and the area 88, so lists of 60
  // bytes may start at offsets 0 to 28. If the rows overrun the part, the area is negative and the
  // first index row is refused.
  const int64_t area = std::min<int64_t>(start + Entry.Length, static_cast<int64_t>(file.Size())) - B;
  int32_t n = 0;
  for (const auto& row : IndexRows) {
    ++n;
    if (Entry.Count < 0) throw DamagedFileError("its count (the size of every index list) is negative");
    if (row->Offset < 0 || row->Offset > area || Entry.Count > area - row->Offset)
      throw DamagedFileError("its index list " + std::to_string(n) + " lies outside the part");
    auto blob = std::make_shared<CRawData>();
    // A Count of 0 gives empty index lists.
    if (Entry.Count > 0) {
      file.SeekAbs(B + row->Offset);
      blob->ReadData(file, Entry.Count);
    }
    IndexData.Add(std::move(blob));
  }
}

uint64_t CPart::WrittenSize() const {
  const int64_t B = kFixedSize + 16 * int64_t{InfoRows.Count()} + 8 * int64_t{IndexRows.Count()};
  // Blobs may lie in any order, with gaps or overlaps, so the size is the furthest end and not a
  // sum. With B at 112, blobs of 60 bytes at offsets 0 and 64 give 112 + 64 + 60 = 236.
  int64_t end = B;
  for (int32_t i = 1; i <= IndexRows.Count() && i <= IndexData.Count(); ++i)
    end = std::max<int64_t>(end, B + IndexRows.Item(i)->Offset + IndexData.Item(i)->Size());
  return static_cast<uint64_t>(end);
}

void CPart::WriteData(CByteStream& file) {
  // Checked before anything is written; the loop below takes a blob for every row.
  if (IndexRows.Count() != IndexData.Count())
    throw LayoutError("a geometry part has " + std::to_string(IndexRows.Count()) + " index rows but " +
                      std::to_string(IndexData.Count()) + " index blobs");
  file.WriteInt16(FillMode);
  file.WriteInt16(UnkShort1);
  file.WriteInt16(MaterialIndex);
  file.WriteInt16(UnkShort2);
  file.WriteFloat(BoundSphereX);
  file.WriteFloat(BoundSphereY);
  file.WriteFloat(BoundSphereZ);
  file.WriteFloat(BoundSphereR);
  file.WriteInt32(UnkType1);
  file.WriteInt32(UnkType2);
  file.WriteInt32(UnkType3);
  file.WriteInt32(UnkType4);
  // These are the stored counts, not the lengths of the lists, so code that adds or removes rows
  // must set them as well.
  file.WriteInt32(CountInfo);
  file.WriteInt32(CountIndex);
  InfoRows.WriteData(file);
  IndexRows.WriteData(file);
  // Taken only once the rows are written, since their offsets are measured from here.
  const int64_t B = file.CurrentOffset();
  int64_t end = B;
  for (int32_t i = 1; i <= IndexRows.Count(); ++i) {
    if (IndexRows.Item(i)->Offset < 0)
      throw LayoutError("index row " + std::to_string(i) + " of a geometry part points before its index lists");
    file.SeekAbs(B + IndexRows.Item(i)->Offset);
    IndexData.Item(i)->WriteData(file);
    end = std::max<int64_t>(end, file.CurrentOffset());
  }
  file.SeekAbs(end);
}
