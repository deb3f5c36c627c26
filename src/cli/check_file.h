#pragma once
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shared_bytes.h"

// What `check` finds of one file.
struct FileCheck {
  enum class Verdict { Ok, Refused, Failed };
  Verdict verdict = Verdict::Ok;
  std::string step;    // the first step that failed ("geometry", "save", "glb", "textures"); empty unless Failed
  std::string reason;  // why the file was refused or the step failed
  uint64_t bytes = 0;  // the file's size
  // What the report holds of the file, when asked for: no geometry, no pixels
  // and no names (see CheckModelFile).
  nlohmann::ordered_json report;
};

// The steps of a check in order, after opening.
inline constexpr const char* kCheckSteps[] = {"geometry", "save", "glb", "textures"};

// True for the first bytes of a file check takes whatever its name: a CRP
// header ("Car " or "Trak") or the 10 FB of a compressed one.
bool StartsLikeModel(std::span<const uint8_t> first);

// Checks one file without changing anything on disk: it opens (a compressed
// file is expanded in memory); saved in memory it opens again and a second
// save gives the same bytes; every level of every object goes to glb in memory
// and back with the saved bytes unchanged; every image of every texture
// decodes and the texture reader finds nothing amiss (every mipmap the header
// declares is there in full). Never throws: whatever goes wrong becomes
// the verdict.
//
// With `withReport`, `report` holds the file's size, the SHA-256 of its bytes,
// its header kind, the entry Ids with their counts, the payload kinds with
// their record lengths, the texture pixel kinds, and each step's outcome with
// its reason. Names of objects, materials, textures and files are left out,
// and so is any text a reason quotes.
FileCheck CheckModelFile(const std::string& path, bool withReport);
// The same for bytes in memory.
FileCheck CheckModelBytes(CSharedBytes bytes, bool withReport);
