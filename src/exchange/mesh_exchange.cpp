#include "exchange/mesh_exchange.h"

#include <assimp/Importer.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>

#include "document/crp_file.h"
#include "core/byte_stream.h"
#include "core/entry.h"
#include "core/matrix.h"
#include "exchange/arp_file.h"
#include "exchange/assimp_codec.h"
#include "exchange/gltf_codec.h"
#include "exchange/gltf_extras.h"
#include "exchange/level_edit.h"
#include "exchange/level_geometry.h"
#include "exchange/level_rules.h"
#include "exchange/mesh_build.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/isolated.h"
#include "records/base.h"
#include "records/effect.h"
#include "records/material.h"

namespace {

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

// ------------------------------------------------------------ import

std::vector<MeshNode> ReadMeshNodes(const std::string& path) {
  const std::string ext = Extension(path);
  if (ext != ".gltf" && ext != ".glb") return ReadWithAssimp(path);
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadWholeFile(path, uint64_t{4} << 30, "a glTF file");
  } catch (const FileOpenError& e) {
    throw MeshFormatError("Cannot import " + path + ": " + e.Reason() + ".");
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
        if (k < g.positions.size()) v.id = static_cast<int32_t>(k);
        group.indices.push_back(static_cast<uint32_t>(group.vertices.size()));
        group.vertices.push_back(v);
      }
  }
  soup.hasIds = true;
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
      // Our own level as it was written: its records whole.
      out.geometry = nodes_.front()->geometry;
      out.report = Counted(out.geometry->parts.size(), "part") + ", " +
                   Counted(TriangleCount(*out.geometry), "triangle") + ", restored as exported";
      return out;
    }
    const auto levelTransform = LevelTransform(object, level);
    const LevelLists lists{object.GetDataEntry(ids::kNormals, level) != nullptr,
                           object.GetDataEntry(ids::kDollarN, level) != nullptr,
                           object.GetDataEntry(ids::kVertices, level, 0, true) != nullptr};
    std::optional<LevelSoup>& soup = soups_[levelTransform];
    if (!soup) soup = JoinNodes(nodes_, levelNodes_, levelTransform);
    // The file's triangles laid onto the level: what was not edited stays as it was.
    LevelEdit edit = EditLevel(object, level, soup->soup, names_, lists, soup->transform);
    out.geometry = std::move(edit.geometry);
    out.report = std::move(edit.report);
    return out;
  }

 private:
  std::vector<const MeshNode*> nodes_;
  bool levelNodes_;
  const MaterialNames& names_;
  std::map<std::optional<std::array<float, 16>>, std::optional<LevelSoup>> soups_;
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
  for (const AssimpExport& a : AssimpExports()) f.push_back({a.extension, a.description});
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
  for (const AssimpExport& a : AssimpExports())
    if (ext == a.extension)
      return WriteWithAssimp(path, a, objects, false, DocumentMaterials(doc), ModelTextures(doc, textures));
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
    if (const auto ef = o.GetSubEntry(ids::kEffect))
      if (const CEffect* e = ef->DataAs<CEffect>())
        out.effect = GltfEffect{Cp1252ToUtf8(ObjectName(o)), i, e->Transform->Elements(), e->Unk1, e->Unk2,
                                e->GlowColor, e->SrcColor, e->Mirror, e->Info};
  }
  if (gltf) return WriteGltfFile(path, objects, true, doc, textures);
  for (const AssimpExport& a : AssimpExports())
    if (ext == a.extension)
      return WriteWithAssimp(path, a, objects, true, DocumentMaterials(doc), ModelTextures(doc, textures));
  throw MeshFormatError("Cannot write " + path + ": a whole model goes to glTF, glb or one of the mesh formats.");
}

namespace {

// The mesh nodes of a file into the listed levels of one object, each level on
// its own; `what` names the file in messages.
std::string ImportNodes(std::vector<MeshNode> nodes, const std::string& what, CCRPFile& doc, CEntry& o,
                        const std::vector<int32_t>& levels) {
  std::erase_if(nodes, [](const MeshNode& n) { return n.effect.has_value(); });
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

namespace {

// The object our extras name: the one at their position when the name there
// agrees, else the one object of that name; 0 for none.
int32_t ObjectOfExtras(const CCRPFile& doc, const std::string& name, int32_t number) {
  std::vector<int32_t> named;
  for (int32_t i = 1; i <= doc.Objects.Count(); ++i)
    if (Cp1252ToUtf8(ObjectName(*doc.Objects.Item(i))) == name) named.push_back(i);
  if (std::find(named.begin(), named.end(), number) != named.end()) return number;
  return named.size() == 1 ? named.front() : 0;
}

// Effect objects whose node was moved, or whose fields were changed, take the
// node's place and fields; a line for each effect object the file has.
std::vector<std::string> ApplyEffects(CCRPFile& doc, const std::vector<MeshNode>& effects,
                                      const std::vector<std::string>& labels) {
  std::vector<std::string> lines;
  for (const MeshNode& n : effects) {
    const EffectRecord& fx = *n.effect;
    const int32_t object = ObjectOfExtras(doc, fx.objectName, fx.objectNumber);
    const auto entry = object ? doc.Objects.Item(object)->GetSubEntry(ids::kEffect) : nullptr;
    CEffect* e = entry ? entry->DataAs<CEffect>() : nullptr;
    if (!e) {
      lines.push_back("skipped the effect node \"" + n.name + "\": it matches no effect of the model");
      continue;
    }
    const std::string label = labels[static_cast<size_t>(object - 1)] + " effect";
    std::vector<std::string> changed;
    if (!NearlyEqual(n.world, gltf_extras::WrittenMatrix(fx.transform))) {
      // Where the node stands now is the effect's transform.
      for (int16_t k = 0; k < 16; ++k) e->Transform->SetItem(k / 4, k % 4, static_cast<float>(n.world[static_cast<size_t>(k)]));
      char at[96];
      std::snprintf(at, sizeof at, "moved to (%.4g, %.4g, %.4g)", n.world[12], n.world[13], n.world[14]);
      changed.push_back(at);
    }
    const auto field = [&](const char* name, int32_t& now, int32_t given) {
      if (now != given) now = given, changed.push_back(std::string(name) + " changed");
    };
    field("Unk1", e->Unk1, fx.unk1);
    field("Unk2", e->Unk2, fx.unk2);
    field("GlowColor", e->GlowColor, fx.glowColor);
    field("SrcColor", e->SrcColor, fx.srcColor);
    field("Mirror", e->Mirror, fx.mirror);
    field("Info", e->Info, fx.info);
    std::string line = label + ": ";
    if (changed.empty()) line += "unchanged";
    for (size_t k = 0; k < changed.size(); ++k) line += (k ? ", " : "") + changed[k];
    lines.push_back(line);
  }
  return lines;
}

// The name of a mesh group's material as the file gives it, for messages.
std::string GroupName(const MeshGroup& g) { return g.materialName.empty() ? "(no name)" : g.materialName; }

// Applies the material choices to the nodes (renaming what is mapped, adding
// what is to be added) and refuses the file when a material is still unknown.
// Takes out the materials SettleMaterials added, last first.
void UndoAddedMaterials(CCRPFile& doc, std::vector<int32_t>& added) {
  for (auto it = added.rbegin(); it != added.rend(); ++it) doc.RemoveMisc(*it);
  added.clear();
}

std::vector<std::string> SettleMaterials(const std::string& path, CCRPFile& doc,
                                         std::map<std::pair<int32_t, int32_t>, std::vector<const MeshNode*>>& levels,
                                         const ModelImportOptions& options, std::deque<MeshNode>& mappedNodes,
                                         std::vector<int32_t>& added) {
  std::vector<std::string> lines;
  MaterialNames names = DocumentMaterials(doc);
  const auto numberOf = [&names](const std::string& name) -> std::optional<int32_t> {
    for (const auto& [number, n] : names)
      if (n == name) return number;
    return std::nullopt;
  };
  for (const auto& [from, to] : options.mapMaterials)
    if (!numberOf(to)) throw MeshFormatError("Cannot map the material \"" + from + "\" to \"" + to + "\": the model has no material of that name.");
  for (const auto& [name, like] : options.addMaterials) {
    const auto base = numberOf(like);
    if (!base) throw MeshFormatError("Cannot add the material \"" + name + "\" as a copy of \"" + like + "\": the model has no material of that name.");
    if (numberOf(name)) continue;  // already there
    bool lossy = false;
    const std::string text = Utf8ToCp1252(name, &lossy);
    if (lossy || text.empty() || text.size() > CMaterial::kMaxName)
      throw MeshFormatError("Cannot add the material \"" + name + "\": a material's name is at most " +
                            std::to_string(CMaterial::kMaxName) + " single-byte characters.");
    // A copy of the material's entry, as the window's Duplicate makes one, under a free number.
    int32_t source = 0, free = 0;
    for (int32_t m = 1; m <= doc.Misc.Count(); ++m)
      if (doc.Misc.Item(m)->Id == ids::kMaterial) {
        if (doc.Misc.Item(m)->Index == *base && !source) source = m;
        free = std::max(free, doc.Misc.Item(m)->Index + 1);
      }
    const int32_t at = doc.DupMisc(source);
    added.push_back(at);
    CEntry& e = *doc.Misc.Item(at);
    e.Index = free;
    e.DataAs<CMaterial>()->Name = text;
    names[free] = name;
    lines.push_back("added the material \"" + name + "\" (number " + std::to_string(free) + ") as a copy of \"" + like + "\"");
  }
  std::map<std::string, uint64_t> unknown;
  std::map<std::string, uint64_t> mapped;
  for (auto& [at, nodes] : levels)
    for (const MeshNode*& n : nodes) {
      if (n->exact) continue;
      for (const MeshGroup& g : n->soup.groups) {
        if (GroupMaterial(g, names)) continue;
        const auto it = options.mapMaterials.find(g.materialName);
        (it != options.mapMaterials.end() ? mapped : unknown)[GroupName(g)] += g.indices.size() / 3;
      }
    }
  if (!unknown.empty() && options.refuseUnknownMaterials) {
    UndoAddedMaterials(doc, added);
    std::string list;
    for (const auto& [name, faces] : unknown)
      list += (list.empty() ? "" : ", ") + ("\"" + name + "\" (" + Counted(faces, "face") + ")");
    throw UnknownMaterialsError("Cannot import " + path + ": the model has no material " + list +
                                    "; map each to a material of the model or add it as a copy of one.",
                                [&] {
                                  std::vector<std::string> v;
                                  for (const auto& [name, faces] : unknown) v.push_back(name);
                                  return v;
                                }());
  }
  for (const auto& [name, faces] : mapped)
    lines.push_back("the material \"" + name + "\" (" + Counted(faces, "face") + ") mapped to \"" +
                    options.mapMaterials.at(name == "(no name)" ? "" : name) + "\"");
  if (!mapped.empty()) {
    // Renamed in copies of the nodes that hold them.
    for (auto& [at, nodes] : levels)
      for (const MeshNode*& n : nodes) {
        if (n->exact) continue;
        bool needed = false;
        for (const MeshGroup& g : n->soup.groups) needed = needed || options.mapMaterials.count(g.materialName);
        if (!needed) continue;
        MeshNode& copy = mappedNodes.emplace_back(*n);
        for (MeshGroup& g : copy.soup.groups)
          if (const auto it = options.mapMaterials.find(g.materialName); it != options.mapMaterials.end()) {
            g.materialName = it->second;
            g.materialExtra.reset();
          }
        n = &copy;
      }
  }
  return lines;
}

}  // namespace

std::vector<std::string> ImportModelFile(const std::string& path, CCRPFile& doc, bool skipUnmatched) {
  ModelImportOptions options;
  options.skipUnmatched = skipUnmatched;
  options.refuseUnknownMaterials = false;
  return ImportModelFile(path, doc, options);
}

std::vector<std::string> ImportModelFile(const std::string& path, CCRPFile& doc, const ModelImportOptions& options) {
  const bool skipUnmatched = options.skipUnmatched;
  std::vector<MeshNode> nodes = ReadMeshNodes(path);
  const std::vector<std::string> labels = ModelObjectLabels(doc);
  std::vector<MeshNode> effects;
  for (MeshNode& n : nodes)
    if (n.effect) effects.push_back(std::move(n));
  std::erase_if(nodes, [](const MeshNode& n) { return n.effect.has_value() || (n.name.empty() && !n.tag && n.soup.groups.empty()); });
  // Which level each mesh node stands for.
  std::map<std::pair<int32_t, int32_t>, std::vector<const MeshNode*>> levels;
  std::vector<std::string> unmatched, unmatchedNames;
  for (MeshNode& n : nodes) {
    std::optional<std::pair<int32_t, int32_t>> at;
    if (n.tag) {
      const LevelTag& t = *n.tag;
      if (const int32_t object = ObjectOfExtras(doc, t.object, t.objectNumber)) at = std::make_pair(object, t.level);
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

  // Materials the model lacks: mapped or added as asked, else refused by name.
  std::deque<MeshNode> mappedNodes;
  std::vector<int32_t> added;
  const std::vector<std::string> materialLines = SettleMaterials(path, doc, levels, options, mappedNodes, added);

  // Every level worked out before any changes: all or none.
  const MaterialNames names = DocumentMaterials(doc);
  std::vector<std::string> lines = materialLines;
  std::vector<std::pair<int32_t, PlannedImport>> plans;
  const auto fail = [&](const std::string& label, const std::string& why) {
    UndoAddedMaterials(doc, added);
    throw MeshFormatError("Cannot import " + path + ", so nothing was imported: " + label + ": " + why);
  };
  const auto labelOf = [&](int32_t object, int32_t level) {
    return labels[static_cast<size_t>(object - 1)] + " level " + std::to_string(level);
  };
  for (auto& [at, mine] : levels) {
    const auto [object, level] = at;
    const std::string label = labelOf(object, level);
    CEntry& o = *doc.Objects.Item(object);
    try {
      LevelFromNodes built = LevelBuilder(mine, true, names).Build(o, level);
      lines.push_back(label + ": " + built.report);
      if (built.geometry) plans.emplace_back(object, PlannedImport(*built.geometry, o, {level}));
    } catch (const BrindleError& e) {
      fail(label, e.what());
    }
  }
  // Levels of the model the file has no mesh for stay as they are, and say so.
  for (int32_t i = 1; i <= doc.Objects.Count(); ++i)
    if (const CBase* base = BaseOf(*doc.Objects.Item(i)))
      for (int32_t level : base->LevelNumbers())
        if (!levels.count({i, level})) lines.push_back(labelOf(i, level) + ": no mesh in the file, left as it is");
  // Applied together, then held to the format's rules: a level that would
  // break one puts every level back.
  for (auto& [object, plan] : plans) plan.Apply(*doc.Objects.Item(object));
  for (auto& [object, plan] : plans)
    for (const auto& [level, spheres] : plan.Levels())
      if (const auto broken = ValidateLevel(*doc.Objects.Item(object), level, spheres)) {
        for (auto it = plans.rbegin(); it != plans.rend(); ++it) it->second.Revert(*doc.Objects.Item(it->first));
        fail(labelOf(object, level), "it would break a rule of the format: " + *broken);
      }
  for (const std::string& line : ApplyEffects(doc, effects, labels)) lines.push_back(line);
  for (const std::string& u : unmatched) lines.push_back("skipped the mesh node " + u + ": it matches no level");
  return lines;
}
