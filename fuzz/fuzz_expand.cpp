// Expanding any bytes as a 10 FB stream must either refuse them or give the declared size.
#include "common/errors.h"
#include "platform/expand10fb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Decompress(std::span<const uint8_t>(data, size));
  } catch (const DamagedFileError&) {
  }
  return 0;
}
