#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "exchange/level_geometry.h"
#include "exchange/mesh_build.h"
#include "exchange/model_textures.h"

// glTF 2.0 in and out.
//
// A level node's extras ("brindle") carry what glTF does not: the object and
// level it stands for, the level's "tr" matrix, the lists' record counts and
// entry Lengths, a hash of the lists as written, and every part entry whole
// (its entry fields, its place among the level's parts, its record up to the
// index lists, and each index list: "tris" where the part's primitive gives
// it back, "=k" where it equals the part's list k, or hex). Every array holds
// values of one type, as Blender keeps only such arrays through a round trip.

struct GltfLevel {
  std::string name;        // node name (UTF-8)
  std::string objectName;  // the object's name as the file holds it (UTF-8)
  int32_t objectNumber = 0;  // its position in the object list, from 1
  int32_t level = 0;
  LevelGeometry geometry;
  // Where set, what gives the geometry when the level's node is written (so
  // that a whole model is never held at once).
  std::function<LevelGeometry()> read;
};
using GltfEffect = EffectRecord;

struct GltfObject {
  std::string name;  // node name (UTF-8)
  std::vector<GltfLevel> levels;
  std::optional<GltfEffect> effect;
};

// Where a file being written goes, piece by piece.
using GltfSink = std::function<void(std::span<const uint8_t>)>;

// Images for the materials: a glb holds them; a .gltf names PNG files beside
// it, "<fileStem>-<material>-<image>.png", which the caller writes.
struct GltfImages {
  std::vector<MaterialTexture> textures;
  std::string fileStem;
};

// A file of one node per level (`asModel` false: the levels of objects[0] as
// top-level nodes) or of a node per object with a child node per level; a glb
// when `binary`. Returns the image files a .gltf names (name, bytes). Raises
// MeshFormatError for a glb larger than 4 GiB.
std::vector<std::pair<std::string, std::vector<uint8_t>>> WriteGltf(const std::vector<GltfObject>& objects,
                                                                    bool asModel, const MaterialNames& names,
                                                                    bool binary, const GltfSink& write,
                                                                    const GltfImages& images = {});
// The same in memory.
std::vector<uint8_t> GltfBytes(const std::vector<GltfObject>& objects, bool asModel, const MaterialNames& names,
                               bool binary);

// Every node with a mesh in the file's scene, in the order of the scene's
// tree. External buffers are read from the glTF's own folder and below only
// (`baseDir`; empty for a file that may name none). Raises MeshFormatError
// for a file that is not sound glTF, or that would make more triangles than
// its size can honestly hold.
std::vector<MeshNode> ReadGltf(const std::vector<uint8_t>& bytes, bool binary, const std::string& baseDir);
