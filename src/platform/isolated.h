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
};

// Runs `work` in a child process and returns the bytes it gives. A
// std::exception it raises comes back as an IsolatedFailure with the same
// what(); running out of memory, or a child that dies or runs out of time,
// is an IsolatedFailure that says so. Where there are no child processes,
// `work` runs here. In a build whose sanitizers watch the memory themselves,
// the child's memory is not bounded, and a sanitizer's report in the child
// ends this process too.
std::vector<uint8_t> RunIsolated(const std::function<std::vector<uint8_t>()>& work, const IsolationLimits& limits = {});
// Whether RunIsolated uses a child process here.
bool IsolationAvailable();
// Whether it also bounds the child's memory.
bool IsolationBoundsMemory();
