#pragma once
// What the glTF reader and writer share about our own extras.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/level_geometry.h"
#include "exchange/mesh_build.h"
#include "exchange/tiny_gltf.h"

namespace gltf_extras {

// The key of our extras on nodes and materials.
inline constexpr const char* kExtras = "brindle";
// An index list that the part's primitive gives back.
inline constexpr const char* kTrisList = "tris";

// Values of the extras; a missing or mistyped one raises std::invalid_argument.
const tinygltf::Value* Get(const tinygltf::Value& v, const char* key);
const tinygltf::Value* GetIn(const tinygltf::Value* v, const char* key);
double NumOf(const tinygltf::Value* v);
int32_t IntOf(const tinygltf::Value* v);

std::string Hex(std::span<const uint8_t> bytes);
// Raises std::invalid_argument for text that is not pairs of lower-case hex digits.
std::vector<uint8_t> FromHex(const std::string& s);

// Floats as the writer gives them: numbers, or their bytes in hex where a
// number JSON cannot hold (infinity, NaN) is among them: a level's "tr", a
// part's "sphere".
template <size_t N>
std::array<float, N> FloatsOf(const tinygltf::Value* v) {
  std::array<float, N> out{};
  if (v && v->IsString()) {
    const std::vector<uint8_t> bytes = FromHex(v->Get<std::string>());
    if (bytes.size() != sizeof out) throw std::invalid_argument("floats");
    std::memcpy(out.data(), bytes.data(), sizeof out);
    return out;
  }
  if (!v || !v->IsArray() || v->ArrayLen() != N) throw std::invalid_argument("array");
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<float>(NumOf(&v->Get(static_cast<int>(i))));
  return out;
}

// glTF takes a node matrix only when it is affine and splits into translation,
// rotation and scale.
bool NodeMatrix(const std::array<float, 16>& m);
// Where the writer puts a level node: at its transform when glTF takes it as
// a node matrix, else where it stands.
Mat4 WrittenMatrix(const std::optional<std::array<float, 16>>& tr);

// A hash of the five lists' records, as 32 hex digits (16 with one lane, as
// earlier versions wrote it): what came back is what went out.
std::string ListsHash(const LevelGeometry& g, bool fourLanes = true);
// A hash of every part's vertex index list, in part order, as 32 hex digits
// (16, a byte at a time, as earlier versions wrote it): the triangles that
// came back are the triangles that went out.
std::string TrianglesHash(const LevelGeometry& g, bool words = true);

}  // namespace gltf_extras
