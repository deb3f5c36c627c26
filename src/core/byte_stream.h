#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A byte buffer with one current position: the stream every record reads and
// writes itself through. Little-endian throughout. Reads past the end raise
// TruncatedDataError (a DamagedFileError); writes past the end grow the
// buffer, gaps are zero bytes.
class CByteStream {
 public:
  CByteStream() = default;
  explicit CByteStream(std::vector<uint8_t> bytes) : buf_(std::move(bytes)) {}

  uint8_t ReadInt8();
  int16_t ReadInt16();
  int32_t ReadInt32();
  float ReadFloat();
  void ReadBlock(void* dest, size_t n);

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

  size_t Size() const { return buf_.size(); }
  // Bytes between the position and the end (0 when positioned beyond the end).
  size_t Remaining() const { return pos_ < buf_.size() ? buf_.size() - pos_ : 0; }
  // Raises TruncatedDataError unless n bytes can be read at the position.
  void Require(uint64_t n) const;

  // Limits how many bytes may be read in all; a file whose records refer to
  // the same bytes over and over is refused instead of exhausting memory.
  void SetReadBudget(uint64_t bytes) { budget_ = bytes; }

  const std::vector<uint8_t>& Bytes() const { return buf_; }
  std::vector<uint8_t> TakeBytes() { return std::move(buf_); }
  void Reserve(size_t n) { buf_.reserve(n); }
  // Grows (zero-filled) or cuts the buffer to exactly n bytes.
  void Resize(size_t n) { buf_.resize(n); }

 private:
  const uint8_t* Take(size_t n);
  uint8_t* Put(size_t n);

  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  uint64_t budget_ = UINT64_MAX;
};
