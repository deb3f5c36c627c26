#pragma once
#include <string>

#include "common/errors.h"

class CEntry;

// A file that cannot be a texture's blob. what() starts with "Not a valid FSH
// file!" and gives the reason in brackets.
class FshFormatError : public DamagedFileError {
 public:
  using DamagedFileError::DamagedFileError;
};

// FSH files hold exactly the bytes of a texture entry's blob.

// Writes the texture's blob to a file (atomically, exactly its bytes).
void ExportFsh(const std::string& Filename, const CEntry& Texture);
// Replaces the texture's blob and Length by a file's bytes. An empty file, or one
// too large for the Length field, raises an error and changes nothing.
void ImportFsh(const std::string& Filename, CEntry& Texture);
