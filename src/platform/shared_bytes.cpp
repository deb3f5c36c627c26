/*
 * Backs the shared byte handles with one of three kinds of storage: an anonymous mapping, a heap
 * array or an adopted vector. Each handle pairs a type-erased owner with a raw pointer and a size,
 * so the pointer may aim anywhere inside what the owner keeps alive. A slice copies the owner, and
 * the storage is released with the last handle to it.
 */
#include "platform/shared_bytes.h"

#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BRINDLE_ASAN 1
#endif

#if defined(__linux__) && !defined(BRINDLE_ASAN)
#define BRINDLE_HUGE_PAGES 1
#include <sys/mman.h>
#endif

namespace {

#ifdef BRINDLE_HUGE_PAGES
constexpr size_t kHugePage = size_t{2} << 20;

// A mapping of whole huge pages, aligned to one, released as a whole.
std::shared_ptr<const void> MapHuge(size_t n, const uint8_t*& data) {
  // The extra huge page leaves room to move the start up to a boundary: n of 5 MiB maps 6 + 2 = 8
  // MiB, and skipping at most just under 2 MiB still leaves 6.
  const size_t length = (n + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
  void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<uint8_t*>(map);
  const size_t skew = reinterpret_cast<uintptr_t>(base) % kHugePage;
  auto* aligned = base + (skew ? kHugePage - skew : 0);
  ::madvise(aligned, (n + kHugePage - 1) / kHugePage * kHugePage, MADV_HUGEPAGE);
  data = aligned;
  // The deleter is given map, not the aligned pointer, since munmap needs the start and length of
  // the whole mapping.
  return std::shared_ptr<const void>(map, [length](const void* p) { ::munmap(const_cast<void*>(p), length); });
}
#endif

}  // namespace

CSharedBytes CSharedBytes::Allocate(size_t n) {
  CSharedBytes b;
  b.size_ = n;
#ifdef BRINDLE_HUGE_PAGES
  // Small blocks come from the heap, where the sanitizers and the fuzzers see every byte.
  if (n >= (size_t{4} << 20)) {
    b.owner_ = MapHuge(n, b.data_);
    return b;
  }
#endif
  std::shared_ptr<uint8_t[]> block(new uint8_t[n ? n : 1]);
  b.data_ = block.get();
  b.owner_ = std::move(block);
  return b;
}

CSharedBytes CSharedBytes::CopyOf(std::span<const uint8_t> bytes) {
  CSharedBytes b = Allocate(bytes.size());
  if (!bytes.empty()) std::memcpy(b.WritableData(), bytes.data(), bytes.size());
  return b;
}

CSharedBytes CSharedBytes::Adopt(std::vector<uint8_t> bytes) {
  auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  CSharedBytes b;
  // Pointer and size are read before the move below leaves held null.
  b.data_ = held->data();
  b.size_ = held->size();
  b.owner_ = std::move(held);
  return b;
}

CSharedBytes CSharedBytes::Slice(size_t offset, size_t n) const {
  CSharedBytes b;
  b.owner_ = owner_;
  b.data_ = data_ + offset;
  b.size_ = n;
  return b;
}
