#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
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

#if defined(__linux__)
// When no child can be started (no room for another process), the work is
// refused, never run here without its bounds.
TEST(Isolated, AChildThatCannotStartRefusesTheWork) {
  bool ranHere = false;
  isolated_testing::SetStartFault(EAGAIN);
  try {
    RunIsolated([&] {
      ranHere = true;
      return std::vector<uint8_t>{1};
    });
    ADD_FAILURE() << "no failure";
  } catch (const IsolatedFailure& e) {
    EXPECT_EQ(std::string(e.what()), std::string("cannot start the isolated reader: ") + std::strerror(EAGAIN));
  }
  isolated_testing::SetStartFault(0);
  EXPECT_FALSE(ranHere);
  EXPECT_EQ(RunIsolated([] { return std::vector<uint8_t>{1}; }), std::vector<uint8_t>{1});
}

// A child that waits instead of working (on a file that never answers) uses no
// processor time; the clock ends it.
TEST(Isolated, AChildThatWaitsIsEndedByTheClock) {
  IsolationLimits limits;
  limits.cpuSeconds = 60;
  limits.wallSeconds = 0.3;
  try {
    RunIsolated([]() -> std::vector<uint8_t> {
      for (;;) ::pause();
    }, limits);
    ADD_FAILURE() << "no failure";
  } catch (const IsolatedFailure& e) {
    EXPECT_STREQ(e.what(), "the reader did not finish within 0.3 seconds");
  }
}

// The child ends with its parent, even one killed with SIGKILL, which can do
// nothing to end it itself.
TEST(Isolated, AChildEndsWithItsKilledParent) {
  // Orphans come to this process, so that it can see the child end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ::close(fds[0]);
    try {
      RunIsolated([&]() -> std::vector<uint8_t> {
        const pid_t self = ::getpid();
        (void)!::write(fds[1], &self, sizeof self);
        for (;;) ::pause();
      });
    } catch (...) {
    }
    _exit(0);
  }
  ::close(fds[1]);
  pid_t child = 0;
  ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(fds[0]);
  ASSERT_EQ(::kill(parent, SIGKILL), 0);
  ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
  // Without the parent-death signal the child would wait for ever: waited
  // for here as long as a slow machine may need, which a sound run never nears.
  int status = 0;
  pid_t gone = 0;
  for (int i = 0; i < 1000 && gone == 0; ++i) {
    gone = ::waitpid(child, &status, WNOHANG);
    if (gone == 0) ::usleep(10000);
  }
  if (gone == 0) ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
  ASSERT_EQ(gone, child) << "the child outlived its parent";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
#endif
