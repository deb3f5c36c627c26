#pragma once
// The format's own rules for a level's geometry: what `check` looks at as its
// geometry step and what every import must leave true.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CEntry;
class CCRPFile;

// How far a vertex may lie outside its part's bounding sphere before the
// sphere counts as not holding it: a part's own sphere, computed by whatever
// tool made the file, is often a little small (float rounding, a centre that
// is not the best one); what matters is that it is not wrong.
inline constexpr double kSphereSlackRelative = 0.005;  // of the radius
inline constexpr double kSphereSlackAbsolute = 1e-4;   // model units

// The first rule the level breaks, as a sentence without the level's name
// ("part 2's triangle 7 names vertex 30 of a part of 26 vertices"), or none.
// Rules: part entries carry their index flag and are numbered without gaps;
// their records read as parts whose index lists do not overlap; every range
// lies inside its list; the vertex index list holds whole triangles whose
// corners lie inside the part, and so does the second index list; bounding
// spheres hold their part's vertices (within the slack above); every
// animation's position lists, damaged and undamaged, are as long as frame 0's.
// `spheres` false leaves the sphere rule out: for an import that carries the
// spheres a file gives as it gives them.
std::optional<std::string> ValidateLevel(const CEntry& object, int32_t level, bool spheres = true);

// Every level of every object: "body level 1: …" for each level that breaks a rule.
std::vector<std::string> ValidateDocumentGeometry(const CCRPFile& doc);
