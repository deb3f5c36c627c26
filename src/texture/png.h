#pragma once
// PNG pictures in and out, for the texture export and import.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "texture/fsh.h"

namespace texture {

// Looks at a picture's declared size before any pixel is unpacked; throws
// (TextureRefusal) to refuse it. Given by a caller that knows where the
// picture is going, so that a picture that cannot fit costs nothing.
using PictureSizeCheck = std::function<void(int width, int height)>;

// Reads a PNG file as 8-bit RGBA through a reader made for untrusted input.
// Whatever the file declares, nothing is allocated for its pixels before its
// size has passed these checks: each side at most 65535, at most
// kMaxPicturePixels pixels, image data in the file that can unpack to that
// many pixels, and then `check`. A file that is not a PNG picture raises
// DamagedFileError; a size that is refused, TextureRefusal; a file that cannot
// be read, IoError.
Rgba ReadPng(const std::string& path, const PictureSizeCheck& check = {});
Rgba DecodePng(std::span<const uint8_t> bytes, const PictureSizeCheck& check = {});

// A PNG file into an image, as ReplaceImage does. The file is read only when
// the image can be replaced at all, its pixels only when the size it declares
// fits the image. Errors name the file. A PNG file holds no mipmaps: the
// image's are made from the picture.
ImageChange ReplaceImageFromPngFile(std::span<const uint8_t> blob, size_t image, const std::string& path,
                                    const ReplaceOptions& options = {});

// Writes the picture as a PNG file, replacing the file atomically.
void WritePng(const std::string& path, const Rgba& picture);
std::vector<uint8_t> EncodePng(const Rgba& picture);

}  // namespace texture
