#pragma once
// FSH textures: the container, its pixel kinds, and pictures in and out.
//
//   ParseFsh(blob)                      -> FshFile: every image with its name, kind, size,
//                                          mipmaps, records and, when it cannot be shown, why.
//                                          Throws DamagedFileError only when not even the
//                                          header and directory can be read.
//   DecodeImage(file, image, level)     -> Rgba of one mipmap level (0 = full size).
//   DescribeImage(image)                -> "256 × 256, DXT1, 8 mipmaps" or the reason it cannot be shown.
//   ReplaceImageFromRgba(blob, image, picture)
//                                       -> the new blob: the image re-encoded in its own kind at the
//                                          picture's size with regenerated mipmaps, everything else
//                                          byte for byte. All or nothing: a refusal throws and the
//                                          caller's blob stays as it was.
//   BuildFsh(images)                    -> a new FSH file made by our own encoder.
//   ReadPng / WritePng (texture/png.h)  -> pictures from and to PNG files.
//
// Images are numbered from 0 in directory order. Nothing here knows about Qt.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.h"

namespace texture {

// Pixel bytes that are not cleared when a buffer is sized: the decoder writes
// every byte at once, and clearing megabytes first would cost a fifth of the
// decoding time. Give a value (PixelBytes(n, 0)) where one is wanted.
template <class T>
struct UnclearedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <class U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PixelBytes = std::vector<uint8_t, UnclearedAllocator<uint8_t>>;

// A picture: 8-bit R, G, B, A per pixel, rows top to bottom, no padding.
struct Rgba {
  int width = 0;
  int height = 0;
  PixelBytes pixels;  // width * height * 4 bytes

  bool operator==(const Rgba&) const = default;
};

// The bitmap kinds, valued by their record ids.
enum class PixelKind : uint8_t {
  P8 = 0x7B,
  RGB565 = 0x78,
  ARGB1555 = 0x7E,
  ARGB4444 = 0x6D,
  RGB888 = 0x7F,
  ARGB8888 = 0x7D,
  DXT1 = 0x60,
  DXT3 = 0x61,
  DXT5 = 0x62,
};

// Palette record ids.
inline constexpr uint8_t kPalette24 = 0x24;
inline constexpr uint8_t kPalette6Bit = 0x22;
inline constexpr uint8_t kPalette32 = 0x2A;
inline constexpr uint8_t kPalette1555 = 0x2D;
inline constexpr uint8_t kPalette565 = 0x29;
// Record id bit marking data that is itself 10 FB-compressed.
inline constexpr uint8_t kCompressedRecord = 0x80;

std::string_view KindName(PixelKind kind);  // "P8", "RGB565", ..., "DXT5"
std::optional<PixelKind> KindFromRecordId(uint8_t id);  // the compressed bit is ignored
bool IsPaletteRecordId(uint8_t id);                      // the compressed bit is ignored
bool IsBlockKind(PixelKind kind);                        // DXT1, DXT3, DXT5

// A picture that cannot go into an image as asked (sizes, an image without a
// picture, a result too large for a texture entry).
class TextureRefusal : public BrindleError {
 public:
  using BrindleError::BrindleError;
};

// A picture whose sides an image cannot take as they are, where another size
// would do (sides that are not powers of two); the front ends say how to take
// it anyway.
class SizeRefusal : public TextureRefusal {
 public:
  using TextureRefusal::TextureRefusal;
};

// How a replacement may take a picture.
struct ReplaceOptions {
  // Sides that are not powers of two, for an image that is DXT or has
  // mipmaps (which halve exactly only then): refused unless this is set.
  bool allowAnySize = false;
  // A DDS file's levels as the file gives them; otherwise the mipmaps the file
  // lacks are made from its new top level.
  bool keepMipmapsAsGiven = false;
};

// One record as the file holds it.
struct FshRecord {
  uint8_t id = 0;       // with the compressed bit
  uint32_t offset = 0;  // of its 16-byte header, from the start of the (expanded) file
  uint32_t next = 0;    // the u24 offset to the next record of the image (0 = last)
  uint32_t end = 0;     // where its bytes end: the next record, or the next image or the end of the file
  uint16_t width = 0, height = 0, centreX = 0, centreY = 0, xPos = 0, yPos = 0;

  bool compressed() const { return (id & kCompressedRecord) != 0; }
  uint8_t kindId() const { return static_cast<uint8_t>(id & ~kCompressedRecord); }
};

struct FshImage {
  std::string name;  // the four directory bytes
  uint32_t offset = 0;
  std::vector<FshRecord> records;  // the chain, in order
  std::optional<size_t> bitmap;    // position in records of the picture
  std::optional<size_t> palette;   // position in records of the first attached palette

  std::optional<PixelKind> kind;
  int width = 0, height = 0;
  int declaredMipmaps = 0;  // what the header says (top 4 bits of the y position)
  int mipmaps = 0;          // how many of them are in the file and can be shown

  // Why the picture (or some of its mipmaps) cannot be shown; empty when all is well.
  std::string problem;
  // The full-size level and the first `mipmaps` mipmaps can be shown.
  bool showable = false;
  // The record chain, offsets and pixel sizes agree with the file, so that the
  // image can be replaced without guessing where its bytes end.
  bool sound = false;
  // Every record of the chain lies inside the file.
  bool chainIntact = false;

  // P8: the colours its indices name (RGBA), from its own palette or the file's "!pal".
  std::vector<uint8_t> paletteColours;
  // The expanded pixel bytes of a compressed bitmap record (empty otherwise).
  std::vector<uint8_t> unpacked;

  bool HasPicture() const { return bitmap.has_value(); }
};

struct FshFile {
  std::vector<uint8_t> bytes;  // the file, expanded when the blob was compressed as a whole
  bool wasCompressed = false;
  std::string directoryId;     // the four bytes after the image count
  uint32_t declaredSize = 0;   // the header's total size
  std::vector<FshImage> images;
  std::optional<size_t> globalPalette;  // the image named "!pal"
  std::vector<std::string> problems;    // what concerns the file as a whole
};

// Reads the container and every record. Only a blob that is not an FSH file at
// all (no "SHPI" mark, a header or directory cut short, a compressed blob that
// does not expand) raises DamagedFileError; everything inside is reported in
// the images' problems.
FshFile ParseFsh(std::span<const uint8_t> blob);
// The same without keeping the file's bytes (`bytes` is empty): what the
// images are and what is wrong with them, for a look that decodes nothing.
FshFile InspectFsh(std::span<const uint8_t> blob);

// One mipmap level (0 = full size) of an image as 8-bit RGBA. Raises
// DamagedFileError with the image's problem when that level cannot be shown,
// OutOfRangeError for an image or level that does not exist.
Rgba DecodeImage(const FshFile& file, size_t image, int level = 0);

// "256 × 256, DXT1, 8 mipmaps"; for an image that cannot be shown, its reason.
std::string DescribeImage(const FshImage& image);
// The name as printable text (bytes outside printable ASCII as \xNN).
std::string ImageNameText(const FshImage& image);

// The most bytes a texture entry can hold (its Length field is 24 signed bits).
inline constexpr size_t kMaxTextureBytes = (size_t{1} << 23) - 1;
// The most pixels an image can have and still fit a texture entry: a DXT1
// image takes half a byte a pixel.
inline constexpr uint64_t kMaxPicturePixels = 2 * uint64_t{kMaxTextureBytes};

// What a replacement did to an image, for the line that tells the user.
struct ImageReport {
  bool unchanged = false;  // the picture was the image as it is: nothing was re-encoded
  PixelKind kind = PixelKind::ARGB8888;
  int oldWidth = 0, oldHeight = 0, oldMipmaps = 0;
  int width = 0, height = 0, mipmaps = 0;
  // P8 with a palette of its own, when the picture had more colours than a palette holds.
  size_t pictureColours = 0, paletteColours = 0;
  // P8 on the file's "!pal": pixels whose colour it lacks, which took the nearest one.
  uint64_t nearestPixels = 0;
  // The new full-size level against the picture over the red, green and blue
  // of the pixels that stay visible, in dB, when it is not exact.
  std::optional<double> psnr;
  // The picture's alpha: dropped by a kind without alpha; cut to on or off by a
  // kind with one bit of it (pixels between that became transparent or
  // opaque); otherwise how near the new alpha is, in dB, when it is not exact.
  bool alphaDropped = false;
  uint64_t nowTransparent = 0, nowOpaque = 0;
  std::optional<double> alphaPsnr;
  // Mipmaps the file gave and those made from the new top level (a DDS file
  // with fewer levels than the image keeps); made < 0: none made.
  int mipmapsInFile = 0, mipmapsMade = -1;
  // A DDS file of the image's own DXT kind: its blocks were taken as they are.
  bool blocksCopied = false;
  // A DDS file of another kind: that kind ("DXT5", "32-bit RGBA", ...), decoded and encoded again.
  std::string convertedFrom;

  // "unchanged", or the changes: "64 × 64 → 128 × 128, mipmaps 6 → 7; 280 colours → 256
  // in its palette; alpha cut to on/off: 2,961 pixels now transparent, 1,204 now opaque;
  // re-encoded as P8, PSNR 38.2 dB".
  std::string Text() const;
};

struct ImageChange {
  std::vector<uint8_t> blob;  // the whole new blob; empty when the image is unchanged
  ImageReport report;
};

// The image re-encoded from the picture: same kind, the picture's size, as many
// mipmaps as before (fewer when the picture is too small for them), every
// other image, palette and record unchanged; only the offsets and sizes that
// must move change. A compressed blob or record comes back uncompressed. A
// picture that is the image as it is changes nothing ("unchanged").
// Raises TextureRefusal (or DamagedFileError for a file that cannot be
// changed safely) and returns nothing on refusal.
// fileMipmaps: the mipmaps a picture file gave with it (a DDS file's levels
// beyond the first, each half the one before): those are encoded as they are,
// and unless the options keep them as given, the ones the image keeps beyond
// them are made from the picture. Without them every mipmap is made.
ImageChange ReplaceImage(std::span<const uint8_t> blob, size_t image, const Rgba& picture,
                         const ReplaceOptions& options = {}, const std::vector<Rgba>* fileMipmaps = nullptr);
// The same, giving the new blob alone (the old bytes when nothing changed).
std::vector<uint8_t> ReplaceImageFromRgba(std::span<const uint8_t> blob, size_t image, const Rgba& picture,
                                          const ReplaceOptions& options = {});
// The image's levels replaced by blocks of its own DXT kind, taken as they
// are: `levels` levels of width × height and smaller, one after the other.
// Unless the options keep them as given, the mipmaps the image keeps beyond
// those levels are made from the first level.
ImageChange ReplaceImageBlocks(std::span<const uint8_t> blob, size_t image, PixelKind kind, int width, int height,
                               int levels, std::span<const uint8_t> data, const ReplaceOptions& options = {});
// Refuses what a replacement of the image by a width × height picture would
// refuse for the image or for that size (too large for the texture, not in
// whole DXT blocks), so that a picture that cannot go in is refused before it
// is read. Sides that are not powers of two are refused (SizeRefusal) for an
// image that needs them, unless the options allow any size.
void CheckPictureFits(const FshFile& file, size_t image, int width, int height, const ReplaceOptions& options = {});
// Refuses what any replacement of the image would refuse, whatever the picture.
void CheckReplaceable(const FshFile& file, size_t image);

// The blocks of a DXT image's levels that the file holds, one after the other
// (OutOfRangeError for an image that does not exist, TextureRefusal for one
// that is no DXT picture that can be shown).
std::span<const uint8_t> ImageBlocks(const FshFile& file, size_t image);

// The key by which file names and the IMAGE argument know an image: its name
// without the NULs that pad it when that is unique in the file, made of
// letters, digits, '!', '-' and '_', and not a number that would read as a
// position; otherwise its position from 1.
std::string ImageKey(const FshFile& file, size_t image);
// The image an IMAGE argument names: a whole number from 1 to the count is a
// position, any other text a name (the first image of that name).
std::optional<size_t> FindImage(const FshFile& file, std::string_view text);

// What our own encoder makes an image from.
struct FshImageSource {
  std::string name;  // four characters (cut or padded with NULs)
  PixelKind kind = PixelKind::ARGB8888;
  Rgba picture;
  int mipmaps = 0;
  // P8 only: the id of the attached palette record, or 0 for none (the image
  // then uses the file's "!pal" palette).
  uint8_t paletteId = kPalette32;
  // Further attached records (texts, names), kept as given: id and data.
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> extraRecords;
};

struct FshSource {
  std::string directoryId = "GIMX";
  std::vector<FshImageSource> images;
  // When set, an image named "!pal" holding these colours (RGBA) in a palette
  // record of this id comes first.
  std::optional<std::pair<uint8_t, std::vector<uint8_t>>> globalPalette;
};

// A whole FSH file made by our encoder; records start at multiples of 16.
std::vector<uint8_t> BuildFsh(const FshSource& source);

// The pixel bytes of one level in a kind, and back. For P8 the palette
// (RGBA, at most 256 colours) maps each pixel to its nearest colour.
std::vector<uint8_t> EncodeLevel(const Rgba& picture, PixelKind kind, std::span<const uint8_t> palette = {});
// How many bytes one level of that size takes.
uint64_t LevelBytes(PixelKind kind, int width, int height);
// The next smaller mipmap: half the size (at least 1), each pixel the mean of its 2×2 source pixels.
Rgba HalfSize(const Rgba& picture);
// The colours of a palette for the picture: exactly its colours (in order of
// first appearance) when it has at most 256, otherwise 256 that stand for them.
std::vector<uint8_t> MakePalette(const Rgba& picture);

}  // namespace texture
