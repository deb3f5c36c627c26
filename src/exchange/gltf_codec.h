#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange/level_geometry.h"
#include "exchange/mesh_build.h"

// glTF 2.0 in and out.

struct GltfLevel {
  std::string name;  // node name (UTF-8)
  std::string objectName;
  int32_t level = 0;
  LevelGeometry geometry;
};
struct GltfObject {
  std::string name;
  std::vector<GltfLevel> levels;
};

// A file of one node per level (`asModel` false: the levels of objects[0] as
// top-level nodes) or of a node per object with a child node per level.
std::vector<uint8_t> GltfBytes(const std::vector<GltfObject>& objects, bool asModel, const MaterialNames& names,
                               bool binary);

// What a glTF file gives a level: our own level restored exactly when the file
// holds one level node written by GltfBytes and not changed since, else the
// triangles of every mesh in the scene with node transforms baked in.
struct GltfImport {
  bool exact = false;
  LevelGeometry geometry;  // when exact
  MeshSoup soup;           // otherwise
  // The level's transform, when the file's level node still carries it.
  std::optional<std::array<float, 16>> transform;
};
// Raises MeshFormatError for a file that is not sound glTF.
GltfImport ReadGltf(const std::vector<uint8_t>& bytes, bool binary, const std::string& baseDir);
