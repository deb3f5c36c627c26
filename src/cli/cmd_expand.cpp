#include "cli/cli.h"
#include "document/crp_file.h"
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
  } catch (const std::exception& e) {
    throw CliRefusal{CrpRefusalText(std::string("the compressed file is damaged: ") + e.what())};
  }
  if (image.size() < 16) throw CliRefusal{CrpRefusalText("the expanded image is shorter than a header")};
  WriteOutput(args[1], image);
  return kDone;
}
