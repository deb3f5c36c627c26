// Meshes in through Assimp's readers, in a bounded child process.
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/byte_stream.h"
#include "exchange/assimp_codec.h"
#include "exchange/mesh_error.h"
#include "platform/file_io.h"
#include "platform/isolated.h"

namespace {

// ------------------------------------------------------------ files Assimp reads

// A file's bytes as Assimp reads them.
class BytesStream : public Assimp::IOStream {
 public:
  explicit BytesStream(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  size_t Read(void* out, size_t size, size_t count) override {
    if (size == 0) return 0;
    const size_t n = std::min(count, (bytes_->size() - pos_) / size);
    std::memcpy(out, bytes_->data() + pos_, n * size);
    pos_ += n * size;
    return n;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    const size_t size = bytes_->size();
    switch (origin) {
      case aiOrigin_SET:
        if (offset > size) return aiReturn_FAILURE;
        pos_ = offset;
        return aiReturn_SUCCESS;
      case aiOrigin_CUR:
        if (offset > size - pos_) return aiReturn_FAILURE;
        pos_ += offset;
        return aiReturn_SUCCESS;
      case aiOrigin_END:
        if (offset > size) return aiReturn_FAILURE;
        pos_ = size - offset;
        return aiReturn_SUCCESS;
      default:
        return aiReturn_FAILURE;
    }
  }
  size_t Tell() const override { return pos_; }
  size_t FileSize() const override { return bytes_->size(); }
  void Flush() override {}

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  size_t pos_ = 0;
};

// What Assimp may read: the model, whose bytes are read already, and files
// beside it (an OBJ's .mtl, say) in its own folder and below, never through a
// path that leaves it (absolute, "..", a link pointing out), and only regular
// files, opened without waiting. A side file that is there but refused (a
// FIFO, a folder, a file outside) refuses the model, as Assimp would
// otherwise go on without it in silence; a side file that is not there is
// Assimp's to do without, as before.
class FolderFiles : public Assimp::IOSystem {
 public:
  FolderFiles(const std::string& modelPath, std::shared_ptr<const std::vector<uint8_t>> model)
      : model_(Absolute(modelPath)), bytes_(std::move(model)) {
    std::error_code ec;
    root_ = std::filesystem::canonical(model_.parent_path(), ec);
    if (ec) root_.clear();
  }

  bool Exists(const char* file) const override {
    if (!file) return false;
    if (Absolute(file) == model_) return true;
    std::error_code ec;
    return Inside(file) && std::filesystem::is_regular_file(file, ec);
  }
  char getOsSeparator() const override { return '/'; }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (!file || (mode && std::strchr(mode, 'w'))) return nullptr;
    if (Absolute(file) == model_) return new BytesStream(bytes_);
    if (!Inside(file)) {
      Refused(file, "it lies outside the model's folder");
      return nullptr;
    }
    try {
      return new BytesStream(std::make_shared<const std::vector<uint8_t>>(ReadWholeFile(file)));
    } catch (const FileOpenError& e) {
      if (e.Reason() != "there is no such file") Refused(file, e.Reason());
    } catch (const std::exception& e) {
      Refused(file, e.what());
    }
    return nullptr;
  }
  void Close(Assimp::IOStream* file) override { delete file; }

  // The first side file refused, with why.
  const std::optional<std::string>& Refusal() const { return refusal_; }

 private:
  static std::filesystem::path Absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : p).lexically_normal();
  }
  // Inside the model's folder as written and as the links lead.
  bool Inside(const std::string& file) const {
    if (root_.empty()) return false;
    const std::filesystem::path p = Absolute(file);
    const std::filesystem::path rel = p.lexically_relative(Absolute(model_.parent_path().string()));
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return false;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(p, ec);
    if (ec) return false;
    const std::filesystem::path realRel = real.lexically_relative(root_);
    return !realRel.empty() && *realRel.begin() != "..";
  }
  void Refused(const std::string& file, const std::string& why) {
    if (!refusal_)
      refusal_ = "it names " + Absolute(file).lexically_relative(model_.parent_path()).string() +
                 ", which cannot be read: " + why;
  }

  std::filesystem::path model_, root_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  std::optional<std::string> refusal_;
};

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

// Every node with meshes, its triangles in its own space; read here, from the
// file's bytes, read already.
std::vector<MeshNode> ReadWithAssimpHere(const std::string& path, std::shared_ptr<const std::vector<uint8_t>> bytes) {
  const uint64_t fileBytes = bytes->size();
  Assimp::Importer importer;
  auto* files = new FolderFiles(path, std::move(bytes));
  importer.SetIOHandler(files);  // the importer owns it
  // The importer's own result is checked before any step works on it: a
  // damaged file is refused here instead of tripping a later step.
  const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
  if (files->Refusal()) RefuseAssimp(path, *files->Refusal());
  if (!scene || !scene->mRootNode) RefuseAssimp(path, importer.GetErrorString());
  CheckAssimpScene(path, *scene, fileBytes);
  scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType);
  if (!scene || !scene->mRootNode) RefuseAssimp(path, importer.GetErrorString());
  std::vector<MeshNode> nodes;
  CollectAssimp(*scene, *scene->mRootNode, kIdentity4, 0, nodes, path);
  return nodes;
}

}  // namespace

// The same, read in a child process bounded in memory and time: Assimp's
// readers are many, and a malformed file may crash one or make it allocate
// without limit; neither may cost the program more than a refusal.
std::vector<MeshNode> ReadWithAssimp(const std::string& path) {
  // Read here, so that the child never opens the model itself: a regular file,
  // looked at on the open descriptor.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  try {
    bytes = std::make_shared<const std::vector<uint8_t>>(ReadWholeFile(path));
  } catch (const FileOpenError& e) {
    throw MeshFormatError("Cannot import " + path + ": " + e.Reason() + ".");
  }
  const uint64_t fileBytes = bytes->size();
  IsolationLimits limits;
  limits.memoryBytes = std::max<uint64_t>(uint64_t{1} << 30, 64 * fileBytes);
  // Honest files read at many megabytes a second; some malformed ones send a
  // reader round in circles, which must not hold the program up for long.
  limits.cpuSeconds = std::min(3600.0, std::round(5 + 10.0 * static_cast<double>(fileBytes) / (1 << 20)) / 10);
  try {
    return UnpackNodes(RunIsolated([&] { return PackNodes(ReadWithAssimpHere(path, bytes)); }, limits));
  } catch (const IsolatedFailure& e) {
    const std::string why = e.what();
    if (why.rfind("Cannot import ", 0) == 0 || why.rfind("The file ", 0) == 0) throw MeshFormatError(why);
    throw MeshFormatError("Cannot import " + path + ": " + why + ".");
  }
}
