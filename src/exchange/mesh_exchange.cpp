#include "exchange/mesh_exchange.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "document/crp_file.h"
#include "core/entry.h"
#include "exchange/arp_file.h"
#include "exchange/gltf_codec.h"
#include "exchange/level_geometry.h"
#include "exchange/mesh_build.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "records/base.h"
#include "records/material.h"

namespace {

// Assimp's exporters that write what they are given: OBJ (with its .mtl),
// COLLADA, PLY and STL. Binary FBX is left out.
struct AssimpExport {
  const char* extension;
  const char* id;
  const char* description;
};
constexpr AssimpExport kAssimpExports[] = {
    {".obj", "obj", "Wavefront OBJ"},
    {".dae", "collada", "COLLADA"},
    {".ply", "plyb", "Stanford PLY"},
    {".stl", "stlb", "Stereolithography"},
};

std::string Extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

const CEntry& ObjectAt(const CCRPFile& doc, int32_t object) {
  if (object < 1 || object > doc.Objects.Count())
    throw BrindleError("Object " + std::to_string(object) + " does not exist (the file has " +
                       std::to_string(doc.Objects.Count()) + ").");
  return *doc.Objects.Item(object);
}

MaterialNames DocumentMaterials(const CCRPFile& doc) {
  MaterialNames names;
  for (const auto& e : doc.Misc)
    if (e->Id == ids::kMaterial)
      if (const CMaterial* m = e->DataAs<CMaterial>(); m && !names.count(e->Index))
        names[e->Index] = Cp1252ToUtf8(m->Name);
  return names;
}

GltfLevel LevelOf(const CEntry& object, int32_t level) {
  const std::string name = Cp1252ToUtf8(ObjectName(object));
  return {name + " level " + std::to_string(level), name, level, ReadLevelGeometry(object, level)};
}

GltfObject ObjectOf(const CEntry& object) {
  GltfObject o;
  o.name = Cp1252ToUtf8(ObjectName(object));
  if (const CBase* base = BaseOf(object))
    for (int32_t level : base->LevelNumbers()) o.levels.push_back(LevelOf(object, level));
  return o;
}

// ------------------------------------------------------------ Assimp out

void AddLevelMeshes(aiScene& scene, std::vector<aiMesh*>& meshes, std::map<int32_t, unsigned>& materials,
                    std::vector<aiMaterial*>& mats, aiNode& node, const GltfLevel& lv, const MaterialNames& names) {
  const LevelGeometry& g = lv.geometry;
  std::vector<unsigned> mine;
  for (size_t i = 0; i < g.parts.size(); ++i) {
    const GeometryPart& p = g.parts[i];
    const int64_t first = p.ranges[0][0];
    const size_t tris = p.vertexIndices.size() / 3;
    if (tris == 0) continue;
    uint8_t top = 0;
    for (uint8_t b : p.vertexIndices) top = std::max(top, b);
    if (first < 0 || static_cast<size_t>(first) + top >= g.positions.size()) continue;  // names no vertices
    const size_t nv = size_t{top} + 1;
    auto* mesh = new aiMesh;
    mesh->mName = aiString(lv.name + " part " + std::to_string(i));
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = static_cast<unsigned>(nv);
    mesh->mVertices = new aiVector3D[nv];
    const bool normals = g.normals.size() >= static_cast<size_t>(first) + nv;
    const bool uv = g.uv.size() >= static_cast<size_t>(first) + nv;
    if (normals) mesh->mNormals = new aiVector3D[nv];
    if (uv) {
      mesh->mTextureCoords[0] = new aiVector3D[nv];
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
      for (size_t c = 0; c < 3; ++c) f.mIndices[c] = p.vertexIndices[t * 3 + c];
    }
    const int32_t number = p.material.value_or(0);
    if (!materials.count(number)) {
      auto* mat = new aiMaterial;
      const auto it = names.find(number);
      const aiString name(it != names.end() ? it->second : "material " + std::to_string(number));
      mat->AddProperty(&name, AI_MATKEY_NAME);
      materials[number] = static_cast<unsigned>(mats.size());
      mats.push_back(mat);
    }
    mesh->mMaterialIndex = materials[number];
    mine.push_back(static_cast<unsigned>(meshes.size()));
    meshes.push_back(mesh);
  }
  (void)scene;
  node.mNumMeshes = static_cast<unsigned>(mine.size());
  if (!mine.empty()) {
    node.mMeshes = new unsigned[mine.size()];
    std::copy(mine.begin(), mine.end(), node.mMeshes);
  }
}

void AddChildren(aiNode& parent, std::vector<aiNode*> children) {
  parent.mNumChildren = static_cast<unsigned>(children.size());
  if (children.empty()) return;
  parent.mChildren = new aiNode*[children.size()];
  for (size_t i = 0; i < children.size(); ++i) {
    children[i]->mParent = &parent;
    parent.mChildren[i] = children[i];
  }
}

// Vertices stay in the level's own space (the "tr" matrix is not applied), so
// that a file exported and imported again gives the level back in place.
void WriteWithAssimp(const std::string& path, const AssimpExport& format, const std::vector<GltfObject>& objects,
                     bool asModel, const MaterialNames& names) {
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
      AddLevelMeshes(*scene, meshes, materials, mats, *node, lv, names);
      levels.push_back(node);
    }
    if (asModel) {
      auto* node = new aiNode(o.name);
      AddChildren(*node, levels);
      top.push_back(node);
    } else {
      top.insert(top.end(), levels.begin(), levels.end());
    }
  }
  AddChildren(*scene->mRootNode, top);
  if (meshes.empty()) throw MeshFormatError("There are no triangles to write to " + path + ".");
  if (mats.empty()) mats.push_back(new aiMaterial);
  scene->mNumMeshes = static_cast<unsigned>(meshes.size());
  scene->mMeshes = new aiMesh*[meshes.size()];
  std::copy(meshes.begin(), meshes.end(), scene->mMeshes);
  scene->mNumMaterials = static_cast<unsigned>(mats.size());
  scene->mMaterials = new aiMaterial*[mats.size()];
  std::copy(mats.begin(), mats.end(), scene->mMaterials);

  Assimp::Exporter exporter;
  const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), format.id);
  if (!blob) throw MeshFormatError("Cannot write " + path + ": " + exporter.GetErrorString());
  // The first blob is the file itself; the others (OBJ's .mtl) go beside it,
  // named after the file as the first one refers to them. All are written or
  // none, so that no file is left naming a companion that was not written.
  const std::filesystem::path p(path);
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
    const std::string placeholder = "$blobfile";
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
      text.replace(at, placeholder.size(), p.stem().string());
    files.push_back({path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())});
  }
  AtomicWriteFiles(files);
}

// ------------------------------------------------------------ Assimp in

constexpr unsigned kAssimpSteps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                  aiProcess_PreTransformVertices | aiProcess_SortByPType;

MeshSoup ReadWithAssimp(const std::string& path) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, kAssimpSteps);
  if (!scene) {
    std::string why = importer.GetErrorString();
    while (!why.empty() && (why.back() == '.' || why.back() == '\n')) why.pop_back();
    throw MeshFormatError("Cannot import " + path + ": " + why + ".");
  }
  MeshSoup soup;
  soup.hasNormals = true;
  bool dropped = false;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    const aiMesh* mesh = scene->mMeshes[i];
    std::string matName;
    if (mesh->mMaterialIndex < scene->mNumMaterials) {
      aiString name;
      if (scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) matName = name.C_Str();
    }
    MeshGroup* group = nullptr;
    for (MeshGroup& g : soup.groups)
      if (g.materialName == matName) group = &g;
    if (!group) {
      soup.groups.push_back({matName, std::nullopt, {}, {}});
      group = &soup.groups.back();
    }
    const auto base = static_cast<uint32_t>(group->vertices.size());
    bool any = false;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) {
        dropped = true;
        continue;
      }
      any = true;
      for (unsigned c = 0; c < 3; ++c) {
        if (face.mIndices[c] >= mesh->mNumVertices)
          throw MeshFormatError("Cannot import " + path + ": a face names a vertex that is not there.");
        group->indices.push_back(base + face.mIndices[c]);
      }
    }
    if (!any) continue;
    soup.hasNormals = soup.hasNormals && mesh->mNormals;
    soup.hasUV = soup.hasUV || mesh->mTextureCoords[0];
    soup.hasDollarN = soup.hasDollarN || mesh->mColors[0];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      MeshVertex mv;
      mv.p[0] = mesh->mVertices[v].x, mv.p[1] = mesh->mVertices[v].y, mv.p[2] = mesh->mVertices[v].z;
      if (mesh->mNormals) mv.n[0] = mesh->mNormals[v].x, mv.n[1] = mesh->mNormals[v].y, mv.n[2] = mesh->mNormals[v].z;
      if (mesh->mTextureCoords[0]) mv.uv[0] = mesh->mTextureCoords[0][v].x, mv.uv[1] = mesh->mTextureCoords[0][v].y;
      if (mesh->mColors[0]) {
        const aiColor4D& c = mesh->mColors[0][v];
        mv.dollarN[0] = c.r, mv.dollarN[1] = c.g, mv.dollarN[2] = c.b, mv.dollarN[3] = c.a;
      }
      group->vertices.push_back(mv);
    }
  }
  if (dropped) soup.warnings.push_back("points and lines dropped");
  return soup;
}

}  // namespace

std::vector<MeshFormat> MeshExportFormats() {
  std::vector<MeshFormat> f = {{".arp", "ARP part file (one level)"},
                               {".gltf", "glTF 2.0"},
                               {".glb", "glTF 2.0 binary"}};
  for (const AssimpExport& a : kAssimpExports) f.push_back({a.extension, a.description});
  return f;
}

std::vector<std::string> MeshImportExtensions() {
  std::vector<std::string> out = {".arp", ".gltf", ".glb"};
  Assimp::Importer importer;
  std::string list;
  importer.GetExtensionList(list);  // "*.3ds;*.obj;..."
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    std::string ext = list.substr(at, end - at);
    if (ext.rfind("*", 0) == 0) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!ext.empty() && std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(ext);
    at = end + 1;
  }
  return out;
}

void ExportLevelFile(const std::string& path, const CCRPFile& doc, int32_t object, int32_t level) {
  const CEntry& o = ObjectAt(doc, object);
  const std::string ext = Extension(path);
  if (ext == ".arp") {
    CArpFile().WriteFile(path, o, level);
    return;
  }
  const std::vector<GltfObject> objects = {{Cp1252ToUtf8(ObjectName(o)), {LevelOf(o, level)}}};
  if (ext == ".gltf" || ext == ".glb") {
    AtomicWriteFile(path, GltfBytes(objects, false, DocumentMaterials(doc), ext == ".glb"));
    return;
  }
  for (const AssimpExport& a : kAssimpExports)
    if (ext == a.extension) return WriteWithAssimp(path, a, objects, false, DocumentMaterials(doc));
  throw MeshFormatError("Cannot write " + path + ": the extension names no format this program writes.");
}

void ExportModelFile(const std::string& path, const CCRPFile& doc) {
  std::vector<GltfObject> objects;
  for (const auto& o : doc.Objects) objects.push_back(ObjectOf(*o));
  const std::string ext = Extension(path);
  if (ext == ".gltf" || ext == ".glb") {
    AtomicWriteFile(path, GltfBytes(objects, true, DocumentMaterials(doc), ext == ".glb"));
    return;
  }
  for (const AssimpExport& a : kAssimpExports)
    if (ext == a.extension) return WriteWithAssimp(path, a, objects, true, DocumentMaterials(doc));
  throw MeshFormatError("Cannot write " + path + ": a whole model goes to glTF, glb or one of the mesh formats.");
}

std::string ImportLevelsFile(const std::string& path, CCRPFile& doc, int32_t object,
                             const std::vector<int32_t>& levels) {
  if (object < 1 || object > doc.Objects.Count()) ObjectAt(doc, object);
  if (levels.empty()) throw BrindleError("No level was named to import " + path + " into.");
  CEntry& o = *doc.Objects.Item(object);
  const std::string ext = Extension(path);
  if (ext == ".arp") {
    CArpFile::ImportAll(path, o, levels);
    const LevelGeometry now = ReadLevelGeometry(o, levels.front());
    size_t tris = 0;
    for (const GeometryPart& p : now.parts) tris += p.vertexIndices.size() / 3;
    return Counted(now.parts.size(), "part") + ", " + Counted(tris, "triangle") + ", from the ARP file";
  }
  LevelGeometry g;
  std::string report;
  if (ext == ".gltf" || ext == ".glb") {
    std::vector<uint8_t> bytes;
    try {
      bytes = ReadWholeFile(path);
    } catch (const IoError& e) {
      std::string why = e.what();
      if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
      throw MeshFormatError("Cannot import " + path + ": " + why + ".");
    }
    GltfImport in = ReadGltf(bytes, ext == ".glb", std::filesystem::path(path).parent_path().string());
    if (in.exact) {
      g = std::move(in.geometry);
      size_t tris = 0;
      for (const GeometryPart& p : g.parts) tris += p.vertexIndices.size() / 3;
      report = Counted(g.parts.size(), "part") + ", " + Counted(tris, "triangle") + ", the level restored as exported";
    } else {
      g = BuildLevelFromSoup(std::move(in.soup), DocumentMaterials(doc), report);
      g.transform = in.transform;
    }
  } else {
    if (!OrdinaryFileExists(path)) throw MeshFormatError("Cannot import " + path + ": there is no such file.");
    g = BuildLevelFromSoup(ReadWithAssimp(path), DocumentMaterials(doc), report);
  }
  try {
    ImportLevelGeometry(g, o, levels);
  } catch (const GeometryValueError& e) {
    throw MeshFormatError(std::string("Cannot import ") + path + ": " + e.what() + ".");
  }
  return report;
}
