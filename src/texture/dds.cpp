/*
 * Converts between DDS bytes and the DXT images of an FSH blob. ParseDds checks the header and
 * returns a description with a view of the level bytes, and DecodeDds turns one level of it into
 * RGBA. Replacing an image parses both sides, checks that the picture fits, and then either passes
 * the blocks on untouched or decodes every level for encoding in the image's kind. Export goes the
 * other way: the image's blocks are put behind a newly built header. Problems are reported by
 * exceptions throughout.
 */
#include "texture/dds.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "texture/picture_file.h"
#include "texture/pixel_codec.h"

namespace texture {
namespace {

using detail::LevelDimension;

constexpr size_t kHeaderBytes = 128;  // "DDS " and the 124-byte header
constexpr size_t kDx10Bytes = 20;
constexpr int kMaxSide = 0xFFFF;

// Header flags, pixel format flags, capabilities.
constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000, kMipmapCount = 0x20000,
                   kLinearSize = 0x80000, kDepth = 0x800000;
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCc = 0x4, kRgb = 0x40, kLuminance = 0x20000;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200, kCaps2Volume = 0x200000;

// DDS numbers are little-endian. The top byte is widened to unsigned before its shift, because as
// an int a value of 0x80 or more would reach the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The array type accepts a literal of four characters and its terminator. The first character
// lands in the lowest byte, as U32 reads it from a file, so the two compare directly.
uint32_t FourCc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
std::string FourCcText(uint32_t v) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(v >> (8 * i));
    // Unprintable bytes become '?', so a damaged code cannot put control characters into the error
    // message.
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

[[noreturn]] void Refuse(const std::string& why) { throw DamagedFileError("Not a DDS picture an image can take: " + why + "."); }

// The formats of the extended header that an image can take.
void ReadDx10(const uint8_t* p, DdsPicture& dds) {
  const uint32_t format = U32(p), dimension = U32(p + 4), misc = U32(p + 8), arraySize = U32(p + 12);
  if (dimension != 3 || (misc & 0x4) || arraySize != 1)
    Refuse("it holds a cube map, a volume or an array of pictures, not one flat picture");
  // The DXGI codes sharing a case have the same byte layout and differ only in how the values are
  // meant (typeless, linear or sRGB), so they are read alike.
  switch (format) {
    case 70: case 71: case 72: dds.blockKind = PixelKind::DXT1; dds.format = "DXT1"; return;
    case 73: case 74: case 75: dds.blockKind = PixelKind::DXT3; dds.format = "DXT3"; return;
    case 76: case 77: case 78: dds.blockKind = PixelKind::DXT5; dds.format = "DXT5"; return;
    case 27: case 28: case 29:
      dds.format = "32-bit RGBA";
      // Masks apply to the pixel as a little-endian number, so red at 0xFF is the first byte in
      // the file. In the BGRA case below, red at 0xFF0000 is the third.
      dds.bitCount = 32, dds.redMask = 0xFF, dds.greenMask = 0xFF00, dds.blueMask = 0xFF0000, dds.alphaMask = 0xFF000000;
      return;
    case 87: case 90: case 91:
      dds.format = "32-bit BGRA";
      dds.bitCount = 32, dds.redMask = 0xFF0000, dds.greenMask = 0xFF00, dds.blueMask = 0xFF, dds.alphaMask = 0xFF000000;
      return;
    case 88: case 92: case 93:
      dds.format = "32-bit BGRX";
      // alphaMask stays 0 here, which makes DecodeDds return every pixel as opaque.
      dds.bitCount = 32, dds.redMask = 0xFF0000, dds.greenMask = 0xFF00, dds.blueMask = 0xFF;
      return;
    default: Refuse("its pixel format (DXGI " + std::to_string(format) + ") is not read here");
  }
}

// Pixels described by masks: each mask one run of set bits, inside the pixel.
void ReadMasks(const uint8_t* pf, uint32_t flags, DdsPicture& dds) {
  dds.bitCount = U32(pf + 12);
  dds.redMask = U32(pf + 16), dds.greenMask = U32(pf + 20), dds.blueMask = U32(pf + 24);
  // The alpha field counts only when a flag announces it; otherwise whatever it holds is ignored
  // and the picture is opaque.
  dds.alphaMask = (flags & (kAlphaPixels | kAlphaOnly)) ? U32(pf + 28) : 0;
  dds.luminance = (flags & kLuminance) != 0;
  if (!(flags & (kRgb | kLuminance | kAlphaOnly))) Refuse("its pixel format is neither DXT blocks nor RGB");
  if (dds.bitCount != 8 && dds.bitCount != 16 && dds.bitCount != 24 && dds.bitCount != 32)
    Refuse("its pixels have " + std::to_string(dds.bitCount) + " bits; 8, 16, 24 or 32 are read");
  // The largest value a pixel can hold: 0xFFFF for 16 bits, so a mask of 0xFF0000 is refused
  // there.
  const uint64_t room = dds.bitCount == 32 ? 0xFFFFFFFFull : (uint64_t{1} << dds.bitCount) - 1;
  for (uint32_t m : {dds.redMask, dds.greenMask, dds.blueMask, dds.alphaMask}) {
    // The added top bit limits the shift to 31; for an empty mask it would otherwise be 32, which
    // is undefined. A single run of bits shares none with its successor: 0xF800 becomes 0x1F, and
    // 0x1F & 0x20 is 0. 0xF0F0 becomes 0xF0F, and 0xF0F & 0xF10 is not 0, so it is refused.
    const uint32_t run = m >> std::countr_zero(m | 0x80000000u);
    if (m > room || (m && (run & (run + 1)) != 0)) Refuse("its colour masks do not describe its pixels");
  }
  if (!dds.redMask && !dds.greenMask && !dds.blueMask && !dds.alphaMask) Refuse("its pixels have no colour masks");
  dds.format = std::to_string(dds.bitCount) + "-bit " +
               (dds.luminance ? std::string(dds.alphaMask ? "luminance with alpha" : "luminance")
                : !dds.redMask && !dds.greenMask && !dds.blueMask ? std::string("alpha")
                                                                   : std::string(dds.alphaMask ? "ARGB" : "RGB"));
}

uint64_t LevelBytesOf(const DdsPicture& dds, int width, int height) {
  if (dds.blockKind) return LevelBytes(*dds.blockKind, width, height);
  // Rows are taken as packed without padding: five 24-bit pixels are 15 bytes. DecodeDds steps
  // through the pixels on the same assumption.
  return uint64_t(width) * uint64_t(height) * (dds.bitCount / 8);
}

// One channel widened or narrowed to 8 bits.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
  // A missing channel must leave here, since an empty mask would make top 0 and the division below
  // impossible.
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const uint64_t top = mask >> shift;
  const uint64_t v = (pixel & mask) >> shift;
  // Adding half of top rounds to the nearest value, and the full channel gives exactly 255. With
  // mask 0xF800, top is 31, and a value of 16 gives (4080 + 15) / 31 = 132. The sum is 64-bit
  // because a wide mask times 255 does not fit in 32.
  return static_cast<uint8_t>((v * 255 + top / 2) / top);
}

}  // namespace

DdsPicture ParseDds(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "DDS ", 4) != 0)
    throw DamagedFileError("Not a DDS picture: the file does not begin with \"DDS \".");
  if (bytes.size() < kHeaderBytes)
    Refuse("its header needs 128 bytes, the file has " + std::to_string(bytes.size()));
  // h starts after the four signature bytes, so offsets from it are 4 less than the file offsets
  // BuildDds uses: the pixel format at h + 72 is byte 76 of the file.
  const uint8_t* h = bytes.data() + 4;
  const uint8_t* pf = h + 72;
  if (U32(h) != 124 || U32(pf) != 32) Refuse("its header does not give the sizes a DDS header has");
  const uint32_t flags = U32(h + 4);
  const uint64_t height = U32(h + 8), width = U32(h + 12);
  const uint32_t depth = U32(h + 20), mipmapCount = U32(h + 24);
  const uint32_t pfFlags = U32(pf + 4), fourCc = U32(pf + 8);
  const uint32_t caps2 = U32(h + 108);
  if ((caps2 & (kCaps2CubeMap | kCaps2Volume)) || ((flags & kDepth) && depth > 1))
    Refuse("it holds a cube map or a volume, not one flat picture");

  DdsPicture dds;
  size_t start = kHeaderBytes;
  if (pfFlags & kFourCc) {
    if (fourCc == FourCc("DXT1")) dds.blockKind = PixelKind::DXT1, dds.format = "DXT1";
    else if (fourCc == FourCc("DXT3")) dds.blockKind = PixelKind::DXT3, dds.format = "DXT3";
    else if (fourCc == FourCc("DXT5")) dds.blockKind = PixelKind::DXT5, dds.format = "DXT5";
    else if (fourCc == FourCc("DX10")) {
      // The subtraction cannot wrap, because at least 128 bytes were made sure of above.
      if (bytes.size() - kHeaderBytes < kDx10Bytes) Refuse("its extended header is cut short");
      ReadDx10(bytes.data() + kHeaderBytes, dds);
      // Pixels begin after the extended header when there is one, at byte 148 instead of 128.
      start += kDx10Bytes;
    } else {
      Refuse("its pixel format " + FourCcText(fourCc) + " is not read here (DXT1, DXT3, DXT5 and RGB are)");
    }
  } else {
    ReadMasks(pf, pfFlags, dds);
  }

  const std::string size = std::to_string(width) + " × " + std::to_string(height);
  if (width < 1 || height < 1) Refuse("it is " + size + " pixels");
  // This limit comes before the conversion to int further down, so the stored sizes are always
  // from 1 to 65535.
  if (width > kMaxSide || height > kMaxSide)
    throw TextureRefusal("The DDS picture is " + size + " pixels; a texture image is at most 65535 pixels wide and high.");
  if (width * height > kMaxPicturePixels)
    throw TextureRefusal("The DDS picture is " + size + " pixels (" + std::to_string(width * height) +
                         "); a texture image holds at most " + std::to_string(kMaxPicturePixels) + ".");
  dds.width = static_cast<int>(width);
  dds.height = static_cast<int>(height);
  const int most = detail::MaxMipmaps(dds.width, dds.height) + 1;
  // A count of 0 means just the full size. The count is capped before the cast, because 0xFFFFFFFF
  // would turn into -1 and slip past the test below.
  dds.levels = mipmapCount == 0 ? 1 : static_cast<int>(std::min<uint32_t>(mipmapCount, 0x7FFF));
  if (dds.levels > most)
    Refuse("it declares " + std::to_string(mipmapCount) + " levels; a " + size + " picture has at most " +
           std::to_string(most));
  // Adds up the levels in the order they are stored. DecodeDds finds a level by the same sum, so a
  // picture that passes here has all its levels inside data.
  uint64_t needed = 0;
  for (int l = 0; l < dds.levels; ++l)
    needed += LevelBytesOf(dds, LevelDimension(dds.width, l), LevelDimension(dds.height, l));
  if (needed > bytes.size() - start)
    Refuse("its " + std::to_string(dds.levels) + (dds.levels == 1 ? " level" : " levels") + " of " + size + " " +
           dds.format + " need " + std::to_string(needed) + " bytes, the file holds " +
           std::to_string(bytes.size() - start) + " after its header");
  // A view, not a copy: the caller's bytes must outlive the DdsPicture. Bytes after the last level
  // are left out.
  dds.data = bytes.subspan(start, static_cast<size_t>(needed));
  return dds;
}

Rgba DecodeDds(const DdsPicture& dds, int level) {
  if (level < 0 || level >= dds.levels)
    throw OutOfRangeError("The DDS picture has no level " + std::to_string(level) + ".");
  uint64_t offset = 0;
  for (int l = 0; l < level; ++l)
    offset += LevelBytesOf(dds, LevelDimension(dds.width, l), LevelDimension(dds.height, l));
  Rgba out;
  out.width = LevelDimension(dds.width, level);
  out.height = LevelDimension(dds.height, level);
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
  const uint8_t* d = dds.data.data() + offset;
  if (dds.blockKind) {
    detail::DecodeLevelInto(*dds.blockKind, d, out.width, out.height, {}, out.pixels.data());
    return out;
  }
  const size_t step = dds.bitCount / 8, n = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  uint8_t* o = out.pixels.data();
  for (size_t i = 0; i < n; ++i, d += step, o += 4) {
    uint32_t pixel = 0;
    // Builds the pixel from its one to four bytes, lowest first: 00 F8 in a 16-bit picture is
    // 0xF800.
    for (size_t b = 0; b < step; ++b) pixel |= uint32_t{d[b]} << (8 * b);
    o[0] = Channel(pixel, dds.redMask);
    // A luminance picture has its grey value under the red mask, and it is repeated for green and
    // blue. An alpha-only picture has no colour masks and comes out black with its alpha.
    o[1] = dds.luminance ? o[0] : Channel(pixel, dds.greenMask);
    o[2] = dds.luminance ? o[0] : Channel(pixel, dds.blueMask);
    o[3] = dds.alphaMask ? Channel(pixel, dds.alphaMask) : 255;
  }
  return out;
}

// The header starts as zeros and only the fields that matter are filled in. blocks must already
// hold all the levels, largest first; their length is not compared with the sizes given.
std::vector<uint8_t> BuildDds(PixelKind kind, int width, int height, int levels, std::span<const uint8_t> blocks) {
  std::vector<uint8_t> out(kHeaderBytes, 0);
  std::memcpy(out.data(), "DDS ", 4);
  Put32(out, 4, 124);
  Put32(out, 8, kCaps | kHeight | kWidth | kPixelFormat | kLinearSize | (levels > 1 ? kMipmapCount : 0));
  Put32(out, 12, static_cast<uint32_t>(height));
  Put32(out, 16, static_cast<uint32_t>(width));
  // The linear size covers the full-size level only, not its mipmaps.
  Put32(out, 20, static_cast<uint32_t>(LevelBytes(kind, width, height)));
  Put32(out, 28, static_cast<uint32_t>(levels));
  Put32(out, 76, 32);
  Put32(out, 80, kFourCc);
  // Any kind other than DXT1 and DXT3 is labelled DXT5, so callers must pass one of the three.
  Put32(out, 84, kind == PixelKind::DXT1 ? FourCc("DXT1") : kind == PixelKind::DXT3 ? FourCc("DXT3") : FourCc("DXT5"));
  Put32(out, 108, kCapsTexture | (levels > 1 ? kCapsComplex | kCapsMipmap : 0));
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

std::vector<uint8_t> ImageAsDds(const FshFile& f, size_t image) {
  // This call comes before kind is dereferenced: the refusal of an image that is no DXT picture
  // has to happen here.
  const std::span<const uint8_t> blocks = ImageBlocks(f, image);
  const FshImage& img = f.images[image];
  // An FSH image counts its mipmaps without the full size, a DDS file counts all levels, hence the
  // 1.
  return BuildDds(*img.kind, img.width, img.height, img.mipmaps + 1, blocks);
}

ImageChange ReplaceImageFromDds(std::span<const uint8_t> blob, size_t image, std::span<const uint8_t> bytes,
                                const ReplaceOptions& options) {
  const FshFile f = ParseFsh(blob);
  // Has to precede the use of the image's kind below, and spares parsing the DDS bytes for an
  // image that cannot be replaced.
  CheckReplaceable(f, image);
  const DdsPicture dds = ParseDds(bytes);
  CheckPictureFits(f, image, dds.width, dds.height, options);
  const PixelKind kind = *f.images[image].kind;
  // Equal kinds avoid a second lossy compression. A picture described by masks has no blockKind,
  // so it never compares equal and is always converted.
  if (dds.blockKind == kind)
    return ReplaceImageBlocks(blob, image, kind, dds.width, dds.height, dds.levels, dds.data, options);
  // Another kind: every level the file gives is decoded and encoded again.
  std::vector<Rgba> mipmaps;
  // Starts at 1 because the full size is passed separately: a file with three levels gives two
  // mipmaps here.
  for (int level = 1; level < dds.levels; ++level) mipmaps.push_back(DecodeDds(dds, level));
  ImageChange change = ReplaceImage(blob, image, DecodeDds(dds, 0), options, &mipmaps);
  change.report.convertedFrom = dds.format;
  return change;
}

ImageChange ReplaceImageFromDdsFile(std::span<const uint8_t> blob, size_t image, const std::string& path,
                                    const ReplaceOptions& options) {
  return detail::NamingFile(path, [&] {
    // Checked here so that a refusal comes before the disk is touched; ReplaceImageFromDds checks
    // again for callers that bring their own bytes.
    CheckReplaceable(ParseFsh(blob), image);
    return ReplaceImageFromDds(blob, image, detail::ReadPictureFile(path, "DDS"), options);
  });
}

}  // namespace texture
