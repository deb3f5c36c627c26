// Every pixel kind: files laid out by hand decode to the colours their bytes
// mean, and pictures go through our encoder and back.
#include <gtest/gtest.h>

#include <cmath>

#include "texture/fsh.h"
#include "texture/png.h"
#include "texture_helpers.h"

using namespace texture;
using namespace texture_test;

namespace {

using Colour = std::array<uint8_t, 4>;

Rgba Decoded(const std::vector<uint8_t>& file, size_t image = 0, int level = 0) {
  const FshFile f = ParseFsh(file);
  EXPECT_TRUE(f.images.at(image).problem.empty()) << f.images.at(image).problem;
  return DecodeImage(f, image, level);
}

Colour Pixel(const Rgba& p, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 4;
  return {p.pixels[at], p.pixels[at + 1], p.pixels[at + 2], p.pixels[at + 3]};
}

}  // namespace

TEST(FshKinds, HandLaidRecordsDecodeToTheColoursTheirBytesMean) {
  const struct {
    const char* what;
    uint8_t id;
    uint16_t width;
    std::vector<uint8_t> data;
    HandPalette palette;
    Colour first, last;
  } cases[] = {
      // 0xF81F and 0x07E0: full red and blue, then full green.
      {"RGB565", 0x78, 2, {0x1F, 0xF8, 0xE0, 0x07}, {}, {255, 0, 255, 255}, {0, 255, 0, 255}},
      // 0xFC00: alpha bit and full red; 0x001F: no alpha bit, full blue.
      {"ARGB1555", 0x7E, 2, {0x00, 0xFC, 0x1F, 0x00}, {}, {255, 0, 0, 255}, {0, 0, 255, 0}},
      // 0x1234: alpha 1, red 2, green 3, blue 4 in sixteenths.
      {"ARGB4444", 0x6D, 2, {0x34, 0x12, 0xF0, 0x0F}, {}, {34, 51, 68, 17}, {255, 255, 0, 0}},
      {"RGB888 is B,G,R", 0x7F, 2, {1, 2, 3, 4, 5, 6}, {}, {3, 2, 1, 255}, {6, 5, 4, 255}},
      {"ARGB8888 is B,G,R,A", 0x7D, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {3, 2, 1, 4}, {7, 6, 5, 8}},
      {"P8, 24-bit palette", 0x7B, 2, {1, 0}, {0x24, 2, {0, 0, 0, 10, 11, 12}}, {12, 11, 10, 255}, {0, 0, 0, 255}},
      {"P8, 6-bit palette", 0x7B, 2, {0, 1}, {0x22, 2, {63, 0, 32, 1, 2, 3}}, {130, 0, 255, 255}, {12, 8, 4, 255}},
      {"P8, 32-bit palette", 0x7B, 2, {1, 1}, {0x2A, 2, {0, 0, 0, 0, 1, 2, 3, 4}}, {3, 2, 1, 4}, {3, 2, 1, 4}},
      {"P8, 1:5:5:5 palette", 0x7B, 2, {0, 1}, {0x2D, 2, {0x00, 0xFC, 0x1F, 0x00}}, {255, 0, 0, 255}, {0, 0, 255, 0}},
      {"P8, 5:6:5 palette", 0x7B, 2, {1, 0}, {0x29, 2, {0x1F, 0xF8, 0xE0, 0x07}}, {0, 255, 0, 255}, {255, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rgba p = Decoded(HandFile(c.id, c.width, 1, c.data, c.palette));
    ASSERT_EQ(p.width, c.width);
    EXPECT_EQ(Pixel(p, 0, 0), c.first);
    EXPECT_EQ(Pixel(p, 1, 0), c.last);
  }
}

TEST(FshKinds, HandLaidBlocksDecodeAsDxtBlocks) {
  // Colour 0 red (0xF800), colour 1 blue (0x001F); the index rows pick 0, 1, 0, 1 in every row.
  const std::vector<uint8_t> colour = {0x00, 0xF8, 0x1F, 0x00, 0x44, 0x44, 0x44, 0x44};
  // DXT3: explicit 4-bit alpha, 0xF then 0x0 alternating along each row.
  const std::vector<uint8_t> alpha3 = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
  // DXT5: alpha 255 and 0, every pixel picking alpha 0 (code 0) or 1 (code 1) by column.
  const std::vector<uint8_t> alpha5 = {255, 0, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20};
  const struct {
    const char* what;
    uint8_t id;
    std::vector<uint8_t> block;
    uint8_t evenAlpha, oddAlpha;
  } cases[] = {
      {"DXT1", 0x60, colour, 255, 255},
      {"DXT3", 0x61, [&] { auto b = alpha3; b.insert(b.end(), colour.begin(), colour.end()); return b; }(), 255, 0},
      {"DXT5", 0x62, [&] { auto b = alpha5; b.insert(b.end(), colour.begin(), colour.end()); return b; }(), 255, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rgba p = Decoded(HandFile(c.id, 4, 4, c.block));
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(Pixel(p, 0, y), (Colour{255, 0, 0, c.evenAlpha}));
      EXPECT_EQ(Pixel(p, 1, y), (Colour{0, 0, 255, c.oddAlpha}));
    }
  }
}

namespace {

// Pictures that each kind holds exactly (the lossy DXT kinds get smooth ones).
Rgba PictureFor(PixelKind kind, uint8_t paletteId, int w, int h) {
  switch (kind) {
    case PixelKind::RGB565:
      return Draw(w, h, [](int x, int y) { return Colour{Wide5(x % 32), Wide6((x * y) % 64), Wide5(y % 32), 255}; });
    case PixelKind::ARGB1555:
      return Draw(w, h, [](int x, int y) {
        return Colour{Wide5((x + y) % 32), Wide5(x % 32), Wide5(y % 32), uint8_t((x ^ y) & 1 ? 255 : 0)};
      });
    case PixelKind::ARGB4444:
      return Draw(w, h, [](int x, int y) { return Colour{Wide4(x % 16), Wide4(y % 16), Wide4((x + y) % 16), Wide4((x * 3 + y) % 16)}; });
    case PixelKind::RGB888:
      return Draw(w, h, [](int x, int y) { return Colour{uint8_t(x * 7), uint8_t(y * 5), uint8_t(x * y), 255}; });
    case PixelKind::ARGB8888:
      return Draw(w, h, [](int x, int y) { return Colour{uint8_t(x * 7), uint8_t(y * 5), uint8_t(x * y), uint8_t(x + 3 * y)}; });
    case PixelKind::P8:
      // 24 colours, each one the palette record holds exactly.
      return Draw(w, h, [paletteId](int x, int y) {
        const int i = (x / 3 + y / 5) % 24;
        switch (paletteId) {
          case kPalette24: return Colour{uint8_t(i * 10), uint8_t(255 - i), uint8_t(i * 3), 255};
          case kPalette6Bit: return Colour{Wide6(i), Wide6(63 - i), Wide6(i * 2), 255};
          case kPalette1555: return Colour{Wide5(i), Wide5(31 - i), Wide5(i / 2), uint8_t(i % 3 ? 255 : 0)};
          case kPalette565: return Colour{Wide5(i), Wide6(63 - i), Wide5(i / 2), 255};
          default: return Colour{uint8_t(i * 10), uint8_t(255 - i), uint8_t(i * 3), uint8_t(i * 7)};
        }
      });
    default:
      return Draw(w, h, [](int x, int y) {
        return Colour{uint8_t(128 + 100 * std::sin(x / 40.0)), uint8_t(100 + y), uint8_t(60 + x / 2), uint8_t(x < 32 ? 255 : y * 4)};
      });
  }
}

struct KindCase {
  const char* what;
  PixelKind kind;
  uint8_t paletteId;
  int mostError;  // per channel at full size; 0 for the exact kinds
  int mipError;   // exact kinds: per channel in the mipmaps against the halved picture; -1: not compared
};

const KindCase kKinds[] = {
    // The palette holds the full-size colours; mipmaps take the nearest of them.
    {"P8 with 32-bit palette", PixelKind::P8, kPalette32, 0, -1},
    {"P8 with 24-bit palette", PixelKind::P8, kPalette24, 0, -1},
    {"P8 with 6-bit palette", PixelKind::P8, kPalette6Bit, 0, -1},
    {"P8 with 1:5:5:5 palette", PixelKind::P8, kPalette1555, 0, -1},
    {"P8 with 5:6:5 palette", PixelKind::P8, kPalette565, 0, -1},
    // Half a step of each channel; one bit of alpha cannot hold a mean.
    {"RGB565", PixelKind::RGB565, 0, 0, 5},
    {"ARGB1555", PixelKind::ARGB1555, 0, 0, 128},
    {"ARGB4444", PixelKind::ARGB4444, 0, 0, 9},
    {"RGB888", PixelKind::RGB888, 0, 0, 0},
    {"ARGB8888", PixelKind::ARGB8888, 0, 0, 0},
    // Block formats: two 5:6:5 end points and interpolation; alpha 4-bit (DXT3) or interpolated (DXT5).
    {"DXT1", PixelKind::DXT1, 0, 24, -1},
    {"DXT3", PixelKind::DXT3, 0, 24, -1},
    {"DXT5", PixelKind::DXT5, 0, 24, -1},
};

}  // namespace

TEST(FshKinds, EveryKindComesBackFromOurEncoderWithItsMipmaps) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.what);
    Rgba picture = PictureFor(c.kind, c.paletteId, 64, 32);
    if (c.kind == PixelKind::DXT1)  // one bit of alpha
      for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    FshSource src;
    src.images.push_back({"pict", c.kind, picture, 6, c.paletteId, {}});
    const FshFile f = ParseFsh(BuildFsh(src));
    ASSERT_EQ(f.images.size(), 1u);
    const FshImage& img = f.images[0];
    ASSERT_TRUE(img.problem.empty()) << img.problem;
    EXPECT_EQ(img.kind, c.kind);
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.height, 32);
    EXPECT_EQ(img.mipmaps, 6);
    const Difference d = Compare(DecodeImage(f, 0, 0), picture);
    EXPECT_LE(d.most, c.mostError);
    if (c.mostError) { EXPECT_LT(d.mean, 3.0); }
    // The mipmaps halve down to 1 × 1 and show the picture smaller.
    Rgba expected = picture;
    for (int level = 1; level <= 6; ++level) {
      expected = HalfSize(expected);
      const Rgba got = DecodeImage(f, 0, level);
      EXPECT_EQ(got.width, std::max(1, 64 >> level)) << level;
      EXPECT_EQ(got.height, std::max(1, 32 >> level)) << level;
      if (c.mostError) {
        EXPECT_LT(Compare(got, expected).mean, 6.0) << level;
      } else if (c.mipError >= 0) {
        EXPECT_LE(Compare(got, expected).most, c.mipError) << level;
      }
    }
  }
}

TEST(FshKinds, PngExportThenImportGivesBackTheSameFileForUncompressedKinds) {
  for (const KindCase& c : kKinds) {
    if (c.mostError) continue;
    SCOPED_TRACE(c.what);
    // The image between a shared palette, a paletted image and one with a text record.
    FshSource src;
    src.globalPalette = std::make_pair(kPalette24, std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255});
    src.images.push_back({"shar", PixelKind::P8, PictureFor(PixelKind::P8, kPalette24, 8, 4), 1, 0, {}});
    src.images.push_back({"pict", c.kind, PictureFor(c.kind, c.paletteId, 24, 12), 3, c.paletteId, {}});
    src.images.push_back(
        {"last", PixelKind::ARGB4444, PictureFor(PixelKind::ARGB4444, 0, 4, 4), 0, 0, {{0x6F, {'h', 'i', 0}}}});
    const std::vector<uint8_t> file = BuildFsh(src);
    const Rgba exported = DecodePng(EncodePng(DecodeImage(ParseFsh(file), 2, 0)));
    EXPECT_EQ(ReplaceImageFromRgba(file, 2, exported), file);
  }
}

TEST(FshKinds, DescriptionGivesSizeKindAndMipmaps) {
  FshSource src;
  src.images.push_back({"big!", PixelKind::DXT1, PictureFor(PixelKind::ARGB8888, 0, 64, 64), 6, 0, {}});
  src.images.push_back({"one", PixelKind::RGB565, PictureFor(PixelKind::RGB565, 0, 4, 2), 1, 0, {}});
  src.globalPalette = std::make_pair(kPalette32, std::vector<uint8_t>(16 * 4, 9));
  const FshFile f = ParseFsh(BuildFsh(src));
  ASSERT_EQ(f.images.size(), 3u);
  EXPECT_EQ(DescribeImage(f.images[0]), "a palette of 16 colours");
  EXPECT_EQ(DescribeImage(f.images[1]), "64 × 64, DXT1, 6 mipmaps");
  EXPECT_EQ(DescribeImage(f.images[2]), "4 × 2, RGB565, 1 mipmap");
  EXPECT_EQ(ImageNameText(f.images[2]), "one\\x00");
}
