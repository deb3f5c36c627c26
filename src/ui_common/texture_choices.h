#pragma once
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// Which texture image the user picked for a material of a model file, kept in
// the per-user settings of "Brindle Yard" (group "TextureChoices"), never in
// the model. A material without a choice is shown with the UV checker.
//
// A file is known by its absolute path (symbolic links resolved where the file
// exists), so that two models of the same name in different folders keep
// their own choices. A material is known by its name as the document gives it
// (UTF-8). Tests call QStandardPaths::setTestModeEnabled(true) before the first
// use so that the user's own store is never touched.
namespace texture_choices {

struct Choice {
  int misc = 0;   // 1-based position of the texture entry in the misc list
  int image = 1;  // 1-based position of the image in the entry's FSH file
  bool operator==(const Choice&) const = default;
};

// "5:2": the command line's MISC:IMAGE.
QString ChoiceText(Choice choice);
// The choice a "MISC[:IMAGE]" text names (IMAGE 1 when left out); none for
// anything else, or for numbers below 1.
std::optional<Choice> ParseChoice(const QString& text);

// The choice kept for a material of a file; none means the UV checker.
std::optional<Choice> Find(const QString& filePath, const QString& material);
// Keeps a choice for a material of a file; none forgets it (back to the checker).
void Set(const QString& filePath, const QString& material, std::optional<Choice> choice);
// Every choice kept for a file, by material name in alphabetical order.
std::vector<std::pair<QString, Choice>> ForFile(const QString& filePath);

}  // namespace texture_choices
