// DDS in and out: DXT images travel with their blocks byte for byte, a DDS of
// another kind is converted and says so, files written by another program
// come in, and a header that does not hold what it declares is refused.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"
#include "texture/dds.h"
#include "texture/fsh.h"
#include "texture_helpers.h"

using namespace texture;
using namespace texture_test;

namespace {

// Alpha is 120 + 3x, so a row of 16 pixels runs from 120 to 165, across the middle of the range: a
// cut to one alpha bit has pixels on both sides of it. The casts wrap modulo 256 on larger
// pictures; at y = 0, red wraps from x = 29, where 261 becomes 5.
Rgba Painted(int w, int h) {
  return Draw(w, h, [](int x, int y) {
    return std::array<uint8_t, 4>{uint8_t(x * 9 + y), uint8_t(200 - y * 5), uint8_t(x * y), uint8_t(120 + x * 3)};
  });
}

// The mipmaps count leaves out the full picture: a side of 16 with 4 mipmaps gives five levels,
// 16, 8, 4, 2 and 1.
std::vector<uint8_t> OneImage(PixelKind kind, int side, int mipmaps) {
  FshSource s;
  s.images.push_back({"only", kind, Painted(side, side), mipmaps, kPalette32, {}});
  return BuildFsh(s);
}

// The demo model's two textures: body (DXT1 64 × 64, 6 mipmaps); tyre (P8) and glas (ARGB8888 32 × 32).
std::vector<uint8_t> DemoTexture(size_t misc) { return fixtures::DemoSpec().misc.at(misc - 1).payload; }

// The macro is joined to its neighbours as adjacent literals, so it must expand to a string
// literal, not to a variable.
std::vector<uint8_t> Fixture(const char* name) {
  return fixtures::ReadBytes(std::string(BRINDLE_SOURCE_DIR "/tests/fixtures/dds/") + name);
}

// A DDS header for pixels described by masks (or, with fourCc, for blocks), then the data.
std::vector<uint8_t> HandDds(uint32_t width, uint32_t height, uint32_t pfFlags, uint32_t bits,
                             std::array<uint32_t, 4> masks, const std::vector<uint8_t>& data, uint32_t levels = 1,
                             const char* fourCc = nullptr, uint32_t caps2 = 0) {
  // 128 bytes are the 4-byte magic and the 124-byte header whose size is written next. Starting
  // from zeros leaves the FourCC empty when none is given. Nothing here checks the data or the
  // level count against the size, so the refusal cases can build headers that contradict their
  // contents.
  std::vector<uint8_t> b(128, 0);
  std::memcpy(b.data(), "DDS ", 4);
  Put32(b, 4, 124);
  Put32(b, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
  // Height comes before width in this header, the reverse of the parameter order.
  Put32(b, 12, height);
  Put32(b, 16, width);
  Put32(b, 28, levels);
  Put32(b, 76, 32);
  Put32(b, 80, pfFlags);
  if (fourCc) std::memcpy(&b[84], fourCc, 4);
  Put32(b, 88, bits);
  // The masks go in as red, green, blue, alpha, which is the order the case tables use; a zero
  // mask stands for a channel the pixel does not have.
  for (size_t i = 0; i < 4; ++i) Put32(b, 92 + 4 * i, masks[i]);
  Put32(b, 108, 0x1000);
  Put32(b, 112, caps2);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace

TEST(Dds, DxtImagesGoOutAndComeBackByteForByte) {
  for (PixelKind kind : {PixelKind::DXT1, PixelKind::DXT3, PixelKind::DXT5}) {
    SCOPED_TRACE(KindName(kind));
    const std::vector<uint8_t> fsh = OneImage(kind, 16, 4);
    const FshFile f = ParseFsh(fsh);
    const std::vector<uint8_t> dds = ImageAsDds(f, 0);
    const DdsPicture read = ParseDds(dds);
    EXPECT_EQ(read.blockKind, kind);
    // A DDS counts the full picture among its levels and an FSH image does not, so 4 mipmaps
    // become 5 levels.
    EXPECT_EQ(read.levels, 5);
    EXPECT_EQ(fixtures::Vec(read.data), fixtures::Vec(ImageBlocks(f, 0)));
    // Level 2 of a 16 × 16 picture is 4 × 4, so this also checks that both decoders find the same
    // start for a smaller level.
    EXPECT_EQ(DecodeDds(read, 2), DecodeImage(f, 0, 2));

    const ImageChange back = ReplaceImageFromDds(fsh, 0, dds);
    EXPECT_TRUE(back.report.unchanged);
    EXPECT_EQ(back.report.Text(), "unchanged");
    // Pixels decoded from the image itself must give back the identical file; encoding them again
    // as DXT could change the blocks.
    EXPECT_EQ(ReplaceImageFromRgba(fsh, 0, DecodeImage(f, 0, 0)), fsh);
  }
}

TEST(Dds, ReportsSayWhatADdsDidToItsImage) {
  const std::vector<uint8_t> dxt1 = OneImage(PixelKind::DXT1, 16, 4);
  const std::vector<uint8_t> dxt5 = OneImage(PixelKind::DXT5, 16, 4);
  // Level 0 of this image is 4 × 4 blocks of 8 bytes, 128 in all, and level 1 is 2 × 2 blocks, 32
  // bytes. The first 160 bytes are therefore exactly two levels.
  const FshFile f1 = ParseFsh(dxt1);
  // The same picture as DXT1 blocks with two levels only, and at twice the size.
  const std::vector<uint8_t> twoLevels = BuildDds(PixelKind::DXT1, 16, 16, 2, ImageBlocks(f1, 0).first(128 + 32));
  const std::vector<uint8_t> larger = ImageAsDds(ParseFsh(OneImage(PixelKind::DXT1, 32, 5)), 0);
  const struct {
    const char* what;
    const std::vector<uint8_t>& fsh;
    std::vector<uint8_t> dds;
    bool keepMipmaps;
    const char* text;  // the report, up to the PSNR's figure
  } cases[] = {
      {"fewer mipmaps, the rest made", dxt1, twoLevels, false,
       "DXT1 blocks taken as they are; mipmaps 1 in the file → 4 (3 made)"},
      {"fewer mipmaps, kept as given", dxt1, twoLevels, true, "mipmaps 4 → 1; DXT1 blocks taken as they are"},
      {"a larger picture of the same kind", dxt1, larger, false,
       "16 × 16 → 32 × 32, mipmaps 4 → 5; DXT1 blocks taken as they are"},
      // The DXT5 picture's alpha runs between on and off.
      {"another DXT kind", dxt1, ImageAsDds(ParseFsh(dxt5), 0), false,
       "converted from DXT5; alpha cut to on/off: "},
      {"plain pixels into a DXT image", dxt5, Fixture("glas-rgba.dds"), false,
       "16 × 16 → 32 × 32; converted from 32-bit ARGB; alpha PSNR "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReplaceOptions options;
    // With this set, the image ends up with the levels the DDS brings, 4 mipmaps becoming 1 for
    // the two-level file; without it, the missing smaller levels are made.
    options.keepMipmapsAsGiven = c.keepMipmaps;
    const ImageChange change = ReplaceImageFromDds(c.fsh, 0, c.dds, options);
    EXPECT_EQ(change.report.Text().substr(0, std::string(c.text).size()), c.text) << change.report.Text();
    const FshFile after = ParseFsh(change.blob);
    EXPECT_TRUE(after.images[0].problem.empty()) << after.images[0].problem;
    const DdsPicture dds = ParseDds(c.dds);
    // blockKind is empty for a DDS of plain pixels, and an empty optional does not equal a kind,
    // so the converted cases skip these checks.
    if (dds.blockKind == after.images[0].kind) {
      // The file's blocks as they are, then those made.
      const std::span<const uint8_t> blocks = ImageBlocks(after, 0);
      // Taking first() of more bytes than a span holds is undefined, so a short result has to stop
      // the test here.
      ASSERT_GE(blocks.size(), dds.data.size());
      EXPECT_EQ(fixtures::Vec(blocks.first(dds.data.size())), fixtures::Vec(dds.data));
      // The 4 is the mipmap count both target images start with. Two levels give max(4, 1) = 4,
      // the larger picture's six give max(4, 5) = 5, and two levels kept as given leave 1.
      EXPECT_EQ(after.images[0].mipmaps, c.keepMipmaps ? dds.levels - 1 : std::max(4, dds.levels - 1));
    }
  }
}

// Files that ImageMagick wrote from the demo's own pictures.
TEST(Dds, FilesWrittenByAnotherProgramComeIn) {
  // DXT5 with mipmaps: into a DXT5 image its blocks are taken as they are.
  const std::vector<uint8_t> dxt5 = Fixture("body-dxt5.dds");
  const DdsPicture read = ParseDds(dxt5);
  EXPECT_EQ(read.blockKind, PixelKind::DXT5);
  EXPECT_EQ(read.width, 64);
  EXPECT_EQ(read.levels, 7);
  // Kind, side and level count all match the file (64 down to 1 is 7 levels, or 6 mipmaps), so the
  // report has nothing to add about size or mipmaps.
  const ImageChange taken = ReplaceImageFromDds(OneImage(PixelKind::DXT5, 64, 6), 0, dxt5);
  EXPECT_EQ(taken.report.Text(), "DXT5 blocks taken as they are");
  EXPECT_EQ(fixtures::Vec(ImageBlocks(ParseFsh(taken.blob), 0)), fixtures::Vec(read.data));

  // Into the demo's DXT1 body it is converted, and looks like the body it was made from.
  const std::vector<uint8_t> body = DemoTexture(5);
  const ImageChange converted = ReplaceImageFromDds(body, 0, dxt5);
  EXPECT_EQ(converted.report.Text().rfind("converted from DXT5", 0), 0u) << converted.report.Text();
  // Both DXT5 and the new DXT1 encoding lose detail, so the pictures are compared by their mean
  // difference and not for equality.
  EXPECT_LT(Compare(DecodeImage(ParseFsh(converted.blob), 0, 0), DecodeImage(ParseFsh(body), 0, 0)).mean, 4.0);

  // 32-bit pixels by masks, from the demo's glas: exactly the picture it was, so nothing changes.
  const std::vector<uint8_t> glas = DemoTexture(6);
  const std::vector<uint8_t> rgbaFile = Fixture("glas-rgba.dds");
  const DdsPicture rgba = ParseDds(rgbaFile);
  EXPECT_FALSE(rgba.blockKind);
  EXPECT_EQ(rgba.format, "32-bit ARGB");
  // The second demo texture holds tyre as image 0 and glas as image 1.
  EXPECT_EQ(DecodeDds(rgba, 0), DecodeImage(ParseFsh(glas), 1, 0));
  EXPECT_TRUE(ReplaceImageFromDds(glas, 1, rgbaFile).report.unchanged);
}

TEST(Dds, PixelsDescribedByMasksDecode) {
  using Masks = std::array<uint32_t, 4>;
  constexpr uint32_t kRgb = 0x40, kAlpha = 0x1, kLum = 0x20000, kAlphaOnly = 0x2;
  const struct {
    const char* what;
    uint32_t flags, bits;
    Masks masks;
    // Pixel bytes are in file order, lowest byte first. For R5G6B5, 1F F8 reads as 0xF81F: red 31
    // and blue 31 stretch to 255, green is 0, and the missing alpha becomes 255. For A4R4G4B4, 0F
    // 80 reads as 0x800F: alpha 8 becomes 0x88 and blue 15 becomes 255.
    std::vector<uint8_t> pixel;
    std::array<uint8_t, 4> rgba;
  } cases[] = {
      {"A8R8G8B8", kRgb | kAlpha, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0x30, 0x20, 0x10, 0x40}, {0x10, 0x20, 0x30, 0x40}},
      {"X8R8G8B8", kRgb, 32, {0xFF0000, 0xFF00, 0xFF, 0}, {0x30, 0x20, 0x10, 0x40}, {0x10, 0x20, 0x30, 255}},
      {"A8B8G8R8", kRgb | kAlpha, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"R8G8B8", kRgb, 24, {0xFF0000, 0xFF00, 0xFF, 0}, {0x30, 0x20, 0x10}, {0x10, 0x20, 0x30, 255}},
      {"R5G6B5", kRgb, 16, {0xF800, 0x07E0, 0x001F, 0}, {0x1F, 0xF8}, {255, 0, 255, 255}},
      {"A1R5G5B5", kRgb | kAlpha, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0x00, 0xFC}, {255, 0, 0, 255}},
      {"A4R4G4B4", kRgb | kAlpha, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x0F, 0x80}, {0, 0, 255, 0x88}},
      {"L8", kLum, 8, {0xFF, 0, 0, 0}, {0x7F}, {0x7F, 0x7F, 0x7F, 255}},
      {"A8L8", kLum | kAlpha, 16, {0xFF, 0, 0, 0xFF00}, {0x50, 0xA0}, {0x50, 0x50, 0x50, 0xA0}},
      {"A8", kAlphaOnly, 8, {0, 0, 0, 0xFF}, {0x66}, {0, 0, 0, 0x66}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = HandDds(1, 1, c.flags, c.bits, c.masks, c.pixel);
    const Rgba picture = DecodeDds(ParseDds(file), 0);
    EXPECT_EQ(picture.pixels, PixelBytes(c.rgba.begin(), c.rgba.end()));
  }
}

TEST(Dds, HeadersThatDoNotHoldWhatTheyDeclareAreRefused) {
  using Masks = std::array<uint32_t, 4>;
  const Masks argb = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  // Sixteen bytes are four 32-bit pixels, or one 4 × 4 block of a 16-byte kind. They satisfy a 2 ×
  // 2 picture, but a second level adds one pixel, hence "need 20 bytes".
  const std::vector<uint8_t> four(16, 0);
  // A complete header with no pixels after it; the case below uses its first 100 bytes.
  const std::vector<uint8_t> whole = HandDds(1, 1, 0x41, 32, argb, {});
  const struct {
    const char* what;
    // Apart from the fault a row is named for, its file is kept plausible, so the reason found
    // belongs to that fault. In the last row both sides are within 65535, and it is their product,
    // 65535 × 65535 = 4294836225, that is refused.
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {"not a DDS", {'P', 'N', 'G', 0}, "does not begin with \"DDS \""},
      {"header cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + 100), "needs 128 bytes"},
      {"pixels cut short", HandDds(2, 2, 0x41, 32, argb, std::vector<uint8_t>(15, 0)), "need 16 bytes, the file holds 15"},
      {"mipmaps cut short", HandDds(2, 2, 0x41, 32, argb, four, 2), "need 20 bytes"},
      {"more levels than the size has", HandDds(2, 2, 0x41, 32, argb, four, 9), "declares 9 levels"},
      {"a cube map", HandDds(1, 1, 0x41, 32, argb, four, 1, nullptr, 0x200), "cube map"},
      {"a volume", HandDds(1, 1, 0x41, 32, argb, four, 1, nullptr, 0x200000), "volume"},
      {"an unknown block kind", HandDds(4, 4, 0x4, 0, {}, four, 1, "ATI2"), "ATI2 is not read here"},
      {"premultiplied DXT2", HandDds(4, 4, 0x4, 0, {}, four, 1, "DXT2"), "DXT2 is not read here"},
      {"an odd bit count", HandDds(1, 1, 0x41, 12, argb, four), "12 bits"},
      {"masks outside the pixel", HandDds(1, 1, 0x41, 16, argb, four), "masks do not describe"},
      {"no size", HandDds(0, 4, 0x41, 32, argb, four), "0 × 4"},
      {"wider than an image can be", HandDds(70000, 1, 0x41, 32, argb, four), "70000 × 1 pixels"},
      {"more pixels than an image can have", HandDds(65535, 65535, 0x4, 0, {}, four, 1, "DXT1"), "(4294836225)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string why = RefusalOf([&] { ParseDds(c.file); });
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
  // An image that is no DXT picture is not written as DDS.
  const FshFile argbImage = ParseFsh(OneImage(PixelKind::ARGB8888, 4, 0));
  EXPECT_NE(RefusalOf([&] { ImageAsDds(argbImage, 0); }).find("is ARGB8888, not DXT1, DXT3 or DXT5"), std::string::npos);
}
