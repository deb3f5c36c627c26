#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/entry.h"
#include "core/vectors.h"
#include "records/part.h"

// How parts turn into geometry; the 3D preview and the ARP exchange both use this.

// The level's part entries 0, 1, 2, ... up to the first missing part number.
std::vector<std::shared_ptr<CEntry>> LevelParts(const CEntry& object, int32_t level);

// The positions of a level for an animation: the undamaged "vt" list, or a copy
// of it with the damaged list's offsets added. Null when the level has no
// undamaged "vt" entry for the animation.
std::shared_ptr<const CVector4> LevelPositions(const CEntry& object, int32_t level, int32_t anim, bool damaged);

// The part's first vertex in the level's position list (info row 0), 0 without that row.
int32_t PartVertexBase(const CPart& part);

// The part's triangles as absolute vertex numbers: three bytes of the vertex
// index list per triangle, each relative to the part's first vertex; a
// trailing incomplete triangle is left out. Empty without a vertex index list.
std::vector<std::array<int32_t, 3>> PartTriangles(const CPart& part);
