#include "core/vectors.h"

#include <string>

#include "core/byte_stream.h"
#include "common/errors.h"
#include "core/host.h"

namespace {

template <class R>
void SizeList(std::vector<R>& items, bool& sized, int32_t count) {
  if (count < 1) throw OutOfRangeError("a vector list of " + std::to_string(count) + " records");
  items.assign(static_cast<size_t>(count), R{});
  sized = true;
}

template <class R>
void ReadList(CByteStream& file, std::vector<R>& items, bool& sized, int32_t count) {
  if (count < 1)
    throw OutOfRangeError("its count is " + std::to_string(count) + ", and a vector list holds at least one record");
  // Checked before allocating, so a damaged count cannot exhaust memory.
  file.Require(static_cast<uint64_t>(count) * sizeof(R));
  SizeList(items, sized, count);
  file.ReadBlock(items.data(), items.size() * sizeof(R));
}

void CheckIndex(int32_t index, size_t size) {
  if (index < 0 || static_cast<size_t>(index) >= size)
    throw OutOfRangeError("vector record " + std::to_string(index) + " of " + std::to_string(size));
}

void CheckSized(bool sized) {
  if (!sized) throw OutOfRangeError("the vector list has not been sized");
}

}  // namespace

void CVector4::AddVector4(const CVector4& Other) {
  for (size_t i = 0; i < items_.size(); ++i) {
    const Vector4 o = Other.Item(static_cast<int32_t>(i));
    items_[i].X = o.X + items_[i].X;
    items_[i].Y = o.Y + items_[i].Y;
    items_[i].Z = o.Z + items_[i].Z;
    items_[i].W = o.W + items_[i].W;
  }
}

int32_t CVector4::Count() const {
  CheckSized(sized_);
  return static_cast<int32_t>(items_.size());
}
void CVector4::SetCount(int32_t Value) { SizeList(items_, sized_, Value); }
void CVector4::ReadData(CByteStream& file, int32_t Count) { ReadList(file, items_, sized_, Count); }
void CVector4::WriteData(CByteStream& file) { file.WriteBlock(items_.data(), items_.size() * sizeof(Vector4)); }

Vector4 CVector4::Item(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= items_.size()) {
    host::ShowMessage(kVectorItemError);
    return Vector4{};
  }
  return items_[static_cast<size_t>(Index)];
}

void CVector4::SetItem(int32_t Index, const Vector4& Value) {
  CheckIndex(Index, items_.size());
  items_[static_cast<size_t>(Index)] = Value;
}

int32_t CVector2::Count() const {
  CheckSized(sized_);
  return static_cast<int32_t>(items_.size());
}
void CVector2::SetCount(int32_t Value) { SizeList(items_, sized_, Value); }
void CVector2::ReadData(CByteStream& file, int32_t Count) { ReadList(file, items_, sized_, Count); }
void CVector2::WriteData(CByteStream& file) { file.WriteBlock(items_.data(), items_.size() * sizeof(Vector2)); }

Vector2 CVector2::Item(int32_t Index) const {
  CheckIndex(Index, items_.size());
  return items_[static_cast<size_t>(Index)];
}

void CVector2::SetItem(int32_t Index, const Vector2& Value) {
  CheckIndex(Index, items_.size());
  items_[static_cast<size_t>(Index)] = Value;
}
