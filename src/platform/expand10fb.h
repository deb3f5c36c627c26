#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/shared_bytes.h"

// Expansion of 0x10FB-compressed images.

// True when the bytes start with the two-byte mark 10 FB that opening looks for.
bool IsCompressedImage(std::span<const uint8_t> bytes);

// Expands a whole compressed image (header, commands, stop command) into the
// complete expanded image. Every literal run, every copy distance and the final
// size are checked against the buffers; a bad stream raises DamagedFileError
// and nothing else happens.
std::vector<uint8_t> Decompress(std::span<const uint8_t> compressed);
// The same into a block that the document reads and shares as it is.
CSharedBytes DecompressShared(std::span<const uint8_t> compressed);
