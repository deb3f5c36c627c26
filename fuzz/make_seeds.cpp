// Writes the seed corpora of the fuzz targets: small files made by our own
// fixture builder. Run by fuzz/run; the output is committed under fuzz/corpus.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "exchange/arp_file.h"
#include "document/crp_file.h"
#include "fixtures/compact_model.h"
#include "fixtures/compress10fb.h"
#include "fixtures/crp_builder.h"
#include "fixtures/picture_imports.h"
#include "fixtures/png_bytes.h"
#include "texture/dds.h"
#include "fixtures/game_model.h"
#include "texture/fsh.h"
#include "texture/png.h"

namespace fs = std::filesystem;

// The folder must already be there, since an ofstream makes none; main creates each one before
// writing into it. An existing file is emptied first, so a second run replaces the seeds.
static void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Small FSH files of every pixel kind and palette record, made by our encoder.
static void WriteFshSeeds(const fs::path& dir) {
  using namespace texture;
  auto picture = [](int w, int h, int colours) {
    Rgba p{w, h, {}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Each row starts three steps further on. With 5 colours, pixel (2, 1) has i = 5 % 5 = 0
        // and becomes {0, 255, 32, 128}. The third byte follows x, so an 8 x 8 picture of 5
        // colours really holds 40. With 7 colours, i = 6 gives 300, which wraps to 44.
        const int i = (x + 3 * y) % colours;
        p.pixels.insert(p.pixels.end(), {uint8_t(i * 50), uint8_t(255 - i * 20), uint8_t(x * 16), uint8_t(128 + i)});
      }
    return p;
  };
  const PixelKind kinds[] = {PixelKind::P8,       PixelKind::RGB565,   PixelKind::ARGB1555,
                             PixelKind::ARGB4444, PixelKind::RGB888,   PixelKind::ARGB8888,
                             PixelKind::DXT1,     PixelKind::DXT3,     PixelKind::DXT5};
  const uint8_t palettes[] = {kPalette24, kPalette6Bit, kPalette32, kPalette1555, kPalette565};
  int n = 0;
  for (PixelKind kind : kinds) {
    FshSource s;
    // n picks the palette here and is raised only on the next line, for the name. Nine kinds go
    // round five palettes, so kind5.fsh is given palettes[0] again.
    s.images.push_back({"img0", kind, picture(8, 8, 5), 2, palettes[n % 5], {}});
    Write(dir / ("kind" + std::to_string(n++) + ".fsh"), BuildFsh(s));
  }
  FshSource mixed;
  mixed.globalPalette = std::make_pair(kPalette24, std::vector<uint8_t>{0, 0, 0, 255, 200, 10, 10, 255});
  mixed.images.push_back({"shar", PixelKind::P8, picture(4, 4, 2), 1, 0, {}});
  mixed.images.push_back({"dxt1", PixelKind::DXT1, picture(8, 4, 7), 3, 0, {}});
  mixed.images.push_back({"argb", PixelKind::ARGB8888, picture(2, 2, 3), 1, 0, {{0x6F, {'t', 'x', 't', 0}}}});
  const std::vector<uint8_t> file = BuildFsh(mixed);
  Write(dir / "mixed.fsh", file);
  Write(dir / "mixed-packed.fsh", fixtures::Compress10FB(file));
  // One record whose data is compressed by itself.
  FshSource one;
  one.images.push_back({"pack", PixelKind::ARGB8888, picture(4, 4, 4), 0, 0, {}});
  std::vector<uint8_t> plain = BuildFsh(one);
  // The 16 pixels of 4 bytes are the 64 bytes from offset 48 of the built file. What stands before
  // them is copied uncompressed.
  const std::vector<uint8_t> pixels(plain.begin() + 48, plain.begin() + 48 + 64);
  std::vector<uint8_t> packed(plain.begin(), plain.begin() + 48);
  packed[32] |= kCompressedRecord;
  const std::vector<uint8_t> body = fixtures::Compress10FB(pixels);
  packed.insert(packed.end(), body.begin(), body.end());
  const uint32_t total = static_cast<uint32_t>(packed.size());
  // The compressed body need not be 64 bytes long, so the file size in bytes 4 to 7 is written
  // anew, lowest byte first: 300 (0x12C) would give 2C 01 00 00.
  for (int i = 0; i < 4; ++i) packed[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
  Write(dir / "record-packed.fsh", packed);
}

// A picture file behind the byte that picks the image it goes into.
static void WritePicture(const fs::path& path, uint8_t image, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> bytes = {image};
  bytes.insert(bytes.end(), file.begin(), file.end());
  Write(path, bytes);
}

// PNG files as our export writes them, and the other colour types spelled out.
static void WritePngSeeds(const fs::path& dir) {
  using namespace fixtures;
  const texture::Rgba square{8, 8, texture::PixelBytes(8 * 8 * 4, 0x90)};
  texture::Rgba stripes{12, 4, {}};
  // 12 x 4 pixels make the 48 rounds. The first byte wraps from i = 13 on (260 becomes 4), and
  // alpha falls from 255 to 208.
  for (int i = 0; i < 48; ++i) stripes.pixels.insert(stripes.pixels.end(), {uint8_t(i * 20), uint8_t(i % 3 * 90), 40, uint8_t(255 - i)});
  // Each row is a filter byte 0 and four 4-bit indexes: 0, 1, 2, 3 and then 3, 2, 1, 0, all within
  // the four palette entries below.
  const std::vector<uint8_t> indexedRows = {0, 0x01, 0x23, 0, 0x32, 0x10};
  const std::vector<uint8_t> files[] = {
      texture::EncodePng(square),
      texture::EncodePng(stripes),
      PngFile({PngChunk("IHDR", PngHeader(4, 2, 4, 3)), PngChunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}),
               PngChunk("tRNS", {0, 128}), PngChunk("IDAT", Deflate(indexedRows)), PngChunk("IEND", {})}),
      PngFile({PngChunk("IHDR", PngHeader(2, 2, 16, 0)), PngChunk("IDAT", Deflate({0, 1, 2, 3, 4, 0, 5, 6, 7, 8})),
               PngChunk("IEND", {})}),
  };
  uint8_t n = 0;
  // n goes up with every image, not with every file, so the number in a name is unique over both
  // loops and the second file's numbers start at kPictureImportTargetCount.
  for (const auto& file : files)
    for (uint8_t image = 0; image < kPictureImportTargetCount; ++image)
      WritePicture(dir / ("png" + std::to_string(n) + "-" + std::to_string(image) + ".png"), image, file), ++n;
}

// DDS files as our export writes them (DXT1, DXT5), and 32-bit pixels by masks.
static void WriteDdsSeeds(const fs::path& dir) {
  const texture::FshFile targets = texture::ParseFsh(fixtures::PictureImportTargets());
  std::vector<std::vector<uint8_t>> files = {texture::ImageAsDds(targets, 1), texture::ImageAsDds(targets, 2)};
  std::vector<uint8_t> masks = texture::BuildDds(texture::PixelKind::DXT1, 2, 2, 1, std::vector<uint8_t>(8, 0));
  // Keeps the 128 bytes of magic and header and drops the one 8-byte DXT1 block; the pixels added
  // below take its place.
  masks.resize(128);
  // Offsets from the start of the file, with the value to store there: the pixel format changes
  // from a four-character code to 32 bits with masks for red, green, blue and alpha.
  const uint32_t fields[][2] = {{80, 0x41}, {84, 0}, {88, 32}, {92, 0xFF0000}, {96, 0xFF00}, {100, 0xFF}, {104, 0xFF000000}};
  for (const auto& [at, v] : fields)
    for (int i = 0; i < 4; ++i) masks[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  // Four pixels of four bytes, 0, 16, 32 up to 240. Under the masks the first one reads as blue 0,
  // green 16, red 32, alpha 48.
  for (int i = 0; i < 16; ++i) masks.push_back(static_cast<uint8_t>(i * 16));
  files.push_back(masks);
  uint8_t n = 0;
  for (const auto& file : files)
    for (uint8_t image = 0; image < fixtures::kPictureImportTargetCount; ++image)
      WritePicture(dir / ("dds" + std::to_string(n) + "-" + std::to_string(image) + ".dds"), image, file), ++n;
}

// Returns 2 for wrong usage and 1 when the compact model does not open, by which time its three
// layouts are already written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* t : {"open_crp", "expand", "import_arp", "fsh", "png", "dds", "check"}) fs::create_directories(root / t);

  const fixtures::CrpSpec model = fixtures::CompactSpec();
  const fixtures::Layout layouts[] = {{}, {.payloadsFirst = true}, {.reversePayloads = true, .payloadAlign = 1}};
  int n = 0;
  for (const auto& layout : layouts) {
    const auto image = fixtures::BuildCrp(model, layout);
    Write(root / "open_crp" / ("compact" + std::to_string(n) + ".crp"), image);
    Write(root / "check" / ("compact" + std::to_string(n) + ".crp"), image);
    Write(root / "expand" / ("compact" + std::to_string(n) + ".10fb"), fixtures::Compress10FB(image));
    ++n;
  }
  CCRPFile doc;
  // The saved seeds and the ARP seeds below are all made from this document, so nothing after this
  // can go on without it.
  if (!doc.OpenImage(fixtures::BuildCrp(model))) return 1;
  const auto saved = doc.BuildImage();
  Write(root / "open_crp" / "compact-saved.crp", saved);
  Write(root / "open_crp" / "compact-packed.crp", fixtures::Compress10FB(saved, {.longSizes = true}));
  Write(root / "open_crp" / "empty.crp", fixtures::BuildCrp({}));

  for (int level : {0, 1}) {
    const fs::path arp = root / "import_arp" / ("level" + std::to_string(level) + ".arp");
    try {
      // Items count from 1, so this is the first object. An exception costs only this level's
      // seed: it is reported, and the later seeds are still written.
      CArpFile().WriteFile(arp.string(), *doc.Objects.Item(1), level);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "no ARP seed: %s\n", e.what());
    }
  }
  WriteFshSeeds(root / "fsh");
  WritePngSeeds(root / "png");
  WriteDdsSeeds(root / "dds");
  // Models as a game folder holds them, with levels that go to glb and back and textures that decode.
  Write(root / "check" / "game4k.crp", fixtures::GameModelImage(4096, 1));
  Write(root / "check" / "game12k-packed.crp", fixtures::Compress10FB(fixtures::GameModelImage(12288, 2)));
  // import_model reads its input as a list of edits to the demo's own export:
  // no edit at all, and a few lists of edits of every kind.
  fs::create_directories(root / "import_model");
  Write(root / "import_model" / "none", {});
  Write(root / "import_model" / "none-options", {0});
  // A fixed start makes every run give the same bytes, as a committed corpus needs. The state
  // carries on from file to file, so a change to one length changes all the files after it.
  uint32_t state = 12345;
  for (int i = 0; i < 12; ++i) {
    std::vector<uint8_t> edits(static_cast<size_t>(8 + 8 * i));
    // The product wraps modulo 2^32 by unsigned arithmetic. The top byte is taken because the low
    // bits of such a generator repeat after a few steps; the first state, 3554416254, gives 211.
    for (uint8_t& b : edits) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    Write(root / "import_model" / ("edits" + std::to_string(i)), edits);
  }
  return 0;
}
