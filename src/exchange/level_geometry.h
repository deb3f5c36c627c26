#pragma once
#include <array>
#include <exception>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "core/vectors.h"

class CEntry;

// One level's geometry outside the document: what an ARP file carries, and what
// every mesh format is turned into before it reaches a level. Reading a level
// into this form and importing it back go through the two functions below, so
// every format follows the same rules about what is replaced and what is kept.

// The info row Ids of a part's four ranges, in the order of GeometryPart::ranges.
inline constexpr std::array<int32_t, 4> kRangeRowIds = {0, 1, 2, 0x246E};

// A part entry exactly as a level holds it: the entry's fields, the part record
// up to its index lists (fixed fields, info rows, index rows) and one index
// list per index row. An export carries it so that an unedited level comes
// back byte for byte.
struct PartRecord {
  int32_t index = 0, flags = 0, length = 0, count = 0;
  std::vector<uint8_t> head;
  std::vector<std::vector<uint8_t>> lists;
  // The part's place among the level's parts in the object's list (0 = first).
  int32_t rank = 0;
};

struct GeometryPart {
  // The part's MaterialIndex; none keeps the template part's. Carried in 32
  // bits, as files give it; a value beyond 16 bits is refused on import.
  std::optional<int32_t> material;
  std::array<float, 4> sphere{};  // X, Y, Z, R
  // First element and element count of the vertex, normal, texture-coordinate
  // and "$n" ranges.
  std::array<std::array<int32_t, 2>, 4> ranges{};
  // The vertex index list (index Id 0x4976) and the second index list (0x4975);
  // empty means the file has none.
  std::vector<uint8_t> vertexIndices, secondIndices;
  // The whole entry, when the part is to come back exactly as it was (the
  // values above are then what it holds).
  std::optional<PartRecord> record;
  // Which of the level's parts this one was made from (see
  // LevelGeometry::templates).
  std::optional<int32_t> from;
  // Index lists the part does not give are left out instead of taken over
  // from the template part: its triangles changed, so they would not fit.
  bool onlyGivenLists = false;
};

// Where an imported part takes the fields the geometry does not carry from.
enum class PartTemplates {
  kPartZero,  // the level's part 0, for every part (ARP)
  kOrigin,    // the part it was made from, else the first of its material, else part 0
};

struct LevelGeometry {
  // The level's "tr" matrix, row by row; none keeps the level's.
  std::optional<std::array<float, 16>> transform;
  // The lists of animation index 0. An empty list leaves the level's entry as it
  // is, except the damage offsets: empty gives one zero offset per position.
  std::vector<Vector4> positions, damage, normals, dollarN;
  std::vector<Vector2> uv;
  std::vector<GeometryPart> parts;
  // Positions of animation indices 1, 2, ... and their damage offsets. An
  // import writes those it is given into the entries the level has; without
  // them, a level whose vertex count changes gets frame 0's positions (and
  // damage offsets) in every other frame, so that every frame keeps the count.
  std::vector<std::vector<Vector4>> animations, animationDamage;
  // The Length fields of the entries of the five lists above (positions,
  // damage, normals, uv, "$n"), where the level has them; an import gives a
  // list it replaces this Length instead of the records' size.
  std::array<std::optional<int32_t>, 5> listLengths;
  PartTemplates templates = PartTemplates::kPartZero;
  // Imported parts take the places of the old ones in the object's list (in
  // the order of their records' ranks where they have records); otherwise they
  // are added behind every part entry of the object.
  bool keepPlaces = false;
  // The parts' spheres were computed from their vertices, so the import holds
  // them to the rule that they hold them (a file's own are carried as given).
  bool checkSpheres = false;
};

// A value of the geometry that a level cannot store (a material number beyond
// 16 bits, a range beyond its byte fields, too many parts). what() is the bare
// reason; each format puts its own message in front.
class GeometryValueError : public BrindleError {
 public:
  using BrindleError::BrindleError;
};

// The level as an export sees it. Raises BrindleError for a part entry that is
// not a geometry part.
LevelGeometry ReadLevelGeometry(const CEntry& object, int32_t level);

// Replaces the content of every listed level by the geometry: all levels or
// none, and none that would break a rule of the format (ValidateLevel). A part with a record is that record; every other part starts as a copy
// of its template part (see PartTemplates) and takes the part's values; every
// index blob of a part keeps the entry's Count length (a list the geometry does
// not give is taken over from the template, cut or padded with zero bytes to
// it). The level's parts 0 ... n - 1 go, and every old part whose number an
// imported part takes; parts behind a gap in the numbering stay. Raises
// GeometryValueError for values that cannot be stored, BrindleError for a level
// without the part 0 it needs; nothing changes then.
void ImportLevelGeometry(const LevelGeometry& geometry, CEntry& object, const std::vector<int32_t>& levels);
// The same, taking the geometry's lists into a single level without copying them.
void ImportLevelGeometry(LevelGeometry&& geometry, CEntry& object, int32_t level);

// The same import worked out completely and applied later, so that imports
// into several objects can be all or none: making one raises what
// ImportLevelGeometry raises and changes nothing; Apply cannot fail.
class PlannedImport {
 public:
  PlannedImport(const LevelGeometry& geometry, const CEntry& object, const std::vector<int32_t>& levels);
  PlannedImport(LevelGeometry&& geometry, const CEntry& object, int32_t level);
  PlannedImport(PlannedImport&&) noexcept;
  PlannedImport& operator=(PlannedImport&&) noexcept;
  ~PlannedImport();
  // Into the object it was worked out for, which has not changed since.
  void Apply(CEntry& object);
  // Puts back what Apply changed, as it was before.
  void Revert(CEntry& object);
  // Apply, then the format's rules over every level it changed: a level that
  // would break one is put back (all of them are) and refused.
  void ApplyChecked(CEntry& object);
  // The levels it changes, each with whether its spheres are held to the rule.
  std::vector<std::pair<int32_t, bool>> Levels() const;

 private:
  struct Plans;
  std::unique_ptr<Plans> plans_;
};

// What became of one level of an import that goes level by level.
struct LevelOutcome {
  int32_t level = 0;
  std::string refusal;        // why the level was not imported; empty when it was
  std::exception_ptr error;  // the error itself
};
// The same, each level on its own: a level that cannot take the geometry
// stays as it was and is named with its reason. Raises GeometryValueError,
// changing nothing, for values no level can store.
std::vector<LevelOutcome> ImportLevelGeometryEach(const LevelGeometry& geometry, CEntry& object,
                                                  const std::vector<int32_t>& levels);
// Raises the first level's error when no level was imported; otherwise one line
// per level that was not ("level 5 was not imported: it has no part 0 ...").
std::vector<std::string> NotImportedLines(const std::vector<LevelOutcome>& outcomes);

// An entry's Length is stored in 24 signed bits of its record.
inline constexpr int64_t kMaxEntryLength = (int64_t{1} << 23) - 1;
// Part numbers are the low 12 bits of a part entry's index.
inline constexpr int32_t kMaxParts = 4096;
