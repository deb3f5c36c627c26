// Any bytes as a PNG file imported into each kind of texture image: refused,
// or taken so that the image reads back at the picture's size and every other
// image keeps its bytes.
#include <cstdlib>

#include "fixtures/picture_imports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the image, the rest is the file.
  const size_t image = 1 + data[0] % fixtures::kPictureImportTargetCount;
  if (!fixtures::ImportPngBytes({data + 1, size - 1}, image).empty()) std::abort();
  return 0;
}
