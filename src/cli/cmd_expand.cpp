#include "cli/cli.h"
#include "document/crp_file.h"
#include "platform/expand10fb.h"
#include "platform/file_io.h"

int RunExpand(std::span<const std::string> args) {
  CSharedBytes bytes;
  try {
    bytes = ReadModelFile(args[0]);
  } catch (const FileTooLargeError& e) {
    throw CliRefusal{CrpRefusalText(e.Reason())};
  } catch (const std::exception& e) {
    throw CliRefusal{CrpRefusalText(e.what())};  // "Cannot open ..." where it could not be opened
  }
  if (!IsCompressedImage(bytes.Span())) throw CliRefusal{"Not a compressed file: " + args[0] + " does not start with 10 FB"};
  CSharedBytes image;
  try {
    image = DecompressShared(bytes.Span());
  } catch (const std::exception& e) {
    // The expansion's own reason starts "the compressed file is damaged".
    throw CliRefusal{CrpRefusalText(e.what())};
  }
  if (image.size() < 16) throw CliRefusal{CrpRefusalText("the expanded image is shorter than a header")};
  WriteOutput(args[1], image.Span());
  return kDone;
}
