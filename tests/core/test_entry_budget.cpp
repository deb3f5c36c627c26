// A crafted file can make the reader build entries without end by pointing
// many containers at one block of records. What the reader builds is bounded
// by what a file of that size can hold, and the memory it takes with it.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "document/crp_file.h"
#include "fixtures/bytes.h"

// Every heap block of this test program is counted, so that a test can see
// the most that was live at once while a file was read.
namespace {
std::atomic<int64_t> gLive{0}, gPeak{0};

void* Counted(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const int64_t live = gLive += static_cast<int64_t>(malloc_usable_size(p));
  for (int64_t peak = gPeak; live > peak && !gPeak.compare_exchange_weak(peak, live);) {
  }
  return p;
}

void Uncounted(void* p) noexcept {
  if (!p) return;
  gLive -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

// Bytes allocated beyond what was live before, at the most, while f ran.
template <class F>
int64_t PeakGrowth(F f) {
  const int64_t before = gLive;
  gPeak = before;
  f();
  return gPeak - before;
}
}  // namespace

void* operator new(size_t n) { return Counted(n); }
void* operator new[](size_t n) { return Counted(n); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

using fixtures::Bytes;
using fixtures::Id;

namespace {

// Objects objects, each a container of the same block of Subs records; every
// record is a 4-byte blob pointing at the same 16 bytes at the end.
std::vector<uint8_t> SharedBlock(int32_t objects, int32_t subs) {
  Bytes b;
  b.i32(Id("Car ")).i32(objects << 5).i32(0).i32(1);
  const int32_t block = 16 + 16 * objects;
  for (int32_t i = 0; i < objects; ++i) b.i32(Id("Arti")).i32(0).i32(subs).i32((block - (16 + 16 * i)) / 16);
  const int32_t payload = block + 16 * subs;
  for (int32_t j = 0; j < subs; ++j) b.i32(Id("zz")).i32(4 << 8).i32(0).i32(payload - (block + 16 * j));
  return b.zeros(16);
}

}  // namespace

TEST(EntryBudget, ContainersSharingABlockOpenUpToTheBoundAndNoFurther) {
  // Entries made: objects × (subs + 1). The bound is the file's size / 16 + 4096,
  // here (objects - 1) × subs ≤ 4098.
  struct Case {
    int32_t objects, subs;
    bool opens;
  } cases[] = {
      {2, 4098, true},   {2, 4099, false}, {3, 2049, true},  {3, 2050, false},
      {40, 105, true},   {40, 106, false}, {65536, 65536, false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = SharedBlock(c.objects, c.subs);
    const int64_t size = static_cast<int64_t>(file.size());
    CCRPFile doc;
    bool opened = false;
    const int64_t grew = PeakGrowth([&] { opened = doc.OpenImage(file); });
    const std::string what = std::to_string(c.objects) + " x " + std::to_string(c.subs);
    EXPECT_EQ(opened, c.opens) << what << ": " << doc.LastError();
    if (!c.opens) {
      EXPECT_NE(doc.LastError().find("refers to the same records too many times"), std::string::npos) << what;
    }
    // The image itself is counted once more (the document takes a copy), then
    // each entry costs its record object, its payload object and its list slot.
    EXPECT_LE(grew, 16 * size + (2 << 20)) << what << ": " << grew << " bytes for a " << size << "-byte file";
  }
}
