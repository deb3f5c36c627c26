// Inputs the FSH fuzz target once found troublesome, replayed the way it uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fixtures/temp_dir.h"
#include "texture/fsh.h"

namespace fs = std::filesystem;

TEST(FshRegressions, FormerFindingsAreReadOrRefused) {
  const fs::path dir = fs::path(BRINDLE_SOURCE_DIR) / "tests/fixtures/regressions/fsh";
  std::vector<fs::path> files;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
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
