#pragma once
#include <string>
#include <vector>

struct CliResult {
  int status = -1;
  std::string out, err;
};

// Runs brindle-yard-cli with the arguments and captures what it prints.
CliResult RunCli(const std::vector<std::string>& args);
