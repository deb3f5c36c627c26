#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "core/vectors.h"

class CEntry;

// One level's geometry outside the document: what an ARP file carries, and what
// every mesh format is turned into before it reaches a level. Reading a level
// into this form and importing it back go through the two functions below, so
// every format follows the same rules about what is replaced and what is kept.

// The info row Ids of a part's four ranges, in the order of GeometryPart::ranges.
inline constexpr std::array<int32_t, 4> kRangeRowIds = {0, 1, 2, 0x246E};

struct GeometryPart {
  // The part's MaterialIndex; none keeps the level's part 0's. Carried in 32
  // bits, as files give it; a value beyond 16 bits is refused on import.
  std::optional<int32_t> material;
  std::array<float, 4> sphere{};  // X, Y, Z, R
  // First element and element count of the vertex, normal, texture-coordinate
  // and "$n" ranges.
  std::array<std::array<int32_t, 2>, 4> ranges{};
  // The vertex index list (index Id 0x4976) and the second index list (0x4975);
  // empty means the file has none.
  std::vector<uint8_t> vertexIndices, secondIndices;
};

struct LevelGeometry {
  // The level's "tr" matrix, row by row; none keeps the level's.
  std::optional<std::array<float, 16>> transform;
  // The lists of animation index 0. An empty list leaves the level's entry as it
  // is, except the damage offsets: empty gives one zero offset per position.
  std::vector<Vector4> positions, damage, normals, dollarN;
  std::vector<Vector2> uv;
  std::vector<GeometryPart> parts;
  // Positions of animation indices 1, 2, ... (export only: an import never
  // touches other animations).
  std::vector<std::vector<Vector4>> animations;
};

// A value of the geometry that a level cannot store (a material number beyond
// 16 bits, a range beyond its byte fields, too many parts). what() is the bare
// reason; each format puts its own message in front.
class GeometryValueError : public BrindleError {
 public:
  using BrindleError::BrindleError;
};

// The level as an export sees it. Raises BrindleError for a part entry that is
// not a geometry part.
LevelGeometry ReadLevelGeometry(const CEntry& object, int32_t level);

// Replaces the content of every listed level by the geometry: all levels or
// none. Each imported part starts as a copy of the level's former part 0 and
// takes the part's values; every index blob of a part keeps the entry's Count
// length (a list the geometry does not give is taken over from part 0, cut or
// padded with zero bytes to it). Raises GeometryValueError for values that cannot
// be stored, BrindleError for a level without part 0; nothing changes then.
void ImportLevelGeometry(const LevelGeometry& geometry, CEntry& object, const std::vector<int32_t>& levels);

// An entry's Length is stored in 24 signed bits of its record.
inline constexpr int64_t kMaxEntryLength = (int64_t{1} << 23) - 1;
// Part numbers are the low 12 bits of a part entry's index.
inline constexpr int32_t kMaxParts = 4096;
