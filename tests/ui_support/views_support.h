#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/record_bytes.h"

// Small documents for the entry views' tests, made by the fixture builder.
namespace views_test {

// One level of an object. Kinds left empty are absent from the file.
struct LevelDesc {
  uint8_t number = 0;
  std::vector<std::vector<fixtures::V4>> vt;       // undamaged positions, per animation
  std::vector<std::vector<fixtures::V4>> damaged;  // damage offsets, per animation (empty: none)
  int normals = 0, uvs = 0, dollarN = 0;           // element counts of "nm", "uv", "$n"
  // The "nm" and "uv" lists as given, in place of the counts' filler.
  std::vector<fixtures::V4> normalList;
  std::vector<fixtures::V2> uvList;
  bool transform = true;
  bool dz = false;
  int firstPart = 0;  // part number of parts[0]; 1 leaves a gap at part 0
  std::vector<fixtures::PartSpec> parts;
};

struct ObjectDesc {
  std::string name = "thing";
  uint8_t geomIndex = 0, typeIndex = 0, animCount = 1;
  std::vector<LevelDesc> levels;
};

// A part whose vertex index list is tris (none when nullopt), its vertices
// starting at first (count of them), with info rows for vertices, normals and
// texture coordinates carrying the given UnkInt1 values.
fixtures::PartSpec TrianglePart(std::optional<std::vector<uint8_t>> tris, int first = 0, int count = 3);

fixtures::EntrySpec ObjectEntry(const ObjectDesc& object);

// The opened document, or null (with a test failure) when it was refused.
std::unique_ptr<CCRPFile> OpenObjects(const std::vector<ObjectDesc>& objects);
std::unique_ptr<CCRPFile> OpenBuilt(const fixtures::CrpSpec& model);
std::unique_ptr<CCRPFile> OpenDemo();

// Points the per-user settings at a folder of this process's own (never the
// user's store) and forgets the previews' mode, Edges and level choice, so
// that each test starts from the defaults.
void IsolatePreviewSettings();

// The document as it would be saved: equal images mean nothing changed.
std::vector<uint8_t> Image(CCRPFile& doc);

}  // namespace views_test
