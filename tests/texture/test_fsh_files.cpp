// Whole FSH files: damaged ones are read as far as they are certain and the
// rest reported; replacing an image moves only what must move.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures/compress10fb.h"
#include "texture/fsh.h"
#include "texture_helpers.h"

using namespace texture;
using namespace texture_test;
using namespace std::string_literals;

namespace {

using Colour = std::array<uint8_t, 4>;

// The colour depends only on i, and alpha 255 - i differs for each i below 256, so a large enough
// picture has exactly the asked number of colours. Stripes with the same count share their colours
// whatever their size, which the palette tests rely on.
Rgba Stripes(int w, int h, int colours) {
  return Draw(w, h, [colours](int x, int y) {
    const int i = (x + 2 * y) % colours;
    return Colour{uint8_t(i * 40), uint8_t(255 - i * 30), uint8_t(i * 90), uint8_t(255 - i)};
  });
}

// These tests take pictures of any size; the rule for sides that are powers of
// two has cases of its own.
const ReplaceOptions kAnySize{.allowAnySize = true};

// Up to 32 × 32 no two pixels are alike, since x * 8 and y * 8 stay below 256; 32 × 32 therefore
// has 1024 colours, more than a palette holds. Alpha starts at 200 and wraps to 0 at x = 56, which
// the 64-wide picture reaches.
Rgba Gradient(int w, int h) {
  return Draw(w, h, [](int x, int y) { return Colour{uint8_t(x * 8), uint8_t(y * 8), uint8_t(x * y), uint8_t(200 + x)}; });
}

// A shared palette, then a DXT1 image, a paletted one, one on the shared
// palette and a 32-bit one with a text record.
enum { kPal, kDxt, kOwn, kShared, kArgb };
// The shared palette becomes image 0 of the built file, so the four images pushed here are numbers
// 1 to 4, in the order of the enum above. Changing the order or adding an image means changing the
// enum too. The palette's four colours are black, red, blue and white.
FshSource SampleSource() {
  FshSource s;
  s.globalPalette = std::make_pair(kPalette24, std::vector<uint8_t>{0, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255,
                                                                     255, 255, 255, 255});
  s.images.push_back({"dxt1", PixelKind::DXT1, Gradient(16, 16), 4, 0, {}});
  s.images.push_back({"pal8", PixelKind::P8, Stripes(8, 8, 5), 3, kPalette32, {}});
  s.images.push_back({"glob", PixelKind::P8, Stripes(8, 4, 4), 0, 0, {}});
  s.images.push_back({"argb", PixelKind::ARGB8888, Gradient(8, 8), 2, 0, {{0x6F, {'n', 'o', 't', 'e', 0, 0, 0, 0}}}});
  return s;
}
// Built once and shared by the tests, so a test that damages the file works on its own copy.
const std::vector<uint8_t>& Sample() {
  static const std::vector<uint8_t> file = BuildFsh(SampleSource());
  return file;
}

// The bitmap index is optional and is used here without a check: pass an image that has a bitmap,
// not the shared palette.
const FshRecord& Bitmap(const FshFile& f, size_t image) { return f.images[image].records[*f.images[image].bitmap]; }

// Every level of every image that can be shown decodes; the others refuse with a reason.
void DecodeAllThatCanBeShown(const FshFile& f) {
  for (size_t i = 0; i < f.images.size(); ++i) {
    const FshImage& img = f.images[i];
    // A shared palette is listed among the images but has no picture to decode.
    if (!img.HasPicture()) continue;
    if (!img.showable) {
      EXPECT_FALSE(img.problem.empty());
      EXPECT_THROW(DecodeImage(f, i, 0), DamagedFileError);
      continue;
    }
    // The bound is inclusive because level 0 is the full picture: 4 mipmaps mean levels 0 to 4,
    // and level 5 must be out of range.
    for (int level = 0; level <= img.mipmaps; ++level) {
      const Rgba p = DecodeImage(f, i, level);
      EXPECT_EQ(p.pixels.size(), size_t(p.width) * size_t(p.height) * 4);
    }
    EXPECT_THROW(DecodeImage(f, i, img.mipmaps + 1), OutOfRangeError);
  }
}

// The bytes of an image's records, from its first header to the end of its last record.
std::vector<uint8_t> RecordBytes(const FshFile& f, size_t image) {
  // The range runs from the first record's offset to the last one's end, so it also takes in
  // headers and whatever lies between records. It needs the file's bytes, which a look by
  // InspectFsh does not keep, and at least one record.
  const FshImage& img = f.images[image];
  return {f.bytes.begin() + img.records.front().offset, f.bytes.begin() + img.records.back().end};
}

}  // namespace

TEST(FshFiles, SampleReadsWithoutProblems) {
  const FshFile f = ParseFsh(Sample());
  // Four images are put in and five come out, because the shared palette counts as one.
  ASSERT_EQ(f.images.size(), 5u);
  EXPECT_TRUE(f.problems.empty());
  EXPECT_EQ(f.globalPalette, size_t{kPal});
  for (const FshImage& img : f.images) EXPECT_TRUE(img.problem.empty()) << img.name << ": " << img.problem;
  EXPECT_EQ(DecodeImage(f, kShared, 0).pixels.size(), 8u * 4 * 4);
  // The 32-bit image has its bitmap and its text record.
  EXPECT_EQ(f.images[kArgb].records.size(), 2u);
  // This index counts within the image's own records: the bitmap is record 0 and its palette
  // record 1.
  EXPECT_EQ(f.images[kOwn].palette, size_t{1});
}

TEST(FshFiles, DamagedContainersAreRefusedWithTheirReason) {
  const struct {
    const char* what;
    // Each file is made when its case runs. The header takes 16 bytes and the directory 8 per
    // image, so five images need 56 bytes; a file cut at 40 has room for three entries.
    std::function<std::vector<uint8_t>()> bytes;
    const char* reason;
  } cases[] = {
      {"empty", [] { return std::vector<uint8_t>{}; }, "SHPI"},
      {"another file", [] { return std::vector<uint8_t>{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }, "SHPI"},
      {"header cut short", [] { return std::vector<uint8_t>(Sample().begin(), Sample().begin() + 10); }, "cut short"},
      {"absurd image count",
       [] {
         // The image count is at offset 8. This many entries of 8 bytes would be a directory of 2
         // GB, so the count has to be checked against the file's length before it is used.
         auto b = Sample();
         Put32(b, 8, 0x10000000);
         return b;
       },
       "room for"},
      {"directory cut short", [] { return std::vector<uint8_t>(Sample().begin(), Sample().begin() + 40); }, "room for"},
      {"compressed stream that does not expand",
       [] {
         auto b = fixtures::Compress10FB(Sample());
         b.resize(b.size() / 2);
         return b;
       },
       "cannot be expanded"},
      {"compressed stream declaring gigabytes",
       [] { return std::vector<uint8_t>{0x90, 0xFB, 0x7F, 0xFF, 0xFF, 0xFF, 0xFC}; }, "more than any texture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = c.bytes();
    try {
      ParseFsh(bytes);
      // Reached only when nothing was thrown. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "read without complaint";
    } catch (const DamagedFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    // Replacing has to read the file first, so it must give up with the same type of error as
    // reading does.
    EXPECT_THROW(ReplaceImageFromRgba(bytes, 0, Gradient(4, 4)), DamagedFileError);
  }
}

namespace {

// A look without the file's bytes finds what the full read finds.
void ExpectTheSameLook(const FshFile& look, const FshFile& read) {
  EXPECT_TRUE(look.bytes.empty());
  EXPECT_EQ(look.problems, read.problems);
  // The loop indexes both lists by the same number, so differing counts must stop here. Inside a
  // helper, ASSERT leaves the helper and not the test that called it.
  ASSERT_EQ(look.images.size(), read.images.size());
  for (size_t i = 0; i < look.images.size(); ++i) {
    EXPECT_EQ(look.images[i].problem, read.images[i].problem) << i;
    EXPECT_EQ(look.images[i].showable, read.images[i].showable) << i;
    EXPECT_EQ(look.images[i].sound, read.images[i].sound) << i;
    EXPECT_EQ(look.images[i].mipmaps, read.images[i].mipmaps) << i;
    EXPECT_EQ(look.images[i].paletteColours, read.images[i].paletteColours) << i;
  }
}

}  // namespace

TEST(FshFiles, DamagedImagesAreShownAsFarAsCertainAndTheRestReported) {
  const FshFile good = ParseFsh(Sample());
  // Offsets come from the undamaged file. In a record the next record's distance is in bytes 1 to
  // 3, width is at 4, height at 6, and the mipmap count is in the top four bits of the field at
  // 14, so 0xF000 claims 15. In a palette record the width is the number of colours.
  const uint32_t dxt = Bitmap(good, kDxt).offset, own = Bitmap(good, kOwn).offset, argb = Bitmap(good, kArgb).offset;
  const uint32_t ownPalette = good.images[kOwn].records[1].offset;
  // The 32-bit image has 8 × 8, 4 × 4 and 2 × 2 levels of 256, 64 and 16 bytes after a 16-byte
  // header. Keeping 100 bytes cuts the full picture; keeping 330 leaves 256 + 64 whole and loses
  // the last level. A 4096 × 4096 DXT1 picture needs 1024 × 1024 blocks of 8 bytes, 8388608, and
  // 60000 palette colours of 4 bytes need 240000.
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    size_t image;
    const char* reason;
    // True where the full picture is still whole and just smaller levels are missing; the problem
    // is reported all the same.
    bool showable;
  } cases[] = {
      {"cut inside the last image", [&](auto& b) { b.resize(argb + 16 + 100); }, kArgb, "needs", false},
      {"cut inside the last mipmap", [&](auto& b) { b.resize(argb + 16 + 330); }, kArgb, "only 1 of its 2 mipmaps", true},
      {"directory offset past the end", [](auto& b) { Put32(b, 16 + 8 * kOwn + 4, 0xFFFFFF00); }, kOwn, "outside", false},
      {"next record past the end", [&](auto& b) { b[own + 1] = b[own + 2] = b[own + 3] = 0xFF; }, kOwn,
       "past the end of the file", false},
      {"next record inside its own header", [&](auto& b) { b[own + 1] = 8, b[own + 2] = b[own + 3] = 0; }, kOwn,
       "inside its own header", false},
      {"absurd size", [&](auto& b) { Put16(b, dxt + 4, 0xFFFF), Put16(b, dxt + 6, 0xFFFF); }, kDxt,
       "more than this program shows", false},
      {"size larger than the record", [&](auto& b) { Put16(b, dxt + 4, 4096), Put16(b, dxt + 6, 4096); }, kDxt,
       "needs 8388608 bytes", false},
      {"no pixels", [&](auto& b) { Put16(b, dxt + 4, 0); }, kDxt, "no pixels", false},
      {"more mipmaps than the record holds", [&](auto& b) { Put16(b, argb + 14, 0xF000); }, kArgb,
       "only 2 of its 15 mipmaps", true},
      {"palette shorter than its indices need", [&](auto& b) { Put16(b, ownPalette + 4, 2); }, kOwn,
       "but its palette has only 2 colours", false},
      {"palette larger than its record", [&](auto& b) { Put16(b, ownPalette + 4, 60000); }, kOwn, "needs 240000 bytes",
       false},
      {"no shared palette", [](auto& b) { b[16 + 8 * kPal + 3] = 'm'; }, kShared, "neither a palette", false},
      {"unknown record kind", [&](auto& b) { b[argb] = 0x55; }, kArgb, "0x55", false},
      {"compressed record that does not expand", [&](auto& b) { b[dxt] |= 0x80; }, kDxt, "cannot be expanded", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = Sample();
    c.damage(bytes);
    const std::vector<uint8_t> copy = bytes;
    const FshFile f = ParseFsh(bytes);
    // Inspecting and parsing must agree on damaged files too, not just on good ones.
    ExpectTheSameLook(InspectFsh(bytes), f);
    const FshImage& img = f.images[c.image];
    EXPECT_NE(img.problem.find(c.reason), std::string::npos) << img.problem;
    EXPECT_EQ(img.showable, c.showable);
    EXPECT_EQ(DescribeImage(img).find(c.reason) != std::string::npos, true) << DescribeImage(img);
    DecodeAllThatCanBeShown(f);
    // The images the damage did not touch still show what they showed.
    for (size_t i : {size_t{kDxt}, size_t{kOwn}, size_t{kArgb}})
      if (i != c.image && f.images[i].showable && f.images[i].problem.empty()) {
        // An image that reports a problem of its own is passed over by the condition above and not
        // compared.
        EXPECT_EQ(DecodeImage(f, i, 0), DecodeImage(good, i, 0)) << f.images[i].name;
      }
    // Replacing the damaged image is refused, and the bytes stay as they were.
    EXPECT_THROW(ReplaceImageFromRgba(bytes, c.image, Gradient(8, 8)), BrindleError);
    EXPECT_EQ(bytes, copy);
  }
}

TEST(FshFiles, EveryCutAndEveryBrokenByteIsReadWithoutHarm) {
  const std::vector<uint8_t>& sample = Sample();
  // Two outcomes are accepted: the file is read and what it shows decodes, or both readers throw
  // DamagedFileError. Any other exception leaves the lambda and fails the test.
  auto tryAll = [](const std::vector<uint8_t>& bytes) {
    try {
      const FshFile f = ParseFsh(bytes);
      ExpectTheSameLook(InspectFsh(bytes), f);
      DecodeAllThatCanBeShown(f);
    } catch (const DamagedFileError&) {
      EXPECT_THROW(InspectFsh(bytes), DamagedFileError);
    }
  };
  // Cuts run from an empty file to one byte short of the whole.
  for (size_t n = 0; n < sample.size(); ++n) tryAll(std::vector<uint8_t>(sample.begin(), sample.begin() + n));
  for (size_t i = 0; i < sample.size(); ++i)
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bytes = sample;
      // Where the byte already has this value, the file is simply the sample again.
      bytes[i] = v;
      tryAll(bytes);
    }
}

TEST(FshFiles, ReplacingAnImageKeepsEveryOtherByte) {
  const FshFile before = ParseFsh(Sample());
  const struct {
    const char* what;
    size_t image;
    Rgba picture;
    // Mipmaps expected afterwards: the old count, or fewer if the new size runs out of levels. 8 ×
    // 4 halves to 4 × 2, 2 × 1 and 1 × 1, so 4 becomes 3. 64 × 32 could have 6 but stays at 4, and
    // 5 × 3 has just 2 × 1 and 1 × 1, which is the 2 it had.
    int mipmaps;
  } cases[] = {
      {"smaller DXT1: fewer mipmaps", kDxt, Gradient(8, 4), 3},
      {"larger DXT1: the same mipmaps", kDxt, Gradient(64, 32), 4},
      {"paletted image, more colours than its palette", kOwn, Stripes(20, 10, 9), 3},
      {"paletted image, too many colours for a palette", kOwn, Gradient(32, 32), 3},
      {"image on the shared palette", kShared, Gradient(6, 6), 0},
      {"32-bit image, odd size", kArgb, Gradient(5, 3), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = ReplaceImageFromRgba(Sample(), c.image, c.picture, kAnySize);
    const FshFile after = ParseFsh(bytes);
    ASSERT_EQ(after.images.size(), before.images.size());
    EXPECT_TRUE(after.problems.empty());
    // The header states the file's length at offset 4, so it must follow when the replaced image
    // grows or shrinks.
    EXPECT_EQ(Get32(bytes, 4), bytes.size());
    for (size_t i = 0; i < after.images.size(); ++i) {
      const FshImage& img = after.images[i];
      EXPECT_TRUE(img.problem.empty()) << img.name << ": " << img.problem;
      EXPECT_EQ(img.name, before.images[i].name);
      // Records start on 16-byte boundaries, also those that moved because an earlier image
      // changed size.
      for (const FshRecord& r : img.records) EXPECT_EQ(r.offset % 16, 0u) << img.name;
      // Bytes are compared image by image and not by position in the file, as the images after the
      // replaced one may have moved. Record headers can stay the same because they give the next
      // record as a distance.
      if (i != c.image) { EXPECT_EQ(RecordBytes(after, i), RecordBytes(before, i)) << img.name; }
    }
    const FshImage& img = after.images[c.image];
    EXPECT_EQ(img.kind, before.images[c.image].kind);
    EXPECT_EQ(img.width, c.picture.width);
    EXPECT_EQ(img.height, c.picture.height);
    EXPECT_EQ(img.mipmaps, c.mipmaps);
    const Difference d = Compare(DecodeImage(after, c.image, 0), c.picture);
    // 32-bit pixels are stored without loss. The paletted image gets a tolerance, since its
    // 1024-colour picture has to be reduced to 256.
    if (c.image == kArgb) { EXPECT_EQ(d.most, 0); }
    if (c.image == kOwn) { EXPECT_LT(d.mean, 6.0); }
  }
}

TEST(FshFiles, PalettedImagesKeepOrRebuildTheirPalette) {
  const FshFile before = ParseFsh(Sample());
  // Every colour already in the palette: the palette record stays as it was.
  Rgba fewer = Stripes(16, 16, 5);
  FshFile f = ParseFsh(ReplaceImageFromRgba(Sample(), kOwn, fewer));
  // A palette record's width is its number of colours, so 5 means that it was not extended.
  EXPECT_EQ(f.images[kOwn].records[1].width, 5);
  EXPECT_EQ(DecodeImage(f, kOwn, 0), fewer);
  // Nine colours: the palette grows to hold them exactly.
  const Rgba more = Stripes(9, 9, 9);
  // The sample's paletted image has 3 mipmaps, and sides of 9 are not powers of two, so this needs
  // the option that permits it.
  f = ParseFsh(ReplaceImageFromRgba(Sample(), kOwn, more, kAnySize));
  EXPECT_EQ(f.images[kOwn].records[1].width, 9);
  EXPECT_EQ(DecodeImage(f, kOwn, 0), more);
  // The shared palette is never changed: the picture takes its nearest colours.
  const Rgba red = Draw(4, 4, [](int, int) { return Colour{250, 10, 5, 255}; });
  f = ParseFsh(ReplaceImageFromRgba(Sample(), kShared, red));
  // Other images may draw their colours from this palette, so changing it for one picture would
  // recolour them.
  EXPECT_EQ(RecordBytes(f, kPal), RecordBytes(before, kPal));
  EXPECT_EQ(DecodeImage(f, kShared, 0), Draw(4, 4, [](int, int) { return Colour{255, 0, 0, 255}; }));
}

TEST(FshFiles, PicturesThatDoNotFitAreRefusedWithAReason) {
  const struct {
    // Image numbers in messages count from 1, so index 9 is reported as image 10. A 1500 × 1500
    // picture needs 9000000 bytes, over the limit of 8388607. 30 × 30 breaks both size rules and
    // must be told about multiples of 4; 12 × 8 passes that rule and fails on 12 not being a power
    // of two.
    const char* what;
    size_t image;
    Rgba picture;
    const char* reason;
  } cases[] = {
      {"DXT1 at a size that is no multiple of 4", kDxt, Gradient(30, 30), "multiples of 4"},
      {"an image that does not exist", 9, Gradient(4, 4), "no image 10"},
      {"the shared palette", kPal, Gradient(4, 4), "holds no picture"},
      {"an empty picture", kArgb, Rgba{}, "1 to 65535"},
      {"a picture whose pixels do not match its size", kArgb, Rgba{4, 4, PixelBytes(10, 0)}, "4 bytes"},
      {"a picture too large for a texture entry", kArgb, Rgba{1500, 1500, PixelBytes(1500 * 1500 * 4, 0)},
       "at most 8388607"},
      {"a DXT1 image with mipmaps, sides not powers of two", kDxt, Gradient(12, 8),
       "Image \"dxt1\" is DXT1 with 4 mipmaps, which needs sides that are powers of two; the picture is 12 × 8."},
      {"a mipmapped image, sides not powers of two", kOwn, Gradient(12, 8),
       "Image \"pal8\" has 3 mipmaps, which needs sides that are powers of two; the picture is 12 × 8."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Called with the default options: with kAnySize the two cases about powers of two would not
      // be refused for that.
      ReplaceImageFromRgba(Sample(), c.image, c.picture);
      ADD_FAILURE() << "accepted";
    } catch (const TextureRefusal& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(FshFiles, CompressedFilesAndRecordsAreReadAndComeBackExpanded) {
  // The whole file compressed.
  const std::vector<uint8_t> packed = fixtures::Compress10FB(Sample());
  const FshFile f = ParseFsh(packed);
  EXPECT_TRUE(f.wasCompressed);
  EXPECT_EQ(f.bytes, Sample());
  // Starting from the compressed or the plain file must give the same result, so the output is
  // written expanded either way.
  EXPECT_EQ(ReplaceImageFromRgba(packed, kArgb, Gradient(4, 4)), ReplaceImageFromRgba(Sample(), kArgb, Gradient(4, 4)));

  // One record compressed: its picture reads the same, and a replacement stores it plainly.
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<uint8_t> plain = HandFile(0x7D, 2, 2, pixels);
  // 0xFD is 0x7D with the high bit set, which marks a record whose contents are compressed. The 2
  // × 2 picture at 4 bytes a pixel accounts for the 16 bytes above.
  const std::vector<uint8_t> squeezed = HandFile(0xFD, 2, 2, fixtures::Compress10FB(pixels));
  const FshFile s = ParseFsh(squeezed);
  EXPECT_EQ(DecodeImage(s, 0, 0), DecodeImage(ParseFsh(plain), 0, 0));
  const Rgba picture = Gradient(2, 2);
  const FshFile replaced = ParseFsh(ReplaceImageFromRgba(squeezed, 0, picture));
  // The high bit must be gone: leaving it on plain pixels would make the next reader try to expand
  // them.
  EXPECT_EQ(Bitmap(replaced, 0).id, 0x7D);
  EXPECT_EQ(DecodeImage(replaced, 0, 0), picture);
}

TEST(FshFiles, ReportsSayWhatAPictureDidToItsImage) {
  const FshFile before = ParseFsh(Sample());
  // The shared palette's colours, as the file holds them, in another order.
  const Rgba fromPalette = Draw(8, 4, [](int x, int y) {
    static const Colour colours[] = {{255, 255, 255, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}};
    return colours[(x + y) % 4];
  });
  const struct {
    const char* what;
    size_t image;
    Rgba picture;
    const char* text;  // the report, up to a PSNR's figure
  } cases[] = {
      {"the image as it is", kDxt, DecodeImage(before, kDxt, 0), "unchanged"},
      // The picture's alpha of 200 to 207 is all on in DXT1's one bit.
      {"smaller, fewer mipmaps", kDxt, Gradient(8, 4),
       "16 × 16 → 8 × 4, mipmaps 4 → 3; alpha cut to on/off: 0 pixels now transparent, 32 now opaque; re-encoded "
       "as DXT1, PSNR "},
      {"32-bit, any size", kArgb, Gradient(5, 3), "8 × 8 → 5 × 3"},
      {"a palette that grows", kOwn, Stripes(9, 9, 9), "8 × 8 → 9 × 9"},
      {"more colours than a palette holds", kOwn, Gradient(32, 32),
       "8 × 8 → 32 × 32; 1024 colours → 256 in its palette; alpha PSNR "},
      {"the shared palette's own colours", kShared, fromPalette, "replaced exactly"},
      {"colours the shared palette lacks", kShared, Draw(4, 4, [](int, int) { return Colour{250, 10, 5, 255}; }),
       "8 × 4 → 4 × 4; 16 pixels took the nearest colour of the shared palette; re-encoded as P8, PSNR "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageChange change = ReplaceImage(Sample(), c.image, c.picture, kAnySize);
    const std::string text = change.report.Text();
    // A text that ends in "PSNR " is compared as a beginning, because the figure after it depends
    // on the encoder; the other texts must match in full.
    if (std::string(c.text).ends_with("PSNR ")) {
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
    // An unchanged image comes with an empty blob, and a changed one must not. A caller has to
    // look at the report before using the blob as a file.
    EXPECT_EQ(change.blob.empty(), change.report.unchanged);
  }
}

// The key of an image is what file names and the IMAGE argument use; it always finds its image again.
TEST(FshFiles, ImageKeysNameEachImageOnce) {
  // Makes a file that has image names and nothing else, enough for keys. Names are std::string
  // values because some contain zero bytes, which a plain C string would end at.
  const auto file = [](std::vector<std::string> names) {
    FshFile f;
    for (std::string& n : names) {
      f.images.emplace_back();
      f.images.back().name = std::move(n);
    }
    return f;
  };
  const struct {
    const char* what;
    FshFile f;
    // A key is the name without its trailing zeros, or the image's position counted from 1 if the
    // name is empty, repeated, has unsafe bytes or reads as the position of an existing image.
    // Among four images "0001" would mean the first, so the second image gets "2"; "0000" and "7"
    // match no position and stay names.
    std::vector<std::string> keys;
  } cases[] = {
      {"plain names", file({"body", "tyr\0"s, "!pal"}), {"body", "tyr", "!pal"}},
      {"a name twice", file({"glas", "glas", "body"}), {"1", "2", "body"}},
      {"unsafe bytes", file({"a b\0"s, "x/y\0"s, "\xE9t\xE9\0"s, "ok_1"}), {"1", "2", "3", "ok_1"}},
      {"no name", file({"\0\0\0\0"s, "name"}), {"1", "name"}},
      {"names that read as positions", file({"2\0\0\0"s, "0001", "0000", "7"}), {"1", "2", "0000", "7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < c.f.images.size(); ++i) {
      EXPECT_EQ(ImageKey(c.f, i), c.keys[i]);
      // Finding the image by its key must lead back to the same index, which also proves that no
      // two images share a key.
      EXPECT_EQ(FindImage(c.f, ImageKey(c.f, i)), i);
    }
  }
  // A name given that is not a key still finds its image; a number past the count is a name.
  const FshFile f = file({"glas", "glas", "9\0\0\0"s});
  // A repeated name is not a key, but looking it up still gives the first image that has it.
  EXPECT_EQ(FindImage(f, "glas"), size_t{0});
  EXPECT_EQ(FindImage(f, "9"), size_t{2});
  // With three images, 4 is neither a position nor a name here.
  EXPECT_EQ(FindImage(f, "4"), std::nullopt);
}
