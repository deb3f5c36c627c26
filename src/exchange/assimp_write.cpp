// Levels out through Assimp's exporters.
#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>

#include "exchange/assimp_codec.h"
#include "exchange/mesh_error.h"
#include "platform/file_io.h"

namespace {

// The second column is the id handed to ExportToBlob; "plyb" and "stlb" choose the binary variants
// of those formats.
constexpr AssimpExport kAssimpExports[] = {
    {".obj", "obj", "Wavefront OBJ"},
    {".dae", "collada", "COLLADA"},
    {".ply", "plyb", "Stanford PLY"},
    {".stl", "stlb", "Stereolithography"},
};


// A material's diffuse colour and, when it has a texture, the file of its picture.
struct MaterialLook {
  // Borrowed: the map must outlive this struct. Null means that no material has a picture.
  const std::map<int32_t, std::string>* files = nullptr;  // material number → picture file name
};

// Makes one mesh for each part that has triangles. The meshes and mats lists are shared by the
// whole scene, and the node keeps only indices into meshes. The materials map turns a material
// number into its place in mats, so a number met again reuses its material: parts with 7, 9 and 7
// in a fresh scene get indices 0, 1 and 0.
void AddLevelMeshes(aiScene& scene, std::vector<aiMesh*>& meshes, std::map<int32_t, unsigned>& materials,
                    std::vector<aiMaterial*>& mats, aiNode& node, const GltfLevel& lv, const MaterialNames& names,
                    const MaterialLook& look) {
  const LevelGeometry& g = lv.geometry;
  std::vector<unsigned> mine;
  for (size_t i = 0; i < g.parts.size(); ++i) {
    const GeometryPart& p = g.parts[i];
    // The part's indices are single bytes counted from this position, so a part reaches at most
    // 256 vertices.
    const int64_t first = p.ranges[0][0];
    // Division drops an incomplete last triangle: 8 indices give 2 triangles.
    const size_t tris = p.vertexIndices.size() / 3;
    if (tris == 0) continue;
    uint8_t top = 0;
    for (uint8_t b : p.vertexIndices) top = std::max(top, b);
    // With first 100 and top 23 the part uses positions 100 to 123, so the list must hold at least
    // 124. The sign is tested before the cast, which would turn a negative start into a huge one.
    if (first < 0 || static_cast<size_t>(first) + top >= g.positions.size()) continue;  // names no vertices
    const size_t nv = size_t{top} + 1;
    auto* mesh = new aiMesh;
    mesh->mName = aiString(lv.name + " part " + std::to_string(i));
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = static_cast<unsigned>(nv);
    mesh->mVertices = new aiVector3D[nv];
    // Normals and texture coordinates are taken only when they cover the part's whole vertex
    // range; otherwise the mesh goes out without them.
    const bool normals = g.normals.size() >= static_cast<size_t>(first) + nv;
    const bool uv = g.uv.size() >= static_cast<size_t>(first) + nv;
    if (normals) mesh->mNormals = new aiVector3D[nv];
    if (uv) {
      mesh->mTextureCoords[0] = new aiVector3D[nv];
      // Assimp stores texture coordinates as three floats; this says that only two of them count.
      mesh->mNumUVComponents[0] = 2;
    }
    for (size_t k = 0; k < nv; ++k) {
      const Vector4& v = g.positions[static_cast<size_t>(first) + k];
      mesh->mVertices[k] = aiVector3D(v.X, v.Y, v.Z);
      if (normals) {
        const Vector4& n = g.normals[static_cast<size_t>(first) + k];
        mesh->mNormals[k] = aiVector3D(n.X, n.Y, n.Z);
      }
      if (uv) {
        const Vector2& t = g.uv[static_cast<size_t>(first) + k];
        mesh->mTextureCoords[0][k] = aiVector3D(t.X, t.Y, 0);
      }
    }
    mesh->mNumFaces = static_cast<unsigned>(tris);
    mesh->mFaces = new aiFace[tris];
    for (size_t t = 0; t < tris; ++t) {
      aiFace& f = mesh->mFaces[t];
      f.mNumIndices = 3;
      f.mIndices = new unsigned[3];
      // No offset is added, as the mesh has its own vertex array that begins at first.
      for (size_t c = 0; c < 3; ++c) f.mIndices[c] = p.vertexIndices[t * 3 + c];
    }
    // Parts without a number share the material of number 0.
    const int32_t number = p.material.value_or(0);
    if (!materials.count(number)) {
      auto* mat = new aiMaterial;
      const auto it = names.find(number);
      const aiString name(it != names.end() ? it->second : "material " + std::to_string(number));
      mat->AddProperty(&name, AI_MATKEY_NAME);
      // White under a picture, so that the picture shows as it is; a light grey without one.
      const auto file = look.files ? look.files->find(number) : std::map<int32_t, std::string>::const_iterator();
      // The iterator is compared only when there is a map; without one it belongs to no container.
      const bool textured = look.files && file != look.files->end();
      const aiColor3D diffuse = textured ? aiColor3D(1, 1, 1) : aiColor3D(0.8f, 0.8f, 0.8f);
      mat->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
      if (textured) {
        const aiString map(file->second);
        mat->AddProperty(&map, AI_MATKEY_TEXTURE_DIFFUSE(0));
      }
      // The size before the push is the index the new material will have.
      materials[number] = static_cast<unsigned>(mats.size());
      mats.push_back(mat);
    }
    mesh->mMaterialIndex = materials[number];
    mine.push_back(static_cast<unsigned>(meshes.size()));
    meshes.push_back(mesh);
  }
  (void)scene;
  // A level that gave no mesh still keeps its node, with a zero count and no array.
  node.mNumMeshes = static_cast<unsigned>(mine.size());
  if (!mine.empty()) {
    node.mMeshes = new unsigned[mine.size()];
    std::copy(mine.begin(), mine.end(), node.mMeshes);
  }
}

// Hands the children over to the parent, whose destructor deletes them. It replaces the parent's
// list instead of adding to it, so call it once with the complete list.
void AddChildren(aiNode& parent, std::vector<aiNode*> children) {
  parent.mNumChildren = static_cast<unsigned>(children.size());
  if (children.empty()) return;
  parent.mChildren = new aiNode*[children.size()];
  for (size_t i = 0; i < children.size(); ++i) {
    children[i]->mParent = &parent;
    parent.mChildren[i] = children[i];
  }
}

}  // namespace

// Vertices stay in the level's own space (the "tr" matrix is not applied), so
// that a file exported and imported again gives the level back in place.
void WriteWithAssimp(const std::string& path, const AssimpExport& format, const std::vector<GltfObject>& objects,
                     bool asModel, const MaterialNames& names, const std::vector<MaterialTexture>& textures) {
  const std::filesystem::path out(path);
  std::map<int32_t, std::string> pictureFiles;
  for (const MaterialTexture& t : textures) {
    std::string image;
    for (char c : t.imageName)
      image += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    // Exporting to tower.obj with an image called "brick wall" gives "tower-brick_wall.png"; an
    // image without a name uses the material number instead.
    pictureFiles[t.material] = out.stem().string() + "-" + (image.empty() ? std::to_string(t.material) : image) + ".png";
  }
  const MaterialLook look{&pictureFiles};
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = new aiNode("root");
  std::vector<aiMesh*> meshes;
  std::vector<aiMaterial*> mats;
  std::map<int32_t, unsigned> materials;
  std::vector<aiNode*> top;
  for (const GltfObject& o : objects) {
    std::vector<aiNode*> levels;
    for (const GltfLevel& lv : o.levels) {
      auto* node = new aiNode(lv.name);
      AddLevelMeshes(*scene, meshes, materials, mats, *node, lv, names, look);
      levels.push_back(node);
    }
    // As a model, each object gets a node holding its levels; otherwise the level nodes of all
    // objects hang directly from the root.
    if (asModel) {
      auto* node = new aiNode(o.name);
      AddChildren(*node, levels);
      top.push_back(node);
    } else {
      top.insert(top.end(), levels.begin(), levels.end());
    }
  }
  AddChildren(*scene->mRootNode, top);
  // The nodes already belong to the scene here, and without a mesh no material was made either, so
  // nothing is left unowned by the throw.
  if (meshes.empty()) throw MeshFormatError("There are no triangles to write to " + path + ".");
  if (mats.empty()) mats.push_back(new aiMaterial);
  // From here the scene owns the meshes and materials and deletes them with itself; the vectors
  // held plain pointers.
  scene->mNumMeshes = static_cast<unsigned>(meshes.size());
  scene->mMeshes = new aiMesh*[meshes.size()];
  std::copy(meshes.begin(), meshes.end(), scene->mMeshes);
  scene->mNumMaterials = static_cast<unsigned>(mats.size());
  scene->mMaterials = new aiMaterial*[mats.size()];
  std::copy(mats.begin(), mats.end(), scene->mMaterials);

  Assimp::Exporter exporter;
  // The blobs belong to the exporter, and files below holds views of their data, so the exporter
  // must live until the files are written.
  const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), format.id);
  if (!blob) throw MeshFormatError("Cannot write " + path + ": " + exporter.GetErrorString());
  // The first blob is the file itself; the others (OBJ's .mtl) go beside it,
  // named after the file as the first one refers to them. All are written or
  // none, so that no file is left naming a companion that was not written.
  const std::filesystem::path p(path);
  // Declared outside the loop because files keeps a view of it; it is filled for the first blob
  // only and must not change afterwards.
  std::string text;
  std::vector<FileBytes> files;
  for (const aiExportDataBlob* b = blob; b; b = b->next) {
    const auto* data = static_cast<const uint8_t*>(b->data);
    if (b != blob) {
      files.push_back({(p.parent_path() / (p.stem().string() + "." + b->name.C_Str())).string(), {data, b->size}});
      continue;
    }
    // Written to memory, the file names its companions "$blobfile.<ext>".
    text.assign(data, data + b->size);
    // For tower.obj, "$blobfile.mtl" becomes "tower.mtl", the same name the companion blob is
    // given above.
    const std::string placeholder = "$blobfile";
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
      text.replace(at, placeholder.size(), p.stem().string());
    files.push_back({path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())});
  }
  // The pictures the materials name, beside the file, in the same batch.
  for (const MaterialTexture& t : textures)
    if (const auto it = pictureFiles.find(t.material); it != pictureFiles.end() && materials.count(t.material))
      files.push_back({(out.parent_path() / it->second).string(), std::span<const uint8_t>(t.png)});
  // Pictures whose material no mesh used are not in the batch, since materials holds just the
  // numbers met. The views in files point into the blobs, text and the caller's textures, which
  // all still exist here.
  AtomicWriteFiles(files);
}

// The table is static, so the span stays valid for the whole run.
std::span<const AssimpExport> AssimpExports() { return kAssimpExports; }
