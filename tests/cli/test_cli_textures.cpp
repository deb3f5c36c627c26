/*
 * Exercises the texture commands on a demo model: the table, single images as PNG or DDS, whole
 * folders of pictures, and the JSON dump. Tests export, edit or damage something, import it into a
 * new model, then parse the texture inside that model and compare pixels, stored bytes, sizes and
 * the report on stderr. The yardstick for unchanged data is the demo as resave writes it, since
 * imports save the model as well. Each Files object has its own temporary folder; cases share one
 * output path in it, so a check that nothing was written needs that path absent beforehand.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "document/crp_file.h"
#include "core/raw_data.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/png_bytes.h"
#include "fixtures/temp_dir.h"
#include "texture/dds.h"
#include "texture/fsh.h"
#include "texture/png.h"

namespace {

// The demo model: misc 5 is texture 4 (body, DXT1 64 × 64 with 6 mipmaps),
// misc 6 texture 5 (tyre, P8 64 × 64 with 2 mipmaps; glas, ARGB8888 32 × 32).
// Textures as a folder and back, and what each import says it did, are here too.
struct Files {
  fixtures::TempDir dir;
  std::string demo = dir.Path("demo.crp");
  std::string out = dir.Path("out.crp");
  Files() { fixtures::WriteBytes(demo, fixtures::BuildCrp(fixtures::DemoSpec())); }
  std::string Path(const std::string& name) const { return dir.Path(name); }
  // The demo as resave writes it.
  std::string Resaved() const {
    const std::string path = dir.Path("resaved.crp");
    // resave runs on the first call alone; later calls find the file and reuse it, so demo must
    // not change in between.
    if (!std::filesystem::exists(path)) {
      EXPECT_EQ(RunCli({"resave", demo, path}).status, 0);
    }
    return path;
  }
};

// Gives the texture parsed out of a saved model, which lets a test look at what a command really
// wrote. The model is read again from disk on each call, and misc counts from 1, as on the command
// line.
texture::FshFile TextureOf(const std::string& crp, int32_t misc) {
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenImage(fixtures::ReadBytes(crp)));
  return texture::ParseFsh(doc.Misc.Item(misc)->DataAs<CRawData>()->GetData());
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator gives names in no fixed order, so they are sorted before a test compares
  // them with a list.
  std::sort(names.begin(), names.end());
  return names;
}

// The demo with texture 5 replaced by these bytes.
std::string DemoWithTexture(const Files& f, const std::vector<uint8_t>& blob) {
  fixtures::CrpSpec model = fixtures::DemoSpec();
  // Index 5 is misc 6, as the vector counts from 0. The file is then built from the changed model,
  // so the damage stays inside this one entry.
  model.misc[5].payload = blob;
  const std::string path = f.Path("damaged.crp");
  fixtures::WriteBytes(path, fixtures::BuildCrp(model));
  return path;
}

std::vector<uint8_t> BlobOf(const std::string& crp, int32_t misc) {
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenImage(fixtures::ReadBytes(crp)));
  return fixtures::Vec(doc.Misc.Item(misc)->DataAs<CRawData>()->GetData());
}

// Makes a picture whose pixels run through the given number of colours again and again. With w * h
// at least that number each colour occurs: 64 × 64 is 4096 pixels, enough for 280.
texture::Rgba Paint(int w, int h, int colours) {
  texture::Rgba p{w, h, {}};
  for (int i = 0; i < w * h; ++i) {
    const int c = i % colours;
    // Red repeats after 256 colours and green steps by 100 there, so no two colours coincide for
    // the counts used here: colour 5 is (5, 7, 15) and colour 261 is (5, 107, 15).
    p.pixels.insert(p.pixels.end(), {uint8_t(c % 256), uint8_t(c / 256 * 100 + 7), uint8_t(c * 3), 255});
  }
  return p;
}

// The bytes of an image's records, from its first header to the end of its last record.
std::vector<uint8_t> RecordBytes(const texture::FshFile& f, size_t image) {
  const texture::FshImage& img = f.images[image];
  return {f.bytes.begin() + img.records.front().offset, f.bytes.begin() + img.records.back().end};
}

}  // namespace

TEST(CliTextures, TableListsEveryImageOfEveryTexture) {
  const CliResult r = RunCli({"textures", BRINDLE_SOURCE_DIR "/samples/demo.crp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "MISC\tINDEX\tIMAGE\tKIND\tSIZE\tMIPMAPS\tNOTE\n"
            "5\t4\tbody\tDXT1\t64x64\t6\t\n"
            "6\t5\ttyre\tP8\t64x64\t2\t\n"
            "6\t5\tglas\tARGB8888\t32x32\t0\t\n");

  // Damage is reported in the table, and the command still succeeds.
  Files f;
  std::vector<uint8_t> cut = TextureOf(f.demo, 6).bytes;
  // glas is the last image, so the missing 100 bytes are its own: 32 × 32 pixels of 4 bytes need
  // 4096, and fewer are left.
  cut.resize(cut.size() - 100);
  const CliResult damaged = RunCli({"textures", DemoWithTexture(f, cut)});
  ASSERT_EQ(damaged.status, 0) << damaged.err;
  EXPECT_NE(damaged.out.find("6\t5\tglas\tARGB8888\t32x32\t0\tits 32 × 32 ARGB8888 picture needs 4096 bytes"),
            std::string::npos)
      << damaged.out;
  const CliResult notFsh = RunCli({"textures", DemoWithTexture(f, {'J', 'U', 'N', 'K'})});
  EXPECT_NE(notFsh.out.find("6\t5\t-\t-\t-\t-\tNot an FSH file"), std::string::npos) << notFsh.out;
}

TEST(CliTextures, PngExportThenImportGivesBackTheSameModel) {
  Files f;
  const std::string resaved = f.Path("resaved.crp");
  ASSERT_EQ(RunCli({"resave", f.demo, resaved}).status, 0);
  // The uncompressed kinds come back byte for byte, by name, by position and by default.
  const std::vector<std::vector<std::string>> picks = {{"tyre"}, {"2"}, {}};
  // Positions count from 1, so "2" is glas; an empty pick adds no argument and means the first
  // image, tyre.
  for (const auto& pick : picks) {
    SCOPED_TRACE(pick.empty() ? "first image" : pick[0]);
    const std::string png = f.Path("t.png"), out = f.Path("out.crp");
    std::vector<std::string> exportArgs = {"export-png", f.demo, "6", png};
    exportArgs.insert(exportArgs.end(), pick.begin(), pick.end());
    ASSERT_EQ(RunCli(exportArgs).status, 0);
    std::vector<std::string> importArgs = {"import-png", f.demo, "6", png, out};
    importArgs.insert(importArgs.end(), pick.begin(), pick.end());
    const CliResult r = RunCli(importArgs);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixtures::ReadBytes(out), fixtures::ReadBytes(resaved));
  }
  // A new picture goes into the DXT1 image at its own size, with the mipmaps it has room for.
  const std::string png = f.Path("new.png"), out = f.Path("out.crp");
  texture::Rgba picture{16, 8, {}};
  // One flat colour, because DXT1 can hold pure red exactly, which lets the decoded picture be
  // compared for equality below.
  for (int i = 0; i < 16 * 8; ++i) picture.pixels.insert(picture.pixels.end(), {255, 0, 0, 255});
  texture::WritePng(png, picture);
  ASSERT_EQ(RunCli({"import-png", f.demo, "5", png, out}).status, 0);
  const texture::FshFile t = TextureOf(out, 5);
  // Halving 16 × 8 gives 8 × 4, 4 × 2, 2 × 1 and 1 × 1: four mipmaps, where the 64 × 64 image had
  // six.
  EXPECT_EQ(texture::DescribeImage(t.images[0]), "16 × 8, DXT1, 4 mipmaps");
  EXPECT_EQ(texture::DecodeImage(t, 0, 0), picture);
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(fixtures::ReadBytes(out)));
  EXPECT_EQ(doc.Misc.Item(5)->Length, static_cast<int32_t>(t.bytes.size()));
}

TEST(CliTextures, RefusalsSayWhyAndWriteNothing) {
  Files f;
  const std::string odd = f.Path("odd.png"), good = f.Path("good.png"), notPng = f.Path("not.png");
  // 30 is not a multiple of 4, the side of a DXT block, so the DXT1 image cannot take this
  // picture. The 8 × 8 of good.png would fit, which leaves the misc number or the image name as
  // the reason where it is used.
  texture::WritePng(odd, texture::Rgba{30, 30, texture::PixelBytes(30 * 30 * 4, 9)});
  texture::WritePng(good, texture::Rgba{8, 8, texture::PixelBytes(8 * 8 * 4, 9)});
  fixtures::WriteBytes(notPng, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  const std::string out = f.Path("out.crp");
  // Texture 6 has two images, so position 3 is past the end, and tire matches no name. The blob in
  // the last row has the right first four bytes and then stops, so it is cut short rather than no
  // FSH file.
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"import-png", f.demo, "5", odd, out}, "multiples of 4"},
      {{"import-png", f.demo, "6", notPng, out}, "Not a PNG picture"},
      {{"import-png", f.demo, "6", f.Path("absent.png"), out}, "absent.png"},
      {{"import-png", f.demo, "1", good, out}, "is not a texture"},
      {{"import-png", f.demo, "6", good, out, "tire"}, "has no image tire"},
      {{"import-png", f.demo, "6", good, out, "3"}, "has no image 3"},
      {{"export-png", f.demo, "9", out}, "does not exist"},
      {{"export-png", DemoWithTexture(f, {'S', 'H', 'P', 'I', 1}), "6", out}, "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(CliTextures, ExportTexturesWritesEveryImageAsPng) {
  Files f;
  const std::string dir = f.Path("pictures");
  const CliResult r = RunCli({"export-textures", f.demo, dir});
  ASSERT_EQ(r.status, 0) << r.err;
  // FilesIn sorts, so glas comes before tyre here, although tyre is image 0 and glas image 1
  // inside the texture.
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"5-body.png", "6-glas.png", "6-tyre.png"}));
  EXPECT_EQ(texture::ReadPng(dir + "/6-glas.png"), texture::DecodeImage(TextureOf(f.demo, 6), 1, 0));
  EXPECT_EQ(texture::ReadPng(dir + "/5-body.png"), texture::DecodeImage(TextureOf(f.demo, 5), 0, 0));

  // Each name gives the MISC and IMAGE that export-png takes, for the same picture.
  for (const std::string& name : FilesIn(dir)) {
    SCOPED_TRACE(name);
    const size_t dash = name.find('-');
    // For 6-glas.png the dash is at 1, so misc is 6; the 5 taken off is the dash and .png, and 10
    // - 1 - 5 leaves the 4 letters of glas.
    const std::string misc = name.substr(0, dash), image = name.substr(dash + 1, name.size() - dash - 5);
    const std::string png = f.Path("one.png");
    ASSERT_EQ(RunCli({"export-png", f.demo, misc, png, image}).status, 0);
    EXPECT_EQ(fixtures::ReadBytes(png), fixtures::ReadBytes(dir + "/" + name));
  }
}

TEST(CliTextures, DumpDescribesEachImageOrWhyNot) {
  const CliResult r = RunCli({"dump", BRINDLE_SOURCE_DIR "/samples/demo.crp"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto misc = nlohmann::json::parse(r.out)["misc"];
  EXPECT_EQ(misc[4]["Texture"], nlohmann::json::parse(R"({"images": [
      {"name": "body", "kind": "DXT1", "width": 64, "height": 64, "mipmaps": 6}]})"));
  EXPECT_EQ(misc[5]["Texture"]["images"][1],
            nlohmann::json::parse(R"({"name": "glas", "kind": "ARGB8888", "width": 32, "height": 32, "mipmaps": 0})"));
  // An entry that is no texture has no Texture member, so a reader can tell it from a texture that
  // failed to parse, which has one with an error.
  EXPECT_FALSE(misc[0].contains("Texture"));

  Files f;
  const auto damaged = nlohmann::json::parse(RunCli({"dump", DemoWithTexture(f, {'J', 'U', 'N', 'K'})}).out);
  EXPECT_EQ(damaged["misc"][5]["Texture"]["error"], "Not an FSH file: it does not begin with \"SHPI\".");
}

TEST(CliTextures, AnUneditedFolderGivesTheBytesOfResave) {
  for (const bool dds : {false, true}) {
    SCOPED_TRACE(dds ? "DXT images as DDS" : "PNG");
    Files f;
    const std::string dir = f.Path("pictures");
    std::vector<std::string> exportArgs = {"export-textures", f.demo, dir};
    if (dds) exportArgs.insert(exportArgs.begin() + 1, "--dds");
    ASSERT_EQ(RunCli(exportArgs).status, 0);
    // Only the body is DXT: with --dds it alone turns into a .dds file, and tyre and glas stay
    // PNG, as the report below shows.
    EXPECT_TRUE(std::filesystem::exists(dir + (dds ? "/5-body.dds" : "/5-body.png")));
    const CliResult r = RunCli({"import-textures", f.demo, dir, f.out});
    ASSERT_EQ(r.status, 0) << r.err;
    // A line for every picture file, changed or not, in the order of the images, then the count.
    EXPECT_EQ(r.err, std::string("5-body") + (dds ? ".dds" : ".png") +
                         ": unchanged\n6-tyre.png: unchanged\n6-glas.png: unchanged\n"
                         "3 files: 0 images changed, 3 unchanged.\n");
    // Equal bytes show that unchanged pictures are not encoded again; for the body that matters,
    // since DXT1 is lossy and a second encoding could alter blocks.
    EXPECT_EQ(fixtures::ReadBytes(f.out), fixtures::ReadBytes(f.Resaved()));
  }
}

TEST(CliTextures, APaintedImageComesBackExactlyAndEverythingElseKeepsItsBytes) {
  Files f;
  const std::string dir = f.Path("pictures");
  ASSERT_EQ(RunCli({"export-textures", f.demo, dir}).status, 0);
  texture::Rgba glas = texture::ReadPng(dir + "/6-glas.png");
  // i counts bytes, four to a pixel, so this sets the red of pixels 0, 3, 6 and so on to the low
  // byte of i: pixel 66 is at 264 and gets 8. Alpha is untouched.
  for (size_t i = 0; i < glas.pixels.size(); i += 12) glas.pixels[i] = static_cast<uint8_t>(i);
  texture::WritePng(dir + "/6-glas.png", glas);
  fixtures::WriteBytes(dir + "/notes.txt", {'h', 'i'});  // not a picture of ours: ignored

  const CliResult r = RunCli({"import-textures", f.demo, dir, f.out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "5-body.png: unchanged\n6-tyre.png: unchanged\n6-glas.png: replaced exactly\n"
            "3 files: 1 image changed, 2 unchanged.\n");
  const texture::FshFile after = texture::ParseFsh(BlobOf(f.out, 6));
  const texture::FshFile before = texture::ParseFsh(BlobOf(f.Resaved(), 6));
  EXPECT_EQ(texture::DecodeImage(after, 1, 0), glas);
  EXPECT_EQ(RecordBytes(after, 0), RecordBytes(before, 0));
  EXPECT_EQ(BlobOf(f.out, 5), BlobOf(f.Resaved(), 5));
}

// Whatever is wrong with one file, nothing is written, and the message names the file.
TEST(CliTextures, AFileThatCannotGoInRefusesTheWholeFolder) {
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
    const std::string dir = f.Path(std::string("pictures-") + c.what);
    ASSERT_EQ(RunCli({"export-textures", f.demo, dir}).status, 0);
    for (const auto& [name, bytes] : c.extra) {
      // Names with no bytes are removed, and remove is silent about one that does not exist, such
      // as 1-body.png. For the DDS case 6-glas.png has to go, as two files for glas would be
      // refused for that instead.
      if (bytes.empty()) std::filesystem::remove(dir + "/" + name);
      else fixtures::WriteBytes(dir + "/" + name, bytes);
    }
    // A file name the folder had before, to point at an image twice.
    if (c.extra.front().first == "6-2.png") std::filesystem::copy_file(dir + "/6-glas.png", dir + "/6-2.png");
    if (c.extra.front().first.find("body") != std::string::npos || c.extra.front().first == "6-wheel.png")
      std::filesystem::copy_file(dir + "/5-body.png", dir + "/" + c.extra.front().first);
    const CliResult r = RunCli({"import-textures", f.demo, dir, f.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(f.out));
  }
}

// Point 3: every import says what it did to the image, on one line.
TEST(CliTextures, ImportsReportWhatTheyDid) {
  Files f;
  const std::string glas = f.Path("glas.png"), body = f.Path("body.dds");
  ASSERT_EQ(RunCli({"export-png", f.demo, "6", glas, "glas"}).status, 0);
  ASSERT_EQ(RunCli({"export-dds", f.demo, "5", body}).status, 0);
  // Sizes and colour counts aim at one outcome each. painted has the size of glas, so it goes in
  // exactly; small changes the size of tyre but its 2 colours fit a palette; colours has 280,
  // which is 24 more than the 256 a palette holds.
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
    std::vector<std::string> args = {c.args[0], f.demo, c.args[1], c.args[2], f.out};
    args.insert(args.end(), c.args.begin() + 3, c.args.end());
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
  }
  // An unchanged image keeps its bytes exactly: a DXT image is not encoded again.
  ASSERT_EQ(RunCli({"import-dds", f.demo, "5", body, f.out}).status, 0);
  // The loop leaves the last case's model in out, so the import is run again before this
  // comparison.
  EXPECT_EQ(fixtures::ReadBytes(f.out), fixtures::ReadBytes(f.Resaved()));
}

// The pictures a hostile sender would craft: refused at once, saying what was too large.
TEST(CliTextures, CraftedPngsAreRefusedSayingWhy) {
  Files f;
  std::vector<uint8_t> hugeChunk = fixtures::PngFile({fixtures::PngChunk("IHDR", fixtures::PngHeader(1, 1, 8, 6))});
  // A good header is followed by the start of a chunk that claims 0x7FFFFFFF bytes, the largest
  // length PNG allows, and then by the end of the file.
  hugeChunk.insert(hugeChunk.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
  fixtures::WriteBytes(f.Path("41.png"), hugeChunk);
  fixtures::WriteBytes(f.Path("empty.png"), fixtures::PngFile({fixtures::PngChunk("IHDR", fixtures::PngHeader(11520, 16384, 8, 6)),
                                                               fixtures::PngChunk("IEND", {})}));
  for (const auto& [name, reason] : {std::pair<std::string, std::string>{"41.png", "declares 2147483647 bytes"},
                                     {"empty.png", "11520 × 16384 pixels"}}) {
    SCOPED_TRACE(name);
    const CliResult r = RunCli({"import-png", f.demo, "5", f.Path(name), f.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(name + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(f.out));
  }
}

// Texture imports of each kind a modder meets, with the report lines and the
// kinds and sizes that result: the PSNR counts the colour alone, alpha has a
// clause of its own, sides that are not powers of two need --allow-any-size,
// and a DDS file without mipmaps gets them made unless they are kept as given.
TEST(CliTextures, ImportsOfEachKindSayWhatBecameOfColourAlphaSizeAndMipmaps) {
  Files f;
  // Misc 5 is the demo's DXT1 body; misc 6 becomes an 8-bit image on a 24-bit
  // palette (no alpha), a 32-bit one, and a 16-bit one without alpha.
  texture::FshSource source;
  source.images.push_back({"pal8", texture::PixelKind::P8, Paint(64, 64, 40), 2, texture::kPalette24, {}});
  source.images.push_back({"argb", texture::PixelKind::ARGB8888, Paint(32, 32, 40), 0, 0, {}});
  source.images.push_back({"r565", texture::PixelKind::RGB565, Paint(32, 32, 40), 0, 0, {}});
  // DemoWithTexture replaces misc 6 alone, so one model serves the DXT1 cases and the others, and
  // it must stay as written: refused cases are checked against it.
  const std::string model = DemoWithTexture(f, texture::BuildFsh(source));

  // An opaque painting, and the same with alpha rising across it in steps of 4.
  const auto painting = [](int w, int h, bool seeThrough) {
    // Red rises from left to right and green from top to bottom, scaled to the size, so neighbours
    // differ and a lossy kind has something to lose. The same arguments give the same picture
    // again, which the PSNR check relies on.
    texture::Rgba p{w, h, {}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        p.pixels.insert(p.pixels.end(), {uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x ^ y) * 3),
                                         seeThrough ? uint8_t(x * 4) : uint8_t(255)});
    return p;
  };
  texture::WritePng(f.Path("opaque.png"), painting(64, 64, false));
  // Of its 4096 pixels the 64 in column 0 have alpha 0 already and are not counted in the report;
  // the remaining 1,984 and 2,048 are those cut to off or on.
  texture::WritePng(f.Path("glass.png"), painting(64, 64, true));
  texture::WritePng(f.Path("glass32.png"), painting(32, 32, true));
  // Both sides are multiples of 4 but not powers of two, so the block rule lets this through and
  // the size rule alone decides.
  texture::WritePng(f.Path("wide.png"), painting(100, 60, false));
  // The body's own top level as a DDS file without mipmaps.
  const texture::FshFile body = TextureOf(model, 5);
  // A span owns nothing, so body is kept in a variable that lives to the end of the test, where
  // blocks is used again.
  const std::span<const uint8_t> blocks = texture::ImageBlocks(body, 0);
  // At 8 bytes for 4 × 4 pixels the top level is 16 × 16 blocks, 2048 bytes; subspan cuts off the
  // mipmaps that follow it.
  fixtures::WriteBytes(f.Path("top.dds"), texture::BuildDds(texture::PixelKind::DXT1, 64, 64, 1,
                                                            blocks.subspan(0, size_t(texture::LevelBytes(texture::PixelKind::DXT1, 64, 64)))));

  const struct {
    const char* what;
    std::vector<std::string> args;  // command, MISC, file, then IMAGE and options
    int status;
    std::vector<std::string> says, saysNot;
    // Where to look afterwards and what to find there; for a refused import these describe the
    // image as it was.
    int32_t misc;
    size_t image;
    const char* kind;
    int width, height, mipmaps;
  } cases[] = {
      {"opaque into DXT1", {"import-png", "5", f.Path("opaque.png")}, 0,
       {"Misc 5, image \"body\": re-encoded as DXT1, PSNR "}, {"alpha"}, 5, 0, "DXT1", 64, 64, 6},
      // x * 4 below 128 for x = 1..31 (64 rows each); 128 to 252 for x = 32..63.
      {"semi-transparent into DXT1", {"import-png", "5", f.Path("glass.png")}, 0,
       {"alpha cut to on/off: 1,984 pixels now transparent, 2,048 now opaque; re-encoded as DXT1, PSNR "}, {}, 5, 0,
       "DXT1", 64, 64, 6},
      {"semi-transparent into P8 on a palette without alpha", {"import-png", "6", f.Path("glass.png"), "pal8"}, 0,
       {"alpha dropped: the image kind has none"}, {"alpha cut"}, 6, 0, "P8", 64, 64, 2},
      {"semi-transparent into ARGB8888", {"import-png", "6", f.Path("glass32.png"), "argb"}, 0,
       {"Misc 6, image \"argb\": replaced exactly\n"}, {}, 6, 1, "ARGB8888", 32, 32, 0},
      {"semi-transparent into RGB565", {"import-png", "6", f.Path("glass32.png"), "r565"}, 0,
       {"alpha dropped: the image kind has none; re-encoded as RGB565, PSNR "}, {}, 6, 2, "RGB565", 32, 32, 0},
      {"100 × 60 into 64 × 64 DXT1", {"import-png", "5", f.Path("wide.png")}, 1,
       {"wide.png: Image \"body\" is DXT1 with 6 mipmaps, which needs sides that are powers of two; the picture is "
        "100 × 60. --allow-any-size takes it as it is.\n"},
       {}, 5, 0, "DXT1", 64, 64, 6},
      {"100 × 60 with --allow-any-size", {"import-png", "5", f.Path("wide.png"), "--allow-any-size"}, 0,
       {"Misc 5, image \"body\": 64 × 64 → 100 × 60; re-encoded as DXT1, PSNR "}, {}, 5, 0, "DXT1", 100, 60, 6},
      {"DDS without mipmaps", {"import-dds", "5", f.Path("top.dds")}, 0,
       {"Misc 5, image \"body\": DXT1 blocks taken as they are; mipmaps 0 in the file → 6 made\n"}, {}, 5, 0, "DXT1",
       64, 64, 6},
      {"DDS without mipmaps, kept as given", {"import-dds", "5", f.Path("top.dds"), "--keep-mipmaps-as-given"}, 0,
       {"Misc 5, image \"body\": mipmaps 6 → 0; DXT1 blocks taken as they are\n"}, {"made"}, 5, 0, "DXT1", 64, 64, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share out, so a file from an earlier success would make a refused case look as if
    // it had written.
    std::filesystem::remove(f.out);
    std::vector<std::string> args = {c.args[0], model, c.args[1], c.args[2], f.out};
    args.insert(args.end(), c.args.begin() + 3, c.args.end());
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, c.status) << r.err;
    for (const std::string& part : c.says) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    for (const std::string& part : c.saysNot) EXPECT_EQ(r.err.find(part), std::string::npos) << r.err;
    // A refused case has no output, so the model is read instead. The image is copied, since the
    // parsed texture is a temporary that ends with this line.
    const texture::FshImage img = TextureOf(c.status == 0 ? f.out : model, c.misc).images[c.image];
    EXPECT_EQ(texture::KindName(*img.kind), c.kind);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
    EXPECT_EQ(img.declaredMipmaps, c.mipmaps);
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists(f.out));
    }
  }

  // The PSNR is that of the colour alone: worked out again from what was written.
  std::filesystem::remove(f.out);
  const CliResult r = RunCli({"import-png", model, "5", f.Path("opaque.png"), f.out});
  ASSERT_EQ(r.status, 0) << r.err;
  const texture::Rgba picture = painting(64, 64, false), now = texture::DecodeImage(TextureOf(f.out, 5), 0, 0);
  double squares = 0;
  // Byte 3 of each pixel is alpha and is left out of the sum.
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    if (i % 4 != 3) squares += std::pow(double(picture.pixels[i]) - double(now.pixels[i]), 2);
  char expected[64];
  // The mean is over colour samples: 16384 bytes are 4096 pixels, or 12,288 samples of three
  // channels. It is compared as text with one decimal, so the tool has to round likewise.
  std::snprintf(expected, sizeof expected, "PSNR %.1f dB",
                10 * std::log10(255.0 * 255.0 * double(picture.pixels.size() / 4 * 3) / squares));
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err << " against " << expected;
  // The mipmaps made from the DDS file's top level are those the picture would give.
  ASSERT_EQ(RunCli({"import-dds", model, "5", f.Path("top.dds"), f.out}).status, 0);
  const texture::FshFile made = TextureOf(f.out, 5);
  // The mipmaps add about a third to the top level's 2048 bytes, so the first half of the blocks
  // lies inside the top level, which was taken over unencoded.
  EXPECT_TRUE(std::ranges::equal(texture::ImageBlocks(made, 0).subspan(0, blocks.size() / 2), blocks.subspan(0, blocks.size() / 2)));
  // Level 1 is the first mipmap, 64 / 2 = 32 wide; decoding it shows that mipmaps were made.
  EXPECT_EQ(texture::DecodeImage(made, 0, 1).width, 32);
}

// A picture's name on something that cannot be read as a file refuses the
// folder, naming it: nothing is passed over in silence.
TEST(CliTextures, APictureThatIsNoRegularFileRefusesTheFolder) {
  Files f;
  const std::string dir = f.Path("pictures");
  ASSERT_EQ(RunCli({"export-textures", f.demo, dir}).status, 0);
  const struct {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* reason;
  } cases[] = {
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "it is a folder"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "it is a FIFO"},
      {"a dangling link", [](const std::string& p) { std::filesystem::create_symlink("nowhere.png", p); },
       "it is a link that points nowhere"},
      {"a looping link", [](const std::string& p) { std::filesystem::create_symlink(p, p); }, "it is a link that loops"},
      {"a link to a device", [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); },
       "it is a link to a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string odd = dir + "/6-tyre.png";
    // A FIFO or a link cannot be made where a file exists, so the name is freed first: in round
    // one from the exported PNG.
    std::filesystem::remove(odd);
    c.make(odd);
    // Nothing writes to the FIFO, and a plain open for reading would wait for a writer, so the
    // kind of entry has to be found out without opening it.
    const CliResult r = RunCli({"import-textures", f.demo, dir, f.out}, 20);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("6-tyre.png: cannot be read as a picture: ") + c.reason), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(f.out));
    // remove takes away the link and not what it points to, so /dev/null stays.
    std::filesystem::remove(odd);
  }
}
