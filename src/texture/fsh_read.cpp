// Reading FSH files: the container, the record chains, and the pixels.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/expand10fb.h"
#include "texture/fsh.h"
#include "texture/pixel_codec.h"

namespace texture {
namespace {

using detail::LevelDimension;
using detail::LevelsBytes;

// A whole compressed file may declare any size; beyond this no texture is plausible.
constexpr uint64_t kMaxExpandedFile = uint64_t{256} << 20;
// Pictures are shown up to 16384 × 16384 (1 GB as RGBA).
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
// A compressed record may carry a little more than its pixels, never much more.
constexpr uint64_t kRecordSlack = 64 * 1024;

// The bytes are little-endian, lowest first: 10 02 00 00 reads as 0x210. The top byte is widened
// to unsigned before its shift, since 0x80 or more shifted by 24 would reach the sign bit of an
// int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint32_t U24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

// Joins reasons with "; ", so one image can gather several as its chain, pixels and palette are
// read in turn.
void Note(std::string& problem, const std::string& what) {
  if (!problem.empty()) problem += "; ";
  problem += what;
}

// Needs 16 readable bytes at pos, which ReadChain checks before each call. The end stays 0 here,
// because it depends on the next record or the next image.
FshRecord ReadRecordHeader(std::span<const uint8_t> b, uint32_t pos) {
  const uint8_t* p = b.data() + pos;
  FshRecord r;
  r.offset = pos;
  r.id = p[0];
  r.next = U24(p + 1);
  r.width = U16(p + 4), r.height = U16(p + 6);
  r.centreX = U16(p + 8), r.centreY = U16(p + 10);
  r.xPos = U16(p + 12), r.yPos = U16(p + 14);
  return r;
}

// Where the bytes of a last record end: at the next image that starts after
// its header, or at the end of the file.
uint32_t AreaEnd(const std::vector<uint32_t>& starts, uint32_t pos, uint32_t size) {
  // The starts must be sorted. Those less than 16 bytes after pos are skipped, as an area ending
  // inside the header would make the data length in RecordData wrap around. With pos 64 and starts
  // 64, 72 and 256, the area ends at 256.
  auto it = std::upper_bound(starts.begin(), starts.end(), pos);
  while (it != starts.end() && *it - pos < 16) ++it;
  // The starts come unchecked from the directory, so one may lie past the end of the file; the
  // smaller value keeps the area inside it.
  return it == starts.end() ? size : std::min(*it, size);
}

// Follows the next offsets from the image's first header and fills its records. chainIntact
// becomes true only when a record with next 0 is reached; the other exits note a problem and leave
// it false.
void ReadChain(std::span<const uint8_t> bytes, const std::vector<uint32_t>& starts, uint64_t directoryEnd,
               FshImage& img) {
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // Parse has made sure of at least 16 bytes, so size - 16 cannot wrap. An image stopped here has
  // no records at all.
  if (img.offset < directoryEnd || img.offset > size - 16) {
    Note(img.problem, "its first record at " + Hex(img.offset) + " lies outside the records of the file (" +
                          std::to_string(size) + " bytes)");
    return;
  }
  uint32_t pos = img.offset;
  // Each record lies at least 16 bytes after the one before, so the chain ends.
  for (;;) {
    FshRecord r = ReadRecordHeader(bytes, pos);
    if (r.next == 0) {
      r.end = AreaEnd(starts, pos, size);
      img.records.push_back(r);
      img.chainIntact = true;
      return;
    }
    // pos is never above size - 16: the first check sets that and this one keeps it for the
    // following record. So the subtraction cannot wrap, and a whole header can be read at the new
    // position.
    if (r.next < 16 || r.next > size - 16 - pos) {
      Note(img.problem, "record " + std::to_string(img.records.size() + 1) + " (kind " + Hex(r.id) + ") at " +
                            Hex(pos) + " points to " + Hex(uint64_t{pos} + r.next) +
                            (r.next < 16 ? ", inside its own header" : ", past the end of the file"));
      // The record with the bad link is kept and its area estimated as for a last record, so that
      // its picture may still be shown even though the chain is not intact.
      r.end = AreaEnd(starts, pos, size);
      img.records.push_back(r);
      return;
    }
    r.end = pos + r.next;
    img.records.push_back(r);
    pos = r.end;
  }
}

// The bytes after a record's header, expanded when the record is compressed.
// Returns false (with the reason noted) when they cannot be had.
bool RecordData(std::span<const uint8_t> bytes, const FshRecord& r, uint64_t mostExpected, std::vector<uint8_t>& expanded,
                std::span<const uint8_t>& data, std::string& problem, const char* what) {
  // Every end set by ReadChain is at least 16 past the record's offset, so this length is never
  // negative; it is 0 for a bare header.
  const std::span<const uint8_t> raw = bytes.subspan(r.offset + 16, r.end - r.offset - 16);
  if (!r.compressed()) {
    data = raw;
    return true;
  }
  const uint64_t declared = detail::DeclaredExpandedSize(raw);
  // The declared size is tested before anything is expanded, so a small record cannot demand a
  // huge buffer. If 32,768 bytes are needed, up to 98,304 may be declared; the whole-file limit
  // caps this for the largest pictures.
  if (declared > std::min(mostExpected + kRecordSlack, kMaxExpandedFile)) {
    Note(problem, std::string("its compressed ") + what + " would expand to " + std::to_string(declared) +
                      " bytes, far more than the " + std::to_string(mostExpected) + " it needs");
    return false;
  }
  try {
    expanded = Decompress(raw);
  } catch (const DamagedFileError& e) {
    Note(problem, std::string("its compressed ") + what + " cannot be expanded (" + e.what() + ")");
    return false;
  }
  // The data is only a view of the expanded buffer, so the caller must keep that buffer alive and
  // unchanged while using it.
  data = expanded;
  return true;
}

// The colours of a palette record; false (with the reason noted) when it cannot be read.
bool ReadPalette(std::span<const uint8_t> bytes, const FshRecord& r, std::vector<uint8_t>& colours, std::string& problem,
                 bool& sound) {
  const uint32_t entry = detail::PaletteEntryBytes(r.kindId());
  // In a palette record the width is the number of colours: 256 entries of 4 bytes need 1024
  // bytes.
  const uint64_t needed = uint64_t{r.width} * entry;
  std::vector<uint8_t> expanded;
  std::span<const uint8_t> data;
  if (!RecordData(bytes, r, needed, expanded, data, problem, "palette")) return false;
  // Only an uncompressed record that is too short casts doubt on where its bytes end. For a
  // compressed one the shortage is in the expanded data, which says nothing about its extent in
  // the file.
  if (!r.compressed() && needed > data.size()) sound = false;
  if (needed > data.size()) {
    Note(problem, "its palette of " + std::to_string(r.width) + " colours needs " + std::to_string(needed) +
                      " bytes, but its record holds " + std::to_string(data.size()));
    return false;
  }
  // An empty string from the decoder means success; otherwise it is the reason, and the colours
  // are emptied so that no partial palette is left behind.
  const std::string why = detail::DecodePalette(r.kindId(), data, r.width, colours);
  if (!why.empty()) {
    Note(problem, why);
    colours.clear();
    return false;
  }
  return true;
}

// Runs after all chains are read and img.bitmap is set. Each early return leaves showable false
// with a reason noted, while sound is tracked apart: a picture may be impossible to show and still
// have known bounds in the file.
void ReadBitmap(const FshFile& f, std::span<const uint8_t> bytes, FshImage& img) {
  const FshRecord& r = img.records[*img.bitmap];
  img.kind = *KindFromRecordId(r.id);
  img.width = r.width;
  img.height = r.height;
  // The top 4 bits give 0 to 15 mipmaps; a y position of 0x3005 means 3.
  img.declaredMipmaps = r.yPos >> 12;
  img.sound = img.chainIntact;
  if (img.width == 0 || img.height == 0) {
    Note(img.problem, "it has no pixels (" + std::to_string(img.width) + " × " + std::to_string(img.height) + ")");
    return;
  }
  // The product is taken in 64 bits because 65535 × 65535 overflows an int. Exactly 16384 × 16384
  // still passes.
  if (uint64_t{r.width} * r.height > kMaxPixels) {
    Note(img.problem, "its " + std::to_string(img.width) + " × " + std::to_string(img.height) +
                          " pixels are more than this program shows");
    return;
  }
  // One more than the mipmaps, as the full-size level comes first in the same data.
  const uint64_t allLevels = LevelsBytes(*img.kind, img.width, img.height, img.declaredMipmaps + 1);
  std::span<const uint8_t> data;
  // Expanding into img.unpacked keeps the pixels with the image, so DecodeImage need not expand
  // them again.
  if (!RecordData(bytes, r, allLevels, img.unpacked, data, img.problem, "picture")) return;
  if (!r.compressed() && allLevels > data.size()) img.sound = false;

  int levels = 0;
  // Counts the leading levels that fit whole, the full-size one included. An 8 × 8 P8 picture with
  // 2 mipmaps needs 64 + 16 + 4 bytes; if 80 are there, levels ends at 2 and one mipmap can be
  // shown.
  while (levels <= img.declaredMipmaps && LevelsBytes(*img.kind, img.width, img.height, levels + 1) <= data.size())
    ++levels;
  if (levels == 0) {
    Note(img.problem, "its " + std::to_string(img.width) + " × " + std::to_string(img.height) + " " +
                          std::string(KindName(*img.kind)) + " picture needs " +
                          std::to_string(LevelsBytes(*img.kind, img.width, img.height, 1)) +
                          " bytes, but its record holds " + std::to_string(data.size()));
    return;
  }
  img.mipmaps = levels - 1;
  // Missing mipmaps do not stop the reading: the image can still become showable, with a problem
  // that DescribeImage adds in brackets.
  if (img.mipmaps < img.declaredMipmaps)
    Note(img.problem, "only " + std::to_string(img.mipmaps) + " of its " + std::to_string(img.declaredMipmaps) +
                          " mipmaps are in the file");

  if (*img.kind == PixelKind::P8) {
    const FshRecord* pal = nullptr;
    // An attached palette could stand in the part of the chain that was not read, so falling back
    // on "!pal" here might show wrong colours.
    if (!img.palette && !img.chainIntact) {
      Note(img.problem, "its palette cannot be found, as its records cannot all be read");
      return;
    }
    // The image's own palette goes before the shared one. The shared one is usable even when
    // "!pal" comes later in the directory, as Parse reads every chain before any bitmap.
    if (img.palette) {
      pal = &img.records[*img.palette];
    } else if (f.globalPalette && f.images[*f.globalPalette].palette) {
      const FshImage& global = f.images[*f.globalPalette];
      pal = &global.records[*global.palette];
    }
    if (!pal) {
      Note(img.problem, "it has 8-bit colour indices but neither a palette of its own nor the file's \"!pal\"");
      return;
    }
    bool palSound = true;
    if (!ReadPalette(bytes, *pal, img.paletteColours, img.problem, palSound)) {
      // Only a palette in this image's own chain affects its soundness; a short "!pal" record
      // belongs to another image.
      if (img.palette) img.sound = img.sound && palSound;
      return;
    }
    // Only the levels that can be shown are searched, since bytes after them need not be indices.
    // The highest index must be below the colour count: with 16 colours, 15 passes and 16 is
    // refused.
    const uint64_t used = LevelsBytes(PixelKind::P8, img.width, img.height, levels);
    const uint8_t top = used ? *std::max_element(data.begin(), data.begin() + static_cast<ptrdiff_t>(used)) : 0;
    if (top >= img.paletteColours.size() / 4) {
      Note(img.problem, "it uses colour " + std::to_string(top) + ", but its palette has only " +
                            std::to_string(img.paletteColours.size() / 4) + " colours");
      return;
    }
  }
  img.showable = true;
}

// Works in two passes: first the chains of all images, with the place of "!pal", then the bitmaps,
// which may need that palette. Faults in the container itself throw; faults of single images end
// up in their problem text.
FshFile Parse(std::span<const uint8_t> blob, bool keepBytes) {
  FshFile f;
  // The same marks the expander accepts (flag bits 0x80 and 0x01 included).
  if (blob.size() >= 2 && (blob[0] & 0x7E) == 0x10 && blob[1] == 0xFB) {
    // The size is checked before expanding, so an absurd claim is refused without allocating for
    // it.
    const uint64_t declared = detail::DeclaredExpandedSize(blob);
    if (declared > kMaxExpandedFile)
      throw DamagedFileError("The compressed FSH file would expand to " + std::to_string(declared) +
                             " bytes, more than any texture holds.");
    try {
      f.bytes = Decompress(blob);
    } catch (const DamagedFileError& e) {
      throw DamagedFileError(std::string("The compressed FSH file cannot be expanded: ") + e.what());
    }
    f.wasCompressed = true;
  } else if (keepBytes) {
    f.bytes.assign(blob.begin(), blob.end());
  }
  // Everything below reads through this view: of the file's own bytes when expanded or kept,
  // otherwise of the caller's blob, which InspectFsh thus never copies.
  const std::span<const uint8_t> b = f.wasCompressed || keepBytes ? std::span<const uint8_t>(f.bytes) : blob;
  // Must come before the narrowing to 32 bits, which would otherwise silently cut the size.
  if (b.size() > UINT32_MAX) throw DamagedFileError("The FSH file is larger than its offsets can reach.");
  const uint32_t size = static_cast<uint32_t>(b.size());
  if (size < 4 || std::memcmp(b.data(), "SHPI", 4) != 0)
    throw DamagedFileError("Not an FSH file: it does not begin with \"SHPI\".");
  if (size < 16)
    throw DamagedFileError("The FSH file is cut short: its header needs 16 bytes, the file has " +
                           std::to_string(size) + ".");
  f.declaredSize = U32(b.data() + 4);
  const uint32_t count = U32(b.data() + 8);
  f.directoryId.assign(reinterpret_cast<const char*>(b.data() + 12), 4);
  // Dividing the room, rather than multiplying the count, avoids overflow and bounds the resize
  // below. A 40-byte file has room for (40 - 16) / 8 = 3 entries.
  if (count > (size - 16) / 8)
    throw DamagedFileError("The FSH directory lists " + std::to_string(count) + " images; the file has room for " +
                           std::to_string((size - 16) / 8) + ".");
  // Only noted, not thrown: all later checks use the real size, so images that lie within the file
  // can still be read.
  if (f.declaredSize > size)
    f.problems.push_back("The header gives " + std::to_string(f.declaredSize) + " bytes, but the file has only " +
                         std::to_string(size) + ": it is cut short.");

  const uint64_t directoryEnd = 16 + uint64_t{count} * 8;
  f.images.resize(count);
  std::vector<uint32_t> starts;
  starts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* row = b.data() + 16 + size_t{i} * 8;
    f.images[i].name.assign(reinterpret_cast<const char*>(row), 4);
    f.images[i].offset = U32(row + 4);
    starts.push_back(f.images[i].offset);
  }
  // AreaEnd searches this list by halving, so it must be sorted. Images may be stored in another
  // order than the directory lists them, and equal offsets do no harm.
  std::sort(starts.begin(), starts.end());

  for (FshImage& img : f.images) {
    ReadChain(b, starts, directoryEnd, img);
    for (size_t i = 0; i < img.records.size(); ++i) {
      const uint8_t id = img.records[i].id;
      // The first bitmap and the first palette of the chain count; later ones stay in the records
      // but are not used for showing the picture.
      if (!img.bitmap && KindFromRecordId(id)) img.bitmap = i;
      else if (!img.palette && IsPaletteRecordId(id)) img.palette = i;
    }
    // The first image named "!pal" wins. Its position is kept rather than a pointer, so it stays
    // valid when the FshFile is copied or moved.
    if (!f.globalPalette && img.name == "!pal") f.globalPalette = static_cast<size_t>(&img - f.images.data());
  }
  for (FshImage& img : f.images) {
    if (img.bitmap) {
      ReadBitmap(f, b, img);
      continue;
    }
    // Without a bitmap only the chain can be judged. An image holding just a palette, such as
    // "!pal", is normal and gets no problem.
    img.sound = img.chainIntact;
    if (!img.records.empty() && !img.palette)
      Note(img.problem, "its first record has kind " + Hex(img.records.front().id) +
                            ", which holds no picture this program reads");
  }
  // Frees an expanded file for InspectFsh. The view b is invalid after this, so nothing may read
  // through it any more.
  if (!keepBytes) f.bytes = {};
  return f;
}

}  // namespace

FshFile ParseFsh(std::span<const uint8_t> blob) { return Parse(blob, true); }

FshFile InspectFsh(std::span<const uint8_t> blob) { return Parse(blob, false); }

// Needs a file from ParseFsh, because uncompressed pixels are read from the file's bytes, which
// InspectFsh leaves empty. The messages count images from 1, though the argument counts from 0.
Rgba DecodeImage(const FshFile& file, size_t image, int level) {
  if (image >= file.images.size())
    throw OutOfRangeError("The texture has " + std::to_string(file.images.size()) + " images; there is no image " +
                          std::to_string(image + 1) + ".");
  const FshImage& img = file.images[image];
  const std::string name = ImageNameText(img);
  if (!img.HasPicture()) throw DamagedFileError("Image \"" + name + "\" holds no picture.");
  if (!img.showable) throw DamagedFileError("Image \"" + name + "\" cannot be shown: " + img.problem + ".");
  if (level < 0 || level > img.mipmaps)
    throw OutOfRangeError("Image \"" + name + "\" has no level " + std::to_string(level) + " (levels 0 to " +
                          std::to_string(img.mipmaps) + " can be shown).");
  const FshRecord& r = img.records[*img.bitmap];
  const uint8_t* data = r.compressed() ? img.unpacked.data() : file.bytes.data() + r.offset + 16;
  // The levels lie one after the other, so the bytes of all larger levels are skipped: level 2
  // starts after levels 0 and 1.
  data += LevelsBytes(*img.kind, img.width, img.height, level);
  Rgba out;
  out.width = LevelDimension(img.width, level);
  out.height = LevelDimension(img.height, level);
  // The new bytes are not cleared, so the decoder has to write every one of them.
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
  if (!detail::DecodeLevelInto(*img.kind, data, out.width, out.height, img.paletteColours, out.pixels.data()))
    throw DamagedFileError("Image \"" + name + "\" uses a colour past the end of its palette.");
  return out;
}

std::string ImageNameText(const FshImage& image) {
  std::string out;
  for (char c : image.name) {
    const auto u = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a real one cannot be mistaken for the start of an escape. A
    // name "ab" padded with two NULs becomes ab\x00\x00.
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

// An image without a bitmap is described by its palette if nothing is wrong, else by its problem.
// A showable image with a problem gets both the description and the reason.
std::string DescribeImage(const FshImage& image) {
  if (!image.HasPicture()) {
    if (image.palette && image.problem.empty())
      return "a palette of " + std::to_string(image.records[*image.palette].width) + " colours";
    return image.problem.empty() ? std::string("no records") : image.problem;
  }
  if (!image.showable) return image.problem;
  std::string text = std::to_string(image.width) + " × " + std::to_string(image.height) + ", " +
                     std::string(KindName(*image.kind)) + ", " +
                     (image.mipmaps == 0   ? std::string("no mipmaps")
                      : image.mipmaps == 1 ? std::string("1 mipmap")
                                           : std::to_string(image.mipmaps) + " mipmaps");
  if (!image.problem.empty()) text += " (" + image.problem + ")";
  return text;
}

}  // namespace texture

namespace texture {
namespace {

// The name without the NULs that pad it.
std::string ShortName(const FshImage& img) {
  // Only NULs at the end go; one between other characters stays part of the name.
  std::string name = img.name;
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

// A whole number from 1 to the image count.
std::optional<size_t> Position(const FshFile& f, std::string_view text) {
  // Nine digits at most keep the sum below within any size_t of 32 bits or more. Signs and spaces
  // are not accepted, but leading zeros are: "007" is position 7.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  size_t n = 0;
  for (char c : text) n = n * 10 + static_cast<size_t>(c - '0');
  if (n < 1 || n > f.images.size()) return std::nullopt;
  return n - 1;
}

}  // namespace

// FindImage gives back the same image for the key made here. An index past the end throws
// std::out_of_range from at().
std::string ImageKey(const FshFile& f, size_t image) {
  const std::string name = ShortName(f.images.at(image));
  const bool safe = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '-' ||
           c == '_';
  });
  const bool unique = std::count_if(f.images.begin(), f.images.end(),
                                    [&](const FshImage& other) { return ShortName(other) == name; }) == 1;
  // A name of digits is refused only when it is a valid position: "12" becomes the image's
  // position in a file of 20 images but stays a name in a file of 5.
  if (safe && unique && !Position(f, name)) return name;
  return std::to_string(image + 1);
}

// Positions are tried before names, which is the order ImageKey relies on. Names match with case,
// either as all four bytes or without the padding, and the first match in the directory wins.
std::optional<size_t> FindImage(const FshFile& f, std::string_view text) {
  if (const auto position = Position(f, text)) return position;
  for (size_t i = 0; i < f.images.size(); ++i)
    if (text == f.images[i].name || text == ShortName(f.images[i])) return i;
  return std::nullopt;
}

}  // namespace texture
