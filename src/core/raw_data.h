#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/cow_array.h"
#include "core/payload.h"

// A byte blob, positions 0..Size-1: the payload of every entry kind without a
// class of its own, and the opaque byte fields of typed records. A blob read
// from a file refers to the file's bytes until it is changed.
class CRawData : public CPayload {
 public:
  // The bytes as single-byte text, cut before the first NUL. Raises
  // OutOfRangeError for a blob that holds no bytes at all.
  std::string ToString() const;
  void Free() { bytes_.Assign({}); }
  void SetData(std::vector<uint8_t> data) { bytes_.Assign(std::move(data)); }
  std::span<const uint8_t> GetData() const { return bytes_.Span(); }
  int32_t Size() const { return static_cast<int32_t>(bytes_.size()); }
  uint8_t Item(int32_t index) const;
  void SetItem(int32_t index, uint8_t value);
  // Whether the bytes are still those of the file image (no copy of their own).
  bool SharesImage() const { return bytes_.IsShared(); }

  std::shared_ptr<CRawData> GetCopy() const { return std::make_shared<CRawData>(*this); }
  std::shared_ptr<CPayload> GetPayloadCopy() const override { return GetCopy(); }
  // Becomes ReadSize bytes read at the position; ReadSize below 1 raises OutOfRangeError.
  void ReadData(class CByteStream& file, int32_t ReadSize);
  void WriteData(class CByteStream& file) override;
  uint64_t WrittenSize() const override { return bytes_.size(); }
  std::optional<std::span<const uint8_t>> WrittenBytes() const override { return GetData(); }

 private:
  CCowArray<uint8_t> bytes_;
};
