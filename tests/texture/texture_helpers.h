#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "texture/fsh.h"

namespace texture_test {

using texture::Rgba;

// A picture drawn pixel by pixel.
inline Rgba Draw(int width, int height, const std::function<std::array<uint8_t, 4>(int x, int y)>& pixel) {
  Rgba p;
  p.width = width, p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto c = pixel(x, y);
      p.pixels.insert(p.pixels.end(), c.begin(), c.end());
    }
  return p;
}

// Widening of n-bit channel values as the pixel kinds store them.
inline uint8_t Wide5(int v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Wide6(int v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
inline uint8_t Wide4(int v) { return static_cast<uint8_t>(v * 17); }

// The largest difference of any channel of any pixel, and the mean difference.
struct Difference {
  int most = 0;
  double mean = 0;
};
inline Difference Compare(const Rgba& a, const Rgba& b) {
  Difference d;
  if (a.pixels.size() != b.pixels.size()) return {256, 256};
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const int diff = std::abs(int{a.pixels[i]} - int{b.pixels[i]});
    d.most = std::max(d.most, diff);
    d.mean += diff;
  }
  d.mean /= static_cast<double>(a.pixels.size());
  return d;
}

// Little-endian writes into a byte vector, for damaging files on purpose.
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// A file of one image laid out by hand: its bitmap record, then an optional
// palette record (id, colour count, bytes).
struct HandPalette {
  uint8_t id = 0;
  uint16_t colours = 0;
  std::vector<uint8_t> bytes;
};
inline std::vector<uint8_t> HandFile(uint8_t id, uint16_t width, uint16_t height, const std::vector<uint8_t>& data,
                                     const HandPalette& palette = {}, uint16_t mipmaps = 0) {
  std::vector<uint8_t> b = {'S', 'H', 'P', 'I', 0, 0, 0, 0, 1, 0, 0, 0, 'G', 'I', 'M', 'X', 't', 'e', 's', 't', 24, 0, 0, 0};
  const size_t header = b.size();
  b.resize(header + 16, 0);
  b[header] = id;
  Put16(b, header + 4, width);
  Put16(b, header + 6, height);
  Put16(b, header + 14, static_cast<uint32_t>(mipmaps << 12));
  b.insert(b.end(), data.begin(), data.end());
  if (palette.id) {
    const size_t next = b.size() - header;
    b[header + 1] = static_cast<uint8_t>(next), b[header + 2] = static_cast<uint8_t>(next >> 8);
    const size_t at = b.size();
    b.resize(at + 16, 0);
    b[at] = palette.id;
    Put16(b, at + 4, palette.colours);
    Put16(b, at + 6, 1);
    b.insert(b.end(), palette.bytes.begin(), palette.bytes.end());
  }
  Put32(b, 4, static_cast<uint32_t>(b.size()));
  return b;
}

// The message of the error f raises, or "accepted".
inline std::string RefusalOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const BrindleError& e) {
    return e.what();
  }
  return "accepted";
}

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

}  // namespace texture_test
