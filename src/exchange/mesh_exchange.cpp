#include "exchange/mesh_exchange.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "document/crp_file.h"
#include "core/byte_stream.h"
#include "core/entry.h"
#include "core/matrix.h"
#include "exchange/arp_file.h"
#include "exchange/gltf_codec.h"
#include "exchange/level_geometry.h"
#include "exchange/mesh_build.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/isolated.h"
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

// A level for a file; `later`: its geometry is read only when its node is written.
GltfLevel LevelOf(const CEntry& object, int32_t position, const std::string& label, int32_t level, bool later = false) {
  GltfLevel lv{label + " level " + std::to_string(level), Cp1252ToUtf8(ObjectName(object)), position, level, {}, {}};
  if (later)
    lv.read = [&object, level] { return ReadLevelGeometry(object, level); };
  else
    lv.geometry = ReadLevelGeometry(object, level);
  return lv;
}

// One level as the whole of what is written; moved in, as a list in braces would copy it.
std::vector<GltfObject> OneLevel(const std::string& label, GltfLevel level) {
  std::vector<GltfObject> objects(1);
  objects[0].name = label;
  objects[0].levels.push_back(std::move(level));
  return objects;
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

Mat4 MatrixOf(const aiMatrix4x4& t) {
  // Assimp's matrices are row by row; ours column by column.
  return {t.a1, t.b1, t.c1, t.d1, t.a2, t.b2, t.c2, t.d2, t.a3, t.b3, t.c3, t.d3, t.a4, t.b4, t.c4, t.d4};
}

// Polygons are cut into triangles by Assimp, at a cost that grows with the
// square of a polygon's corners; beyond this sum of squares a file is refused
// before it is cut.
constexpr uint64_t kMaxPolygonWork = uint64_t{64} << 20;

[[noreturn]] void RefuseAssimp(const std::string& path, std::string why) {
  while (!why.empty() && (why.back() == '.' || why.back() == '\n')) why.pop_back();
  throw MeshFormatError("Cannot import " + path + ": " + why + ".");
}

// Sizes checked before Assimp cuts polygons or joins vertices: what the file
// declares must fit a level and the file's own size.
void CheckAssimpScene(const std::string& path, const aiScene& scene, uint64_t fileBytes) {
  uint64_t corners = 0, work = 0;
  for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
    const aiMesh* mesh = scene.mMeshes[i];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const uint64_t k = mesh->mFaces[f].mNumIndices;
      if (k < 3) continue;
      corners += 3 * (k - 2);
      if (k > 4) work += k * k;
    }
  }
  CheckSoupSize(corners / 3);
  if (corners > 2 * fileBytes + (uint64_t{1} << 20))
    RefuseAssimp(path, "its meshes declare " + Thousands(corners / 3) + " triangles, more than a file of " +
                           Thousands(fileBytes) + " bytes holds");
  if (work > kMaxPolygonWork)
    RefuseAssimp(path, "its faces have too many corners to be cut into triangles (some have thousands)");
}

MeshSoup SoupOf(const aiScene& scene, const aiNode& node, const std::string& path) {
  MeshSoup soup;
  soup.hasNormals = true;
  bool dropped = false, any = false;
  for (unsigned m = 0; m < node.mNumMeshes; ++m) {
    if (node.mMeshes[m] >= scene.mNumMeshes) RefuseAssimp(path, "a node names a mesh that is not there");
    const aiMesh* mesh = scene.mMeshes[node.mMeshes[m]];
    std::string matName;
    if (mesh->mMaterialIndex < scene.mNumMaterials) {
      aiString name;
      if (scene.mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) matName = name.C_Str();
    }
    MeshGroup& group = soup.Group(matName, std::nullopt, std::nullopt);
    const auto base = static_cast<uint32_t>(group.vertices.size());
    bool faces = false;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) {
        dropped = true;
        continue;
      }
      faces = true;
      for (unsigned c = 0; c < 3; ++c) {
        if (face.mIndices[c] >= mesh->mNumVertices) RefuseAssimp(path, "a face names a vertex that is not there");
        group.indices.push_back(base + face.mIndices[c]);
      }
    }
    if (!faces) continue;
    any = true;
    soup.hasNormals = soup.hasNormals && mesh->mNormals;
    soup.hasUV = soup.hasUV || mesh->mTextureCoords[0];
    soup.hasDollarN = soup.hasDollarN || mesh->mColors[0];
    soup.dollarNFromColours = soup.dollarNFromColours || mesh->mColors[0];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      MeshVertex mv;
      mv.p[0] = mesh->mVertices[v].x, mv.p[1] = mesh->mVertices[v].y, mv.p[2] = mesh->mVertices[v].z;
      if (mesh->mNormals) mv.n[0] = mesh->mNormals[v].x, mv.n[1] = mesh->mNormals[v].y, mv.n[2] = mesh->mNormals[v].z;
      if (mesh->mTextureCoords[0]) mv.uv[0] = mesh->mTextureCoords[0][v].x, mv.uv[1] = mesh->mTextureCoords[0][v].y;
      if (mesh->mColors[0]) {
        const aiColor4D& c = mesh->mColors[0][v];
        mv.dollarN[0] = c.r, mv.dollarN[1] = c.g, mv.dollarN[2] = c.b, mv.dollarN[3] = c.a;
      }
      group.vertices.push_back(mv);
    }
  }
  if (!any) soup.hasNormals = false;
  if (dropped) soup.warnings.push_back("points and lines dropped");
  return soup;
}

void CollectAssimp(const aiScene& scene, const aiNode& node, const Mat4& parent, int depth,
                   std::vector<MeshNode>& out, const std::string& path) {
  if (depth > 64) RefuseAssimp(path, "its node hierarchy is too deep");
  const Mat4 world = Mul(parent, MatrixOf(node.mTransformation));
  if (node.mNumMeshes > 0) {
    MeshNode& n = out.emplace_back();
    n.name = node.mName.C_Str();
    n.world = world;
    n.soup = SoupOf(scene, node, path);
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c)
    if (node.mChildren[c]) CollectAssimp(scene, *node.mChildren[c], world, depth + 1, out, path);
}

// The nodes as bytes, to come back from the child process that read them.
std::vector<uint8_t> PackNodes(const std::vector<MeshNode>& nodes) {
  CByteStream out;
  const auto text = [&out](const std::string& s) {
    out.WriteInt32(static_cast<int32_t>(s.size()));
    out.WriteBlock(s.data(), s.size());
  };
  out.WriteInt32(static_cast<int32_t>(nodes.size()));
  for (const MeshNode& n : nodes) {
    text(n.name);
    out.WriteBlock(n.world.data(), sizeof n.world);
    const MeshSoup& s = n.soup;
    for (bool b : {s.hasNormals, s.hasUV, s.hasDollarN, s.hasDamage, s.dollarNFromColours}) out.WriteInt8(b);
    out.WriteInt32(static_cast<int32_t>(s.warnings.size()));
    for (const std::string& w : s.warnings) text(w);
    out.WriteInt32(static_cast<int32_t>(s.groups.size()));
    for (const MeshGroup& g : s.groups) {
      text(g.materialName);
      out.WriteInt32(static_cast<int32_t>(g.vertices.size()));
      out.WriteBlock(g.vertices.data(), g.vertices.size() * sizeof(MeshVertex));
      out.WriteInt32(static_cast<int32_t>(g.indices.size()));
      out.WriteBlock(g.indices.data(), g.indices.size() * sizeof(uint32_t));
    }
  }
  return out.TakeBytes();
}

std::vector<MeshNode> UnpackNodes(std::vector<uint8_t> bytes) {
  CByteStream in(std::move(bytes));
  const auto count = [&in](uint64_t size) {
    const int32_t n = in.ReadInt32();
    if (n < 0) throw DamagedFileError("a count is negative");
    in.Require(uint64_t(n) * size);
    return static_cast<size_t>(n);
  };
  const auto text = [&] {
    std::string s(count(1), '\0');
    in.ReadBlock(s.data(), s.size());
    return s;
  };
  std::vector<MeshNode> nodes(count(1));
  for (MeshNode& n : nodes) {
    n.name = text();
    in.ReadBlock(n.world.data(), sizeof n.world);
    MeshSoup& s = n.soup;
    for (bool* b : {&s.hasNormals, &s.hasUV, &s.hasDollarN, &s.hasDamage, &s.dollarNFromColours}) *b = in.ReadInt8();
    s.warnings.resize(count(4));
    for (std::string& w : s.warnings) w = text();
    s.groups.resize(count(4));
    for (MeshGroup& g : s.groups) {
      g.materialName = text();
      g.vertices.resize(count(sizeof(MeshVertex)));
      in.ReadBlock(g.vertices.data(), g.vertices.size() * sizeof(MeshVertex));
      g.indices.resize(count(sizeof(uint32_t)));
      in.ReadBlock(g.indices.data(), g.indices.size() * sizeof(uint32_t));
    }
  }
  return nodes;
}

// Every node with meshes, its triangles in its own space; read here, from a
// file of `fileBytes` bytes that is there.
std::vector<MeshNode> ReadWithAssimpHere(const std::string& path, uint64_t fileBytes) {
  Assimp::Importer importer;
  // The importer's own result is checked before any step works on it: a
  // damaged file is refused here instead of tripping a later step.
  const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
  if (!scene || !scene->mRootNode) RefuseAssimp(path, importer.GetErrorString());
  CheckAssimpScene(path, *scene, fileBytes);
  scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType);
  if (!scene || !scene->mRootNode) RefuseAssimp(path, importer.GetErrorString());
  std::vector<MeshNode> nodes;
  CollectAssimp(*scene, *scene->mRootNode, kIdentity4, 0, nodes, path);
  return nodes;
}

// The same, read in a child process bounded in memory and time: Assimp's
// readers are many, and a malformed file may crash one or make it allocate
// without limit; neither may cost the program more than a refusal.
std::vector<MeshNode> ReadWithAssimp(const std::string& path) {
  if (!OrdinaryFileExists(path)) throw MeshFormatError("Cannot import " + path + ": there is no such file.");
  const uint64_t fileBytes = std::filesystem::file_size(path);
  IsolationLimits limits;
  limits.memoryBytes = std::max<uint64_t>(uint64_t{1} << 30, 64 * fileBytes);
  // Honest files read at many megabytes a second; some malformed ones send a
  // reader round in circles, which must not hold the program up for long.
  limits.cpuSeconds = std::min(3600.0, std::round(5 + 10.0 * static_cast<double>(fileBytes) / (1 << 20)) / 10);
  try {
    return UnpackNodes(RunIsolated([&] { return PackNodes(ReadWithAssimpHere(path, fileBytes)); }, limits));
  } catch (const IsolatedFailure& e) {
    const std::string why = e.what();
    if (why.rfind("Cannot import ", 0) == 0 || why.rfind("The file ", 0) == 0) throw MeshFormatError(why);
    throw MeshFormatError("Cannot import " + path + ": " + why + ".");
  }
}

// ------------------------------------------------------------ import

std::vector<MeshNode> ReadMeshNodes(const std::string& path) {
  const std::string ext = Extension(path);
  if (ext != ".gltf" && ext != ".glb") return ReadWithAssimp(path);
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadWholeFile(path);
  } catch (const IoError& e) {
    std::string why = e.what();
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    throw MeshFormatError("Cannot import " + path + ": " + why + ".");
  }
  return ReadGltf(bytes, ext == ".glb", std::filesystem::path(path).parent_path().string());
}

std::optional<std::array<float, 16>> LevelTransform(const CEntry& object, int32_t level) {
  const auto tr = object.GetDataEntry(ids::kTransform, level);
  if (const CMatrix* m = tr ? tr->DataAs<CMatrix>() : nullptr) return m->Elements();
  return std::nullopt;
}

// The nodes meant for one level, as a level geometry (or none when the level
// already holds exactly their triangles), with what the report says of it.
struct LevelFromNodes {
  std::optional<LevelGeometry> geometry;
  std::string report;
};

// Where a node's triangles go in the level's space. A glTF level node (ours,
// or one a whole model's names match to a level) still at its level's
// transform keeps its own space and that transform; one moved elsewhere lands
// where it was moved, under the level's transform. Any other node stays where
// the file puts it (a level written by the OBJ export has no transform: its
// space is the level's).
void IntoLevelSpace(MeshNode& node, bool levelNode, const std::optional<std::array<float, 16>>& levelTransform,
                    std::optional<std::array<float, 16>>& transform) {
  if (node.tag && node.tag->transform && NearlyEqual(node.world, LevelMatrix(*node.tag->transform))) {
    transform = node.tag->transform;
    return;
  }
  if ((levelNode || node.tag) && node.transformInNode && levelTransform) {
    if (NearlyEqual(node.world, LevelMatrix(*levelTransform))) return;
    if (const auto inverse = Inverse(LevelMatrix(*levelTransform))) {
      TransformSoup(node.soup, Mul(*inverse, node.world));
      return;
    }
  }
  TransformSoup(node.soup, node.world);
}

size_t TriangleCount(const LevelGeometry& g) {
  size_t tris = 0;
  for (const GeometryPart& p : g.parts) tris += p.vertexIndices.size() / 3;
  return tris;
}

// A node restored exactly, as triangles like any other: for when it is joined
// with other nodes.
MeshSoup SoupOfExact(const MeshNode& n) {
  const LevelGeometry& g = n.geometry;
  MeshSoup soup;
  for (size_t i = 0; i < g.parts.size(); ++i) {
    const GeometryPart& p = g.parts[i];
    MeshGroup& group = soup.Group("", p.material, static_cast<int32_t>(i));
    for (size_t t = 0; t + 2 < p.vertexIndices.size(); t += 3)
      for (size_t c = 0; c < 3; ++c) {
        const size_t k = static_cast<size_t>(p.ranges[0][0]) + p.vertexIndices[t + c];
        MeshVertex v;
        if (k < g.positions.size()) v.p[0] = g.positions[k].X, v.p[1] = g.positions[k].Y, v.p[2] = g.positions[k].Z;
        if (k < g.normals.size()) v.n[0] = g.normals[k].X, v.n[1] = g.normals[k].Y, v.n[2] = g.normals[k].Z;
        if (k < g.uv.size()) v.uv[0] = g.uv[k].X, v.uv[1] = g.uv[k].Y;
        if (k < g.dollarN.size())
          v.dollarN[0] = g.dollarN[k].X, v.dollarN[1] = g.dollarN[k].Y, v.dollarN[2] = g.dollarN[k].Z,
          v.dollarN[3] = g.dollarN[k].W;
        if (k < g.damage.size()) v.damage[0] = g.damage[k].X, v.damage[1] = g.damage[k].Y, v.damage[2] = g.damage[k].Z;
        group.indices.push_back(static_cast<uint32_t>(group.vertices.size()));
        group.vertices.push_back(v);
      }
  }
  soup.hasNormals = !g.normals.empty(), soup.hasUV = !g.uv.empty();
  soup.hasDollarN = !g.dollarN.empty(), soup.hasDamage = !g.damage.empty();
  return soup;
}

// The nodes' triangles joined in the space of a level with this transform.
struct LevelSoup {
  MeshSoup soup;
  std::optional<std::array<float, 16>> transform;  // the transform the level takes, if any
};
LevelSoup JoinNodes(const std::vector<const MeshNode*>& nodes, bool levelNodes,
                    const std::optional<std::array<float, 16>>& levelTransform) {
  LevelSoup out;
  for (const MeshNode* n : nodes) {
    MeshNode node;
    node.tag = n->tag;
    node.world = n->world;
    node.transformInNode = n->transformInNode;
    node.soup = n->exact ? SoupOfExact(*n) : n->soup;
    if (n->exact && node.tag) node.tag->transform = n->geometry.transform;
    IntoLevelSpace(node, levelNodes, levelTransform, out.transform);
    out.soup.Join(std::move(node.soup));
  }
  if (nodes.size() > 1) out.soup.warnings.push_back(Thousands(nodes.size()) + " meshes joined");
  return out;
}

// The nodes meant for levels: each level's geometry worked out once for every
// level transform it can meet.
class LevelBuilder {
 public:
  // `levelNodes`: the nodes are known to stand for the level (by their names).
  LevelBuilder(std::vector<const MeshNode*> nodes, bool levelNodes, const MaterialNames& names)
      : nodes_(std::move(nodes)), levelNodes_(levelNodes), names_(names) {}

  LevelFromNodes Build(const CEntry& object, int32_t level) {
    LevelFromNodes out;
    if (nodes_.size() == 1 && nodes_.front()->exact) {
      out.geometry = nodes_.front()->geometry;
      out.report = Counted(out.geometry->parts.size(), "part") + ", " +
                   Counted(TriangleCount(*out.geometry), "triangle") + ", restored as exported";
      return out;
    }
    const auto levelTransform = LevelTransform(object, level);
    const LevelLists lists{object.GetDataEntry(ids::kNormals, level) != nullptr,
                           object.GetDataEntry(ids::kDollarN, level) != nullptr,
                           object.GetDataEntry(ids::kVertices, level, 0, true) != nullptr};
    Prepared& p = prepared_[{levelTransform, {lists.normals, lists.dollarN, lists.damage}}];
    if (!p.soup) p.soup = JoinNodes(nodes_, levelNodes_, levelTransform);
    // A level that already holds exactly these triangles stays as it is, to the byte.
    if (SameTriangles(p.soup->soup, ReadLevelGeometry(object, level), names_)) {
      out.report = "unchanged";
      return out;
    }
    if (!p.geometry) {
      p.geometry = BuildLevelFromSoup(p.soup->soup, names_, p.report, lists);
      p.geometry->transform = p.soup->transform;
    }
    out.geometry = p.geometry;
    out.report = p.report;
    return out;
  }

 private:
  struct Prepared {
    std::optional<LevelSoup> soup;
    std::optional<LevelGeometry> geometry;
    std::string report;
  };
  std::vector<const MeshNode*> nodes_;
  bool levelNodes_;
  const MaterialNames& names_;
  std::map<std::pair<std::optional<std::array<float, 16>>, std::array<bool, 3>>, Prepared> prepared_;
};

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes " <word> <number>" off the end of the name; the number, or none.
std::optional<int32_t> TakeNumbered(std::string& name, std::string_view word) {
  const std::string key = " " + std::string(word) + " ";
  const size_t at = name.rfind(key);
  if (at == std::string::npos || !AllDigits(std::string_view(name).substr(at + key.size()))) return std::nullopt;
  const int32_t n = std::stoi(name.substr(at + key.size()));
  name.erase(at);
  return n;
}

// "body level 0" -> the object's list position and the level number, by the
// labels of ModelObjectLabels. Also "body level 0 part 3", as the OBJ export
// names a part's group; a ".001"-style suffix, as Blender gives a copy, is
// ignored.
std::optional<std::pair<int32_t, int32_t>> ParseLevelName(std::string name, const std::vector<std::string>& labels) {
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && name.size() - dot - 1 >= 3 &&
                                          AllDigits(std::string_view(name).substr(dot + 1)))
    name.erase(dot);
  TakeNumbered(name, "part");
  const auto level = TakeNumbered(name, "level");
  if (!level) return std::nullopt;
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i] == name) return std::make_pair(static_cast<int32_t>(i + 1), *level);
  return std::nullopt;
}

bool HasLevel(const CEntry& object, int32_t level) {
  const CBase* base = BaseOf(object);
  if (!base) return false;
  const auto levels = base->LevelNumbers();
  return std::find(levels.begin(), levels.end(), level) != levels.end();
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

std::vector<std::string> ModelObjectLabels(const CCRPFile& doc) {
  std::vector<std::string> names, labels;
  for (int32_t i = 1; i <= doc.Objects.Count(); ++i) {
    std::string name = Cp1252ToUtf8(ObjectName(*doc.Objects.Item(i)));
    names.push_back(name.empty() ? "object " + std::to_string(i) : name);
  }
  const auto taken = [&](const std::string& label) {
    return std::find(names.begin(), names.end(), label) != names.end() ||
           std::find(labels.begin(), labels.end(), label) != labels.end();
  };
  for (const std::string& name : names) {
    if (std::find(labels.begin(), labels.end(), name) == labels.end()) {
      labels.push_back(name);
      continue;
    }
    int k = 2;
    while (taken(name + " #" + std::to_string(k))) ++k;
    labels.push_back(name + " #" + std::to_string(k));
  }
  return labels;
}

namespace {

// A glTF file and the images it names, written as one.
void WriteGltfFile(const std::string& path, const std::vector<GltfObject>& objects, bool asModel, const CCRPFile& doc,
                   const std::vector<TextureChoice>& textures) {
  const bool binary = Extension(path) == ".glb";
  const GltfImages images{ModelTextures(doc, textures), std::filesystem::path(path).stem().string()};
  if (binary || images.textures.empty()) {
    CAtomicFile file(path);
    WriteGltf(objects, asModel, DocumentMaterials(doc), binary, [&file](std::span<const uint8_t> b) { file.Write(b); },
              images);
    file.Commit();
    return;
  }
  // A .gltf and the images beside it: all of them, or none.
  std::vector<uint8_t> text;
  const auto imageFiles = WriteGltf(
      objects, asModel, DocumentMaterials(doc), false,
      [&text](std::span<const uint8_t> b) { text.insert(text.end(), b.begin(), b.end()); }, images);
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::vector<FileBytes> files = {{path, text}};
  for (const auto& [name, bytes] : imageFiles) files.push_back({(dir / name).string(), bytes});
  AtomicWriteFiles(files);
}

}  // namespace

void ExportLevelFile(const std::string& path, const CCRPFile& doc, int32_t object, int32_t level,
                     const std::vector<TextureChoice>& textures) {
  const CEntry& o = ObjectAt(doc, object);
  const std::string ext = Extension(path);
  if (ext == ".arp") {
    CArpFile().WriteFile(path, o, level);
    return;
  }
  const std::string label = ModelObjectLabels(doc)[static_cast<size_t>(object - 1)];
  const std::vector<GltfObject> objects = OneLevel(label, LevelOf(o, object, label, level));
  if (ext == ".gltf" || ext == ".glb") return WriteGltfFile(path, objects, false, doc, textures);
  for (const AssimpExport& a : kAssimpExports)
    if (ext == a.extension) return WriteWithAssimp(path, a, objects, false, DocumentMaterials(doc));
  throw MeshFormatError("Cannot write " + path + ": the extension names no format this program writes.");
}

void ExportModelFile(const std::string& path, const CCRPFile& doc, const std::vector<TextureChoice>& textures) {
  const std::string ext = Extension(path);
  // glTF takes one level after another, so the model is never held at once.
  const bool gltf = ext == ".gltf" || ext == ".glb";
  const std::vector<std::string> labels = ModelObjectLabels(doc);
  std::vector<GltfObject> objects;
  for (int32_t i = 1; i <= doc.Objects.Count(); ++i) {
    const CEntry& o = *doc.Objects.Item(i);
    GltfObject& out = objects.emplace_back();
    out.name = labels[static_cast<size_t>(i - 1)];
    if (const CBase* base = BaseOf(o))
      for (int32_t level : base->LevelNumbers()) out.levels.push_back(LevelOf(o, i, out.name, level, gltf));
  }
  if (gltf) return WriteGltfFile(path, objects, true, doc, textures);
  for (const AssimpExport& a : kAssimpExports)
    if (ext == a.extension) return WriteWithAssimp(path, a, objects, true, DocumentMaterials(doc));
  throw MeshFormatError("Cannot write " + path + ": a whole model goes to glTF, glb or one of the mesh formats.");
}

namespace {

// The mesh nodes of a file into the listed levels of one object, each level on
// its own; `what` names the file in messages.
std::string ImportNodes(std::vector<MeshNode> nodes, const std::string& what, CCRPFile& doc, CEntry& o,
                        const std::vector<int32_t>& levels) {
  const auto ours = std::count_if(nodes.begin(), nodes.end(), [](const MeshNode& n) { return n.tag.has_value(); });
  if (ours > 1)
    throw MeshFormatError("Cannot import " + what + " into one level: it holds " + std::to_string(ours) +
                          " levels of a whole model; import it with import-model (Tools, Import Model in the window).");
  if (nodes.empty()) throw MeshFormatError("The file holds no triangles.");
  const MaterialNames names = DocumentMaterials(doc);
  std::vector<std::string> reports;
  std::vector<LevelOutcome> outcomes;
  // Each level on its own: the file's triangles as that level's space takes
  // them, or nothing where the level already holds them.
  std::vector<const MeshNode*> all;
  for (const MeshNode& n : nodes) all.push_back(&n);
  LevelBuilder builder(std::move(all), false, names);
  for (int32_t level : levels) {
    LevelFromNodes built = builder.Build(o, level);
    if (std::find(reports.begin(), reports.end(), built.report) == reports.end()) reports.push_back(built.report);
    if (!built.geometry) continue;
    try {
      for (LevelOutcome& out : ImportLevelGeometryEach(*built.geometry, o, {level})) outcomes.push_back(std::move(out));
    } catch (const GeometryValueError& e) {
      throw MeshFormatError(std::string("Cannot import ") + what + ": " + e.what() + ".");
    }
  }
  std::vector<std::string> lines;
  try {
    lines = NotImportedLines(outcomes);
  } catch (const GeometryValueError& e) {
    throw MeshFormatError(std::string("Cannot import ") + what + ": " + e.what() + ".");
  }
  if (!outcomes.empty() && lines.size() == outcomes.size()) reports.clear();
  reports.insert(reports.end(), lines.begin(), lines.end());
  return JoinLines(reports);
}

}  // namespace

std::string ImportLevelsFile(const std::string& path, CCRPFile& doc, int32_t object,
                             const std::vector<int32_t>& levels) {
  if (object < 1 || object > doc.Objects.Count()) ObjectAt(doc, object);
  if (levels.empty()) throw BrindleError("No level was named to import " + path + " into.");
  CEntry& o = *doc.Objects.Item(object);
  if (Extension(path) == ".arp") {
    const std::vector<LevelOutcome> outcomes = CArpFile::ImportAll(path, o, levels);
    std::vector<std::string> lines = NotImportedLines(outcomes);
    const auto imported = std::find_if(outcomes.begin(), outcomes.end(), [](const LevelOutcome& x) { return !x.error; });
    const LevelGeometry now = ReadLevelGeometry(o, imported->level);
    lines.insert(lines.begin(),
                 Counted(now.parts.size(), "part") + ", " + Counted(TriangleCount(now), "triangle") + ", from the ARP file");
    return JoinLines(lines);
  }
  return ImportNodes(ReadMeshNodes(path), path, doc, o, levels);
}

std::vector<uint8_t> LevelGltfBytes(const CCRPFile& doc, int32_t object, int32_t level, bool binary) {
  const CEntry& o = ObjectAt(doc, object);
  const std::string label = ModelObjectLabels(doc)[static_cast<size_t>(object - 1)];
  return GltfBytes(OneLevel(label, LevelOf(o, object, label, level)), false, DocumentMaterials(doc), binary);
}

std::string ImportLevelGltfBytes(const std::vector<uint8_t>& bytes, bool binary, CCRPFile& doc, int32_t object,
                                 int32_t level) {
  ObjectAt(doc, object);  // says which objects there are when there is no such one
  CEntry& o = *doc.Objects.Item(object);
  return ImportNodes(ReadGltf(bytes, binary, ""), binary ? "the glb file" : "the glTF file", doc, o, {level});
}

std::vector<std::string> ImportModelFile(const std::string& path, CCRPFile& doc, bool skipUnmatched) {
  std::vector<MeshNode> nodes = ReadMeshNodes(path);
  const std::vector<std::string> labels = ModelObjectLabels(doc);
  // Which level each mesh node stands for.
  std::map<std::pair<int32_t, int32_t>, std::vector<const MeshNode*>> levels;
  std::vector<std::string> unmatched, unmatchedNames;
  for (MeshNode& n : nodes) {
    std::optional<std::pair<int32_t, int32_t>> at;
    if (n.tag) {
      // Our extras: the object by its position when the name there agrees,
      // else the one object of that name.
      const LevelTag& t = *n.tag;
      std::vector<int32_t> named;
      for (int32_t i = 1; i <= doc.Objects.Count(); ++i)
        if (Cp1252ToUtf8(ObjectName(*doc.Objects.Item(i))) == t.object) named.push_back(i);
      if (std::find(named.begin(), named.end(), t.objectNumber) != named.end())
        at = std::make_pair(t.objectNumber, t.level);
      else if (named.size() == 1)
        at = std::make_pair(named.front(), t.level);
    }
    if (!at) at = ParseLevelName(n.name, labels);
    if (!at || !HasLevel(*doc.Objects.Item(at->first), at->second)) {
      unmatched.push_back("\"" + n.name + "\"");
      unmatchedNames.push_back(n.name);
      continue;
    }
    levels[*at].push_back(&n);
  }
  if (!unmatched.empty() && !skipUnmatched) {
    std::string list;
    for (size_t i = 0; i < unmatched.size(); ++i) list += (i ? ", " : "") + unmatched[i];
    throw UnmatchedNodesError("Cannot import " + path + ": " +
                                  (unmatched.size() == 1 ? "the mesh node " : "the mesh nodes ") + list +
                                  (unmatched.size() == 1 ? " matches" : " match") +
                                  " no level of the model (nothing was imported; --skip-unmatched leaves such nodes "
                                  "out).",
                              std::move(unmatchedNames));
  }
  if (levels.empty()) throw MeshFormatError("Cannot import " + path + ": it has no mesh node for any level of the model.");

  // Every level worked out before any changes: all or none.
  const MaterialNames names = DocumentMaterials(doc);
  std::vector<std::string> lines;
  std::vector<std::pair<int32_t, PlannedImport>> plans;
  for (auto& [at, mine] : levels) {
    const auto [object, level] = at;
    const std::string label = labels[static_cast<size_t>(object - 1)] + " level " + std::to_string(level);
    CEntry& o = *doc.Objects.Item(object);
    try {
      LevelFromNodes built = LevelBuilder(mine, true, names).Build(o, level);
      lines.push_back(label + ": " + built.report);
      if (built.geometry) plans.emplace_back(object, PlannedImport(*built.geometry, o, {level}));
    } catch (const BrindleError& e) {
      throw MeshFormatError("Cannot import " + path + ", so nothing was imported: " + label + ": " + e.what());
    }
  }
  for (auto& [object, plan] : plans) plan.Apply(*doc.Objects.Item(object));
  for (const std::string& u : unmatched) lines.push_back("skipped the mesh node " + u + ": it matches no level");
  return lines;
}
