#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The time a child process took from fork to wait4 and its peak resident memory.
struct ProcessRun {
  double seconds = -1, peakMiB = 0;  // negative seconds: it failed
};

// Runs argv (argv[0] a path, or a name looked up in PATH) as a child process,
// with its standard output and error on /dev/null when `quiet`. It failed
// unless it exited with `expectedStatus`.
inline ProcessRun RunProcess(const std::vector<std::string>& argv, bool quiet = false, int expectedStatus = 0) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {};
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus) return {};
  return {seconds, double(usage.ru_maxrss) / 1024.0};
}

// One benchmark of `iterations` runs: `run` does the work once and returns its
// seconds (negative: failed); `out`, when given, is removed between runs,
// untimed, so that every run creates its file. A process's highest peak is
// kept in *peakMiB and shown as a counter, with its limit when there is one.
inline void RegisterRuns(const std::string& name, std::function<double()> run, int iterations,
                         const std::string& out = "", const double* peakMiB = nullptr, double limitMiB = 0) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [out, run, peakMiB, limitMiB](benchmark::State& state) {
                                 for (auto _ : state) {
                                   const double seconds = run();
                                   if (seconds < 0) {
                                     state.SkipWithError("the run failed");
                                     break;
                                   }
                                   state.SetIterationTime(seconds);
                                   if (!out.empty()) std::filesystem::remove(out);
                                 }
                                 if (peakMiB) state.counters["peak_MiB"] = *peakMiB;
                                 if (limitMiB > 0) {
                                   state.counters["limit_MiB"] = limitMiB;
                                   state.counters["peak/limit"] = *peakMiB / limitMiB;
                                 }
                               })
      ->UseManualTime()
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond);
}

// A child process per run, as RunProcess runs it.
inline void RegisterProcess(const std::string& name, std::vector<std::string> argv, double* peakMiB, int iterations,
                            const std::string& out = "", double limitMiB = 0, bool quiet = false) {
  RegisterRuns(
      name,
      [argv, peakMiB, quiet] {
        const ProcessRun r = RunProcess(argv, quiet);
        *peakMiB = std::max(*peakMiB, r.peakMiB);
        return r.seconds;
      },
      iterations, out, peakMiB, limitMiB);
}
