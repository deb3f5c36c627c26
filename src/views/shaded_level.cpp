/*
 * Turns the parts of one level into triangles and edges with 32-bit vertex numbers, gathered in
 * groups that can be drawn together. BuildShadedLevel shares the document's position, normal and
 * texture lists, turns each part's index bytes into absolute numbers, and copies vertices only
 * where the part's ranges start at different places. AddGroups then flattens the groups into the
 * index and edge lists. The accessors of ShadedLevel hide whether a vertex lies in a shared list
 * or among the copies.
 */
#include "views/shaded_level.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <tuple>

#include "core/entry.h"
#include "records/geometry.h"
#include "records/part.h"

namespace {

template <class List>
std::shared_ptr<const List> ListOf(const CEntry& object, int32_t id, int32_t level) {
  const auto e = object.GetDataEntry(id, level);
  const List* list = e ? e->DataAs<List>() : nullptr;
  // Shares the entry's payload, so the list lives as long as the preview uses it.
  return list ? std::shared_ptr<const List>(e->Data, list) : nullptr;
}

bool Finite(const Vector4& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

// Whether the part's range of a list holds every byte from lowest to highest;
// base is then the element that index byte 0 names.
bool RangeHolds(const CPart& part, int32_t rowId, int64_t listCount, int lowest, int highest, int64_t& base) {
  const auto row = part.GetInfoRow(rowId);
  if (!row) return false;
  // May be negative, and is set even when the check below fails, so callers use it only after a
  // true result.
  base = row->OffsIndex();
  // Only the bytes really used count. With base 100 and bytes 2 to 9, a list of 110 elements is
  // long enough (109 < 110) and one of 109 is not.
  return base + lowest >= 0 && base + highest < listCount;
}

}  // namespace

uint32_t ShadedLevel::VertexCount() const {
  return static_cast<uint32_t>((positions ? positions->Count() : 0) + extraPositions.size());
}

Vector4 ShadedLevel::Position(uint32_t vertex) const {
  const auto n = static_cast<uint32_t>(positions ? positions->Count() : 0);
  // With 100 positions, vertex 102 is the copy at index 2.
  return vertex < n ? positions->Records()[vertex] : extraPositions.at(vertex - n);
}

Vector4 ShadedLevel::Normal(uint32_t vertex) const {
  const auto n = static_cast<uint32_t>(positions ? positions->Count() : 0);
  if (vertex >= n) return extraNormals.at(vertex - n);
  // The normal list may be shorter than the positions; a vertex beyond its end gets zero.
  return normals && vertex < static_cast<uint32_t>(normals->Count()) ? normals->Records()[vertex] : Vector4{};
}

Vector2 ShadedLevel::UV(uint32_t vertex) const {
  const auto n = static_cast<uint32_t>(positions ? positions->Count() : 0);
  if (vertex >= n) return extraUV.at(vertex - n);
  return uv && vertex < static_cast<uint32_t>(uv->Count()) ? uv->Records()[vertex] : Vector2{};
}

ShadedLevel BuildShadedLevel(const CEntry& object, int32_t level, int32_t anim, bool damaged) {
  ShadedLevel out;
  const auto parts = LevelParts(object, level);
  out.positions = LevelPositions(object, level, anim, damaged);
  // Nothing can be drawn without positions, but the parts lacking an index list are still counted.
  if (!out.positions) {
    for (const auto& pe : parts)
      if (const CPart* p = pe->DataAs<CPart>(); p && !p->GetIndexData(index_ids::kVertexIndices))
        ++out.partsWithoutIndices;
    return out;
  }
  out.normals = ListOf<CVector4>(object, ids::kNormals, level);
  out.uv = ListOf<CVector2>(object, ids::kUV, level);
  const std::span<const Vector4> v = out.positions->Records();
  const std::span<const Vector4> nm = out.normals ? out.normals->Records() : std::span<const Vector4>();
  const std::span<const Vector2> uv = out.uv ? out.uv->Records() : std::span<const Vector2>();
  const auto count = static_cast<int64_t>(v.size());

  // Lets the triangle loop skip its test of each corner when every position is finite.
  bool allFinite = true;
  double farthest = 0;
  for (const Vector4& p : v) {
    if (!Finite(p)) {
      allFinite = false;
      continue;
    }
    // Squared in double, since the square of a large float such as 1e30 overflows a float.
    farthest = std::max(farthest, double(p.X) * p.X + double(p.Y) * p.Y + double(p.Z) * p.Z);
  }
  farthest = std::sqrt(farthest);
  // Never zero, because the renderer divides by it: a level whose vertices all lie at the origin
  // gets 1. All finite positions count, including those no triangle uses.
  out.radius = farthest > 0 ? static_cast<float>(std::min<double>(farthest, std::numeric_limits<float>::max())) : 1.0f;

  ShadedTriangles groups;
  std::vector<uint32_t> corners;  // one part's, absolute
  bool reported = false;
  for (const auto& pe : parts) {
    const CPart* p = pe->DataAs<CPart>();
    if (!p) continue;
    const auto ix = p->GetIndexData(index_ids::kVertexIndices);
    if (!ix) {
      ++out.partsWithoutIndices;
      continue;
    }
    // Entered before the triangles are checked, so a part whose triangles are all left out still
    // lists its material.
    if (std::ranges::find(out.materials, int32_t{p->MaterialIndex}) == out.materials.end())
      out.materials.push_back(p->MaterialIndex);

    const std::span<const uint8_t> bytes = ix->GetData();
    // Bytes after the last whole triangle are ignored: 10 bytes give 9.
    const size_t whole = bytes.size() / 3 * 3;
    const int64_t base = PartVertexBase(*p);
    corners.clear();
    int lowest = 255, highest = 0;
    for (size_t k = 0; k < whole; k += 3) {
      // The sum is kept in 64 bits so that a negative or too large number shows up in the check
      // below instead of wrapping round.
      const std::array<int64_t, 3> c = {base + bytes[k], base + bytes[k + 1], base + bytes[k + 2]};
      bool inside = true;
      for (const int64_t corner : c)
        if (corner < 0 || corner >= count) {
          inside = false;
          if (!reported) {
            reported = true;
            // Called for the message it sends, not for its result. The flag spans all parts, so a
            // level reports one bad corner at most.
            out.positions->Item(static_cast<int32_t>(std::clamp<int64_t>(corner, INT32_MIN, INT32_MAX)));
          }
        }
      if (!inside) continue;
      if (!allFinite && !(Finite(v[size_t(c[0])]) && Finite(v[size_t(c[1])]) && Finite(v[size_t(c[2])]))) continue;
      for (size_t i = 0; i < 3; ++i) {
        corners.push_back(static_cast<uint32_t>(c[i]));
        // Taken from kept triangles only, so one that was left out cannot cost the part its
        // normals or texture coordinates.
        lowest = std::min<int>(lowest, bytes[k + i]);
        highest = std::max<int>(highest, bytes[k + i]);
      }
    }
    // With no corners, lowest (255) lies above highest (0) and the range checks would mean
    // nothing.
    if (corners.empty()) continue;

    int64_t normalBase = 0, uvBase = 0;
    const bool smooth = out.normals && RangeHolds(*p, info_ids::kNormals, int64_t(nm.size()), lowest, highest, normalBase);
    const bool textured = out.uv && RangeHolds(*p, info_ids::kUV, int64_t(uv.size()), lowest, highest, uvBase);
    if ((smooth && normalBase != base) || (textured && uvBase != base)) {
      // Its normals or texture coordinates lie elsewhere than its positions:
      // its vertices are copied with theirs, numbered behind the lists.
      std::array<uint32_t, 256> copied;
      // Indexed by the part's index byte; UINT32_MAX marks a vertex not copied yet, so triangles
      // that share a vertex share its copy too.
      copied.fill(UINT32_MAX);
      for (uint32_t& corner : corners) {
        // Gives back the index byte: with base 10, corner 13 is byte 3, and a normalBase of 40
        // then finds its normal at 43.
        const auto b = static_cast<size_t>(corner - base);
        if (copied[b] == UINT32_MAX) {
          // With 500 positions and 20 copies so far, the next copy is vertex 520. The three lists
          // grow together, a missing normal or coordinate being filled with zero, so one number
          // fits them all.
          copied[b] = static_cast<uint32_t>(count + int64_t(out.extraPositions.size()));
          out.extraPositions.push_back(v[corner]);
          out.extraNormals.push_back(smooth ? nm[size_t(normalBase) + b] : Vector4{});
          out.extraUV.push_back(textured ? uv[size_t(uvBase) + b] : Vector2{});
        }
        corner = copied[b];
      }
    }
    // The map orders false before true, so flat groups come before smooth ones and, within those,
    // untextured before textured.
    auto& group = groups[{smooth, textured, p->MaterialIndex}];
    group.insert(group.end(), corners.begin(), corners.end());
  }

  AddGroups(out, groups);
  return out;
}

void AddGroups(ShadedLevel& level, const ShadedTriangles& triangles) {
  size_t total = 0;
  for (const auto& [key, tris] : triangles) total += tris.size();
  level.indices.reserve(level.indices.size() + total);
  const size_t edgesBefore = level.edges.size();
  // Sized once for all groups, so that the write pointer taken next stays valid through the loop.
  level.edges.resize(edgesBefore + total * 2);
  uint32_t* edge = level.edges.data() + edgesBefore;
  for (const auto& [key, tris] : triangles) {
    ShadedGroup g;
    std::tie(g.smooth, g.textured, g.material) = key;
    g.firstIndex = static_cast<uint32_t>(level.indices.size());
    g.indexCount = static_cast<uint32_t>(tris.size());
    // Holds only while the edge list is exactly twice as long as the index list, before this call
    // as well. A group starting at index 30 has its edges from 60.
    g.firstEdge = g.firstIndex * 2;
    g.edgeCount = g.indexCount * 2;
    level.indices.insert(level.indices.end(), tris.begin(), tris.end());
    for (size_t k = 0; k < tris.size(); k += 3) {
      const uint32_t a = tris[k], b = tris[k + 1], c = tris[k + 2];
      edge[0] = a, edge[1] = b, edge[2] = b, edge[3] = c, edge[4] = c, edge[5] = a;
      edge += 6;
    }
    level.groups.push_back(g);
  }
}
