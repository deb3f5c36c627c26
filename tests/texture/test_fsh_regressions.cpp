// Inputs the FSH, PNG and DDS fuzz targets once found troublesome, replayed the way they use them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fixtures/picture_imports.h"
#include "fixtures/temp_dir.h"
#include "texture/fsh.h"

namespace fs = std::filesystem;

namespace {
std::vector<fs::path> Findings(const char* kind) {
  const fs::path dir = fs::path(BRINDLE_SOURCE_DIR) / "tests/fixtures/regressions" / kind;
  std::vector<fs::path> files;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}
}  // namespace

TEST(FshRegressions, FormerFindingsAreReadOrRefused) {
  for (const fs::path& path : Findings("fsh")) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> bytes = fixtures::ReadBytes(path.string());
    texture::FshFile f;
    try {
      f = texture::ParseFsh(bytes);
    } catch (const DamagedFileError&) {
      continue;
    }
    for (size_t i = 0; i < f.images.size(); ++i) {
      if (!f.images[i].showable) continue;
      for (int level = 0; level <= f.images[i].mipmaps; ++level) EXPECT_NO_THROW(texture::DecodeImage(f, i, level));
      texture::Rgba picture{4, 4, texture::PixelBytes(64, 0x80)};
      try {
        const texture::FshFile back = texture::ParseFsh(texture::ReplaceImageFromRgba(bytes, i, picture));
        EXPECT_TRUE(back.images.at(i).problem.empty()) << back.images.at(i).problem;
      } catch (const BrindleError&) {
      }
    }
  }
}

// PNG and DDS files the fuzz targets found, taken into every kind of image as the targets take them.
TEST(FshRegressions, FormerPictureFindingsAreTakenOrRefused) {
  for (const auto& [kind, import] : {std::pair{"png", &fixtures::ImportPngBytes}, std::pair{"dds", &fixtures::ImportDdsBytes}})
    for (const fs::path& path : Findings(kind)) {
      SCOPED_TRACE(path.filename().string());
      // The first byte is the image the fuzz target picked; every image is tried.
      const std::vector<uint8_t> bytes = fixtures::ReadBytes(path.string());
      if (bytes.empty()) continue;
      for (size_t image = 1; image <= fixtures::kPictureImportTargetCount; ++image)
        EXPECT_EQ(import(std::span(bytes).subspan(1), image), "") << "image " << image;
    }
}
