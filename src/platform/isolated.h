#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.h"

// Work on outside bytes by a library we cannot bound from the inside (it may
// crash, abort or allocate without limit on a malformed file), done in a child
// process whose memory and processor time are bounded, so that whatever goes
// wrong there costs the program nothing but a refusal.

// What went wrong in the child; what() says it in words.
class IsolatedFailure : public BrindleError {
 public:
  using BrindleError::BrindleError;
};

struct IsolationLimits {
  uint64_t memoryBytes = uint64_t{2} << 30;  // the most the child may allocate beyond what it starts with
  double cpuSeconds = 300;  // processor time, to the millisecond
  // Time on the clock, for a child that waits rather than works (on a file
  // that never answers, say); 0: four times the processor time and 10
  // seconds more, room for a machine busy with other work.
  double wallSeconds = 0;
};

// Runs `work` in a child process and returns the bytes it gives. A
// std::exception it raises comes back as an IsolatedFailure with the same
// what(); running out of memory, or a child that dies or runs out of time
// (processor or clock), is an IsolatedFailure that says so. The child ends
// with this process (it is killed when its parent dies, even by SIGKILL).
// When the child cannot be started, the work is refused ("cannot start the
// isolated reader: REASON"), never run here without its bounds. Where there
// are no child processes at all, `work` runs here. In a build whose sanitizers
// watch the memory themselves, the child's memory is not bounded, and a
// sanitizer's report in the child ends this process too.
std::vector<uint8_t> RunIsolated(const std::function<std::vector<uint8_t>()>& work, const IsolationLimits& limits = {});

namespace isolated_testing {
// A non-zero errno makes every start of a child fail with it, as when the
// system has no room for another process; 0 undoes it.
void SetStartFault(int err);
}  // namespace isolated_testing
// Whether RunIsolated uses a child process here.
bool IsolationAvailable();
// Whether it also bounds the child's memory.
bool IsolationBoundsMemory();
