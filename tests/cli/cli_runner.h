#pragma once
#include <string>
#include <vector>

struct CliResult {
  int status = -1;
  std::string out, err;
};

// Runs brindle-yard-cli with the arguments and captures what it prints. A run
// that has not ended after `guardSeconds` is killed (status 128 + SIGKILL),
// so that a tool that waits for ever fails its test instead of hanging the
// run; no test times anything by it.
CliResult RunCli(const std::vector<std::string>& args, int guardSeconds = 600);
