#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "views/shaded_level.h"

class CCRPFile;

// Which level of each object the whole model shows: each object's own highest
// detail (its lowest level number), or one level number for all; an object
// without that level shows the one of its levels nearest to it (the less
// detailed one on a tie).
struct ModelLevelChoice {
  static constexpr int32_t kHighestDetail = -1;
  int32_t level = kHighestDetail;
  bool operator==(const ModelLevelChoice&) const = default;
};

// One object of the model as drawn: its place in the object list, the level
// shown and its triangles' range in ShadedModel::pickTriangles.
struct ModelObject {
  int32_t position = 0;  // 1-based, in the document's object list
  int32_t level = 0;
  std::string name;  // the object's name, code page text
  uint32_t firstTriangle = 0, triangleCount = 0;
};

// An effect object: a glyph at the place its transform puts it.
struct ModelEffect {
  int32_t position = 0;
  std::string name;
  std::array<float, 3> at{};  // model space, as the vertices
};

// Every object at its level's transform in one prepared level, so that the
// shaded renderer draws the whole model in a few calls. Vertices lie in model
// space: the world place less the centre of everything drawn, so that turning
// turns about the model's middle.
struct ShadedModel {
  std::shared_ptr<ShadedLevel> level = std::make_shared<ShadedLevel>();
  std::vector<ModelObject> objects;
  std::vector<ModelEffect> effects;
  // Three vertex numbers per triangle, object after object (for picking).
  std::vector<uint32_t> pickTriangles;
  std::array<float, 3> centre{};  // world place of the model-space origin
  float radius = 1;               // the farthest vertex or effect from the centre
};

// The level numbers any object has, ascending, once each.
std::vector<int32_t> ModelLevelNumbers(const CCRPFile& doc);
// The level an object shows for a choice; -1 when it has none.
int32_t ShownLevel(const std::vector<int32_t>& objectLevels, ModelLevelChoice choice);

// Builds the model from every object (animation 0, undamaged). A level's "tr"
// matrix, row by row with the translation in elements 12 to 14, places its
// vertices (a level without one stays where it is); an effect's record
// transform places its glyph.
ShadedModel BuildShadedModel(const CCRPFile& doc, ModelLevelChoice choice);
