/*
 * Makes levels of an object from another of its levels and writes the changed model. RunMakeLevels
 * takes the options out first, so that exactly three operands must be left, and loads the model
 * before it parses level numbers, which are checked against the object. The report lines come
 * after the write, so they appear just when it succeeded.
 */
#include <charconv>
#include <cstdio>
#include <string_view>

#include "cli/cli.h"
#include "exchange/arp_file.h"
#include "exchange/make_levels.h"
#include "platform/codepage.h"

namespace {

// "1,2,3": level numbers the object has; anything else is refused by ParseLevel.
std::vector<int32_t> ParseLevelList(const CEntry& object, const std::string& text, const std::string& objectText) {
  std::vector<int32_t> levels;
  size_t pos = 0;
  while (true) {
    const size_t comma = text.find(',', pos);
    // Without a further comma, comma is npos and the count is cut to the rest of the text. "1,2"
    // gives "1" and "2"; "1," gives "1" and an empty piece, which goes to ParseLevel as well.
    levels.push_back(ParseLevel(object, text.substr(pos, comma - pos), objectText));
    if (comma == std::string::npos) return levels;
    pos = comma + 1;
  }
}

}  // namespace

int RunMakeLevels(std::span<const std::string> given) {
  std::vector<std::string> args(given.begin(), given.end());
  const std::optional<std::string> from = TakeValueOption(args, "--from");
  const std::optional<std::string> levels = TakeValueOption(args, "--levels");
  const std::optional<std::string> ratio = TakeValueOption(args, "--ratio");
  const bool keepCounts = !TakeOptions(args, {"--keep-counts"}).empty();
  if (args.size() != 3 || (ratio && keepCounts)) throw CliUsage{};

  MakeLevelsOptions options;
  if (ratio) {
    double r = 0;
    const auto [end, ec] = std::from_chars(ratio->data(), ratio->data() + ratio->size(), r);
    // The whole text must be the number: for "0.5x" the parse stops at the x, so end falls short
    // and the call is wrong usage.
    if (ec != std::errc{} || end != ratio->data() + ratio->size()) throw CliUsage{};
    options.ratio = r;
  }
  CCRPFile doc = LoadDocument(args[0]);
  const int32_t pos = ParsePosition(args[1], doc.Objects.Count(), "Object");
  CEntry& object = *doc.Objects.Item(pos);
  if (from) options.from = ParseLevel(object, *from, args[1]);
  if (levels) options.levels = ParseLevelList(object, *levels, args[1]);
  // Every level is made before anything is written: all of them or none.
  const std::vector<MadeLevel> made = MakeLevels(object, options);
  doc.WriteFile(args[2]);
  std::string name = Cp1252ToUtf8(ObjectName(object));
  if (name.empty()) name = "object " + args[1];
  for (const MadeLevel& m : made) std::fprintf(stderr, "%s\n", MadeLevelLine(name, m).c_str());
  return kDone;
}
