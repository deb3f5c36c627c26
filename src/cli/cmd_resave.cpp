#include "cli/cli.h"

int RunResave(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  const std::vector<uint8_t> image = doc.BuildImage();
  WriteOutput(args[1], image);
  return kDone;
}
