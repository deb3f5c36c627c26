#include "texture/png.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <cstring>
#include <memory>

#include "platform/file_io.h"

namespace texture {
namespace {

constexpr uint8_t kPngMark[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kMaxSide = 0xFFFF;

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Rgba DecodePng(std::span<const uint8_t> bytes) {
  if (bytes.size() < sizeof kPngMark || std::memcmp(bytes.data(), kPngMark, sizeof kPngMark) != 0)
    throw DamagedFileError("Not a PNG picture: the file does not begin with the PNG mark.");
  if (bytes.size() > INT_MAX) throw DamagedFileError("The PNG file is too large to read.");
  const auto* data = bytes.data();
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // The size is read first so that nothing larger than an FSH image is ever unpacked.
  if (!stbi_info_from_memory(data, length, &width, &height, &channels))
    throw DamagedFileError(std::string("The PNG picture cannot be read: ") + stbi_failure_reason() + ".");
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    throw DamagedFileError("The PNG picture is " + std::to_string(width) + " × " + std::to_string(height) +
                           "; a texture image is at most 65535 pixels wide and high.");
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4),
                                                   stbi_image_free);
  if (!pixels) throw DamagedFileError(std::string("The PNG picture cannot be read: ") + stbi_failure_reason() + ".");
  Rgba out;
  out.width = width;
  out.height = height;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  out.pixels.assign(pixels.get(), pixels.get() + n);
  return out;
}

Rgba ReadPng(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  try {
    return DecodePng(bytes);
  } catch (const DamagedFileError& e) {
    throw DamagedFileError(path + ": " + e.what());
  }
}

std::vector<uint8_t> EncodePng(const Rgba& picture) {
  if (picture.width < 1 || picture.height < 1 || picture.width > INT_MAX / 4 ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    throw OutOfRangeError("A picture of " + std::to_string(picture.width) + " × " + std::to_string(picture.height) +
                          " pixels cannot be written as PNG.");
  std::vector<uint8_t> out;
  if (!stbi_write_png_to_func(AppendBytes, &out, picture.width, picture.height, 4, picture.pixels.data(),
                              picture.width * 4))
    throw IoError("The picture could not be encoded as PNG.");
  return out;
}

void WritePng(const std::string& path, const Rgba& picture) { AtomicWriteFile(path, EncodePng(picture)); }

}  // namespace texture
