#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Bytes that many readers refer into and nobody changes once they are filled:
// a file image, shared by every payload read from it, or a part of one. The
// block lives for as long as any handle to it.
class CSharedBytes {
 public:
  CSharedBytes() = default;
  // Room for n bytes, not yet filled: fill it through WritableData() before
  // handing it on. A large block is placed so that the system can back it with
  // huge pages, since filling fresh memory page by page costs more than
  // reading a file from the cache into it.
  static CSharedBytes Allocate(size_t n);
  static CSharedBytes CopyOf(std::span<const uint8_t> bytes);
  // Takes the vector over without copying it.
  static CSharedBytes Adopt(std::vector<uint8_t> bytes);

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> Span() const { return {data_, size_}; }
  // Only while filling a block from Allocate, before any other handle exists.
  uint8_t* WritableData() { return const_cast<uint8_t*>(data_); }
  // The bytes [offset, offset + n) of this block, sharing it. The range must lie inside.
  CSharedBytes Slice(size_t offset, size_t n) const;
  // Forgets the bytes from n on (a block filled short of its room).
  void Truncate(size_t n) {
    if (n < size_) size_ = n;
  }

 private:
  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
