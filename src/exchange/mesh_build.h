#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exchange/level_geometry.h"

// Triangles from a mesh file, already in the level's space, on their way to a
// level: grouped by material, identical vertices joined, split into parts.

struct MeshVertex {
  float p[3] = {0, 0, 0};
  float n[3] = {0, 0, 0};
  float uv[2] = {0, 0};
  float dollarN[4] = {0, 0, 0, 0};
  float damage[3] = {0, 0, 0};
};

struct MeshGroup {
  std::string materialName;             // as the file names the material (UTF-8)
  std::optional<int32_t> materialExtra;  // our own number, when the file carries it
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;  // three per triangle
};

struct MeshSoup {
  std::vector<MeshGroup> groups;
  bool hasNormals = false, hasUV = false, hasDollarN = false, hasDamage = false;
  std::vector<std::string> warnings;  // appended to the report
};

// Document material names (UTF-8) by material number ("mt" entry Index).
using MaterialNames = std::map<int32_t, std::string>;

// Builds the level geometry: identical vertices joined, missing normals computed,
// parts of at most 256 vertices with bounding spheres that hold them. Raises
// MeshFormatError without triangles or with more parts than a level numbers.
// `report` receives the one-line summary.
LevelGeometry BuildLevelFromSoup(MeshSoup soup, const MaterialNames& names, std::string& report);

// "3,204"
std::string Thousands(uint64_t n);
// "1 part", "3,204 triangles"
std::string Counted(uint64_t n, const char* noun);
