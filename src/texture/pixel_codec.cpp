/*
 * Converts pictures between RGBA, four bytes a pixel with red first, and the stored forms of
 * textures: 16-bit words, blue-first bytes, palette indices and DXT blocks. EncodeLevel and
 * DecodeLevelInto are the two directions for one level, and LevelBytes gives the size both work
 * with. For palette images the path is MakePalette, then RoundThroughPalette to get the colours as
 * they will be stored, then MapToPalette to turn pixels into indices. HalfSize makes the next
 * smaller mipmap. The functions keep no state between calls, and callers must supply buffers of
 * the right size.
 */
#include "texture/pixel_codec.h"

#include <squish.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace texture {
namespace {

// Narrowing to n bits rounds to the nearest step, so that a value widened by
// bit replication below narrows back to itself.
inline uint32_t To5(uint8_t v) { return (v * 31u + 127u) / 255u; }
// Adding 127 before dividing rounds to the nearest step: 130 becomes 8317 / 255 = 32, and From6
// turns 32 back into 130.
inline uint32_t To6(uint8_t v) { return (v * 63u + 127u) / 255u; }
inline uint32_t To4(uint8_t v) { return (v * 15u + 127u) / 255u; }
// Repeats the top bits in the free low ones, so the range ends exactly at 0 and 255: 31 gives 248
// | 7 = 255.
inline uint8_t From5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t From6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// Multiplying by 17 repeats the four bits: 0xA becomes 0xAA.
inline uint8_t From4(uint32_t v) { return static_cast<uint8_t>(v * 17u); }

// Put together byte by byte, so the result does not depend on the machine's byte order or on
// alignment.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Red is in the top five bits, then six of green and five of blue. There is no alpha, so pixels
// come out opaque.
inline void From565(uint16_t v, uint8_t* o) {
  o[0] = From5(v >> 11), o[1] = From6((v >> 5) & 63), o[2] = From5(v & 31), o[3] = 255;
}
inline void From1555(uint16_t v, uint8_t* o) {
  o[0] = From5((v >> 10) & 31), o[1] = From5((v >> 5) & 31), o[2] = From5(v & 31), o[3] = (v & 0x8000) ? 255 : 0;
}
inline void From4444(uint16_t v, uint8_t* o) {
  o[0] = From4((v >> 8) & 15), o[1] = From4((v >> 4) & 15), o[2] = From4(v & 15), o[3] = From4(v >> 12);
}
inline uint32_t To565(const uint8_t* p) { return (To5(p[0]) << 11) | (To6(p[1]) << 5) | To5(p[2]); }
// One bit of alpha: 128 and above becomes opaque, 127 and below transparent.
inline uint32_t To1555(const uint8_t* p) {
  return (p[3] >= 128 ? 0x8000u : 0u) | (To5(p[0]) << 10) | (To5(p[1]) << 5) | To5(p[2]);
}
inline uint32_t To4444(const uint8_t* p) { return (To4(p[3]) << 12) | (To4(p[0]) << 8) | (To4(p[1]) << 4) | To4(p[2]); }

// DXT blocks decoded as libsquish decodes them, to the same values, with the
// four (or eight) colours of a block worked out once and its sixteen pixels
// written whole: decoding is most of what reading a texture costs.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The block's sixteen pixels as RGBA words (little-endian: R in the low byte).
void DecodeColourBlock(const uint8_t* b, bool dxt1, uint32_t out[16]) {
  // The block's two end colours as 565 words. Their raw values are kept because the order of the
  // two selects the mode below.
  const uint32_t a = b[0] | (uint32_t{b[1]} << 8), c = b[2] | (uint32_t{b[3]} << 8);
  uint32_t p0[3] = {Expand5(a >> 11), Expand6((a >> 5) & 63), Expand5(a & 31)};
  uint32_t p1[3] = {Expand5(c >> 11), Expand6((c >> 5) & 63), Expand5(c & 31)};
  uint32_t colours[4];
  const auto word = [](uint32_t r, uint32_t g, uint32_t bl, uint32_t al) { return r | (g << 8) | (bl << 16) | (al << 24); };
  colours[0] = word(p0[0], p0[1], p0[2], 255);
  colours[1] = word(p1[0], p1[1], p1[2], 255);
  // In DXT1 a first word not above the second selects three colours plus a transparent black. DXT3
  // and DXT5 store alpha separately and use the four-colour form whatever the order.
  if (dxt1 && a <= c) {
    colours[2] = word((p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2, (p0[2] + p1[2]) / 2, 255);
    colours[3] = 0;
  } else {
    // The two colours in between lie at a third and two thirds; ends of 255 and 0 give 170 and 85.
    // The division rounds down.
    colours[2] = word((2 * p0[0] + p1[0]) / 3, (2 * p0[1] + p1[1]) / 3, (2 * p0[2] + p1[2]) / 3, 255);
    colours[3] = word((p0[0] + 2 * p1[0]) / 3, (p0[1] + 2 * p1[1]) / 3, (p0[2] + 2 * p1[2]) / 3, 255);
  }
  const uint32_t indices = b[4] | (uint32_t{b[5]} << 8) | (uint32_t{b[6]} << 16) | (uint32_t{b[7]} << 24);
  // Two bits a pixel, row by row, with the first pixel in the lowest bits.
  for (int i = 0; i < 16; ++i) out[i] = colours[(indices >> (2 * i)) & 3];
}

// Four bits of alpha a pixel, the low half of each byte first, widened so that 15 becomes 255. It
// replaces the alpha byte of pixels already in `out`, so the colours must be decoded before it.
void DecodeAlphaDxt3(const uint8_t* b, uint32_t out[16]) {
  for (int i = 0; i < 16; ++i) {
    const uint32_t q = (b[i / 2] >> (4 * (i & 1))) & 15;
    out[i] = (out[i] & 0x00FFFFFF) | ((q | (q << 4)) << 24);
  }
}

void DecodeAlphaDxt5(const uint8_t* b, uint32_t out[16]) {
  const uint32_t a0 = b[0], a1 = b[1];
  uint32_t codes[8] = {a0, a1};
  // The order of the two end values selects the table. If the first is not larger, four values lie
  // in between and the last two are fixed at 0 and 255: ends 0 and 255 give 51, 102, 153 and 204.
  // Otherwise six values lie in between.
  if (a0 <= a1) {
    for (uint32_t i = 1; i < 5; ++i) codes[1 + i] = ((5 - i) * a0 + i * a1) / 5;
    codes[6] = 0, codes[7] = 255;
  } else {
    for (uint32_t i = 1; i < 7; ++i) codes[1 + i] = ((7 - i) * a0 + i * a1) / 7;
  }
  uint64_t bits = 0;
  // Sixteen indices of three bits make 48 bits, gathered from six bytes with the lowest first. An
  // index may cross a byte boundary, hence the single 64-bit word.
  for (int k = 0; k < 6; ++k) bits |= uint64_t{b[2 + k]} << (8 * k);
  for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0x00FFFFFF) | (codes[(bits >> (3 * i)) & 7] << 24);
}

// Every block of a level into RGBA rows; blocks cut by the picture's edge
// give only the pixels inside it.
void DecodeBlocks(PixelKind kind, int width, int height, const uint8_t* d, uint8_t* o) {
  const size_t blockBytes = kind == PixelKind::DXT1 ? 8 : 16;
  uint32_t pixels[16];
  for (int by = 0; by < height; by += 4)
    for (int bx = 0; bx < width; bx += 4, d += blockBytes) {
      if (kind == PixelKind::DXT1) {
        DecodeColourBlock(d, true, pixels);
      } else {
        // The alpha half comes first in the block, the colour half in its last 8 bytes. Colours
        // are decoded first because the alpha functions only overwrite the top byte of each pixel.
        DecodeColourBlock(d + 8, false, pixels);
        (kind == PixelKind::DXT3 ? DecodeAlphaDxt3 : DecodeAlphaDxt5)(d, pixels);
      }
      // A level 6 pixels wide has two blocks across, and the second gives 2 columns. Its data is
      // still a whole block, so d advances by the full size.
      const int w = std::min(4, width - bx), h = std::min(4, height - by);
      for (int y = 0; y < h; ++y)
        std::memcpy(o + (size_t(by + y) * size_t(width) + size_t(bx)) * 4, pixels + y * 4, size_t(w) * 4);
    }
}

int SquishFlags(PixelKind kind) {
  switch (kind) {
    case PixelKind::DXT1: return squish::kDxt1;
    case PixelKind::DXT3: return squish::kDxt3;
    default: return squish::kDxt5;
  }
}

}  // namespace

std::string_view KindName(PixelKind kind) {
  switch (kind) {
    case PixelKind::P8: return "P8";
    case PixelKind::RGB565: return "RGB565";
    case PixelKind::ARGB1555: return "ARGB1555";
    case PixelKind::ARGB4444: return "ARGB4444";
    case PixelKind::RGB888: return "RGB888";
    case PixelKind::ARGB8888: return "ARGB8888";
    case PixelKind::DXT1: return "DXT1";
    case PixelKind::DXT3: return "DXT3";
    case PixelKind::DXT5: return "DXT5";
  }
  return "?";
}

std::optional<PixelKind> KindFromRecordId(uint8_t id) {
  // The compressed flag is cleared first, so packed and plain records give the same kind. The ids
  // are the values of PixelKind itself, which makes the cast valid; a new kind has to be added to
  // this list too.
  switch (id & ~kCompressedRecord) {
    case 0x7B: case 0x78: case 0x7E: case 0x6D: case 0x7F: case 0x7D: case 0x60: case 0x61: case 0x62:
      return static_cast<PixelKind>(id & ~kCompressedRecord);
    default: return std::nullopt;
  }
}

bool IsPaletteRecordId(uint8_t id) { return detail::PaletteEntryBytes(id & ~kCompressedRecord) != 0; }

bool IsBlockKind(PixelKind kind) {
  return kind == PixelKind::DXT1 || kind == PixelKind::DXT3 || kind == PixelKind::DXT5;
}

uint64_t LevelBytes(PixelKind kind, int width, int height) {
  // Computed in 64 bits, since 65535 × 65535 pixels of 4 bytes exceed 32.
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  switch (kind) {
    case PixelKind::P8: return w * h;
    case PixelKind::RGB565: case PixelKind::ARGB1555: case PixelKind::ARGB4444: return w * h * 2;
    case PixelKind::RGB888: return w * h * 3;
    case PixelKind::ARGB8888: return w * h * 4;
    // Sides are rounded up to whole blocks: 5 × 3 pixels take 2 × 1 blocks, so 16 bytes.
    case PixelKind::DXT1: return ((w + 3) / 4) * ((h + 3) / 4) * 8;
    case PixelKind::DXT3: case PixelKind::DXT5: return ((w + 3) / 4) * ((h + 3) / 4) * 16;
  }
  return 0;
}

// Averages squares of 2 × 2 pixels, alpha like the colours. Sides are halved rounding down but not
// below 1, so of 5 columns the last is not read.
Rgba HalfSize(const Rgba& src) {
  Rgba out;
  out.width = std::max(1, src.width / 2);
  out.height = std::max(1, src.height / 2);
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
  const size_t stride = static_cast<size_t>(src.width) * 4;
  for (int y = 0; y < out.height; ++y) {
    const size_t y0 = static_cast<size_t>(std::min(2 * y, src.height - 1));
    // The limit matters when a side is 1: the same row is then read twice instead of one beyond
    // the picture.
    const size_t y1 = static_cast<size_t>(std::min(2 * y + 1, src.height - 1));
    for (int x = 0; x < out.width; ++x) {
      const size_t x0 = static_cast<size_t>(std::min(2 * x, src.width - 1)) * 4;
      const size_t x1 = static_cast<size_t>(std::min(2 * x + 1, src.width - 1)) * 4;
      uint8_t* o = &out.pixels[(static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)) * 4];
      for (size_t c = 0; c < 4; ++c) {
        const unsigned sum = src.pixels[y0 * stride + x0 + c] + src.pixels[y0 * stride + x1 + c] +
                             src.pixels[y1 * stride + x0 + c] + src.pixels[y1 * stride + x1 + c];
        // Adding 2 rounds the average of four to the nearest value.
        o[c] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
  return out;
}

namespace {

struct ColourCount {
  uint32_t rgba;  // R in the low byte
  uint32_t count;
};

// c runs from 0 for red to 3 for alpha.
uint8_t Channel(uint32_t rgba, int c) { return static_cast<uint8_t>(rgba >> (8 * c)); }

// Median cut over the distinct colours, weighted by how often they occur.
std::vector<uint8_t> MedianCut(std::vector<ColourCount> colours, size_t wanted) {
  // A range of `colours`. The boxes divide the vector among them without gaps, and none becomes
  // empty, which the averaging at the end relies on.
  struct Box {
    size_t begin, end;
  };
  std::vector<Box> boxes{{0, colours.size()}};
  // Returns the largest spread of a channel within the box and says which channel it is; on a tie
  // the first one stays.
  auto widest = [&](const Box& b, int& channel) {
    int best = -1;
    for (int c = 0; c < 4; ++c) {
      uint8_t lo = 255, hi = 0;
      for (size_t i = b.begin; i < b.end; ++i) lo = std::min(lo, Channel(colours[i].rgba, c)), hi = std::max(hi, Channel(colours[i].rgba, c));
      if (hi - lo > best) best = hi - lo, channel = c;
    }
    return best;
  };
  while (boxes.size() < wanted) {
    // One past the last box stands for "none found".
    size_t pick = boxes.size();
    int pickRange = 0, pickChannel = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      int channel = 0;
      const int range = boxes[i].end - boxes[i].begin > 1 ? widest(boxes[i], channel) : 0;
      if (range > pickRange) pick = i, pickRange = range, pickChannel = channel;
    }
    if (pick == boxes.size()) break;  // every box holds one colour
    Box& b = boxes[pick];
    std::sort(colours.begin() + static_cast<ptrdiff_t>(b.begin), colours.begin() + static_cast<ptrdiff_t>(b.end),
              [&](const ColourCount& l, const ColourCount& r) {
                const uint8_t a = Channel(l.rgba, pickChannel), c = Channel(r.rgba, pickChannel);
                // Equal channel values are ordered by the whole colour, so the sort has one
                // possible outcome.
                return a != c ? a < c : l.rgba < r.rgba;
              });
    uint64_t total = 0, run = 0;
    for (size_t i = b.begin; i < b.end; ++i) total += colours[i].count;
    size_t split = b.begin + 1;
    // Looks for the weighted median: the split goes behind the colour at which half the pixels are
    // reached. Counts 1, 1, 6, 2 reach 8 of 10 at the third, so the fourth goes into the other
    // box. Stopping before the last colour leaves at least one for each side.
    for (size_t i = b.begin; i + 1 < b.end; ++i) {
      run += colours[i].count;
      split = i + 1;
      if (run * 2 >= total) break;
    }
    const Box upper{split, b.end};
    // b must be finished before push_back, which may move the boxes and leave the reference
    // dangling.
    b.end = split;
    boxes.push_back(upper);
  }
  std::vector<uint8_t> palette;
  for (const Box& b : boxes) {
    uint64_t sum[4] = {0, 0, 0, 0}, n = 0;
    for (size_t i = b.begin; i < b.end; ++i) {
      for (int c = 0; c < 4; ++c) sum[c] += uint64_t{Channel(colours[i].rgba, c)} * colours[i].count;
      n += colours[i].count;
    }
    // The mean weighted by pixel count; adding n / 2 rounds it to the nearest value.
    for (int c = 0; c < 4; ++c) palette.push_back(static_cast<uint8_t>((sum[c] + n / 2) / n));
  }
  return palette;
}

}  // namespace

// Up to 256 distinct colours are returned exactly, in the order they first appear. Beyond that
// they are merged into at most 256 averages. Colours that differ in alpha alone count as
// different.
std::vector<uint8_t> MakePalette(const Rgba& picture) {
  std::unordered_map<uint32_t, uint32_t> seen;  // colour -> position in `order`
  std::vector<ColourCount> order;
  const size_t n = picture.pixels.size() / 4;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c;
    std::memcpy(&c, &picture.pixels[i * 4], 4);
    auto [it, added] = seen.try_emplace(c, static_cast<uint32_t>(order.size()));
    if (added) order.push_back({c, 0});
    ++order[it->second].count;
  }
  if (order.size() <= 256) {
    std::vector<uint8_t> palette(order.size() * 4);
    for (size_t i = 0; i < order.size(); ++i) std::memcpy(&palette[i * 4], &order[i].rgba, 4);
    return palette;
  }
  // Sorted so that the result depends on the colours and their counts, not on where they stand in
  // the picture.
  std::sort(order.begin(), order.end(), [](const ColourCount& a, const ColourCount& b) { return a.rgba < b.rgba; });
  return MedianCut(std::move(order), 256);
}

// Reads width × height × 4 bytes without checking that the picture holds them. The palette is used
// for P8 alone.
std::vector<uint8_t> EncodeLevel(const Rgba& picture, PixelKind kind, std::span<const uint8_t> palette) {
  const size_t n = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  const uint8_t* p = picture.pixels.data();
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(LevelBytes(kind, picture.width, picture.height)));
  switch (kind) {
    case PixelKind::P8:
      return detail::MapToPalette(picture, palette);
    case PixelKind::RGB565:
      for (size_t i = 0; i < n; ++i) Put16(out, To565(p + i * 4));
      return out;
    case PixelKind::ARGB1555:
      for (size_t i = 0; i < n; ++i) Put16(out, To1555(p + i * 4));
      return out;
    case PixelKind::ARGB4444:
      for (size_t i = 0; i < n; ++i) Put16(out, To4444(p + i * 4));
      return out;
    case PixelKind::RGB888:
      // Stored as blue, green, red, the reverse of the picture's order.
      for (size_t i = 0; i < n; ++i) out.insert(out.end(), {p[i * 4 + 2], p[i * 4 + 1], p[i * 4]});
      return out;
    case PixelKind::ARGB8888:
      for (size_t i = 0; i < n; ++i) out.insert(out.end(), {p[i * 4 + 2], p[i * 4 + 1], p[i * 4], p[i * 4 + 3]});
      return out;
    case PixelKind::DXT1: case PixelKind::DXT3: case PixelKind::DXT5: {
      // The iterative cluster fit is the slowest and most thorough of libsquish's methods.
      const int flags = SquishFlags(kind) | squish::kColourIterativeClusterFit;
      out.resize(static_cast<size_t>(LevelBytes(kind, picture.width, picture.height)));
      squish::CompressImage(p, picture.width, picture.height, out.data(), flags, nullptr);
      return out;
    }
  }
  return out;
}

namespace detail {

// The input must hold LevelBytes for this size and `o` four bytes for each pixel; neither is
// checked. False means that an index lies beyond the palette, and the pixels before it have then
// been written already.
bool DecodeLevelInto(PixelKind kind, const uint8_t* d, int width, int height, std::span<const uint8_t> palette,
                     uint8_t* o) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  switch (kind) {
    case PixelKind::P8: {
      const size_t colours = palette.size() / 4;
      for (size_t i = 0; i < n; ++i) {
        if (d[i] >= colours) return false;
        std::memcpy(o + i * 4, palette.data() + size_t{d[i]} * 4, 4);
      }
      return true;
    }
    case PixelKind::RGB565:
      for (size_t i = 0; i < n; ++i) From565(Le16(d + i * 2), o + i * 4);
      return true;
    case PixelKind::ARGB1555:
      for (size_t i = 0; i < n; ++i) From1555(Le16(d + i * 2), o + i * 4);
      return true;
    case PixelKind::ARGB4444:
      for (size_t i = 0; i < n; ++i) From4444(Le16(d + i * 2), o + i * 4);
      return true;
    case PixelKind::RGB888:
      for (size_t i = 0; i < n; ++i, d += 3, o += 4) o[0] = d[2], o[1] = d[1], o[2] = d[0], o[3] = 255;
      return true;
    case PixelKind::ARGB8888:
      for (size_t i = 0; i < n; ++i, d += 4, o += 4) o[0] = d[2], o[1] = d[1], o[2] = d[0], o[3] = d[3];
      return true;
    case PixelKind::DXT1: case PixelKind::DXT3: case PixelKind::DXT5:
      DecodeBlocks(kind, width, height, d, o);
      return true;
  }
  return false;
}

// Zero doubles as the answer "not a palette kind", which callers test for.
uint32_t PaletteEntryBytes(uint8_t id) {
  switch (id) {
    case kPalette24: case kPalette6Bit: return 3;
    case kPalette32: return 4;
    case kPalette1555: case kPalette565: return 2;
    default: return 0;
  }
}

// Returns an empty string on success, otherwise what is wrong, worded to continue a sentence. `d`
// must hold `count` entries, and after an error `colours` is only partly filled.
std::string DecodePalette(uint8_t id, std::span<const uint8_t> d, uint32_t count, std::vector<uint8_t>& colours) {
  colours.assign(size_t{count} * 4, 0);
  uint8_t* o = colours.data();
  for (uint32_t i = 0; i < count; ++i, o += 4) {
    switch (id) {
      case kPalette24: o[0] = d[i * 3 + 2], o[1] = d[i * 3 + 1], o[2] = d[i * 3], o[3] = 255; break;
      case kPalette6Bit: {
        const uint8_t b = d[i * 3], g = d[i * 3 + 1], r = d[i * 3 + 2];
        // OR-ing the three exceeds 63 exactly when one of them has a bit above the sixth set, so
        // one test covers them.
        if ((b | g | r) > 63)
          return "its palette colour " + std::to_string(i) + " has a component above 63, the largest 6-bit value";
        o[0] = From6(r), o[1] = From6(g), o[2] = From6(b), o[3] = 255;
        break;
      }
      case kPalette32: o[0] = d[i * 4 + 2], o[1] = d[i * 4 + 1], o[2] = d[i * 4], o[3] = d[i * 4 + 3]; break;
      case kPalette1555: From1555(Le16(&d[i * 2]), o); break;
      case kPalette565: From565(Le16(&d[i * 2]), o); break;
      default: return "its palette record has an unknown kind";
    }
  }
  return {};
}

// Takes RGBA colours and writes them in the order DecodePalette reads. An id that is no palette
// kind gives no bytes.
std::vector<uint8_t> EncodePalette(uint8_t id, std::span<const uint8_t> colours) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 4 <= colours.size(); i += 4) {
    const uint8_t* p = &colours[i];
    switch (id) {
      case kPalette24: out.insert(out.end(), {p[2], p[1], p[0]}); break;
      case kPalette6Bit:
        out.insert(out.end(), {static_cast<uint8_t>(To6(p[2])), static_cast<uint8_t>(To6(p[1])),
                               static_cast<uint8_t>(To6(p[0]))});
        break;
      case kPalette32: out.insert(out.end(), {p[2], p[1], p[0], p[3]}); break;
      case kPalette1555: Put16(out, To1555(p)); break;
      case kPalette565: Put16(out, To565(p)); break;
      default: break;
    }
  }
  return out;
}

std::vector<uint8_t> RoundThroughPalette(uint8_t id, std::span<const uint8_t> colours) {
  std::vector<uint8_t> back;
  // The returned text can be ignored for a valid kind: components just narrowed to 6 bits cannot
  // exceed 63.
  DecodePalette(id, EncodePalette(id, colours), static_cast<uint32_t>(colours.size() / 4), back);
  return back;
}

std::vector<uint8_t> MapToPalette(const Rgba& picture, std::span<const uint8_t> palette) {
  const size_t n = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  const size_t colours = std::min<size_t>(palette.size() / 4, 256);
  std::vector<uint8_t> out(n, 0);
  // Without colours to choose from, the pixels keep index 0.
  if (colours == 0) return out;
  // Remembers the answer for each distinct colour, so the palette is searched once for it however
  // many pixels share it.
  std::unordered_map<uint32_t, uint8_t> known;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &picture.pixels[i * 4];
    uint32_t key;
    std::memcpy(&key, p, 4);
    auto it = known.find(key);
    if (it == known.end()) {
      uint64_t best = UINT64_MAX;
      uint8_t bestIndex = 0;
      // Takes the smallest squared distance over the four channels, alpha weighing as much as a
      // colour. An exact match ends the search, and on a tie the lower index stays.
      for (size_t c = 0; c < colours && best != 0; ++c) {
        uint64_t d = 0;
        for (int k = 0; k < 4; ++k) {
          const int64_t diff = int64_t{p[k]} - int64_t{palette[c * 4 + static_cast<size_t>(k)]};
          d += static_cast<uint64_t>(diff * diff);
        }
        if (d < best) best = d, bestIndex = static_cast<uint8_t>(c);
      }
      it = known.emplace(key, bestIndex).first;
    }
    out[i] = it->second;
  }
  return out;
}

// `levels` includes the full size, so an image with 3 mipmaps asks for 4.
uint64_t LevelsBytes(PixelKind kind, int width, int height, int levels) {
  uint64_t total = 0;
  for (int l = 0; l < levels; ++l) total += LevelBytes(kind, LevelDimension(width, l), LevelDimension(height, l));
  return total;
}

// Reads the unpacked size from the header of compressed data; 0 means that the two signature bytes
// do not match or the header is cut short.
uint64_t DeclaredExpandedSize(std::span<const uint8_t> s) {
  if (s.size() < 2 || (s[0] & 0x7E) != 0x10 || s[1] != 0xFB) return 0;
  const size_t width = (s[0] & 0x80) ? 4 : 3;
  // Flag 0x01 says that there are two size fields, and flag 0x80 makes them 4 bytes wide instead
  // of 3. The last field is the one read.
  const size_t header = 2 + width * ((s[0] & 0x01) ? 2 : 1);
  if (s.size() < header) return 0;
  uint64_t size = 0;
  for (size_t i = header - width; i < header; ++i) size = (size << 8) | s[i];
  // Big-endian, unlike the rest of the values read here: the bytes 10 FB 01 00 00 give 65536.
  return size;
}

// Counts how often the longer side can be halved before it reaches 1: 256 × 64 gives 8, and 1 × 1
// gives 0.
int MaxMipmaps(int width, int height) {
  int levels = 0;
  for (int s = std::max(width, height); s > 1; s /= 2) ++levels;
  return levels;
}

}  // namespace detail
}  // namespace texture
