#pragma once
// Any bytes as a mesh file of one format, imported into the levels of a small
// document, one level or all of them, or as a whole model: either refused with
// nothing changed, or a document that saves and reads back.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "core/host.h"
#include "document/crp_file.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/compact_model.h"

inline int ImportMeshInput(const uint8_t* data, size_t size, const char* extension) {
  static host::ScopedMessageHandler quiet(nullptr);
  static const std::string path = "/dev/shm/brindle-fuzz-" + std::to_string(::getpid()) + extension;
  static const std::vector<uint8_t> original = [] {
    CCRPFile doc;
    if (!doc.OpenImage(fixtures::BuildCrp(fixtures::CompactSpec()))) std::abort();
    return doc.BuildImage();
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  CCRPFile doc;
  if (!doc.OpenImage(original)) std::abort();
  const uint8_t choice = size > 0 ? data[size - 1] : 0;
  try {
    if (choice % 3 == 0)
      ImportModelFile(path, doc, choice & 4);
    else
      ImportLevelsFile(path, doc, 1, choice % 3 == 1 ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1});
  } catch (const BrindleError&) {
    if (doc.BuildImage() != original) std::abort();  // refused: nothing may have changed
    return 0;
  }
  std::vector<uint8_t> image;
  try {
    image = doc.BuildImage();
  } catch (const BrindleError&) {
    std::abort();  // an accepted import must leave a document that can be saved
  }
  CCRPFile again;
  if (!again.OpenImage(image)) std::abort();
  return 0;
}
