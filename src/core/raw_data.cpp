/*
 * Reads, edits and writes a byte blob that refers to the file image until SetItem asks for
 * writable bytes; reading takes a share of the stream's block, and indices are checked while still
 * signed, so a negative one is refused.
 */
#include "core/raw_data.h"

#include <algorithm>

#include "common/errors.h"
#include "core/byte_stream.h"

std::string CRawData::ToString() const {
  const auto bytes = GetData();
  if (bytes.empty()) throw OutOfRangeError("text of an empty byte blob");
  // Without a NUL the search ends at bytes.end() and the whole blob becomes the text; 41 42 00 43
  // gives "AB".
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

uint8_t CRawData::Item(int32_t index) const {
  if (index < 0 || index >= Size())
    throw OutOfRangeError("byte " + std::to_string(index) + " of a " + std::to_string(Size()) + "-byte blob");
  return bytes_[static_cast<size_t>(index)];
}

void CRawData::SetItem(int32_t index, uint8_t value) {
  if (index < 0 || index >= Size())
    throw OutOfRangeError("byte " + std::to_string(index) + " of a " + std::to_string(Size()) + "-byte blob");
  bytes_.Mutable()[static_cast<size_t>(index)] = value;
}

void CRawData::ReadData(CByteStream& file, int32_t ReadSize) {
  if (ReadSize < 1) throw OutOfRangeError("a byte blob of " + std::to_string(ReadSize) + " bytes");
  bytes_.Share(file.Share(static_cast<size_t>(ReadSize)));
}

void CRawData::WriteData(CByteStream& file) {
  const auto bytes = GetData();
  file.WriteBlock(bytes.data(), bytes.size());
}
