#include "cli/cli.h"

int RunTree(std::span<const std::string> args) {
  LoadDocument(args[0]);
  throw CliRefusal{"tree: not available yet"};
}
