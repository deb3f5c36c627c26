/*
 * Turns floats, bytes and single-byte texts into values that JSON can carry, and computes the
 * CRC-32 of a run of bytes.
 */
#include "cli/json_out.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/codepage.h"

nlohmann::ordered_json FloatJson(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest text that reads back to this float, carried as the double it spells.
  char buf[32];
  // For 0.1f the text is "0.1", read back as the double 0.1; widening the float directly would
  // print as 0.10000000149011612.
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  *res.ptr = '\0';
  return std::strtod(buf, nullptr);
}

std::string HexText(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string TextJson(std::string_view cp1252) { return Cp1252ToUtf8(cp1252); }

uint32_t Crc32(std::span<const uint8_t> bytes) {
  // One CRC step per byte value, low bit first. A local static is built once, even when several
  // threads call at the same time.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  // The sum starts with all bits set and is inverted at the end, so empty input gives 0.
  return crc ^ 0xFFFFFFFFu;
}
