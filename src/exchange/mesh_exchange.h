#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "exchange/mesh_error.h"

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
// Raises MeshFormatError for an unknown extension, IoError when writing fails.
void ExportLevelFile(const std::string& path, const CCRPFile& doc, int32_t object, int32_t level);
// Writes every object with every level (a node per object, a child node per level).
void ExportModelFile(const std::string& path, const CCRPFile& doc);

// Imports a file into the listed levels of the object at list position `object`:
// all or none. Returns the one-line report ("14 parts, 3,204 triangles, materials
// matched: 2 of 3"). On refusal raises a BrindleError (MeshFormatError or
// ArpFormatError for the file, BrindleError for a level that cannot take it)
// and the document is exactly as it was.
std::string ImportLevelsFile(const std::string& path, CCRPFile& doc, int32_t object,
                             const std::vector<int32_t>& levels);
