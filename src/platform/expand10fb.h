#pragma once
#include <cstdint>
#include <optional>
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

// What the header of a compressed image says: its own length and the size of
// the image it expands to. nullopt where the bytes are too short to hold it.
struct CompressedHeader {
  uint64_t headerBytes = 0;
  uint64_t expanded = 0;
  // The most bytes the commands can take to make the expanded image (no
  // command makes less than four bytes of image of five of input), so that
  // bytes past this can never be read.
  uint64_t MostBytes() const { return headerBytes + expanded + expanded / 4 + 8; }
};
std::optional<CompressedHeader> ReadCompressedHeader(std::span<const uint8_t> head);
