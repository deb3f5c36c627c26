#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// JSON building blocks of the dump: floats that read back to the same 32-bit
// value, hex blobs, and single-byte texts turned into UTF-8.
nlohmann::ordered_json FloatJson(float value);
std::string HexText(const std::vector<uint8_t>& bytes);
std::string TextJson(std::string_view cp1252);
uint32_t Crc32(const std::vector<uint8_t>& bytes);
