#pragma once
// What the import fuzz targets share: a small document to import into, and
// the input written to a file, as the importers read files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "document/crp_file.h"
#include "fixtures/compact_model.h"

// The saved image of a model of a few KB with every record kind.
inline const std::vector<uint8_t>& CompactImage() {
  static const std::vector<uint8_t> image = [] {
    CCRPFile doc;
    if (!doc.OpenImage(fixtures::BuildCrp(fixtures::CompactSpec()))) std::abort();
    return doc.BuildImage();
  }();
  return image;
}

// The input as a file in memory-backed storage, named with the extension; its path.
inline std::string WriteFuzzInput(const uint8_t* data, size_t size, const char* extension) {
  const std::string path = "/dev/shm/brindle-fuzz-" + std::to_string(::getpid()) + extension;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  return path;
}

// Runs an import into doc, a document opened from original: a refusal must
// leave it unchanged, an acceptance must leave it saving and reading back.
template <class Import>
int CheckImport(CCRPFile& doc, const std::vector<uint8_t>& original, Import import) {
  try {
    import();
  } catch (const BrindleError&) {
    if (doc.BuildImage() != original) std::abort();
    return 0;
  }
  std::vector<uint8_t> image;
  try {
    image = doc.BuildImage();
  } catch (const BrindleError&) {
    std::abort();
  }
  CCRPFile again;
  if (!again.OpenImage(image)) std::abort();
  return 0;
}
