#pragma once
// PNG pictures in and out, for the texture export and import.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "texture/fsh.h"

namespace texture {

// Reads a PNG file as 8-bit RGBA. A file that is not a PNG picture, or one
// larger than an FSH image can be, raises DamagedFileError; a file that cannot
// be read raises IoError.
Rgba ReadPng(const std::string& path);
Rgba DecodePng(std::span<const uint8_t> bytes);

// Writes the picture as a PNG file, replacing the file atomically.
void WritePng(const std::string& path, const Rgba& picture);
std::vector<uint8_t> EncodePng(const Rgba& picture);

}  // namespace texture
