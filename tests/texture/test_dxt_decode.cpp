#include <gtest/gtest.h>
#include <squish.h>

#include <random>
#include <vector>

#include "texture/fsh.h"
#include "texture/pixel_codec.h"

// Our block decoder gives exactly what libsquish gives, for every kind and for
// pictures whose edges cut the blocks: random blocks, and the blocks whose
// two colours are equal or swapped, where the three-colour form of DXT1 and
// the six-value form of DXT5's alpha begin.
TEST(DxtDecode, SameAsLibsquishToTheByte) {
  std::mt19937 rng(7);
  const struct {
    texture::PixelKind kind;
    int flags;
    size_t blockBytes;
  } kinds[] = {{texture::PixelKind::DXT1, squish::kDxt1, 8},
               {texture::PixelKind::DXT3, squish::kDxt3, 16},
               {texture::PixelKind::DXT5, squish::kDxt5, 16}};
  for (const auto& k : kinds)
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {4, 4}, {5, 7}, {64, 32}, {33, 9}}) {
      SCOPED_TRACE(std::string(texture::KindName(k.kind)) + " " + std::to_string(w) + "x" + std::to_string(h));
      const size_t blocks = size_t((w + 3) / 4) * size_t((h + 3) / 4);
      std::vector<uint8_t> data(blocks * k.blockBytes);
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
      // Some blocks with equal colours, and some with the colour order swapped.
      for (size_t i = 0; i < blocks; i += 3) {
        uint8_t* colour = &data[i * k.blockBytes + (k.blockBytes - 8)];
        if (i % 2) {
          colour[2] = colour[0], colour[3] = colour[1];
        } else {
          std::swap(colour[0], colour[2]);
          std::swap(colour[1], colour[3]);
        }
        if (k.kind == texture::PixelKind::DXT5) std::swap(data[i * 16], data[i * 16 + 1]);
      }
      std::vector<uint8_t> ours(size_t(w) * size_t(h) * 4, 1), theirs(ours.size(), 1);
      ASSERT_TRUE(texture::detail::DecodeLevelInto(k.kind, data.data(), w, h, {}, ours.data()));
      squish::DecompressImage(theirs.data(), w, h, data.data(), k.flags);
      EXPECT_EQ(ours, theirs);
    }
}
