#pragma once
// Lower levels of an object made from one of its levels: each part of the
// source level simplified on its own by collapsing vertices onto vertices it
// already has, so that every value a made level holds (positions of every
// animation frame, damage offsets, normals, texture coordinates, "$n") is the
// value of a source vertex. Part borders are locked (no cracks between parts);
// texture seams collapse only along themselves (no smeared texture).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"

class CEntry;

struct MakeLevelsOptions {
  int32_t from = 0;              // the level the others are made from
  std::vector<int32_t> levels;   // the levels to replace; empty: every level numbered above `from`
  // Each made level gets this fraction of the triangles of the level above it;
  // none: each keeps the triangle count it has.
  std::optional<double> ratio;
};

// A choice that names nothing sound (a level the object does not have, a
// ratio outside (0, 1], a source level whose lists do not follow its
// vertices). what() is the whole message.
class MakeLevelsError : public BrindleError {
 public:
  using BrindleError::BrindleError;
};

// What a level is to become, before the work: for a preview of the counts.
struct LevelTarget {
  int32_t level = 0;
  uint64_t triangles = 0;  // what the level holds now
  uint64_t target = 0;     // what it is to hold (never more than the source)
};

struct LevelPlanPreview {
  uint64_t sourceTriangles = 0;
  std::vector<LevelTarget> levels;  // in ascending level number
};

// The levels the options name, with their targets. Raises MakeLevelsError.
LevelPlanPreview PreviewMakeLevels(const CEntry& object, const MakeLevelsOptions& options);

// What became of one made level.
struct MadeLevel {
  int32_t level = 0;
  uint64_t sourceTriangles = 0, target = 0, triangles = 0;
  size_t parts = 0;
  // The largest distance of the made surface from the source surface, found
  // at points sampled over every made triangle, as a fraction of the diagonal
  // of the source level's bounding box.
  double error = 0;
  std::vector<std::string> notes;  // parts kept at one triangle, lists left out, ...
};

// Replaces the levels the options name; all or none: on an error the object
// is as it was. Raises MakeLevelsError for a choice that names nothing sound
// and BrindleError (GeometryValueError among them) for a level that cannot be
// written.
std::vector<MadeLevel> MakeLevels(CEntry& object, const MakeLevelsOptions& options);

// "body level 1: 348 → 224 triangles, 6 parts, error 0.8 % of the object's size", and the notes.
std::string MadeLevelLine(const std::string& objectName, const MadeLevel& made);
