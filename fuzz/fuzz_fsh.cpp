// Any bytes as an FSH file: reading either refuses them or reports every image,
// and a look without keeping the bytes finds the same;
// every level it calls showable decodes; replacing an image either refuses or
// gives a file whose replaced image reads back without problems.
#include <cstdlib>

#include "common/errors.h"
#include "texture/fsh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> blob(data, size);
  texture::FshFile f;
  try {
    f = texture::ParseFsh(blob);
  } catch (const DamagedFileError&) {
    try {
      texture::InspectFsh(blob);
    } catch (const DamagedFileError&) {
      return 0;
    }
    std::abort();
  }
  // A look that keeps no bytes finds the same.
  const texture::FshFile look = texture::InspectFsh(blob);
  if (!look.bytes.empty() || look.problems != f.problems || look.images.size() != f.images.size()) std::abort();
  for (size_t i = 0; i < f.images.size(); ++i)
    if (look.images[i].problem != f.images[i].problem || look.images[i].showable != f.images[i].showable)
      std::abort();
  for (size_t i = 0; i < f.images.size(); ++i) {
    const texture::FshImage& img = f.images[i];
    if (!img.showable) continue;
    for (int level = 0; level <= img.mipmaps; ++level) {
      const texture::Rgba p = texture::DecodeImage(f, i, level);
      if (p.pixels.size() != size_t(p.width) * size_t(p.height) * 4) std::abort();
    }
  }
  for (size_t i = 0; i < f.images.size(); ++i) {
    if (!f.images[i].HasPicture()) continue;
    texture::Rgba picture{4, 4, texture::PixelBytes(64, 0)};
    for (size_t k = 0; k < picture.pixels.size(); ++k) picture.pixels[k] = static_cast<uint8_t>(k * 37);
    std::vector<uint8_t> out;
    try {
      out = texture::ReplaceImageFromRgba(blob, i, picture);
    } catch (const BrindleError&) {
      break;
    }
    const texture::FshFile back = texture::ParseFsh(out);
    if (back.images.size() != f.images.size() || !back.images[i].problem.empty() || back.images[i].width != 4)
      std::abort();
    break;
  }
  return 0;
}
