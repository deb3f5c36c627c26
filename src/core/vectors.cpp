/*
 * Implements the two float-record lists over shared helpers that take the record type as a
 * parameter. A list gets its records by SetCount, ReadData or TakeRecords, and these three also
 * set the sized flag that Count insists on. SetRecords and SetItem then replace values without
 * changing the number of records. Records read from a stream stay shared with it until a method
 * asks for a mutable vector, and writing hands the held bytes over as one block.
 */
#include "core/vectors.h"

#include <algorithm>
#include <string>

#include "core/byte_stream.h"
#include "common/errors.h"
#include "core/host.h"

namespace {

template <class R>
void SizeList(CCowArray<R>& items, bool& sized, int32_t count) {
  if (count < 1) throw OutOfRangeError("a vector list of " + std::to_string(count) + " records");
  // Earlier records are dropped, not kept up to the new count: every record starts again as zeros.
  items.Assign(std::vector<R>(static_cast<size_t>(count)));
  sized = true;
}

template <class R>
void SetList(CCowArray<R>& items, std::span<const R> records) {
  // The sizes must match because the copy below writes over existing records and cannot grow the
  // list.
  if (records.size() != items.size())
    throw OutOfRangeError(std::to_string(records.size()) + " vector records for a list of " + std::to_string(items.size()));
  std::copy(records.begin(), records.end(), items.Mutable().begin());
}

template <class R>
void TakeList(CCowArray<R>& items, bool& sized, std::vector<R> records) {
  if (records.empty()) throw OutOfRangeError("a vector list of 0 records");
  items.Assign(std::move(records));
  sized = true;
}

template <class R>
void ReadList(CByteStream& file, CCowArray<R>& items, bool& sized, int32_t count) {
  if (count < 1)
    throw OutOfRangeError("its count is " + std::to_string(count) + ", and a vector list holds at least one record");
  // Widened before multiplying so that the product cannot wrap: 268,435,456 records of 16 bytes
  // make 4,294,967,296, which 32 bits would hold as 0.
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(R);
  file.Require(bytes);
  items.Share(file.Share(static_cast<size_t>(bytes)));
  sized = true;
}

void CheckIndex(int32_t index, size_t size) {
  if (index < 0 || static_cast<size_t>(index) >= size)
    throw OutOfRangeError("vector record " + std::to_string(index) + " of " + std::to_string(size));
}

void CheckSized(bool sized) {
  if (!sized) throw OutOfRangeError("the vector list has not been sized");
}

}  // namespace

// Other is read through its Item, so where it is shorter, each missing record brings up the host
// message and adds zeros: with 5 records here and 3 there, records 3 and 4 keep their values after
// two messages. Surplus records of Other are ignored.
void CVector4::AddVector4(const CVector4& Other) {
  std::vector<Vector4>& items = items_.Mutable();
  for (size_t i = 0; i < items.size(); ++i) {
    const Vector4 o = Other.Item(static_cast<int32_t>(i));
    items[i].X = o.X + items[i].X;
    items[i].Y = o.Y + items[i].Y;
    items[i].Z = o.Z + items[i].Z;
    items[i].W = o.W + items[i].W;
  }
}

int32_t CVector4::Count() const {
  CheckSized(sized_);
  return static_cast<int32_t>(items_.size());
}
void CVector4::SetCount(int32_t Value) { SizeList(items_, sized_, Value); }
void CVector4::ReadData(CByteStream& file, int32_t Count) { ReadList(file, items_, sized_, Count); }
void CVector4::WriteData(CByteStream& file) { file.WriteBlock(items_.Bytes().data(), items_.Bytes().size()); }

Vector4 CVector4::Item(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= items_.size()) {
    host::ShowMessage(kVectorItemError);
    return Vector4{};
  }
  return items_[static_cast<size_t>(Index)];
}

void CVector4::SetItem(int32_t Index, const Vector4& Value) {
  // Checked before Mutable, so a refused index does not cost shared records their sharing.
  CheckIndex(Index, items_.size());
  items_.Mutable()[static_cast<size_t>(Index)] = Value;
}

void CVector4::SetRecords(std::span<const Vector4> records) { SetList(items_, records); }
void CVector4::TakeRecords(std::vector<Vector4> records) { TakeList(items_, sized_, std::move(records)); }

int32_t CVector2::Count() const {
  CheckSized(sized_);
  return static_cast<int32_t>(items_.size());
}
void CVector2::SetCount(int32_t Value) { SizeList(items_, sized_, Value); }
void CVector2::ReadData(CByteStream& file, int32_t Count) { ReadList(file, items_, sized_, Count); }
void CVector2::WriteData(CByteStream& file) { file.WriteBlock(items_.Bytes().data(), items_.Bytes().size()); }

Vector2 CVector2::Item(int32_t Index) const {
  CheckIndex(Index, items_.size());
  return items_[static_cast<size_t>(Index)];
}

void CVector2::SetItem(int32_t Index, const Vector2& Value) {
  CheckIndex(Index, items_.size());
  items_.Mutable()[static_cast<size_t>(Index)] = Value;
}

void CVector2::SetRecords(std::span<const Vector2> records) { SetList(items_, records); }
void CVector2::TakeRecords(std::vector<Vector2> records) { TakeList(items_, sized_, std::move(records)); }
