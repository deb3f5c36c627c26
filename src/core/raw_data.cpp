#include "core/raw_data.h"

#include <algorithm>

#include "core/byte_stream.h"
#include "common/errors.h"

std::string CRawData::ToString() const {
  if (bytes_.empty()) throw OutOfRangeError("text of an empty byte blob");
  const auto end = std::find(bytes_.begin(), bytes_.end(), uint8_t{0});
  return std::string(bytes_.begin(), end);
}

uint8_t CRawData::Item(int32_t index) const {
  if (index < 0 || index >= Size())
    throw OutOfRangeError("byte " + std::to_string(index) + " of a " + std::to_string(Size()) + "-byte blob");
  return bytes_[static_cast<size_t>(index)];
}

void CRawData::SetItem(int32_t index, uint8_t value) {
  if (index < 0 || index >= Size())
    throw OutOfRangeError("byte " + std::to_string(index) + " of a " + std::to_string(Size()) + "-byte blob");
  bytes_[static_cast<size_t>(index)] = value;
}

void CRawData::ReadData(CByteStream& file, int32_t ReadSize) {
  if (ReadSize < 1) throw OutOfRangeError("a byte blob of " + std::to_string(ReadSize) + " bytes");
  file.Require(static_cast<uint64_t>(ReadSize));
  std::vector<uint8_t> bytes(static_cast<size_t>(ReadSize));
  file.ReadBlock(bytes.data(), bytes.size());
  bytes_ = std::move(bytes);
}

void CRawData::WriteData(CByteStream& file) { file.WriteBlock(bytes_.data(), bytes_.size()); }
