#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/shared_bytes.h"

// A byte buffer with one current position: the stream every record reads and
// writes itself through. Little-endian throughout. Reads past the end raise
// TruncatedDataError (a DamagedFileError); writes past the end grow the
// buffer, gaps are zero bytes.
//
// A stream made from a file image reads it in place and hands out parts of it
// that payloads keep (Share); the first write makes the stream a copy of its own.
class CByteStream {
 public:
  CByteStream() = default;
  explicit CByteStream(std::vector<uint8_t> bytes) : CByteStream(CSharedBytes::Adopt(std::move(bytes))) {}
  explicit CByteStream(CSharedBytes image) : image_(std::move(image)), data_(image_.data()), size_(image_.size()) {}

  uint8_t ReadInt8();
  int16_t ReadInt16();
  int32_t ReadInt32();
  float ReadFloat();
  void ReadBlock(void* dest, size_t n);
  // The next n bytes as a block that shares the image instead of copying it
  // (a copy when the stream holds bytes of its own); the position moves past them.
  CSharedBytes Share(size_t n);

  void WriteInt8(uint8_t value);
  void WriteInt16(int16_t value);
  void WriteInt32(int32_t value);
  void WriteFloat(float value);
  void WriteBlock(const void* src, size_t n);

  // Offsets are 0-based; a negative target raises OutOfRangeError. Seeking
  // beyond the end is allowed (a later write extends the buffer).
  void SeekAbs(int64_t offs);
  void SeekRel(int64_t offs);
  int32_t CurrentOffset() const;
  size_t Position() const { return pos_; }

  size_t Size() const { return size_; }
  // Bytes between the position and the end (0 when positioned beyond the end).
  size_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  // Raises TruncatedDataError unless n bytes can be read at the position.
  void Require(uint64_t n) const;

  // Limits how many bytes may be copied out in all; a file whose records
  // refer to the same bytes over and over is refused instead of exhausting
  // memory. Shared blocks copy nothing and do not count.
  void SetReadBudget(uint64_t bytes) { budget_ = bytes; }
  // Limits how many entries a reader may make from this stream; CountEntry
  // raises DamagedFileError beyond it.
  void SetEntryBudget(uint64_t entries) { entries_ = entries; }
  void CountEntry();

  std::span<const uint8_t> Bytes() const { return {data_, size_}; }
  std::vector<uint8_t> TakeBytes();
  void Reserve(size_t n) { own_.reserve(n); }
  // Grows (zero-filled) or cuts the buffer to exactly n bytes.
  void Resize(size_t n);

 private:
  const uint8_t* Take(size_t n);
  uint8_t* Put(size_t n);
  void MakeOwn();

  CSharedBytes image_;        // the image read in place, until the first write
  std::vector<uint8_t> own_;  // the bytes once written to
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  uint64_t budget_ = UINT64_MAX;
  uint64_t entries_ = UINT64_MAX;
};
