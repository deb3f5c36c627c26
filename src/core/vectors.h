#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/cow_array.h"
#include "core/payload.h"

struct Vector4 {
  float X = 0, Y = 0, Z = 0, W = 0;
};
struct Vector2 {
  float X = 0, Y = 0;
};
static_assert(sizeof(Vector4) == 16 && sizeof(Vector2) == 8, "records are copied as file blocks");

// A list of 16-byte four-float records, positions 0..Count-1. A new list has
// no Count until it is sized; it can never be sized below one record.
class CVector4 : public CPayload {
 public:
  // Adds Other's records to this list's, component by component (this list's Count bounds the loop).
  void AddVector4(const CVector4& Other);
  int32_t Count() const;
  void SetCount(int32_t Value);
  std::shared_ptr<CVector4> GetCopy() const { return std::make_shared<CVector4>(*this); }
  std::shared_ptr<CPayload> GetPayloadCopy() const override { return GetCopy(); }
  void ReadData(class CByteStream& file, int32_t Count);
  void WriteData(class CByteStream& file) override;
  uint64_t WrittenSize() const override { return items_.size() * sizeof(Vector4); }
  // Out of range: tells the host "CVector4::get_Item Error" and gives the zero record.
  Vector4 Item(int32_t Index) const;
  void SetItem(int32_t Index, const Vector4& Value);
  // Every record at once: as many as Count.
  void SetRecords(std::span<const Vector4> records);
  // Sizes the list to the records and takes them, without a copy.
  void TakeRecords(std::vector<Vector4> records);

  std::span<const Vector4> Records() const { return items_.Span(); }
  std::optional<std::span<const uint8_t>> WrittenBytes() const override { return items_.Bytes(); }

 private:
  CCowArray<Vector4> items_;
  bool sized_ = false;
};

// A list of 8-byte two-float records; out-of-range reads raise OutOfRangeError.
class CVector2 : public CPayload {
 public:
  int32_t Count() const;
  void SetCount(int32_t Value);
  std::shared_ptr<CVector2> GetCopy() const { return std::make_shared<CVector2>(*this); }
  std::shared_ptr<CPayload> GetPayloadCopy() const override { return GetCopy(); }
  void ReadData(class CByteStream& file, int32_t Count);
  void WriteData(class CByteStream& file) override;
  uint64_t WrittenSize() const override { return items_.size() * sizeof(Vector2); }
  Vector2 Item(int32_t Index) const;
  void SetItem(int32_t Index, const Vector2& Value);
  // Every record at once: as many as Count.
  void SetRecords(std::span<const Vector2> records);
  // Sizes the list to the records and takes them, without a copy.
  void TakeRecords(std::vector<Vector2> records);

  std::span<const Vector2> Records() const { return items_.Span(); }
  std::optional<std::span<const uint8_t>> WrittenBytes() const override { return items_.Bytes(); }

 private:
  CCowArray<Vector2> items_;
  bool sized_ = false;
};

inline constexpr const char* kVectorItemError = "CVector4::get_Item Error";
