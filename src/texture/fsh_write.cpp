// Writing FSH files: new files from pictures, and one image replaced in place.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "common/thousands.h"
#include "texture/fsh.h"
#include "texture/pixel_codec.h"

namespace texture {
namespace {

using detail::LevelsBytes;

// Sides go into 16-bit fields of the record header, so 65535 is the largest that fits. The count
// of palette colours uses the width field and keeps to the same limit.
constexpr int kMaxSide = 0xFFFF;
// The distance from one record to the next is stored in three bytes, which end at 16,777,215.
constexpr uint32_t kMaxNext = 0xFFFFFF;

// Little-endian, low byte first. The bytes at `at` must exist already, and bits of v above the
// sixteenth are dropped, so callers check ranges before they write.
void Set16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set24(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Set16(b, at, v);
  b[at + 2] = static_cast<uint8_t>(v >> 16);
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Set24(b, at, v);
  b[at + 3] = static_cast<uint8_t>(v >> 24);
}

// The picture's size, and with `pixels` its bytes, as an image can take them.
void CheckPicture(const Rgba& picture, const std::string& what, bool pixels = true) {
  // Sides are tested before the byte count, so a negative side is refused before the casts below
  // could turn it into a huge number.
  if (picture.width < 1 || picture.height < 1 || picture.width > kMaxSide || picture.height > kMaxSide)
    throw TextureRefusal(what + " is " + std::to_string(picture.width) + " × " + std::to_string(picture.height) +
                         "; an FSH image is 1 to 65535 pixels wide and high.");
  // A 2 × 3 picture must bring exactly 24 bytes; the encoders index by width and height and rely
  // on it.
  if (pixels && picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    throw TextureRefusal(what + " does not hold 4 bytes for each of its pixels.");
}

// Every level from the full size down, one after the other: the given
// mipmaps as they are, the rest each half the one before.
std::vector<uint8_t> EncodeLevels(const Rgba& picture, PixelKind kind, int mipmaps, std::span<const uint8_t> palette,
                                  const std::vector<Rgba>& given = {}) {
  std::vector<uint8_t> out = EncodeLevel(picture, kind, palette);
  Rgba level = picture;
  for (int m = 1; m <= mipmaps; ++m) {
    // given[0] is level 1, as the full size is not in that list. With two given and four wanted,
    // levels 1 and 2 are taken from it, level 3 is level 2 halved, and level 4 is level 3 halved.
    level = static_cast<size_t>(m) <= given.size() ? given[static_cast<size_t>(m - 1)] : HalfSize(level);
    // The levels share one palette, so the indices of a P8 mipmap point to the same colours as
    // those of the top level.
    const std::vector<uint8_t> bytes = EncodeLevel(level, kind, palette);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// One record before it is laid out: the header fields and the data behind them. A palette record
// carries its number of colours as width and 1 as height; a bitmap record carries its mipmap count
// in the top four bits of yPos.
struct RecordOut {
  uint8_t id = 0;
  uint16_t width = 0, height = 0, yPos = 0;
  std::vector<uint8_t> data;
};

// Appends the records of one image, each starting at a multiple of 16, chained.
void AppendRecords(std::vector<uint8_t>& out, const std::vector<RecordOut>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    // This is a multiple of 16 only if `out` already ends on one. BuildFsh pads the directory for
    // that reason, and the padding below keeps it true from record to record.
    const size_t start = out.size();
    // The 16 header bytes start as zero, so those not set below stay zero.
    out.resize(start + 16, 0);
    out[start] = records[i].id;
    Set16(out, start + 4, records[i].width);
    Set16(out, start + 6, records[i].height);
    Set16(out, start + 14, records[i].yPos);
    out.insert(out.end(), records[i].data.begin(), records[i].data.end());
    // Rounds the end up to the next multiple of 16: 26 bytes become 32, and 32 stay 32.
    out.resize((out.size() + 15) / 16 * 16, 0);
    // The last record keeps a distance of zero, which ends the chain.
    if (i + 1 < records.size()) {
      // Tested before writing, since Set24 would silently cut a larger distance.
      if (out.size() - start > kMaxNext) throw TextureRefusal("An FSH record cannot be larger than 16 MB.");
      Set24(out, start + 1, static_cast<uint32_t>(out.size() - start));
    }
  }
}

std::string Quoted(const FshImage& img) { return "Image \"" + ImageNameText(img) + "\""; }

// Positions refer to the old file even when several splices are applied together, so one splice
// does not shift the bounds of another.
struct Splice {
  uint32_t from, to;  // the old bytes [from, to) ...
  std::vector<uint8_t> bytes;  // ... become these
};

// Keeps every shift a multiple of the alignment the file's records already have.
uint32_t Alignment(const FshFile& f) {
  // OR-ing the offsets leaves a low bit set if at least one offset has it. Offsets 0x40 and 0x54
  // give 0x54, whose low four bits are 4: not a multiple of 16, but of 4, so the result is 4.
  uint32_t all = 0;
  for (const FshImage& img : f.images) {
    all |= img.offset;
    for (const FshRecord& r : img.records) all |= r.offset;
  }
  return (all & 15) == 0 ? 16 : (all & 3) == 0 ? 4 : 1;
}

}  // namespace

// Works in two passes. The first checks the source and encodes each entry's records; the second
// writes the header and directory, whose size depends on the number of entries, then appends the
// records and fills in each offset as it becomes known.
std::vector<uint8_t> BuildFsh(const FshSource& source) {
  struct Planned {
    std::string name;
    std::vector<RecordOut> records;
  };
  std::vector<Planned> planned;
  std::vector<uint8_t> globalColours;
  if (source.globalPalette) {
    const auto& [id, colours] = *source.globalPalette;
    // PaletteEntryBytes gives 0 for an id that is no palette kind. Colours are RGBA, so their byte
    // count must divide by 4.
    if (!detail::PaletteEntryBytes(id) || colours.empty() || colours.size() % 4 || colours.size() / 4 > kMaxSide)
      throw TextureRefusal("The shared palette needs a palette kind and 1 to 65535 colours.");
    // Keeps the colours as they read back from the file, so pixels are matched against what a
    // reader will see. In a 5-bit kind a red of 100 is stored as 12 and comes back as 99.
    globalColours = detail::RoundThroughPalette(id, colours);
    RecordOut r{id, static_cast<uint16_t>(colours.size() / 4), 1, 0, detail::EncodePalette(id, colours)};
    // The shared palette takes the first directory entry, so the first source image then has index
    // 1 in the finished file.
    planned.push_back({"!pal", {r}});
  }
  for (const FshImageSource& s : source.images) {
    CheckPicture(s.picture, "The picture of image \"" + s.name + "\"");
    const int mipmaps = s.mipmaps;
    // The count has four bits in the header, hence 15, and cannot exceed the halvings that the
    // longer side allows: 64 × 16 allows 6.
    if (mipmaps < 0 || mipmaps > 15 || mipmaps > detail::MaxMipmaps(s.picture.width, s.picture.height))
      throw TextureRefusal("Image \"" + s.name + "\" cannot have " + std::to_string(mipmaps) + " mipmaps.");
    Planned p{s.name, {}};
    std::vector<uint8_t> palette;
    RecordOut paletteRecord;
    if (s.kind == PixelKind::P8) {
      if (s.paletteId) {
        if (!detail::PaletteEntryBytes(s.paletteId))
          throw TextureRefusal("Image \"" + s.name + "\" names no palette kind.");
        const std::vector<uint8_t> colours = MakePalette(s.picture);
        // Pixels are mapped to the rounded colours, while the record below is encoded from the
        // unrounded ones; both lead to the same stored values.
        palette = detail::RoundThroughPalette(s.paletteId, colours);
        paletteRecord = {s.paletteId, static_cast<uint16_t>(colours.size() / 4), 1, 0,
                         detail::EncodePalette(s.paletteId, colours)};
      } else if (globalColours.empty()) {
        throw TextureRefusal("Image \"" + s.name + "\" has no palette of its own and the file has no \"!pal\".");
      } else {
        // A P8 pixel is one byte and reaches 256 entries, which is 1024 bytes of RGBA. Further
        // colours of a longer shared palette are left out of the matching.
        palette.assign(globalColours.begin(), globalColours.begin() + std::min<ptrdiff_t>(globalColours.size(), 1024));
      }
    }
    // The kind's numeric value doubles as the record id. The shift puts the mipmap count into the
    // top four bits of yPos: 3 becomes 0x3000.
    p.records.push_back({static_cast<uint8_t>(s.kind), static_cast<uint16_t>(s.picture.width),
                         static_cast<uint16_t>(s.picture.height), static_cast<uint16_t>(mipmaps << 12),
                         EncodeLevels(s.picture, s.kind, mipmaps, palette)});
    // The data is empty unless a palette was made for this image above. The palette record comes
    // directly behind the bitmap.
    if (!paletteRecord.data.empty()) p.records.push_back(std::move(paletteRecord));
    // Extra records are copied as given, with zero in the size fields.
    for (const auto& [id, data] : s.extraRecords) p.records.push_back({id, 0, 0, 0, data});
    planned.push_back(std::move(p));
  }

  // The header takes 16 bytes and each directory row 8: three entries need 40 bytes, which the
  // padding below extends to 48 so that the first record starts on a multiple of 16.
  std::vector<uint8_t> out(16 + planned.size() * 8, 0);
  std::memcpy(out.data(), "SHPI", 4);
  // This count includes the "!pal" entry.
  Set32(out, 8, static_cast<uint32_t>(planned.size()));
  // A shorter id is filled with zeros, a longer one is cut to four bytes. Names in the directory
  // rows are treated the same way.
  for (size_t i = 0; i < 4; ++i) out[12 + i] = i < source.directoryId.size() ? static_cast<uint8_t>(source.directoryId[i]) : 0;
  out.resize((out.size() + 15) / 16 * 16, 0);
  for (size_t i = 0; i < planned.size(); ++i) {
    const size_t row = 16 + i * 8;
    for (size_t c = 0; c < 4; ++c) out[row + c] = c < planned[i].name.size() ? static_cast<uint8_t>(planned[i].name[c]) : 0;
    // Tested before the cast below, which would otherwise wrap to a wrong offset.
    if (out.size() > UINT32_MAX) throw TextureRefusal("The FSH file would be larger than its offsets can reach.");
    // The offset must be taken before the records are appended, while the end of `out` is still
    // their start.
    Set32(out, row + 4, static_cast<uint32_t>(out.size()));
    AppendRecords(out, planned[i].records);
  }
  // The test in the loop runs before each append, so the size after the last image needs one of
  // its own.
  if (out.size() > UINT32_MAX) throw TextureRefusal("The FSH file would be larger than its offsets can reach.");
  Set32(out, 4, static_cast<uint32_t>(out.size()));
  return out;
}

namespace {

// The checks every replacement of an image passes before anything is made.
const FshImage& Replaceable(const FshFile& f, size_t index) {
  if (index >= f.images.size())
    throw TextureRefusal("The texture has " + std::to_string(f.images.size()) + " images; there is no image " +
                         std::to_string(index + 1) + ".");
  // The reference returned points into f, so f must outlive its use.
  const FshImage& img = f.images[index];
  // A damaged image is left as it is: what its bytes were meant to be is not certain.
  if (!img.chainIntact || !img.problem.empty())
    throw DamagedFileError(Quoted(img) + " is damaged and is left as it is: " + img.problem + ".");
  if (!img.HasPicture()) throw TextureRefusal(Quoted(img) + " holds no picture to replace.");
  if (!f.problems.empty()) throw DamagedFileError("The FSH file cannot be changed safely: " + f.problems.front());
  // Rebuild rewrites the offsets and distances of the other images too, so a broken chain in one
  // of them blocks the change as well.
  for (const FshImage& other : f.images)
    if (!other.chainIntact)
      throw DamagedFileError("The FSH file cannot be changed safely: " + Quoted(other) + ": " + other.problem + ".");
  if (!img.sound) throw DamagedFileError(Quoted(img) + " cannot be replaced safely: " + img.problem + ".");
  return img;
}

// Reads the image's kind without testing that there is one, so the image must have passed
// Replaceable first.
void CheckBlockSize(const FshImage& img, int width, int height) {
  const PixelKind kind = *img.kind;
  // DXT kinds store blocks of 4 × 4 pixels. A picture of 6 × 8 is refused, because 6 leaves a
  // remainder of 2.
  if (IsBlockKind(kind) && (width % 4 != 0 || height % 4 != 0))
    throw TextureRefusal(Quoted(img) + " is " + std::string(KindName(kind)) +
                         ", which needs a width and height that are multiples of 4; the picture is " +
                         std::to_string(width) + " × " + std::to_string(height) + ".");
}

// The image keeps its mipmap count as far as the new size allows. With 5 declared and a new
// picture of 8 × 8, which has 3 halvings, the result is 3.
int NewMipmaps(const FshImage& img, int width, int height) {
  return std::min(img.declaredMipmaps, detail::MaxMipmaps(width, height));
}

// n & (n - 1) clears the lowest set bit, so it is zero for a single bit: 64 & 63 is 0, while 48 &
// 47 is 32. Zero has to be excluded separately.
bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Block textures and mipmapped images take sides that are powers of two: a
// mipmap is exactly half the level above it only then.
void CheckSides(const FshImage& img, int width, int height, const ReplaceOptions& options) {
  // This option lifts the power-of-two rule alone; the multiples of 4 in CheckBlockSize are
  // required regardless.
  if (options.allowAnySize || (PowerOfTwo(width) && PowerOfTwo(height))) return;
  // A picture of the size the image already has changes nothing about it.
  if (width == img.width && height == img.height) return;
  const bool blocks = IsBlockKind(*img.kind);
  // Without blocks and without mipmaps there is nothing to halve, so sides of other lengths are
  // accepted.
  if (!blocks && img.declaredMipmaps == 0) return;
  const std::string mipmaps =
      std::to_string(img.declaredMipmaps) + (img.declaredMipmaps == 1 ? " mipmap" : " mipmaps");
  const std::string what = !blocks ? "has " + mipmaps
                                   : "is " + std::string(KindName(*img.kind)) +
                                         (img.declaredMipmaps > 0 ? " with " + mipmaps : std::string());
  throw SizeRefusal(Quoted(img) + " " + what + ", which needs sides that are powers of two; the picture is " +
                    std::to_string(width) + " × " + std::to_string(height) + ".");
}

// Where the image's pixel bytes lie in the file: what a replacement takes out.
std::pair<uint32_t, uint32_t> PixelSpan(const FshImage& img) {
  const FshRecord& br = img.records[*img.bitmap];
  // The pixel data starts behind the 16-byte record header.
  const uint32_t from = br.offset + 16;
  // The length of packed data does not follow from the picture's size, so the span runs to the
  // record's end. Plain data is measured exactly, and bytes behind its last level stay in the
  // file. The + 1 counts the full-size level.
  const uint32_t to = br.compressed() ? br.end
                                      : from + static_cast<uint32_t>(LevelsBytes(*img.kind, img.width, img.height,
                                                                                 img.declaredMipmaps + 1));
  return {from, to};
}

// A fragment that begins with a semicolon, to be appended to a message that says what was too
// large.
std::string TooLarge(uint64_t total) {
  return "; a texture holds at most " + std::to_string(kMaxTextureBytes) + " (the picture would make it " +
         std::to_string(total) + " bytes).";
}

// The file with the image's pixel bytes (and, for a palette that changes, its
// palette record's colours) replaced; every offset behind them moved.
std::vector<uint8_t> Rebuild(const FshFile& f, size_t index, int width, int height, int mipmaps,
                             std::vector<uint8_t> levels, std::optional<Splice> paletteSplice,
                             std::optional<uint16_t> newPaletteCount) {
  const FshImage& img = f.images[index];
  const PixelKind kind = *img.kind;
  std::vector<Splice> splices;
  if (paletteSplice) splices.push_back(std::move(*paletteSplice));
  const auto [from, to] = PixelSpan(img);
  splices.push_back({from, to, std::move(levels)});
  // The copy loop below walks through the old bytes once from front to back, so splices must be in
  // file order; a palette may lie before or behind the pixels.
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.from < b.from; });

  // Nothing may point into bytes that are replaced: only then is every moved offset certain.
  const uint32_t align = Alignment(f);
  for (Splice& s : splices) {
    for (const FshImage& other : f.images) {
      // The end is exclusive: a record that starts right behind the replaced data is the normal
      // case and is moved.
      bool inside = other.offset >= s.from && other.offset < s.to;
      for (const FshRecord& r : other.records) inside = inside || (r.offset >= s.from && r.offset < s.to);
      if (inside)
        throw DamagedFileError(Quoted(img) + " cannot be replaced safely: a record of " + Quoted(other) +
                               " lies inside its data.");
    }
    // Signed, because the new data may be shorter than the old.
    const int64_t delta = static_cast<int64_t>(s.bytes.size()) - (int64_t{s.to} - int64_t{s.from});
    // The % operator keeps the sign in C++, so align is added to bring the remainder into 0 to
    // align - 1. With align 16, 100 old and 90 new bytes, delta is -10 and rest is 6; 10 zeros are
    // added, and whatever follows does not move.
    const int64_t rest = ((delta % align) + align) % align;
    s.bytes.resize(s.bytes.size() + static_cast<size_t>((align - rest) % align), 0);
  }

  const std::vector<uint8_t>& old = f.bytes;
  std::vector<uint8_t> out;
  uint64_t total = old.size();
  // Counts the padding added above, so this is the exact final size, known before the new file is
  // built.
  for (const Splice& s : splices) total = total - (s.to - s.from) + s.bytes.size();
  if (total > kMaxTextureBytes) throw TextureRefusal("The texture would be too large" + TooLarge(total));
  out.reserve(static_cast<size_t>(total));
  uint32_t pos = 0;
  for (const Splice& s : splices) {
    out.insert(out.end(), old.begin() + pos, old.begin() + s.from);
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    pos = s.to;
  }
  // The tail behind the last splice is copied unchanged.
  out.insert(out.end(), old.begin() + pos, old.end());

  // Translates an old position into the new file by adding the growth of each splice that ends at
  // or before it. If [100, 200) becomes 132 bytes, position 200 moves to 232 and 99 stays. The
  // check above ensures that no record start falls inside a splice.
  auto moved = [&](uint64_t x) {
    int64_t shift = 0;
    for (const Splice& s : splices)
      if (x >= s.to) shift += static_cast<int64_t>(s.bytes.size()) - (int64_t{s.to} - int64_t{s.from});
    return static_cast<uint64_t>(static_cast<int64_t>(x) + shift);
  };

  // A declared size that matched the old file becomes the new size. One that differed is moved
  // like an offset instead of being corrected.
  const uint64_t declared = f.declaredSize == old.size() ? out.size() : moved(f.declaredSize);
  Set32(out, 4, static_cast<uint32_t>(declared));
  for (size_t i = 0; i < f.images.size(); ++i) {
    const FshImage& other = f.images[i];
    // Directory row i is taken to describe images[i], so the list of images must be in directory
    // order.
    Set32(out, 16 + i * 8 + 4, static_cast<uint32_t>(moved(other.offset)));
    for (const FshRecord& r : other.records) {
      // A distance of zero ends a chain and must remain zero.
      if (r.next == 0) continue;
      // The distance changes when replaced data lies between the two records. For a record at 64
      // whose next is at 176, 32 more bytes in between turn the distance 112 into 144.
      const uint64_t next = moved(uint64_t{r.offset} + r.next) - moved(r.offset);
      if (next > kMaxNext)
        throw TextureRefusal(Quoted(img) + " would grow too far: a record would lie more than 16 MB after the one "
                                           "before it.");
      // Byte 0 of a record is its id; the distance fills bytes 1 to 3.
      Set24(out, moved(r.offset) + 1, static_cast<uint32_t>(next));
    }
  }
  const FshRecord& br = img.records[*img.bitmap];
  const size_t bh = static_cast<size_t>(moved(br.offset));
  // Written without the compressed flag, even if the old record had it, because the new levels are
  // stored unpacked.
  out[bh] = static_cast<uint8_t>(kind);
  Set16(out, bh + 4, static_cast<uint32_t>(width));
  Set16(out, bh + 6, static_cast<uint32_t>(height));
  // The low twelve bits keep their old value and the top four take the new count: 0x5008 with 3
  // mipmaps becomes 0x3008.
  Set16(out, bh + 14, static_cast<uint32_t>((br.yPos & 0x0FFF) | (mipmaps << 12)));
  // Set when the palette record's colours were replaced; otherwise its header stays as it was.
  if (newPaletteCount) {
    const FshRecord& pr = img.records[*img.palette];
    const size_t ph = static_cast<size_t>(moved(pr.offset));
    out[ph] = pr.kindId();
    Set16(out, ph + 4, *newPaletteCount);
  }
  return out;
}

// Packs the four RGBA bytes into one number to serve as a key. It is compared for equality alone,
// so the byte order of the machine does not matter.
uint32_t Colour(const uint8_t* p) {
  uint32_t c;
  std::memcpy(&c, p, 4);
  return c;
}

// Peak signal-to-noise ratio for 8-bit values. No difference means an infinite ratio, so it
// returns nothing then, as it does without samples. A mean squared error of 1 gives about 48.1 dB.
std::optional<double> Psnr(uint64_t squares, uint64_t samples) {
  if (squares == 0 || samples == 0) return std::nullopt;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / static_cast<double>(squares));
}

// How much alpha an image's kind keeps: none, one bit, or more.
enum class AlphaKept { kNone, kOnOff, kMore };
// Decides which alpha line Compare puts into the report. A P8 pixel is just an index, so for that
// kind the answer depends on the format of the palette record.
AlphaKept AlphaOf(const FshFile& f, const FshImage& img) {
  switch (*img.kind) {
    case PixelKind::RGB565:
    case PixelKind::RGB888: return AlphaKept::kNone;
    case PixelKind::DXT1:
    case PixelKind::ARGB1555: return AlphaKept::kOnOff;
    case PixelKind::P8: {
      // Its colours come from its own palette record or the shared "!pal".
      const FshRecord* palette = img.palette ? &img.records[*img.palette] : nullptr;
      if (!palette && f.globalPalette) {
        const FshImage& shared = f.images[*f.globalPalette];
        if (!shared.records.empty()) palette = &shared.records.front();
      }
      // With no palette record to judge by, the alpha difference is reported as a measured ratio.
      if (!palette) return AlphaKept::kMore;
      const uint8_t id = palette->kindId();
      return id == kPalette32 ? AlphaKept::kMore : id == kPalette1555 ? AlphaKept::kOnOff : AlphaKept::kNone;
    }
    default: return AlphaKept::kMore;
  }
}

// The new level against the picture: the colour of the pixels that stay
// visible (a transparent pixel's colour is never seen), and the alpha on its
// own, so that neither hides the other.
void Compare(const Rgba& picture, const Rgba& result, AlphaKept kept, ImageReport& r) {
  uint64_t colour = 0, colourSamples = 0, alpha = 0;
  uint64_t transparent = 0, opaque = 0;
  bool pictureAlpha = false;
  const uint8_t* p = picture.pixels.data();
  const uint8_t* q = result.pixels.data();
  // Both pictures must have the same size, since one index runs through both.
  for (size_t i = 0; i < picture.pixels.size(); i += 4) {
    const int pa = p[i + 3], qa = q[i + 3];
    pictureAlpha = pictureAlpha || pa != 255;
    // Counts partly transparent pixels that ended at either extreme; those already at 0 or 255
    // were not cut.
    if (pa != 0 && pa != 255) {
      transparent += qa == 0;
      opaque += qa == 255;
    }
    // Alpha is added up before the skip below, so a pixel that became transparent still counts as
    // an alpha error.
    alpha += static_cast<uint64_t>((pa - qa) * (pa - qa));
    if (qa == 0) continue;
    for (size_t c = 0; c < 3; ++c) {
      const int d = int{p[i + c]} - int{q[i + c]};
      colour += static_cast<uint64_t>(d * d);
    }
    // Three samples for each pixel that was compared, so skipped pixels do not improve the
    // average.
    colourSamples += 3;
  }
  r.psnr = Psnr(colour, colourSamples);
  // An opaque picture, or alpha that came through exactly, leaves the alpha fields of the report
  // unset.
  if (!pictureAlpha || alpha == 0) return;
  switch (kept) {
    case AlphaKept::kNone: r.alphaDropped = true; break;
    case AlphaKept::kOnOff:
      r.nowTransparent = transparent;
      r.nowOpaque = opaque;
      break;
    case AlphaKept::kMore: r.alphaPsnr = Psnr(alpha, picture.pixels.size() / 4); break;
  }
}

// Old and new values both start from the image as it is, so a report returned early for an
// unchanged image already has the right sizes.
ImageReport StartReport(const FshImage& img) {
  ImageReport r;
  r.kind = *img.kind;
  r.oldWidth = r.width = img.width;
  r.oldHeight = r.height = img.height;
  r.oldMipmaps = r.mipmaps = img.declaredMipmaps;
  return r;
}

}  // namespace

// The returned image is dropped; coming back without an exception is the answer.
void CheckReplaceable(const FshFile& f, size_t index) { Replaceable(f, index); }

// Judges a picture by its size alone, before anything is encoded; both ways of replacing an image
// go through it. CheckSides comes last, so a SizeRefusal means that the other checks here were
// passed.
void CheckPictureFits(const FshFile& f, size_t index, int width, int height, const ReplaceOptions& options) {
  const FshImage& img = Replaceable(f, index);
  CheckPicture(Rgba{width, height, {}}, "The picture", false);
  CheckBlockSize(img, width, height);
  const auto [from, to] = PixelSpan(img);
  const uint64_t levels = LevelsBytes(*img.kind, width, height, NewMipmaps(img, width, height) + 1);
  // An estimate from the pixel data: a changed palette and the padding are not in it, so Rebuild
  // tests the final total again.
  const uint64_t total = f.bytes.size() - (to - from) + levels;
  if (total > kMaxTextureBytes)
    throw TextureRefusal("A " + std::to_string(width) + " × " + std::to_string(height) + " picture does not fit " +
                         Quoted(img) + " (" + std::string(KindName(*img.kind)) + ")" + TooLarge(total));
  CheckSides(img, width, height, options);
}

// Parses and checks, settles the mipmap count, returns early if nothing would change, chooses a
// palette for P8, and lets Rebuild put the encoded levels in place. At the end the new file is
// decoded again to measure what the encoding lost.
ImageChange ReplaceImage(std::span<const uint8_t> blob, size_t index, const Rgba& picture,
                         const ReplaceOptions& options, const std::vector<Rgba>* fileMipmaps) {
  const FshFile f = ParseFsh(blob);
  // CheckPictureFits looks at the size alone, so the pixel bytes are checked here, before they are
  // read.
  CheckPicture(picture, "The picture");
  CheckPictureFits(f, index, picture.width, picture.height, options);
  const FshImage& img = f.images[index];
  const PixelKind kind = *img.kind;
  ImageChange change;
  ImageReport& report = change.report;
  report = StartReport(img);
  int mipmaps = NewMipmaps(img, picture.width, picture.height);
  std::vector<Rgba> given;
  if (fileMipmaps) {
    // The image keeps its count of mipmaps, the file's own first and those it
    // lacks made; taken as it is, the file's count.
    const int inFile = std::min<int>(static_cast<int>(fileMipmaps->size()), detail::MaxMipmaps(picture.width, picture.height));
    report.mipmapsInFile = inFile;
    // An image with 5 mipmaps and a file with 3 gives 5, of which 2 are made; with the option set
    // the result is 3.
    if (options.keepMipmapsAsGiven)
      mipmaps = inFile;
    else if (mipmaps > inFile)
      report.mipmapsMade = mipmaps - inFile;
    // Comes after the final count is settled, so that mipmaps beyond it are left out.
    given.assign(fileMipmaps->begin(), fileMipmaps->begin() + std::min(inFile, mipmaps));
  }
  // Only the top level is compared, so mipmaps supplied by the file rule out this shortcut: they
  // could differ from those in the image. The blob stays empty here, and callers must look at
  // `unchanged` first.
  if (img.showable && picture.width == img.width && picture.height == img.height && mipmaps == img.declaredMipmaps &&
      given.empty() && DecodeImage(f, index, 0) == picture) {
    report.unchanged = true;
    report.mipmapsMade = -1;
    return change;
  }

  std::vector<uint8_t> palette;
  std::optional<Splice> paletteSplice;
  std::optional<uint16_t> newPaletteCount;
  if (kind == PixelKind::P8) {
    if (img.palette) {
      // The palette is kept when it already holds every colour of the picture.
      std::unordered_set<uint32_t> have, need;
      // A pixel index reaches 256 colours; later entries cannot be used.
      const size_t usable = std::min<size_t>(img.paletteColours.size() / 4, 256);
      for (size_t i = 0; i < usable; ++i) have.insert(Colour(&img.paletteColours[i * 4]));
      bool keep = usable > 0;
      // The match is exact and includes alpha; the loop stops at the first colour that is missing.
      for (size_t i = 0; keep && i < picture.pixels.size(); i += 4) keep = have.count(Colour(&picture.pixels[i])) != 0;
      if (keep) {
        palette.assign(img.paletteColours.begin(), img.paletteColours.begin() + static_cast<ptrdiff_t>(usable * 4));
      } else {
        const FshRecord& pr = img.records[*img.palette];
        const uint8_t id = pr.kindId();
        std::vector<uint8_t> colours = MakePalette(picture);
        // Taken before the colours are padded with zeros below, so no pixel is matched to a filler
        // entry.
        palette = detail::RoundThroughPalette(id, colours);
        // With fewer than 256 colours MakePalette kept each distinct one. Exactly 256 can also
        // mean that it merged some, so the picture's own colours are counted to tell.
        if (colours.size() / 4 == 256) {
          for (size_t i = 0; i < picture.pixels.size(); i += 4) need.insert(Colour(&picture.pixels[i]));
          if (need.size() > 256) report.pictureColours = need.size(), report.paletteColours = 256;
        }
        // A larger palette keeps its size; the colours it no longer needs become zero.
        const size_t count = std::max<size_t>(colours.size() / 4, pr.width);
        colours.resize(count * 4, 0);
        const uint32_t from = pr.offset + 16;
        // As with pixels, a packed palette is replaced to the record's end, a plain one by its
        // count of entries times their size.
        const uint32_t to = pr.compressed() ? pr.end : from + pr.width * detail::PaletteEntryBytes(id);
        paletteSplice = Splice{from, to, detail::EncodePalette(id, colours)};
        newPaletteCount = static_cast<uint16_t>(count);
      }
    } else {
      if (img.paletteColours.empty())
        throw DamagedFileError(Quoted(img) + " uses the file's \"!pal\" palette, which cannot be read: " + img.problem +
                               ".");
      // The shared palette belongs to every image that uses it: the picture takes its nearest colours.
      palette.assign(img.paletteColours.begin(),
                     img.paletteColours.begin() + std::min<ptrdiff_t>(img.paletteColours.size(), 1024));
      std::unordered_set<uint32_t> have;
      for (size_t i = 0; i < palette.size(); i += 4) have.insert(Colour(&palette[i]));
      // Counts pixels whose exact colour, alpha included, is missing from the shared palette and
      // which therefore change.
      for (size_t i = 0; i < picture.pixels.size(); i += 4) report.nearestPixels += have.count(Colour(&picture.pixels[i])) == 0;
    }
  }

  // The count has to fit the four bits that Rebuild writes.
  if (mipmaps > 15) mipmaps = 15;
  change.blob = Rebuild(f, index, picture.width, picture.height, mipmaps,
                        EncodeLevels(picture, kind, mipmaps, palette, given), std::move(paletteSplice), newPaletteCount);
  report.width = picture.width;
  report.height = picture.height;
  report.mipmaps = mipmaps;
  // Measures what a reader of the finished file gets, not the encoder's input. The old file can
  // answer for the alpha, because the image's kind and its palette's kind are kept.
  Compare(picture, DecodeImage(ParseFsh(change.blob), index, 0), AlphaOf(f, img), report);
  return change;
}

std::vector<uint8_t> ReplaceImageFromRgba(std::span<const uint8_t> blob, size_t index, const Rgba& picture,
                                          const ReplaceOptions& options) {
  ImageChange change = ReplaceImage(blob, index, picture, options);
  // An unchanged result carries no blob, so the input is copied.
  if (change.report.unchanged) return {blob.begin(), blob.end()};
  // A member of a local variable is not moved implicitly on return; without std::move the file
  // would be copied.
  return std::move(change.blob);
}

// Takes DXT data over without decoding and encoding it again, so the levels supplied lose nothing.
// This needs the same kind as the image has; only mipmaps missing from the data are made here.
ImageChange ReplaceImageBlocks(std::span<const uint8_t> blob, size_t index, PixelKind kind, int width, int height,
                               int levels, std::span<const uint8_t> data, const ReplaceOptions& options) {
  const FshFile f = ParseFsh(blob);
  CheckPictureFits(f, index, width, height, options);
  const FshImage& img = f.images[index];
  if (kind != *img.kind || !IsBlockKind(kind))
    throw TextureRefusal(Quoted(img) + " is " + std::string(KindName(*img.kind)) + "; blocks of " +
                         std::string(KindName(kind)) + " cannot be taken into it as they are.");
  // `levels` includes the full size, so 1 means no mipmaps, and 0 gives -1 and is refused.
  const int mipmaps = levels - 1;
  if (mipmaps < 0 || mipmaps > 15 || mipmaps > detail::MaxMipmaps(width, height))
    throw TextureRefusal(Quoted(img) + " cannot have " + std::to_string(mipmaps) + " mipmaps at " +
                         std::to_string(width) + " × " + std::to_string(height) + ".");
  const uint64_t needed = LevelsBytes(kind, width, height, levels);
  // The size must match exactly, as decoding and Rebuild trust it without looking again.
  if (needed != data.size())
    throw TextureRefusal(std::to_string(levels) + " levels of " + std::to_string(width) + " × " +
                         std::to_string(height) + " " + std::string(KindName(kind)) + " take " +
                         std::to_string(needed) + " bytes, not " + std::to_string(data.size()) + ".");
  ImageChange change;
  change.report = StartReport(img);
  change.report.mipmapsInFile = mipmaps;
  // The mipmaps the image keeps beyond the file's, made from its top level.
  const int wanted = NewMipmaps(img, width, height);
  std::vector<uint8_t> made;
  if (!options.keepMipmapsAsGiven && wanted > mipmaps) {
    Rgba level{width, height, {}};
    level.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    detail::DecodeLevelInto(kind, data.data(), width, height, {}, level.pixels.data());
    // Halving starts at the top even if some mipmaps were supplied, but those are skipped when
    // encoding. With 2 supplied and 5 wanted, five halvings are done and levels 3 to 5 are
    // encoded.
    for (int m = 1; m <= wanted; ++m) {
      level = HalfSize(level);
      if (m <= mipmaps) continue;
      const std::vector<uint8_t> bytes = EncodeLevel(level, kind);
      made.insert(made.end(), bytes.begin(), bytes.end());
    }
    change.report.mipmapsMade = wanted - mipmaps;
  }
  // ImageBlocks returns the levels counted in img.mipmaps, so the comparison covers the whole
  // image only if that equals the declared count.
  if (made.empty() && img.showable && width == img.width && height == img.height && mipmaps == img.declaredMipmaps &&
      img.mipmaps == img.declaredMipmaps) {
    const std::span<const uint8_t> have = ImageBlocks(f, index);
    if (std::equal(have.begin(), have.end(), data.begin(), data.end())) {
      change.report.unchanged = true;
      return change;
    }
  }
  std::vector<uint8_t> levelBytes(data.begin(), data.end());
  levelBytes.insert(levelBytes.end(), made.begin(), made.end());
  // If the data brings more mipmaps than the image had, they are kept: 4 supplied and 2 declared
  // gives 4.
  const int total = change.report.mipmapsMade > 0 ? wanted : mipmaps;
  change.blob = Rebuild(f, index, width, height, total, std::move(levelBytes), std::nullopt, std::nullopt);
  change.report.width = width;
  change.report.height = height;
  change.report.mipmaps = total;
  // Nothing supplied was re-encoded, so Compare is not run and the report has no PSNR.
  change.report.blocksCopied = true;
  return change;
}

// The span points into storage held by f and is valid only as long as f is.
std::span<const uint8_t> ImageBlocks(const FshFile& f, size_t index) {
  if (index >= f.images.size())
    throw OutOfRangeError("The texture has " + std::to_string(f.images.size()) + " images; there is no image " +
                          std::to_string(index + 1) + ".");
  const FshImage& img = f.images[index];
  if (!img.showable || !IsBlockKind(*img.kind))
    throw TextureRefusal(Quoted(img) + (img.showable ? " is " + std::string(KindName(*img.kind)) + ", not DXT1, DXT3 or DXT5"
                                                     : " cannot be shown: " + DescribeImage(img)) +
                         ".");
  const FshRecord& r = img.records[*img.bitmap];
  // Packed records were expanded into a buffer of their own; plain ones are read from the file's
  // bytes behind the 16-byte header.
  const uint8_t* data = r.compressed() ? img.unpacked.data() : f.bytes.data() + r.offset + 16;
  return {data, static_cast<size_t>(LevelsBytes(*img.kind, img.width, img.height, img.mipmaps + 1))};
}

// Collects a phrase for each thing that happened and joins them with semicolons. If nothing was
// lost or altered beyond the pixels themselves, the list stays empty and the text says so.
std::string ImageReport::Text() const {
  if (unchanged) return "unchanged";
  std::vector<std::string> parts;
  const auto size = [](int w, int h) { return std::to_string(w) + " × " + std::to_string(h); };
  std::string sizes;
  if (width != oldWidth || height != oldHeight) sizes = size(oldWidth, oldHeight) + " → " + size(width, height);
  // Joined to the size if both changed, as in "64 × 64 → 128 × 128, mipmaps 6 → 7".
  if (mipmaps != oldMipmaps)
    sizes += (sizes.empty() ? "" : ", ") + std::string("mipmaps ") + std::to_string(oldMipmaps) + " → " +
             std::to_string(mipmaps);
  if (!sizes.empty()) parts.push_back(sizes);
  if (!convertedFrom.empty()) parts.push_back("converted from " + convertedFrom);
  if (blocksCopied) parts.push_back(std::string(KindName(kind)) + " blocks taken as they are");
  // With 2 in the file and 3 made this reads "mipmaps 2 in the file → 5 (3 made)"; with none in
  // the file, "mipmaps 0 in the file → 3 made".
  if (mipmapsMade > 0)
    parts.push_back("mipmaps " + std::to_string(mipmapsInFile) + " in the file → " +
                    (mipmapsInFile == 0 ? std::to_string(mipmapsMade) + " made"
                                        : std::to_string(mipmapsInFile + mipmapsMade) + " (" +
                                              std::to_string(mipmapsMade) + " made)"));
  if (pictureColours)
    parts.push_back(std::to_string(pictureColours) + " colours → " + std::to_string(paletteColours) +
                    " in its palette");
  if (nearestPixels)
    parts.push_back(std::to_string(nearestPixels) + (nearestPixels == 1 ? " pixel" : " pixels") +
                    " took the nearest colour of the shared palette");
  const auto decibels = [](double v) {
    char db[32];
    std::snprintf(db, sizeof db, "%.1f", v);
    return std::string(db);
  };
  if (alphaDropped) parts.push_back("alpha dropped: the image kind has none");
  if (nowTransparent + nowOpaque > 0)
    parts.push_back("alpha cut to on/off: " + Thousands(nowTransparent) +
                    (nowTransparent == 1 ? " pixel" : " pixels") + " now transparent, " + Thousands(nowOpaque) +
                    " now opaque");
  if (alphaPsnr) parts.push_back("alpha PSNR " + decibels(*alphaPsnr) + " dB");
  // Left out when the visible colours came through exactly, because Psnr then returns nothing.
  if (psnr) parts.push_back("re-encoded as " + std::string(KindName(kind)) + ", PSNR " + decibels(*psnr) + " dB");
  if (parts.empty()) return "replaced exactly";
  std::string text = parts.front();
  for (size_t i = 1; i < parts.size(); ++i) text += "; " + parts[i];
  return text;
}

}  // namespace texture
