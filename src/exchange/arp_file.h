#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"

class CEntry;

// A file that is not a sound ARP file. what() is the message the user sees
// ("Not a valid Arp file!" or a clearer one for a value that does not fit).
class ArpFormatError : public DamagedFileError {
 public:
  using DamagedFileError::DamagedFileError;
};

// One level of one object as an ARP part file ("ARP0").
class CArpFile {
 public:
  // Replaces the level's transform, vertex lists of animation 0, normals,
  // texture coordinates, "$n" vectors and parts from the file. The whole file
  // is read and checked first: on any error nothing in the object changes.
  void OpenFile(const std::string& Filename, CEntry& ArtiEntry, int32_t Level);
  // Imports one file into every listed level: checked once, all or none.
  static void ImportAll(const std::string& Filename, CEntry& ArtiEntry, const std::vector<int32_t>& Levels);
  // Writes the level to a file (atomically); the document is not changed.
  void WriteFile(const std::string& Filename, const CEntry& ArtiEntry, int32_t Level);
};
