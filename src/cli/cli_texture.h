#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What `dump` shows of a texture entry's FSH bytes: each image's name, kind,
// size and mipmaps, or why it (or the whole file) cannot be read.
nlohmann::ordered_json TextureJson(std::span<const uint8_t> blob);
