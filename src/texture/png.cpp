#include "texture/png.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/file_io.h"
#include "texture/picture_file.h"

namespace texture {
namespace {

constexpr uint8_t kPngMark[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kMaxSide = 0xFFFF;
// Ancillary chunks (texts, colour profiles) are kept in memory while reading;
// none that a texture needs is anywhere near this.
constexpr size_t kMaxKeptChunk = size_t{4} << 20;
constexpr size_t kMaxKeptChunks = size_t{16} << 20;
// Deflate never makes more than 1032 bytes of one, so the compressed pixel
// data a file holds bounds how many pixels it can really describe.
constexpr uint64_t kMostInflate = 1032;

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

[[noreturn]] void Unreadable(int error) {
  throw DamagedFileError(std::string("The PNG picture cannot be read: ") + spng_strerror(error) + ".");
}

// Walks the chunks as far as they lie inside the file and adds up the
// compressed pixel data. A chunk that runs past the end is reported here, with
// what it declares; any other fault is left to the reader.
uint64_t CompressedPixelBytes(std::span<const uint8_t> bytes) {
  uint64_t idat = 0;
  size_t pos = sizeof kPngMark;
  while (bytes.size() - pos >= 8) {
    const uint32_t length = Be32(&bytes[pos]);
    const std::string type(reinterpret_cast<const char*>(&bytes[pos + 4]), 4);
    const size_t room = bytes.size() - pos - 8;
    if (length > room || room - length < 4)
      throw DamagedFileError("The PNG file is cut short: its " + type + " chunk declares " + std::to_string(length) +
                             " bytes (and a 4-byte checksum), but only " + std::to_string(room) + " follow.");
    if (type == "IDAT") idat += length;
    if (type == "IEND") break;
    pos += 12 + size_t{length};
  }
  return idat;
}

uint32_t BitsPerPixel(const spng_ihdr& h) {
  uint32_t channels = 1;
  switch (h.color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
    default: break;
  }
  return channels * h.bit_depth;
}

void AppendBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

}  // namespace

Rgba DecodePng(std::span<const uint8_t> bytes, const PictureSizeCheck& check) {
  if (bytes.size() < sizeof kPngMark || std::memcmp(bytes.data(), kPngMark, sizeof kPngMark) != 0)
    throw DamagedFileError("Not a PNG picture: the file does not begin with the PNG mark.");
  const uint64_t compressed = CompressedPixelBytes(bytes);

  Ctx ctx(spng_ctx_new(0));
  if (!ctx) throw std::bad_alloc();
  spng_set_chunk_limits(ctx.get(), kMaxKeptChunk, kMaxKeptChunks);
  // Pixel data checksums are kept as the format has them: a damaged file is refused.
  if (int e = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) Unreadable(e);
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr)) Unreadable(e);

  // Everything that decides whether the picture can be had is settled here,
  // from what the header declares, before its pixels cost anything.
  const uint64_t width = ihdr.width, height = ihdr.height;
  const std::string size = std::to_string(width) + " × " + std::to_string(height);
  if (width > kMaxSide || height > kMaxSide)
    throw TextureRefusal("The PNG picture is " + size + " pixels; a texture image is at most 65535 pixels wide and high.");
  if (width * height > kMaxPicturePixels)
    throw TextureRefusal("The PNG picture is " + size + " pixels (" + std::to_string(width * height) +
                         "); a texture image holds at most " + std::to_string(kMaxPicturePixels) + ".");
  const uint64_t packed = height * ((width * BitsPerPixel(ihdr) + 7) / 8);
  if (packed > compressed * kMostInflate)
    throw DamagedFileError("The PNG picture cannot be read: it declares " + size + " pixels (" +
                           std::to_string(packed) + " bytes), but its " + std::to_string(compressed) +
                           " bytes of pixel data can hold at most " + std::to_string(compressed * kMostInflate) + ".");
  if (check) check(static_cast<int>(width), static_cast<int>(height));

  size_t length = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length)) Unreadable(e);
  if (length != width * height * 4) Unreadable(SPNG_EINTERNAL);
  Rgba out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.pixels.resize(length);
  if (int e = spng_decode_image(ctx.get(), out.pixels.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    Unreadable(e);
  return out;
}

Rgba ReadPng(const std::string& path, const PictureSizeCheck& check) {
  return detail::NamingFile(path, [&] { return DecodePng(detail::ReadPictureFile(path, "PNG"), check); });
}

std::vector<uint8_t> EncodePng(const Rgba& picture) {
  if (picture.width < 1 || picture.height < 1 || picture.width > kMaxSide || picture.height > kMaxSide ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    throw OutOfRangeError("A picture of " + std::to_string(picture.width) + " × " + std::to_string(picture.height) +
                          " pixels cannot be written as PNG.");
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::bad_alloc();
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Fast rather than smallest: a 1024 × 1024 painted texture takes an eighth of
  // the time of the defaults, for a file two fifths larger.
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_PAETH);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(picture.width);
  ihdr.height = static_cast<uint32_t>(picture.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int e = spng_set_ihdr(ctx.get(), &ihdr);
  if (!e)
    e = spng_encode_image(ctx.get(), picture.pixels.data(), picture.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (e) throw IoError(std::string("The picture could not be encoded as PNG: ") + spng_strerror(e) + ".");
  size_t size = 0;
  std::unique_ptr<void, void (*)(void*)> buffer(spng_get_png_buffer(ctx.get(), &size, &e), std::free);
  if (!buffer || e) throw IoError(std::string("The picture could not be encoded as PNG: ") + spng_strerror(e) + ".");
  std::vector<uint8_t> out;
  out.reserve(size);
  AppendBytes(out, buffer.get(), size);
  return out;
}

void WritePng(const std::string& path, const Rgba& picture) { AtomicWriteFile(path, EncodePng(picture)); }

}  // namespace texture

namespace texture {

ImageChange ReplaceImageFromPngFile(std::span<const uint8_t> blob, size_t image, const std::string& path,
                                    const ReplaceOptions& options) {
  return detail::NamingFile(path, [&] {
    const FshFile f = ParseFsh(blob);
    CheckReplaceable(f, image);
    const std::vector<uint8_t> bytes = detail::ReadPictureFile(path, "PNG");
    const Rgba picture =
        DecodePng(bytes, [&](int width, int height) { CheckPictureFits(f, image, width, height, options); });
    return ReplaceImage(blob, image, picture, options);
  });
}

namespace detail {

std::vector<uint8_t> ReadPictureFile(const std::string& path, const char* what) {
  // Only a regular file, and its size looked at before a byte is read.
  try {
    return ReadWholeFile(path, kMaxPictureFile, std::string("a ") + what + " picture that fits a texture");
  } catch (const FileTooLargeError& e) {
    throw TextureRefusal(e.Reason() + ".");
  }
}

}  // namespace detail

}  // namespace texture
