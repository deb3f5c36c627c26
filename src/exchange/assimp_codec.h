#pragma once
// Every mesh format other than glTF and ARP goes through Assimp: these are
// the two halves, the writer and the reader (in a bounded child process).
#include <span>
#include <string>
#include <vector>

#include "exchange/gltf_codec.h"
#include "exchange/mesh_build.h"
#include "exchange/model_textures.h"

// Assimp's exporters that write what they are given: OBJ (with its .mtl),
// COLLADA, PLY and STL. Binary FBX is left out.
struct AssimpExport {
  const char* extension;
  const char* id;
  const char* description;
};
std::span<const AssimpExport> AssimpExports();

// Writes the levels with Assimp; vertices stay in each level's own space.
// Each material gets a diffuse colour; one with a texture gets its picture
// as a PNG file beside the output (<name>-<image>.png), named as its diffuse
// map (OBJ's .mtl: map_Kd), all written together.
void WriteWithAssimp(const std::string& path, const AssimpExport& format, const std::vector<GltfObject>& objects,
                     bool asModel, const MaterialNames& names, const std::vector<MaterialTexture>& textures = {});

// Every node with meshes, its triangles in its own space, read in a child
// process bounded in memory and time.
std::vector<MeshNode> ReadWithAssimp(const std::string& path);
