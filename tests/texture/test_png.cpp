// PNG in and out: pictures of every colour type come in as RGBA, and a file
// that declares more than it holds, or more than an image can take, is refused
// from its header before its pixels cost anything.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures/png_bytes.h"
#include "fixtures/temp_dir.h"
#include "texture/fsh.h"
#include "texture/png.h"
#include "texture_helpers.h"

using namespace texture;
using namespace texture_test;
using fixtures::Deflate;
using fixtures::PngChunk;
using fixtures::PngFile;
using fixtures::PngHeader;

namespace {

enum ColourType : uint8_t { kGrey = 0, kRgb = 2, kIndexed = 3, kRgba = 6 };

// A picture's rows, each behind its filter byte (none).
std::vector<uint8_t> Rows(const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> out;
  for (const auto& row : rows) {
    out.push_back(0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<uint8_t> Simple(uint32_t width, uint32_t height, uint8_t depth, uint8_t type,
                            const std::vector<std::vector<uint8_t>>& rows,
                            const std::vector<std::vector<uint8_t>>& before = {}) {
  std::vector<std::vector<uint8_t>> chunks = {PngChunk("IHDR", PngHeader(width, height, depth, type))};
  chunks.insert(chunks.end(), before.begin(), before.end());
  chunks.push_back(PngChunk("IDAT", Deflate(Rows(rows))));
  chunks.push_back(PngChunk("IEND", {}));
  return PngFile(chunks);
}

}  // namespace

TEST(Png, EveryColourTypeComesInAsRgba) {
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    Rgba expected;
  } cases[] = {
      {"8-bit RGBA", Simple(2, 1, 8, kRgba, {{1, 2, 3, 4, 250, 251, 252, 253}}), Rgba{2, 1, {1, 2, 3, 4, 250, 251, 252, 253}}},
      {"8-bit RGB", Simple(1, 2, 8, kRgb, {{9, 8, 7}, {6, 5, 4}}), Rgba{1, 2, {9, 8, 7, 255, 6, 5, 4, 255}}},
      {"16-bit grey keeps the high byte", Simple(1, 1, 16, kGrey, {{0x12, 0x34}}), Rgba{1, 1, {0x12, 0x12, 0x12, 255}}},
      {"palette with transparency",
       Simple(2, 1, 8, kIndexed, {{1, 0}},
              {PngChunk("PLTE", {255, 0, 0, 0, 255, 0}), PngChunk("tRNS", {0x80})}),
       Rgba{2, 1, {0, 255, 0, 255, 255, 0, 0, 0x80}}},
      // Its first IDAT is empty; the pixels follow in the next one.
      {"a zero-length first IDAT",
       PngFile({PngChunk("IHDR", PngHeader(2, 1, 8, kRgb)), PngChunk("IDAT", {}),
                PngChunk("IDAT", Deflate(Rows({{10, 20, 30, 40, 50, 60}}))), PngChunk("IEND", {})}),
       Rgba{2, 1, {10, 20, 30, 255, 40, 50, 60, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodePng(c.file), c.expected);
  }
  // What we write reads back the same.
  const Rgba painted = Draw(33, 17, [](int x, int y) {
    return std::array<uint8_t, 4>{uint8_t(x * 7), uint8_t(y * 13), uint8_t(x ^ y), uint8_t(255 - x)};
  });
  EXPECT_EQ(DecodePng(EncodePng(painted)), painted);
}

// Each file is the smallest that shows what it shows; each is refused from
// what it declares, saying what was too large or missing, never with a bare
// allocation failure.
TEST(Png, FilesThatDeclareMoreThanTheyHoldAreRefusedFromTheirHeader) {
  // 41 bytes: the PNG mark, a 1 × 1 header, and an IDAT that declares 0x7FFFFFFF bytes.
  std::vector<uint8_t> hugeChunk = PngFile({PngChunk("IHDR", PngHeader(1, 1, 8, kRgba))});
  hugeChunk.insert(hugeChunk.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
  ASSERT_EQ(hugeChunk.size(), 41u);
  // 11520 × 16384 pixels and no pixel data at all.
  const std::vector<uint8_t> emptyLarge =
      PngFile({PngChunk("IHDR", PngHeader(11520, 16384, 8, kRgba)), PngChunk("IEND", {})});
  // Within what an image can have, but with 10 bytes of pixel data for 4000 × 4000.
  const std::vector<uint8_t> tooLittleData = PngFile(
      {PngChunk("IHDR", PngHeader(4000, 4000, 8, kRgb)), PngChunk("IDAT", std::vector<uint8_t>(10, 0)), PngChunk("IEND", {})});
  // 23168 × 23168 one-bit pixels, all zero: real pixel data that deflate packs into 65 KB.
  const std::vector<uint8_t> zeros(size_t{23168} * (1 + 23168 / 8), 0);
  const std::vector<uint8_t> vast = PngFile(
      {PngChunk("IHDR", PngHeader(23168, 23168, 1, kGrey)), PngChunk("IDAT", Deflate(zeros)), PngChunk("IEND", {})});
  ASSERT_LT(vast.size(), 70'000u);

  const struct {
    const char* what;
    const std::vector<uint8_t>& file;
    const char* reason;
  } cases[] = {
      {"an IDAT of 0x7FFFFFFF bytes in 41", hugeChunk, "its IDAT chunk declares 2147483647 bytes (and a 4-byte checksum), but only 0 follow"},
      {"an empty 11520 × 16384 picture", emptyLarge, "11520 × 16384 pixels (188743680); a texture image holds at most"},
      {"too little pixel data", tooLittleData, "4000 × 4000 pixels (48000000 bytes), but its 10 bytes of pixel data"},
      {"23168 × 23168 in 65 KB", vast, "23168 × 23168 pixels (536756224)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string why = RefusalOf([&] { DecodePng(c.file); });
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// An image says how large a picture it can take; a PNG that is larger is
// refused at its header, naming its size.
TEST(Png, APictureTooLargeForItsImageIsRefusedBeforeItIsRead) {
  FshSource s;
  s.images.push_back({"dxt1", PixelKind::DXT1, Rgba{8, 8, PixelBytes(256, 0x40)}, 1, 0, {}});
  s.images.push_back({"pal8", PixelKind::P8, Rgba{8, 8, PixelBytes(256, 0x40)}, 0, kPalette32, {}});
  const std::vector<uint8_t> fsh = BuildFsh(s);
  fixtures::TempDir dir;
  // 4000 × 4000 flat pixels: a small file, fewer pixels than an image may have, but with its
  // mipmap more bytes than a texture holds, as DXT1 and as P8.
  const std::vector<uint8_t> row(1 + 4000 * 3, 0);
  std::vector<uint8_t> rows;
  for (int y = 0; y < 4000; ++y) rows.insert(rows.end(), row.begin(), row.end());
  fixtures::WriteBytes(dir.Path("large.png"), PngFile({PngChunk("IHDR", PngHeader(4000, 4000, 8, kRgb)),
                                                        PngChunk("IDAT", Deflate(rows)), PngChunk("IEND", {})}));
  for (size_t image : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(image);
    const std::string why = RefusalOf([&] { ReplaceImageFromPngFile(fsh, image, dir.Path("large.png")); });
    EXPECT_NE(why.find("large.png: A 4000 × 4000 picture does not fit Image"), std::string::npos) << why;
    EXPECT_NE(why.find("a texture holds at most 8388607"), std::string::npos) << why;
  }
}
