#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

// SHA-256 of a block of bytes, as lower-case hex: what `sha256sum` prints for
// the same file, so that a user and we can tell a file by it.
std::string Sha256Hex(std::span<const uint8_t> bytes);
