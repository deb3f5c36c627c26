/*
 * Loads a model and writes it again with no edit between.
 */
#include "cli/cli.h"

int RunResave(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  doc.WriteFile(args[1]);
  return kDone;
}
