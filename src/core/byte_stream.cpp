/*
 * Reads and writes numbers and blocks at one position, over either an image it shares or bytes it
 * owns. Reads that copy go through Take, which checks the bounds and the budget; writes go through
 * Put, which first turns a shared image into own bytes and then grows them. data_ and size_
 * describe whichever storage is in use, so code that changes own_ must refresh both. A pointer
 * from Take or Put holds only until the next write, which may move the buffer.
 */
#include "core/byte_stream.h"

#include <bit>
#include <cstring>
#include <string>

#include "common/errors.h"

static_assert(std::endian::native == std::endian::little, "the stream copies little-endian values directly");

void CByteStream::Require(uint64_t n) const {
  // Comparing with what remains, not with pos_ + n, keeps a huge n from wrapping around.
  if (n > Remaining())
    throw TruncatedDataError("the data ends before " + std::to_string(n) + " bytes at offset " + std::to_string(pos_) +
                             " could be read");
}

void CByteStream::CountEntry() {
  if (entries_ == 0) throw DamagedFileError("the file refers to the same records too many times");
  --entries_;
}

const uint8_t* CByteStream::Take(size_t n) {
  Require(n);
  // Bytes read twice are charged twice: with a budget of 10, two reads of 4 pass and a third
  // throws, even if the data is there.
  if (n > budget_) throw DamagedFileError("the file refers to the same data too many times");
  budget_ -= n;
  const uint8_t* p = data_ + pos_;
  pos_ += n;
  return p;
}

CSharedBytes CByteStream::Share(size_t n) {
  Require(n);
  // Own bytes can move or change at a later write, so they are copied, and Take charges that copy
  // to the budget.
  if (!image_.data()) return CSharedBytes::CopyOf({Take(n), n});
  CSharedBytes part = image_.Slice(pos_, n);
  pos_ += n;
  return part;
}

void CByteStream::MakeOwn() {
  if (!image_.data()) return;
  // The copy comes before image_ is released, which may be the last holder of those bytes; size_
  // stays right because the length is the same.
  own_.assign(image_.data(), image_.data() + image_.size());
  image_ = CSharedBytes();
  data_ = own_.data();
}

uint8_t* CByteStream::Put(size_t n) {
  if (n > SIZE_MAX - pos_) throw OverflowError("write beyond the addressable size");
  MakeOwn();
  // With 10 bytes, position 8 and n 4 the buffer grows to 12; a write that ends inside the buffer
  // keeps its size.
  if (pos_ + n > own_.size()) own_.resize(pos_ + n);
  data_ = own_.data();
  size_ = own_.size();
  uint8_t* p = own_.data() + pos_;
  pos_ += n;
  return p;
}

void CByteStream::Resize(size_t n) {
  MakeOwn();
  own_.resize(n);
  data_ = own_.data();
  size_ = n;
}

std::vector<uint8_t> CByteStream::TakeBytes() {
  MakeOwn();
  std::vector<uint8_t> bytes = std::move(own_);
  own_.clear();
  data_ = nullptr;
  size_ = 0;
  pos_ = 0;
  return bytes;
}

uint8_t CByteStream::ReadInt8() { return *Take(1); }

int16_t CByteStream::ReadInt16() {
  int16_t v;
  // memcpy is used because the position need not be aligned for the type.
  std::memcpy(&v, Take(2), 2);
  return v;
}

int32_t CByteStream::ReadInt32() {
  int32_t v;
  std::memcpy(&v, Take(4), 4);
  return v;
}

float CByteStream::ReadFloat() {
  float v;
  std::memcpy(&v, Take(4), 4);
  return v;
}

void CByteStream::ReadBlock(void* dest, size_t n) {
  if (n == 0) return;
  std::memcpy(dest, Take(n), n);
}

void CByteStream::WriteInt8(uint8_t value) { *Put(1) = value; }
void CByteStream::WriteInt16(int16_t value) { std::memcpy(Put(2), &value, 2); }
void CByteStream::WriteInt32(int32_t value) { std::memcpy(Put(4), &value, 4); }
void CByteStream::WriteFloat(float value) { std::memcpy(Put(4), &value, 4); }

void CByteStream::WriteBlock(const void* src, size_t n) {
  if (n == 0) return;
  std::memcpy(Put(n), src, n);
}

void CByteStream::SeekAbs(int64_t offs) {
  if (offs < 0) throw OutOfRangeError("negative file offset " + std::to_string(offs));
  pos_ = static_cast<size_t>(offs);
}

void CByteStream::SeekRel(int64_t offs) { SeekAbs(static_cast<int64_t>(pos_) + offs); }

int32_t CByteStream::CurrentOffset() const {
  if (pos_ > static_cast<size_t>(INT32_MAX)) throw OverflowError("file offset beyond 2 GiB");
  return static_cast<int32_t>(pos_);
}
