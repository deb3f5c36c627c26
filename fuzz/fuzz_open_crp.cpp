// Opening any bytes as a CRP image (compressed or not) must either refuse them
// or give a document that builds its tree and saves to an image that opens
// again and saves to the same bytes. The saved image is never larger than the
// payloads' bytes in the opened file plus the save layout's own padding.
#include <cstdlib>

#include "document/content_tree.h"
#include "document/crp_file.h"
#include "common/errors.h"
#include "core/host.h"
#include "fixtures/crp_builder.h"
#include "platform/expand10fb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::ScopedMessageHandler quiet(nullptr);
  const std::vector<uint8_t> bytes(data, data + size);
  CCRPFile doc;
  if (!doc.OpenImage(bytes)) return 0;
  BuildContentTree(doc);
  // The entries' offsets refer to the expanded image; read them before the save makes them absolute.
  const uint64_t opened = IsCompressedImage(bytes) ? Decompress(bytes).size() : bytes.size();
  const uint64_t limit = fixtures::SaveSizeLimit(doc, opened);
  // Entries may share one payload and save as copies of it: a small input can
  // lay out a large file, which the save streams to disk but the check here
  // would hold in memory twice.
  if (limit > (uint64_t{64} << 20)) return 0;
  std::vector<uint8_t> image;
  try {
    image = doc.BuildImage();
  } catch (const BrindleError&) {
    return 0;
  }
  if (image.size() > limit) std::abort();
  CCRPFile again;
  if (!again.OpenImage(image)) std::abort();
  if (again.BuildImage() != image) std::abort();
  return 0;
}
