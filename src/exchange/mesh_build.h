#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/thousands.h"
#include "exchange/level_geometry.h"

// Triangles from a mesh file on their way to a level: grouped by material
// (and by the part they came from, where the file says), each vertex with the
// level vertex it was exported as, where the file carries that.

// A level vertex's number as two floats that other programs carry along with
// the vertex (a second UV map): the number itself, and a check value that no
// blend of two numbers' values gives, so that a vertex a program made between
// two others (a subdivision) is not taken for one of ours. Exact as floats up
// to 2^24, and through a program that turns V upside down and back.
std::array<float, 2> VertexCode(uint32_t number);
// The number, or none for a pair that is not one of ours.
std::optional<uint32_t> VertexNumber(float u, float v);
inline constexpr uint32_t kMostCodedVertices = 1u << 24;

struct MeshVertex {
  float p[3] = {0, 0, 0};
  float n[3] = {0, 0, 0};
  float uv[2] = {0, 0};
  float dollarN[4] = {0, 0, 0, 0};
  float damage[3] = {0, 0, 0};
  // The level vertex it was exported as (from its code), or -1.
  int32_t id = -1;
};

struct MeshGroup {
  std::string materialName;              // as the file names the material (UTF-8)
  std::optional<int32_t> materialExtra;  // our own number, when the file carries it
  // The level's part the triangles were exported from, when the file says.
  std::optional<int32_t> origin;
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;  // three per triangle
  // Per vertex, the offsets of the animation frames the soup carries
  // (MeshSoup::frames), three floats each.
  std::vector<float> frameOffsets;
};

struct MeshSoup {
  std::vector<MeshGroup> groups;
  bool hasNormals = false, hasUV = false, hasDollarN = false, hasDamage = false;
  // "$n" taken from vertex colours (COLOR_0), not from our own attribute.
  bool dollarNFromColours = false;
  // Vertices carry our codes (some of them, at least).
  bool hasIds = false;
  // The animation numbers (1, 2, ...) whose positions the file carries as
  // offsets from frame 0, as our export writes them ("anim 1" ...).
  std::vector<int32_t> frames;
  std::vector<std::string> warnings;  // appended to the report

  // The group for these keys, made at the end when there is none yet.
  MeshGroup& Group(const std::string& materialName, std::optional<int32_t> materialExtra,
                   std::optional<int32_t> origin);
  uint64_t Triangles() const;
  // Appends another soup's groups (joined into groups of the same keys).
  void Join(MeshSoup other);
};

// A 4 x 4 matrix in glTF's order: column by column.
using Mat4 = std::array<double, 16>;
inline constexpr Mat4 kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
Mat4 Mul(const Mat4& a, const Mat4& b);
// The inverse, or none when the matrix cannot be inverted.
std::optional<Mat4> Inverse(const Mat4& m);
// The level transform as a matrix: its 16 floats row by row are the same
// transform's columns.
Mat4 LevelMatrix(const std::array<float, 16>& tr);
// Equal up to float rounding.
bool NearlyEqual(const Mat4& a, const Mat4& b);

// Moves every vertex by the matrix: positions, normals (through the inverse
// transpose) and damage offsets; a mirroring matrix turns the triangles over.
void TransformSoup(MeshSoup& soup, const Mat4& m);

// Our own level node in a mesh file: what its extras or its name say.
struct LevelTag {
  std::string object;          // the object's name (UTF-8)
  int32_t objectNumber = 0;    // its position in the object list, from 1; 0 when not known
  int32_t level = 0;
  std::optional<std::array<float, 16>> transform;  // the level's "tr" when exported
};

// An effect object's record, which a model file carries on the object's node:
// placed by its transform, so that moving the node moves the effect.
struct EffectRecord {
  std::string objectName;  // as the file holds it (UTF-8)
  int32_t objectNumber = 0;
  std::array<float, 16> transform{};
  int32_t unk1 = 0, unk2 = 0, glowColor = 0, srcColor = 0, mirror = 0, info = 0;
};

// A node of a mesh file with its triangles, as a reader gives it.
struct MeshNode {
  std::string name;
  std::optional<LevelTag> tag;  // from our own extras
  Mat4 world = kIdentity4;      // where the file puts the node
  // The node's own matrix is its level's transform, where it stands for a
  // level (glTF, as we write it); otherwise its space is the level's own.
  bool transformInNode = false;
  // Our own level, unchanged since it was written: restored exactly.
  bool exact = false;
  LevelGeometry geometry;
  // Otherwise the node's triangles in its own space.
  MeshSoup soup;
  // An effect object's node (no triangles): its record as written, the
  // transform among it as it was written; `world` says where it is now.
  std::optional<EffectRecord> effect;
};

// Document material names (UTF-8) by material number ("mt" entry Index).
using MaterialNames = std::map<int32_t, std::string>;

// The material number of a group: by its name (a name with a ".001"-style
// suffix, as Blender gives a copy, matches the name without it), else the
// number in the file's own extras; none when neither matches.
std::optional<int32_t> GroupMaterial(const MeshGroup& group, const MaterialNames& names);

// Checks the soup against what a level can hold, before any work: raises
// MeshFormatError when it has more triangles than a level's parts can take.
void CheckSoupSize(uint64_t triangles);
// The most triangles a level built from a mesh file can hold.
uint64_t MaxLevelTriangles();

// Which of the lists an edited level has entries for: the report speaks only of those.
struct LevelLists {
  bool normals = true, dollarN = true, damage = true;
};

// The centre of the box around the positions and the distance to the
// farthest, widened a little so that float rounding cannot put one outside.
std::array<float, 4> BoundingSphere(std::span<const Vector4> positions);

// "1 part", "3,204 triangles"
std::string Counted(uint64_t n, const char* noun);
// A path's extension, lower case, with its dot (".glb"); empty without one.
std::string Extension(const std::string& path);
