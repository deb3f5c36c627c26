#pragma once
#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// JSON building blocks of the dump: floats that read back to the same 32-bit
// value, hex blobs, and single-byte texts turned into UTF-8.
nlohmann::ordered_json FloatJson(float value);
std::string HexText(std::span<const uint8_t> bytes);
std::string TextJson(std::string_view cp1252);
uint32_t Crc32(std::span<const uint8_t> bytes);
