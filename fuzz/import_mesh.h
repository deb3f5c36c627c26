#pragma once
// Any bytes as a mesh file of one format, imported into the levels of a small
// document, one level or all of them, or as a whole model: either refused with
// nothing changed, or a document that saves and reads back.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "core/host.h"
#include "document/crp_file.h"
#include "exchange/mesh_exchange.h"
#include "fuzz_input.h"

inline int ImportMeshInput(const uint8_t* data, size_t size, const char* extension) {
  static host::ScopedMessageHandler quiet(nullptr);
  const std::string path = WriteFuzzInput(data, size, extension);
  const std::vector<uint8_t>& original = CompactImage();
  CCRPFile doc;
  if (!doc.OpenImage(original)) std::abort();
  const uint8_t choice = size > 0 ? data[size - 1] : 0;
  return CheckImport(doc, original, [&] {
    if (choice % 3 == 0)
      ImportModelFile(path, doc, choice & 4);
    else
      ImportLevelsFile(path, doc, 1, choice % 3 == 1 ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1});
  });
}
