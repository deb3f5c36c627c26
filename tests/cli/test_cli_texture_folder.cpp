// Textures as a folder and back, and what each import says it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli_runner.h"
#include "core/raw_data.h"
#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/png_bytes.h"
#include "fixtures/temp_dir.h"
#include "texture/fsh.h"
#include "texture/png.h"

namespace {

// The demo model (misc 5: body, DXT1 64 × 64; misc 6: tyre, P8 64 × 64, and glas, ARGB8888 32 × 32),
// and what resave makes of it.
struct Files {
  // Has to stay the first member: members are built in the order they are declared, and the paths
  // below are formed from dir.
  fixtures::TempDir dir;
  std::string demo = dir.Path("demo.crp");
  std::string resaved = dir.Path("resaved.crp");
  std::string out = dir.Path("out.crp");
  Files() {
    fixtures::WriteBytes(demo, fixtures::BuildCrp(fixtures::DemoSpec()));
    // EXPECT, since GoogleTest's ASSERT macros return from the function in a way a constructor
    // does not allow. The demo must be on disk before resave reads it.
    EXPECT_EQ(RunCli({"resave", demo, resaved}).status, 0);
  }
  std::string Path(const std::string& name) const { return dir.Path(name); }
};

std::vector<uint8_t> BlobOf(const std::string& crp, int32_t misc) {
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenImage(fixtures::ReadBytes(crp)));
  // misc counts from 1. The bytes leave as a vector, so they outlast doc, which ends with this
  // function.
  return fixtures::Vec(doc.Misc.Item(misc)->DataAs<CRawData>()->GetData());
}

texture::Rgba Paint(int w, int h, int colours) {
  texture::Rgba p{w, h, {}};
  for (int i = 0; i < w * h; ++i) {
    const int c = i % colours;
    // Red and green together tell the colours apart: 0 gives (0, 7, 0) and 256 gives (0, 107, 0),
    // where red and blue alone would be equal. Alpha is full throughout.
    p.pixels.insert(p.pixels.end(), {uint8_t(c % 256), uint8_t(c / 256 * 100 + 7), uint8_t(c * 3), 255});
  }
  return p;
}

// The bytes of an image's records, from its first header to the end of its last record.
std::vector<uint8_t> RecordBytes(const texture::FshFile& f, size_t image) {
  // The image needs at least one record, for front and back to exist.
  const texture::FshImage& img = f.images[image];
  return {f.bytes.begin() + img.records.front().offset, f.bytes.begin() + img.records.back().end};
}

}  // namespace

TEST(CliTextureFolder, AnUneditedFolderGivesTheBytesOfResave) {
  for (const bool dds : {false, true}) {
    SCOPED_TRACE(dds ? "DXT images as DDS" : "PNG");
    Files f;
    const std::string dir = f.Path("pictures");
    std::vector<std::string> exportArgs = {"export-textures", f.demo, dir};
    // The option goes between the command and its paths: export-textures --dds demo pictures.
    if (dds) exportArgs.insert(exportArgs.begin() + 1, "--dds");
    ASSERT_EQ(RunCli(exportArgs).status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir + (dds ? "/5-body.dds" : "/5-body.png")));
    const CliResult r = RunCli({"import-textures", f.demo, dir, f.out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "3 files: 0 images changed, 3 unchanged.\n");
    // Compared with the resaved file and not the demo, because import-textures saves the model
    // too.
    EXPECT_EQ(fixtures::ReadBytes(f.out), fixtures::ReadBytes(f.resaved));
  }
}

TEST(CliTextureFolder, APaintedImageComesBackExactlyAndEverythingElseKeepsItsBytes) {
  Files f;
  const std::string dir = f.Path("pictures");
  ASSERT_EQ(RunCli({"export-textures", f.demo, dir}).status, 0);
  texture::Rgba glas = texture::ReadPng(dir + "/6-glas.png");
  // Four bytes a pixel, so a step of 12 changes the red of each third pixel; alpha stays as it
  // was. The value wraps at 256: offset 252 gives 252, offset 264 gives 8.
  for (size_t i = 0; i < glas.pixels.size(); i += 12) glas.pixels[i] = static_cast<uint8_t>(i);
  texture::WritePng(dir + "/6-glas.png", glas);
  fixtures::WriteBytes(dir + "/notes.txt", {'h', 'i'});  // not a picture of ours: ignored

  const CliResult r = RunCli({"import-textures", f.demo, dir, f.out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "6-glas.png: replaced exactly\n3 files: 1 image changed, 2 unchanged.\n");
  const texture::FshFile after = texture::ParseFsh(BlobOf(f.out, 6));
  const texture::FshFile before = texture::ParseFsh(BlobOf(f.resaved, 6));
  // Image 1 is glas and image 0 the tyre beside it in the same texture: the first must equal the
  // painting, the second keep its stored bytes though its neighbour changed.
  EXPECT_EQ(texture::DecodeImage(after, 1, 0), glas);
  EXPECT_EQ(RecordBytes(after, 0), RecordBytes(before, 0));
  EXPECT_EQ(BlobOf(f.out, 5), BlobOf(f.resaved, 5));
}

// Whatever is wrong with one file, nothing is written, and the message names the file.
TEST(CliTextureFolder, AFileThatCannotGoInRefusesTheWholeFolder) {
  Files f;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;  // files put into the exported folder
    const char* reason;
  } cases[] = {
      {"a misc number that is no texture", {{"1-body.png", {}}}, "1-body.png: misc entry 1 is not a texture."},
      {"a misc number past the list", {{"9-body.png", {}}}, "9-body.png: misc entry 9 is not a texture."},
      {"an image the texture lacks", {{"6-wheel.png", {}}}, "6-wheel.png: texture 6 has no image wheel."},
      {"a second file for one image", {{"6-2.png", {}}}, "6-glas.png and 6-2.png are both for image \"glas\" of texture 6."},
      {"a PNG that is not one", {{"6-glas.png", {'n', 'o', 'p', 'e'}}}, "6-glas.png: Not a PNG picture"},
      {"a DDS that is not one", {{"6-glas.png", {}}, {"6-glas.dds", {'n', 'o', 'p', 'e'}}}, "6-glas.dds: Not a DDS picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, named after it, so a file planted by one case cannot refuse
    // another.
    const std::string dir = f.Path(std::string("pictures-") + c.what);
    ASSERT_EQ(RunCli({"export-textures", f.demo, dir}).status, 0);
    for (const auto& [name, bytes] : c.extra) {
      // An empty list means remove, which does nothing for a name not there, such as 9-body.png.
      // In the last case 6-glas.png goes first, or two files for one image would be the reason
      // instead.
      if (bytes.empty()) std::filesystem::remove(dir + "/" + name);
      else fixtures::WriteBytes(dir + "/" + name, bytes);
    }
    // A file name the folder had before, to point at an image twice.
    if (c.extra.front().first == "6-2.png") std::filesystem::copy_file(dir + "/6-glas.png", dir + "/6-2.png");
    // These names get the contents of a good PNG, so the name alone can be what is refused.
    if (c.extra.front().first.find("body") != std::string::npos || c.extra.front().first == "6-wheel.png")
      std::filesystem::copy_file(dir + "/5-body.png", dir + "/" + c.extra.front().first);
    const CliResult r = RunCli({"import-textures", f.demo, dir, f.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(f.out));
  }
}

// Point 3: every import says what it did to the image, on one line.
TEST(CliTextureFolder, ImportsReportWhatTheyDid) {
  Files f;
  const std::string glas = f.Path("glas.png"), body = f.Path("body.dds");
  ASSERT_EQ(RunCli({"export-png", f.demo, "6", glas, "glas"}).status, 0);
  ASSERT_EQ(RunCli({"export-dds", f.demo, "5", body}).status, 0);
  // The colour counts pick the outcome: 280 in 4096 pixels is more than the 256 of a palette and
  // loses some, while 2 fit and bring no re-encoding clause.
  texture::WritePng(f.Path("large.png"), Paint(128, 128, 4000));
  texture::WritePng(f.Path("small.png"), Paint(32, 32, 2));
  texture::WritePng(f.Path("colours.png"), Paint(64, 64, 280));
  texture::WritePng(f.Path("painted.png"), Paint(32, 32, 30));
  const struct {
    std::vector<std::string> args;  // MISC, file, IMAGE
    const char* line;               // the report, up to a PSNR's figure
  } cases[] = {
      {{"import-png", "6", glas, "glas"}, "Misc 6, image \"glas\": unchanged\n"},
      {{"import-dds", "5", body}, "Misc 5, image \"body\": unchanged\n"},
      {{"import-png", "6", f.Path("painted.png"), "glas"}, "Misc 6, image \"glas\": replaced exactly\n"},
      {{"import-png", "6", f.Path("small.png"), "tyre"}, "Misc 6, image \"tyre\": 64 × 64 → 32 × 32\n"},
      {{"import-png", "6", f.Path("colours.png"), "1"},
       "Misc 6, image \"tyre\": 280 colours → 256 in its palette; re-encoded as P8, PSNR "},
      {{"import-png", "5", f.Path("large.png")}, "Misc 5, image \"body\": 64 × 64 → 128 × 128; re-encoded as DXT1, PSNR "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The output path goes before the optional image: {"import-png", "6", glas, "glas"} becomes
    // import-png demo 6 glas.png out.crp glas.
    std::vector<std::string> args = {c.args[0], f.demo, c.args[1], c.args[2], f.out};
    args.insert(args.end(), c.args.begin() + 3, c.args.end());
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
  }
  // An unchanged image keeps its bytes exactly: a DXT image is not encoded again.
  ASSERT_EQ(RunCli({"import-dds", f.demo, "5", body, f.out}).status, 0);
  EXPECT_EQ(fixtures::ReadBytes(f.out), fixtures::ReadBytes(f.resaved));
}

// The pictures a hostile sender would craft: refused at once, saying what was too large.
TEST(CliTextureFolder, CraftedPngsAreRefusedSayingWhy) {
  Files f;
  std::vector<uint8_t> hugeChunk = fixtures::PngFile({fixtures::PngChunk("IHDR", fixtures::PngHeader(1, 1, 8, 6))});
  // A chunk header alone: length 0x7FFFFFFF, or 2147483647, the type IDAT and no data after it.
  hugeChunk.insert(hugeChunk.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
  fixtures::WriteBytes(f.Path("41.png"), hugeChunk);
  // At 4 bytes a pixel the header asks for 754,974,720 bytes, and the file carries no picture data
  // at all.
  fixtures::WriteBytes(f.Path("empty.png"), fixtures::PngFile({fixtures::PngChunk("IHDR", fixtures::PngHeader(11520, 16384, 8, 6)),
                                                               fixtures::PngChunk("IEND", {})}));
  for (const auto& [name, reason] : {std::pair<std::string, std::string>{"41.png", "declares 2147483647 bytes"},
                                     {"empty.png", "11520 × 16384 pixels"}}) {
    SCOPED_TRACE(name);
    const CliResult r = RunCli({"import-png", f.demo, "5", f.Path(name), f.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(name + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    // The refusal has to rest on the declared size, not on an allocation that failed.
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(f.out));
  }
}
