// Writing FSH files: new files from pictures, and one image replaced in place.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "texture/fsh.h"
#include "texture/pixel_codec.h"

namespace texture {
namespace {

using detail::LevelsBytes;

constexpr int kMaxSide = 0xFFFF;
constexpr uint32_t kMaxNext = 0xFFFFFF;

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

void CheckPicture(const Rgba& picture, const std::string& what) {
  if (picture.width < 1 || picture.height < 1 || picture.width > kMaxSide || picture.height > kMaxSide)
    throw TextureRefusal(what + " is " + std::to_string(picture.width) + " × " + std::to_string(picture.height) +
                         "; an FSH image is 1 to 65535 pixels wide and high.");
  if (picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    throw TextureRefusal(what + " does not hold 4 bytes for each of its pixels.");
}

// Every level from the full size down, one after the other.
std::vector<uint8_t> EncodeLevels(const Rgba& picture, PixelKind kind, int mipmaps, std::span<const uint8_t> palette) {
  std::vector<uint8_t> out = EncodeLevel(picture, kind, palette);
  Rgba level = picture;
  for (int m = 1; m <= mipmaps; ++m) {
    level = HalfSize(level);
    const std::vector<uint8_t> bytes = EncodeLevel(level, kind, palette);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

struct RecordOut {
  uint8_t id = 0;
  uint16_t width = 0, height = 0, yPos = 0;
  std::vector<uint8_t> data;
};

// Appends the records of one image, each starting at a multiple of 16, chained.
void AppendRecords(std::vector<uint8_t>& out, const std::vector<RecordOut>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t start = out.size();
    out.resize(start + 16, 0);
    out[start] = records[i].id;
    Set16(out, start + 4, records[i].width);
    Set16(out, start + 6, records[i].height);
    Set16(out, start + 14, records[i].yPos);
    out.insert(out.end(), records[i].data.begin(), records[i].data.end());
    out.resize((out.size() + 15) / 16 * 16, 0);
    if (i + 1 < records.size()) {
      if (out.size() - start > kMaxNext) throw TextureRefusal("An FSH record cannot be larger than 16 MB.");
      Set24(out, start + 1, static_cast<uint32_t>(out.size() - start));
    }
  }
}

std::string Quoted(const FshImage& img) { return "Image \"" + ImageNameText(img) + "\""; }

struct Splice {
  uint32_t from, to;  // the old bytes [from, to) ...
  std::vector<uint8_t> bytes;  // ... become these
};

// Keeps every shift a multiple of the alignment the file's records already have.
uint32_t Alignment(const FshFile& f) {
  uint32_t all = 0;
  for (const FshImage& img : f.images) {
    all |= img.offset;
    for (const FshRecord& r : img.records) all |= r.offset;
  }
  return (all & 15) == 0 ? 16 : (all & 3) == 0 ? 4 : 1;
}

}  // namespace

std::vector<uint8_t> BuildFsh(const FshSource& source) {
  struct Planned {
    std::string name;
    std::vector<RecordOut> records;
  };
  std::vector<Planned> planned;
  std::vector<uint8_t> globalColours;
  if (source.globalPalette) {
    const auto& [id, colours] = *source.globalPalette;
    if (!detail::PaletteEntryBytes(id) || colours.empty() || colours.size() % 4 || colours.size() / 4 > kMaxSide)
      throw TextureRefusal("The shared palette needs a palette kind and 1 to 65535 colours.");
    globalColours = detail::RoundThroughPalette(id, colours);
    RecordOut r{id, static_cast<uint16_t>(colours.size() / 4), 1, 0, detail::EncodePalette(id, colours)};
    planned.push_back({"!pal", {r}});
  }
  for (const FshImageSource& s : source.images) {
    CheckPicture(s.picture, "The picture of image \"" + s.name + "\"");
    const int mipmaps = s.mipmaps;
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
        palette = detail::RoundThroughPalette(s.paletteId, colours);
        paletteRecord = {s.paletteId, static_cast<uint16_t>(colours.size() / 4), 1, 0,
                         detail::EncodePalette(s.paletteId, colours)};
      } else if (globalColours.empty()) {
        throw TextureRefusal("Image \"" + s.name + "\" has no palette of its own and the file has no \"!pal\".");
      } else {
        palette.assign(globalColours.begin(), globalColours.begin() + std::min<ptrdiff_t>(globalColours.size(), 1024));
      }
    }
    p.records.push_back({static_cast<uint8_t>(s.kind), static_cast<uint16_t>(s.picture.width),
                         static_cast<uint16_t>(s.picture.height), static_cast<uint16_t>(mipmaps << 12),
                         EncodeLevels(s.picture, s.kind, mipmaps, palette)});
    if (!paletteRecord.data.empty()) p.records.push_back(std::move(paletteRecord));
    for (const auto& [id, data] : s.extraRecords) p.records.push_back({id, 0, 0, 0, data});
    planned.push_back(std::move(p));
  }

  std::vector<uint8_t> out(16 + planned.size() * 8, 0);
  std::memcpy(out.data(), "SHPI", 4);
  Set32(out, 8, static_cast<uint32_t>(planned.size()));
  for (size_t i = 0; i < 4; ++i) out[12 + i] = i < source.directoryId.size() ? static_cast<uint8_t>(source.directoryId[i]) : 0;
  out.resize((out.size() + 15) / 16 * 16, 0);
  for (size_t i = 0; i < planned.size(); ++i) {
    const size_t row = 16 + i * 8;
    for (size_t c = 0; c < 4; ++c) out[row + c] = c < planned[i].name.size() ? static_cast<uint8_t>(planned[i].name[c]) : 0;
    if (out.size() > UINT32_MAX) throw TextureRefusal("The FSH file would be larger than its offsets can reach.");
    Set32(out, row + 4, static_cast<uint32_t>(out.size()));
    AppendRecords(out, planned[i].records);
  }
  if (out.size() > UINT32_MAX) throw TextureRefusal("The FSH file would be larger than its offsets can reach.");
  Set32(out, 4, static_cast<uint32_t>(out.size()));
  return out;
}

std::vector<uint8_t> ReplaceImageFromRgba(std::span<const uint8_t> blob, size_t index, const Rgba& picture) {
  const FshFile f = ParseFsh(blob);
  if (index >= f.images.size())
    throw TextureRefusal("The texture has " + std::to_string(f.images.size()) + " images; there is no image " +
                         std::to_string(index + 1) + ".");
  const FshImage& img = f.images[index];
  CheckPicture(picture, "The picture");
  // A damaged image is left as it is: what its bytes were meant to be is not certain.
  if (!img.chainIntact || !img.problem.empty())
    throw DamagedFileError(Quoted(img) + " is damaged and is left as it is: " + img.problem + ".");
  if (!img.HasPicture()) throw TextureRefusal(Quoted(img) + " holds no picture to replace.");
  const PixelKind kind = *img.kind;
  if (IsBlockKind(kind) && (picture.width % 4 != 0 || picture.height % 4 != 0))
    throw TextureRefusal(Quoted(img) + " is " + std::string(KindName(kind)) +
                         ", which needs a width and height that are multiples of 4; the picture is " +
                         std::to_string(picture.width) + " × " + std::to_string(picture.height) + ".");
  if (!f.problems.empty()) throw DamagedFileError("The FSH file cannot be changed safely: " + f.problems.front());
  for (const FshImage& other : f.images)
    if (!other.chainIntact)
      throw DamagedFileError("The FSH file cannot be changed safely: " + Quoted(other) + ": " + other.problem + ".");
  if (!img.sound) throw DamagedFileError(Quoted(img) + " cannot be replaced safely: " + img.problem + ".");

  const int mipmaps = std::min(img.declaredMipmaps, detail::MaxMipmaps(picture.width, picture.height));
  std::vector<Splice> splices;

  std::vector<uint8_t> palette;
  std::optional<uint16_t> newPaletteCount;
  if (kind == PixelKind::P8) {
    if (img.palette) {
      // The palette is kept when it already holds every colour of the picture.
      std::unordered_set<uint32_t> have, need;
      const size_t usable = std::min<size_t>(img.paletteColours.size() / 4, 256);
      for (size_t i = 0; i < usable; ++i) {
        uint32_t c;
        std::memcpy(&c, &img.paletteColours[i * 4], 4);
        have.insert(c);
      }
      bool keep = usable > 0;
      for (size_t i = 0; keep && i < picture.pixels.size(); i += 4) {
        uint32_t c;
        std::memcpy(&c, &picture.pixels[i], 4);
        keep = have.count(c) != 0;
      }
      if (keep) {
        palette.assign(img.paletteColours.begin(), img.paletteColours.begin() + static_cast<ptrdiff_t>(usable * 4));
      } else {
        const FshRecord& pr = img.records[*img.palette];
        const uint8_t id = pr.kindId();
        std::vector<uint8_t> colours = MakePalette(picture);
        palette = detail::RoundThroughPalette(id, colours);
        // A larger palette keeps its size; the colours it no longer needs become zero.
        const size_t count = std::max<size_t>(colours.size() / 4, pr.width);
        colours.resize(count * 4, 0);
        const uint32_t from = pr.offset + 16;
        const uint32_t to = pr.compressed() ? pr.end : from + pr.width * detail::PaletteEntryBytes(id);
        splices.push_back({from, to, detail::EncodePalette(id, colours)});
        newPaletteCount = static_cast<uint16_t>(count);
      }
    } else {
      if (img.paletteColours.empty())
        throw DamagedFileError(Quoted(img) + " uses the file's \"!pal\" palette, which cannot be read: " + img.problem +
                               ".");
      // The shared palette belongs to every image that uses it: the picture takes its nearest colours.
      palette.assign(img.paletteColours.begin(),
                     img.paletteColours.begin() + std::min<ptrdiff_t>(img.paletteColours.size(), 1024));
    }
  }

  const FshRecord& br = img.records[*img.bitmap];
  {
    const uint32_t from = br.offset + 16;
    const uint32_t to = br.compressed()
                            ? br.end
                            : from + static_cast<uint32_t>(LevelsBytes(kind, img.width, img.height, img.declaredMipmaps + 1));
    splices.push_back({from, to, EncodeLevels(picture, kind, mipmaps, palette)});
  }
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.from < b.from; });

  // Nothing may point into bytes that are replaced: only then is every moved offset certain.
  const uint32_t align = Alignment(f);
  for (Splice& s : splices) {
    for (const FshImage& other : f.images) {
      bool inside = other.offset >= s.from && other.offset < s.to;
      for (const FshRecord& r : other.records) inside = inside || (r.offset >= s.from && r.offset < s.to);
      if (inside)
        throw DamagedFileError(Quoted(img) + " cannot be replaced safely: a record of " + Quoted(other) +
                               " lies inside its data.");
    }
    const int64_t delta = static_cast<int64_t>(s.bytes.size()) - (int64_t{s.to} - int64_t{s.from});
    const int64_t rest = ((delta % align) + align) % align;
    s.bytes.resize(s.bytes.size() + static_cast<size_t>((align - rest) % align), 0);
  }

  const std::vector<uint8_t>& old = f.bytes;
  std::vector<uint8_t> out;
  uint64_t total = old.size();
  for (const Splice& s : splices) total = total - (s.to - s.from) + s.bytes.size();
  if (total > kMaxTextureBytes)
    throw TextureRefusal("The texture would hold " + std::to_string(total) + " bytes; a texture holds at most " +
                         std::to_string(kMaxTextureBytes) + ".");
  out.reserve(static_cast<size_t>(total));
  uint32_t pos = 0;
  for (const Splice& s : splices) {
    out.insert(out.end(), old.begin() + pos, old.begin() + s.from);
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    pos = s.to;
  }
  out.insert(out.end(), old.begin() + pos, old.end());

  auto moved = [&](uint64_t x) {
    int64_t shift = 0;
    for (const Splice& s : splices)
      if (x >= s.to) shift += static_cast<int64_t>(s.bytes.size()) - (int64_t{s.to} - int64_t{s.from});
    return static_cast<uint64_t>(static_cast<int64_t>(x) + shift);
  };

  const uint64_t declared = f.declaredSize == old.size() ? out.size() : moved(f.declaredSize);
  Set32(out, 4, static_cast<uint32_t>(declared));
  for (size_t i = 0; i < f.images.size(); ++i) {
    const FshImage& other = f.images[i];
    Set32(out, 16 + i * 8 + 4, static_cast<uint32_t>(moved(other.offset)));
    for (const FshRecord& r : other.records) {
      if (r.next == 0) continue;
      const uint64_t next = moved(uint64_t{r.offset} + r.next) - moved(r.offset);
      if (next > kMaxNext)
        throw TextureRefusal(Quoted(img) + " would grow too far: a record would lie more than 16 MB after the one "
                                           "before it.");
      Set24(out, moved(r.offset) + 1, static_cast<uint32_t>(next));
    }
  }
  const size_t bh = static_cast<size_t>(moved(br.offset));
  out[bh] = static_cast<uint8_t>(kind);
  Set16(out, bh + 4, static_cast<uint32_t>(picture.width));
  Set16(out, bh + 6, static_cast<uint32_t>(picture.height));
  Set16(out, bh + 14, static_cast<uint32_t>((br.yPos & 0x0FFF) | (mipmaps << 12)));
  if (newPaletteCount) {
    const FshRecord& pr = img.records[*img.palette];
    const size_t ph = static_cast<size_t>(moved(pr.offset));
    out[ph] = pr.kindId();
    Set16(out, ph + 4, *newPaletteCount);
  }
  return out;
}

}  // namespace texture
