#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/isolated.h"

// The child's bytes come back; what goes wrong in it comes back as words.
TEST(Isolated, WorkInAChildComesBackOrSaysWhatWentWrong) {
  EXPECT_EQ(RunIsolated([] { return std::vector<uint8_t>{1, 2, 3}; }), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(RunIsolated([] { return std::vector<uint8_t>(300000, 7); }).size(), 300000u);  // more than a pipe holds
  try {
    RunIsolated([]() -> std::vector<uint8_t> { throw std::runtime_error("Cannot import x: no faces."); });
    ADD_FAILURE() << "no failure";
  } catch (const IsolatedFailure& e) {
    EXPECT_STREQ(e.what(), "Cannot import x: no faces.");
  }
  if (!IsolationAvailable()) GTEST_SKIP() << "this build runs the work in the process itself";

  IsolationLimits limits;
  limits.memoryBytes = uint64_t{256} << 20;
  limits.cpuSeconds = 10;
  IsolationLimits quick = limits;
  quick.cpuSeconds = 0.25;
  const struct {
    const char* what;
    std::function<std::vector<uint8_t>()> work;
    const char* message;
    bool needsMemoryBound = false;
    const IsolationLimits* bounds = nullptr;
  } cases[] = {
      {"a crash", []() -> std::vector<uint8_t> { std::raise(SIGSEGV); return {}; },
       "the reader stopped on it (Segmentation fault)"},
      {"an abort", []() -> std::vector<uint8_t> { std::abort(); }, "the reader stopped on it (Aborted)"},
      {"too much memory",
       []() -> std::vector<uint8_t> {
         std::vector<std::vector<uint8_t>> hog;
         for (;;) hog.emplace_back(size_t{64} << 20, 1);
       },
       "the reader would need more than 256 MiB of memory for it", true},
      {"too much time",
       []() -> std::vector<uint8_t> {
         volatile uint64_t spins = 0;
         for (;;) spins = spins + 1;
       },
       "the reader took more than 0.25 seconds", false, &quick},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsMemoryBound && !IsolationBoundsMemory()) continue;  // a sanitizer watches the memory instead
    try {
      RunIsolated(c.work, c.bounds ? *c.bounds : limits);
      ADD_FAILURE() << "no failure";
    } catch (const IsolatedFailure& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
// With the sanitizers, a memory fault of our own code in the child is not
// taken for a file the reader refused: it ends the program, report and all.
TEST(IsolatedDeathTest, OwnMemoryFaultInTheChildIsNoRefusal) {
  EXPECT_DEATH(RunIsolated([] {
                 std::vector<uint8_t> bytes(4);
                 volatile uint8_t* past = bytes.data() + 4;
                 *past = 1;
                 return bytes;
               }),
               "a sanitizer stopped the child");
}
#endif
