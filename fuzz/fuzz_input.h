#pragma once
// What the import fuzz targets share: a small document to import into, and
// the input written to a file, as the importers read files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
