#include "platform/isolated.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#if defined(__linux__)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define BRINDLE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLE_SANITIZED 1
#endif
#endif
#if defined(BRINDLE_SANITIZED) && defined(__linux__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The child's answer: a tag byte, then the bytes or the message.
constexpr uint8_t kResult = 0, kError = 1, kNoMemory = 2;

std::atomic<int> startFault{0};

double WallSeconds(const IsolationLimits& limits) {
  return limits.wallSeconds > 0 ? limits.wallSeconds : 4 * std::max(0.001, limits.cpuSeconds) + 10;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

void isolated_testing::SetStartFault(int err) { startFault = err; }

#if defined(BRINDLE_SANITIZED) && defined(__linux__)
namespace {

// The child's exit status when the sanitizer caught a memory fault made inside
// a library (a bad free, say), which without the sanitizer would end the child
// or pass unseen: the library's fault, which costs a refusal, not ours.
constexpr int kLibraryFault = 86;

// A report whose stack passes through a shared library other than the
// language runtimes is about a fault made inside that library: this
// program's own code is linked into it statically, and the libraries the
// work runs never call back into it.
void OnSanitizerReport(const char* report) {
  static constexpr std::string_view kRuntimes[] = {"libasan", "libubsan", "libstdc++", "libc.so", "libgcc_s", "libm.so",
                                                    "ld-linux"};
  std::string_view rest(report);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.find("    #") != 0 || line.find(".so") == std::string_view::npos) continue;
    bool runtime = false;
    for (const std::string_view r : kRuntimes) runtime = runtime || line.find(r) != std::string_view::npos;
    if (!runtime) _exit(kLibraryFault);
  }
}

}  // namespace
#endif

#if defined(__linux__)

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w, n -= static_cast<size_t>(w);
  }
  return true;
}

#if !defined(BRINDLE_SANITIZED)
// The address space the process has mapped now, from /proc/self/statm.
uint64_t MappedBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  return std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}
#endif

[[noreturn]] void Child(int fd, pid_t parent, const std::function<std::vector<uint8_t>()>& work,
                        const IsolationLimits& limits) {
  // Ends with the parent, however it ends; a parent gone before this was
  // set is not waited for.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) _exit(1);
  // A profiling timer ends the child at the bound to the millisecond; the
  // processor-time limit of whole seconds behind it is a backstop.
  const double seconds = std::max(0.001, limits.cpuSeconds);
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(seconds);
  timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
  ::signal(SIGPROF, SIG_DFL);
  ::setitimer(ITIMER_PROF, &timer, nullptr);
  const auto whole = static_cast<rlim_t>(std::ceil(seconds)) + 1;
  const rlimit cpu{whole, whole + 5};
  ::setrlimit(RLIMIT_CPU, &cpu);
#if defined(BRINDLE_SANITIZED)
  // The sanitizer reserves far more address space than any bound would allow;
  // it watches the memory itself. A crash inside the library ends the child
  // as it would without the sanitizer, instead of being reported as ours.
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, SIG_DFL);
  __asan_set_error_report_callback(OnSanitizerReport);
#else
  const rlim_t space = static_cast<rlim_t>(MappedBytes() + limits.memoryBytes);
  const rlimit as{space, space};
  ::setrlimit(RLIMIT_AS, &as);
#endif
  std::vector<uint8_t> answer;
  try {
    std::vector<uint8_t> result = work();
    answer.reserve(result.size() + 1);
    answer.push_back(kResult);
    answer.insert(answer.end(), result.begin(), result.end());
  } catch (const std::bad_alloc&) {
    answer = {kNoMemory};
  } catch (const std::exception& e) {
    const std::string what = e.what();
    answer.push_back(kError);
    answer.insert(answer.end(), what.begin(), what.end());
  } catch (...) {
    answer = {kError};
  }
  _exit(WriteAll(fd, answer.data(), answer.size()) ? 0 : 1);
}

}  // namespace

[[noreturn]] void CannotStart(int err) {
  throw IsolatedFailure(std::string("cannot start the isolated reader: ") + std::strerror(err));
}

std::vector<uint8_t> RunIsolated(const std::function<std::vector<uint8_t>()>& work, const IsolationLimits& limits) {
  // Without a child the work would run here without its bounds: refused.
  if (const int e = startFault.load()) CannotStart(e);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) CannotStart(errno);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    CannotStart(err);
  }
  if (pid == 0) {
    ::close(fds[0]);
    Child(fds[1], parent, work, limits);
  }
  ::close(fds[1]);
  // The answer, read until the child closes its end or the clock runs out.
  using Clock = std::chrono::steady_clock;
  const double wall = WallSeconds(limits);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wall));
  std::vector<uint8_t> answer;
  uint8_t buffer[1 << 16];
  bool late = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.insert(answer.end(), buffer, buffer + n);
  }
  ::close(fds[0]);
  if (late) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) throw IsolatedFailure("the reader did not finish within " + SecondsText(wall) + " seconds");
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGPROF || sig == SIGXCPU || sig == SIGKILL)
      throw IsolatedFailure("the reader took more than " + SecondsText(limits.cpuSeconds) + " seconds");
    throw IsolatedFailure(std::string("the reader stopped on it (") + ::strsignal(sig) + ")");
  }
  if (answer.empty()) {
#if defined(BRINDLE_SANITIZED)
    if (WIFEXITED(status) && WEXITSTATUS(status) == kLibraryFault)
      throw IsolatedFailure("the reader stopped on it (a memory fault inside the library)");
    // The sanitizer ended the child after its report: a fault of this
    // program's own code, which must not pass for a refused file.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      std::fputs("RunIsolated: a sanitizer stopped the child; its report is above\n", stderr);
      std::abort();
    }
#endif
    throw IsolatedFailure("the reader stopped on it without an answer");
  }
  const std::string text(answer.begin() + 1, answer.end());
  switch (answer[0]) {
    case kResult:
      answer.erase(answer.begin());
      return answer;
    case kNoMemory:
      throw IsolatedFailure("the reader would need more than " + std::to_string(limits.memoryBytes >> 20) +
                            " MiB of memory for it");
    default:
      throw IsolatedFailure(text.empty() ? std::string("the reader failed on it") : text);
  }
}

bool IsolationAvailable() { return true; }

bool IsolationBoundsMemory() {
#if defined(BRINDLE_SANITIZED)
  return false;
#else
  return true;
#endif
}

#else

bool IsolationAvailable() { return false; }
bool IsolationBoundsMemory() { return false; }

std::vector<uint8_t> RunIsolated(const std::function<std::vector<uint8_t>()>& work, const IsolationLimits& limits) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    throw IsolatedFailure("the reader would need more than " + std::to_string(limits.memoryBytes >> 20) +
                          " MiB of memory for it");
  } catch (const IsolatedFailure&) {
    throw;
  } catch (const std::exception& e) {
    // Callers see the same kind of failure whether or not a child ran the work.
    throw IsolatedFailure(e.what());
  }
}

#endif
