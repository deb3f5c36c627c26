#include "cli/cli.h"
#include "platform/expand10fb.h"
#include "platform/file_io.h"

int RunExpand(std::span<const std::string> args) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadWholeFile(args[0]);
  } catch (const std::exception& e) {
    throw CliRefusal{e.what()};
  }
  if (!IsCompressedImage(bytes)) throw CliRefusal{"Not a compressed file: " + args[0] + " does not start with 10 FB"};
  std::vector<uint8_t> image;
  try {
    image = Decompress(bytes);
  } catch (const std::exception&) {
    throw CliRefusal{"Not valid Crp file!"};
  }
  if (image.size() < 16) throw CliRefusal{"Not valid Crp file!"};
  WriteOutput(args[1], image);
  return kDone;
}
