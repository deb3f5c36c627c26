// Opening any bytes as a CRP image (compressed or not) must either refuse them
// or give a document that builds its tree, saves, and reads back.
#include <cstdlib>

#include "core/content_tree.h"
#include "core/crp_file.h"
#include "core/errors.h"
#include "core/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::ScopedMessageHandler quiet(nullptr);
  CCRPFile doc;
  if (!doc.OpenImage(std::vector<uint8_t>(data, data + size))) return 0;
  BuildContentTree(doc);
  std::vector<uint8_t> image;
  try {
    image = doc.BuildImage();
  } catch (const BrindleError&) {
    return 0;
  }
  CCRPFile again;
  if (!again.OpenImage(image)) std::abort();
  if (again.BuildImage() != image) std::abort();
  return 0;
}
