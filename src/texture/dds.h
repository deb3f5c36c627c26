#pragma once
// DDS files: the 128-byte header that paint programs put before DXT blocks or
// plain pixels. Only what a texture image can take is read: one 2-D picture
// with its mipmaps, as DXT1/3/5 blocks or as pixels described by bit masks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "texture/fsh.h"

namespace texture {

struct DdsPicture {
  std::optional<PixelKind> blockKind;  // DXT1, DXT3 or DXT5; none for pixels described by masks
  std::string format;                  // "DXT5", "32-bit ARGB", "8-bit luminance", ...
  int width = 0, height = 0;
  int levels = 1;  // the full size and its mipmaps
  // Pixels described by masks: bits per pixel and where each channel lies.
  uint32_t bitCount = 0;
  uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
  bool luminance = false;  // the red mask holds a grey value
  // Every level, one after the other, inside the bytes given to ParseDds.
  std::span<const uint8_t> data;
};

// Reads the header and finds every level inside the bytes, checking each size
// against what the file holds before anything is made of it. A file that is
// no DDS picture an image can take raises DamagedFileError, one larger than
// any image can be TextureRefusal.
DdsPicture ParseDds(std::span<const uint8_t> bytes);
// One level (0 = full size) as 8-bit RGBA.
Rgba DecodeDds(const DdsPicture& dds, int level = 0);
// A DDS file of DXT blocks: `levels` levels of width × height and smaller.
std::vector<uint8_t> BuildDds(PixelKind kind, int width, int height, int levels, std::span<const uint8_t> blocks);

// A DXT image of an FSH file with every mipmap the file holds, its blocks byte
// for byte (TextureRefusal for an image that is no DXT picture).
std::vector<uint8_t> ImageAsDds(const FshFile& file, size_t image);
// A DDS file into an image: blocks of the image's own DXT kind are taken as
// they are, with the file's mipmaps; anything else is decoded and encoded in
// the image's kind (the report says from what). The mipmaps the image keeps
// beyond the file's are made from the new top level unless the options keep
// the file's levels as they are.
ImageChange ReplaceImageFromDds(std::span<const uint8_t> blob, size_t image, std::span<const uint8_t> dds,
                                const ReplaceOptions& options = {});

// A DDS file into an image. The file is read only when the image can be
// replaced at all, its pixels only when the size it declares fits the image.
// Errors name the file.
ImageChange ReplaceImageFromDdsFile(std::span<const uint8_t> blob, size_t image, const std::string& path,
                                    const ReplaceOptions& options = {});

}  // namespace texture
