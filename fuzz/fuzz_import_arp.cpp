// Importing any bytes as an ARP file into a level of a small document must
// either refuse them and change nothing, or leave a document that saves and
// reads back.
#include <cstdlib>
#include <string>

#include "exchange/arp_file.h"
#include "document/crp_file.h"
#include "core/host.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::ScopedMessageHandler quiet(nullptr);
  const std::string path = WriteFuzzInput(data, size, ".arp");
  const std::vector<uint8_t>& original = CompactImage();
  CCRPFile doc;
  if (!doc.OpenImage(original)) std::abort();
  CEntry& object = *doc.Objects.Item(1);
  const int32_t level = size > 0 && (data[size - 1] & 1) ? 1 : 0;
  return CheckImport(doc, original, [&] {
    if (size > 0 && (data[0] & 0x80))
      CArpFile::ImportAll(path, object, {0, 1});
    else
      CArpFile().OpenFile(path, object, level);
  });
}
