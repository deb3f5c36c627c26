#pragma once
// A program run as a child process, as a user waits for it: the time from
// fork to wait4 and the child's peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

struct ProcessRun {
  double seconds = -1, peakMiB = 0;  // negative seconds: it failed (another exit status)
};

// argv[0] is a path, or a name looked up in PATH; its standard error goes nowhere when quiet.
inline ProcessRun RunProcess(const std::vector<std::string> &argv, int expectedStatus = 0, bool quiet = false) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (quiet) freopen("/dev/null", "w", stderr);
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
