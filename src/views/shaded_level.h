#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "core/vectors.h"

class CEntry;
class CVector2;
class CVector4;

// Triangles drawn alike: the parts of one material that all have normals (or
// none) and all have texture coordinates (or none).
struct ShadedGroup {
  int32_t material = 0;
  bool smooth = false;    // shaded with the level's normals; flat from the triangles otherwise
  bool textured = false;  // has texture coordinates
  uint32_t firstIndex = 0, indexCount = 0;  // into ShadedLevel::indices, whole triangles
  uint32_t firstEdge = 0, edgeCount = 0;    // into ShadedLevel::edges, two per line
};

// What the shaded preview draws of one level for an animation and damage
// state, prepared once when the level or its state changes. One vertex number
// reaches a position, a normal and a texture coordinate alike: the document's
// lists go to the graphics card as they are, and only the vertices of a part
// whose normal or texture range does not start at its first vertex are copied
// behind them. Groups follow one another in the index list ordered by
// (smooth, textured, material), so that a frame draws in a few calls.
struct ShadedLevel {
  std::shared_ptr<const CVector4> positions;  // none: the level has no "vt" list for the animation
  std::shared_ptr<const CVector4> normals;
  std::shared_ptr<const CVector2> uv;
  // The copied vertices, numbered from the positions' count on.
  std::vector<Vector4> extraPositions, extraNormals;
  std::vector<Vector2> extraUV;
  std::vector<uint32_t> indices, edges;
  std::vector<ShadedGroup> groups;
  std::vector<int32_t> materials;  // each material the parts use, once, in the order of the parts
  // The largest distance of a drawn vertex from the origin: no turn can move
  // one further, so depth never clips the model.
  float radius = 1;
  int partsWithoutIndices = 0;  // parts that have no vertex index list

  size_t TriangleCount() const { return indices.size() / 3; }
  // The lists' own elements, then the copies.
  uint32_t VertexCount() const;
  Vector4 Position(uint32_t vertex) const;
  Vector4 Normal(uint32_t vertex) const;  // zero where there is none
  Vector2 UV(uint32_t vertex) const;      // zero where there is none
};

// Triangles (three vertex numbers each) gathered by the group they are drawn
// in, keyed (smooth, textured, material): the order groups follow one another.
using ShadedGroupKey = std::tuple<bool, bool, int32_t>;
using ShadedTriangles = std::map<ShadedGroupKey, std::vector<uint32_t>>;

// Appends the triangles to the level's index list group after group, each
// triangle's three edges to its edge list, and a ShadedGroup for each key.
void AddGroups(ShadedLevel& level, const ShadedTriangles& triangles);

// Reads one level as the wireframe reads it: the same positions, and the
// triangles it draws. A triangle naming a vertex beyond the list is left out
// and reported once through the core's message (as the wireframe does); one
// naming a vertex that is no number is left out silently. A part is smooth
// when its normal range holds every vertex its triangles use, and textured
// when its texture range does.
ShadedLevel BuildShadedLevel(const CEntry& object, int32_t level, int32_t anim, bool damaged);
