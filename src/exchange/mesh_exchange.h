#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/errors.h"
#include "exchange/mesh_error.h"
#include "exchange/model_textures.h"

class CCRPFile;

// Levels and whole models to and from mesh files (glTF 2.0 .gltf/.glb through our
// own reader and writer, OBJ and the other formats through Assimp) and ARP files.
// No window code: the window and the command-line tool both call these.

struct MeshFormat {
  std::string extension;    // with the dot, lower case: ".glb"
  std::string description;  // "glTF 2.0 binary"
};

// What ExportLevelFile and ExportModelFile can write, the level formats first.
// ExportModelFile takes every format here but ".arp".
std::vector<MeshFormat> MeshExportFormats();
// Every extension ImportLevelsFile reads (lower case, with the dot), for an
// "All 3D files" filter.
std::vector<std::string> MeshImportExtensions();

// Writes one level of the object at list position `object` (1-based) to a file;
// the format comes from the path's extension. The document does not change.
// glTF binds the chosen texture images to their materials (in a glb, or as PNG
// files beside a .gltf, all written as one). Raises MeshFormatError for an
// unknown extension or a texture that cannot be used, IoError when writing fails.
void ExportLevelFile(const std::string& path, const CCRPFile& doc, int32_t object, int32_t level,
                     const std::vector<TextureChoice>& textures = {});
// Writes every object with every level (a node per object, a child node per level).
void ExportModelFile(const std::string& path, const CCRPFile& doc, const std::vector<TextureChoice>& textures = {});

// Imports a file into the listed levels of the object at list position
// `object`, each level on its own. Returns the report: one line of what was
// imported ("14 parts, 3,204 triangles, materials matched 2 of 3"; "… restored
// as exported" for our own level unchanged since its export; "unchanged" when
// the level already holds exactly the file's triangles and is left as it is),
// then a line for each level that could not take it. A file that holds several
// of our level nodes (a whole model) is refused: it goes through
// ImportModelFile. On refusal raises a BrindleError (MeshFormatError or
// ArpFormatError for the file, BrindleError when no level could take it) and
// the document is exactly as it was.
std::string ImportLevelsFile(const std::string& path, CCRPFile& doc, int32_t object,
                             const std::vector<int32_t>& levels);

// The same in memory: one level as glTF bytes (glb when `binary`), and glTF
// bytes imported into one level, as the files above. Bytes may name no outside
// file.
std::vector<uint8_t> LevelGltfBytes(const CCRPFile& doc, int32_t object, int32_t level, bool binary);
std::string ImportLevelGltfBytes(const std::vector<uint8_t>& bytes, bool binary, CCRPFile& doc, int32_t object,
                                 int32_t level);

// A model file with mesh nodes that match no level; what() names them.
class UnmatchedNodesError : public MeshFormatError {
 public:
  UnmatchedNodesError(const std::string& message, std::vector<std::string> nodes)
      : MeshFormatError(message), nodes_(std::move(nodes)) {}
  const std::vector<std::string>& Nodes() const { return nodes_; }

 private:
  std::vector<std::string> nodes_;
};

// A model file whose faces use materials the model lacks; what() names each
// with its face count, Names() gives them.
class UnknownMaterialsError : public MeshFormatError {
 public:
  UnknownMaterialsError(const std::string& message, std::vector<std::string> names)
      : MeshFormatError(message), names_(std::move(names)) {}
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

// How ImportModelFile treats what the model does not have.
struct ModelImportOptions {
  // Mesh nodes that match no level are named in the report instead of refused.
  bool skipUnmatched = false;
  // Faces of a material the model lacks refuse the file (UnknownMaterialsError)
  // unless mapped or added below; when false they keep their part's material
  // and the report names them.
  bool refuseUnknownMaterials = true;
  // A material of the file taken as one of the model's: "chrome" -> "body_paint".
  std::map<std::string, std::string> mapMaterials;
  // A material of the file added to the model as a copy of one of its own
  // (a new "mt" entry under a free number): "chrome" -> "body_paint".
  std::map<std::string, std::string> addMaterials;
};

// The names a model file gives the objects: each object's name, with " #2",
// " #3" … for later objects of a name an earlier one has, "object N" for one
// without a name. Level nodes are "<label> level <number>".
std::vector<std::string> ModelObjectLabels(const CCRPFile& doc);

// Imports a whole model file (as ExportModelFile writes it, or as another
// program gives it back): every node with a mesh goes into the level it
// stands for, found by our extras, else by its name ("body level 0"; a
// ".001"-style suffix is ignored). Nodes of one level are joined; levels the
// file has no node for stay as they are; cameras, lights and empty nodes are
// ignored. A mesh node that matches no level is refused by name, unless
// `skipUnmatched`, which names it in the report. All levels or none. Returns
// one report line per level ("body level 0: 5 parts, 1,392 triangles, materials
// matched 3 of 3", "… restored as exported", "… unchanged"), then a line per
// skipped node. Unmatched nodes without `skipUnmatched` raise UnmatchedNodesError.
std::vector<std::string> ImportModelFile(const std::string& path, CCRPFile& doc, bool skipUnmatched);
// The same with every choice; the report starts with a line per material mapped or added.
std::vector<std::string> ImportModelFile(const std::string& path, CCRPFile& doc, const ModelImportOptions& options);
