#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "exchange/level_geometry.h"

class CEntry;

// A file that is not a sound ARP file. what() is the message the user sees:
// "Not a valid Arp file!" and the reason in brackets.
class ArpFormatError : public DamagedFileError {
 public:
  using DamagedFileError::DamagedFileError;
};

// The codec on its own: an ARP file's content (refused with ArpFormatError),
// and the bytes of a file for a level's geometry.
LevelGeometry ReadArpGeometry(const std::string& Filename);
std::vector<uint8_t> ArpBytesOf(const LevelGeometry& geometry, const std::string& objectName);
// The object's name as the files carry it ("Name" entry text; empty without one).
std::string ObjectName(const CEntry& object);

// One level of one object as an ARP part file ("ARP0").
class CArpFile {
 public:
  // Replaces the level's transform, vertex lists of animation 0, normals,
  // texture coordinates, "$n" vectors and parts from the file. The whole file
  // is read and checked first: on any error nothing in the object changes.
  void OpenFile(const std::string& Filename, CEntry& ArtiEntry, int32_t Level);
  // Imports one file into every listed level, each level on its own: the file
  // is read and checked once (a file no level can take is refused, changing
  // nothing), then a level that cannot take it stays as it was and is named
  // in the result with its reason.
  static std::vector<LevelOutcome> ImportAll(const std::string& Filename, CEntry& ArtiEntry,
                                             const std::vector<int32_t>& Levels);
  // Writes the level to a file (atomically); the document is not changed.
  void WriteFile(const std::string& Filename, const CEntry& ArtiEntry, int32_t Level);
};
