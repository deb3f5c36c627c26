#pragma once
// An edited level: the triangles of a mesh file laid onto the level as it is,
// so that what was not edited stays as it was.
//
// The file's vertices are matched to the level's (by the numbers our export
// gives them, else by where they are), its triangles to the parts their
// vertices come from, and the level is patched: a vertex that survives keeps
// its place in its part's order, its damage offsets, its "$n", its normal and
// texture coordinates unless the file changed them, and its own position in
// every animation frame; new vertices follow their part's; deleted ones go. A
// part stays a part: it is split (into parts that take its fields) only when
// it outgrows 256 vertices or its triangles now have two materials, and never
// merged with another.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "exchange/level_geometry.h"
#include "exchange/mesh_build.h"

class CEntry;

struct LevelEdit {
  // What the level becomes; none when it already holds exactly the file's
  // triangles (to within a float step or two of its positions).
  std::optional<LevelGeometry> geometry;
  // "unchanged", or what changed: "edited: 180 → 186 vertices, 348 → 352
  // triangles, part 2 split in two, 1 animation frame carried, …".
  std::string report;
};

// The soup is in the level's own space. Triangles of a material the document
// lacks take the material of the part they land in, and the report names it.
// Raises MeshFormatError for a file the level cannot take (more parts than a
// level numbers, no part to take the fields of new parts from).
// `transform`: the level's "tr" as the file gives it; none keeps the level's.
LevelEdit EditLevel(const CEntry& object, int32_t level, const MeshSoup& soup, const MaterialNames& names,
                    const LevelLists& lists, const std::optional<std::array<float, 16>>& transform = std::nullopt);
