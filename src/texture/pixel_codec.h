#pragma once
// The pixel kinds and palette records, one small routine each; used by the
// container code. Callers have checked that the bytes are there.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "texture/fsh.h"

namespace texture::detail {

// Decodes one level of width × height pixels from data (at least
// LevelBytes(kind, width, height) bytes) into out (width * height * 4 bytes).
// For P8, palette holds RGBA colours; returns false when an index lies past
// its end (nothing else can fail).
bool DecodeLevelInto(PixelKind kind, const uint8_t* data, int width, int height, std::span<const uint8_t> palette,
                     uint8_t* out);

// Bytes of one colour in a palette record.
uint32_t PaletteEntryBytes(uint8_t paletteId);
// The colours of a palette record as RGBA; on failure returns the reason.
std::string DecodePalette(uint8_t paletteId, std::span<const uint8_t> data, uint32_t count,
                          std::vector<uint8_t>& colours);
// The record bytes of RGBA colours.
std::vector<uint8_t> EncodePalette(uint8_t paletteId, std::span<const uint8_t> colours);
// The colours as they come back from the palette record.
std::vector<uint8_t> RoundThroughPalette(uint8_t paletteId, std::span<const uint8_t> colours);

// Index of the palette colour nearest to each pixel (the first of equal ones).
std::vector<uint8_t> MapToPalette(const Rgba& picture, std::span<const uint8_t> palette);

// The size of a mipmap level: half the size of the one before, at least 1.
inline int LevelDimension(int size, int level) { return size >> level > 0 ? size >> level : 1; }
// Bytes of the levels 0..levels-1 together.
uint64_t LevelsBytes(PixelKind kind, int width, int height, int levels);

// Peeks the expanded size a 10 FB stream declares (0 when it has no valid header).
uint64_t DeclaredExpandedSize(std::span<const uint8_t> stream);

// Mipmap count a picture of this size can have (down to 1 × 1).
int MaxMipmaps(int width, int height);

}  // namespace texture::detail
