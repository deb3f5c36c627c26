#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/shared_bytes.h"

// Records that refer into a shared file image until the first change, which
// copies them into storage of their own. Copies of a list refer to the same
// image, so payloads that share bytes in the file share them in memory too.
template <class T>
class CCowArray {
  static_assert(std::is_trivially_copyable_v<T>, "records are taken from file bytes as they lie");

 public:
  CCowArray() = default;

  // Refers to the block's bytes as records when they lie aligned for T, else
  // copies them. The block's size must be a multiple of the record size.
  void Share(CSharedBytes block) {
    own_.clear();
    own_.shrink_to_fit();
    if (reinterpret_cast<uintptr_t>(block.data()) % alignof(T) == 0) {
      shared_ = std::move(block);
      return;
    }
    own_.resize(block.size() / sizeof(T));
    if (!own_.empty()) std::memcpy(own_.data(), block.data(), own_.size() * sizeof(T));
    shared_ = CSharedBytes();
  }
  void Assign(std::vector<T> items) {
    shared_ = CSharedBytes();
    own_ = std::move(items);
  }

  bool IsShared() const { return shared_.data() != nullptr; }
  size_t size() const { return IsShared() ? shared_.size() / sizeof(T) : own_.size(); }
  bool empty() const { return size() == 0; }
  std::span<const T> Span() const {
    if (IsShared()) return {reinterpret_cast<const T*>(shared_.data()), shared_.size() / sizeof(T)};
    return own_;
  }
  const T& operator[](size_t i) const { return Span()[i]; }
  // The records as the bytes they are in the file.
  std::span<const uint8_t> Bytes() const {
    const std::span<const T> items = Span();
    return {reinterpret_cast<const uint8_t*>(items.data()), items.size_bytes()};
  }
  // The records for changing; the first call copies a shared list.
  std::vector<T>& Mutable() {
    if (IsShared()) {
      const std::span<const T> items = Span();
      own_.assign(items.begin(), items.end());
      shared_ = CSharedBytes();
    }
    return own_;
  }

 private:
  CSharedBytes shared_;
  std::vector<T> own_;
};
