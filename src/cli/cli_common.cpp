/*
 * Turns command-line words into checked values and loads documents for the commands; a bad file,
 * position or level ends as CliRefusal, ill-formed options as CliUsage. The Take functions share
 * one argument vector and remove what they recognise, so their order matters:
 * TakeOperandsAfterDashes first, then the options with values, then TakeOptions, which rejects
 * every other word that starts with "--". What remains are the operands.
 */
#include <algorithm>
#include <cerrno>
#include <charconv>

#include "cli/cli.h"
#include "cli/in_order.h"
#include "platform/file_io.h"
#include "records/base.h"

CCRPFile LoadDocument(const std::string& path) {
  CCRPFile doc;
  CSharedBytes bytes;
  try {
    bytes = ReadModelFile(path);
  } catch (const FileTooLargeError& e) {
    throw CliRefusal{CrpRefusalText(e.Reason())};
  } catch (const std::exception& e) {
    // A path that cannot be opened gets its reason alone ("Cannot open ...").
    throw CliRefusal{CrpRefusalText(e.what())};
  }
  if (!doc.OpenImage(std::move(bytes))) throw CliRefusal{doc.RefusalText()};
  return doc;
}

void WriteOutput(const std::string& path, std::span<const uint8_t> bytes) { AtomicWriteFile(path, bytes); }

int32_t ParsePosition(const std::string& text, int32_t count, std::string_view what) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end test refuses "3x", and ""
  // fails through ec. With a count of 5, "5" passes while "0" and "6" are refused. The result
  // stays 1-based.
  if (ec != std::errc{} || end != text.data() + text.size() || value < 1 || value > count)
    throw CliRefusal{std::string(what) + " " + text + " does not exist (the file has " + std::to_string(count) + ")"};
  return value;
}

std::vector<int32_t> ObjectLevels(const CEntry& object) {
  const CBase* b = BaseOf(object);
  return b ? b->LevelNumbers() : std::vector<int32_t>{};
}

int32_t ParseLevel(const CEntry& object, const std::string& text, const std::string& objectText) {
  int32_t level = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
  const auto levels = ObjectLevels(object);
  // Level numbers need not be contiguous, so the number is looked up in the object's own list
  // instead of compared with a count. An object without a base record has an empty list and
  // refuses every number.
  if (ec != std::errc{} || end != text.data() + text.size() ||
      std::find(levels.begin(), levels.end(), level) == levels.end())
    throw CliRefusal{"Level " + text + " does not exist in object " + objectText};
  return level;
}

std::vector<int32_t> ParseLevels(const CEntry& object, const std::string& text, const std::string& objectText) {
  if (text != "all") return {ParseLevel(object, text, objectText)};
  std::vector<int32_t> levels = ObjectLevels(object);
  if (levels.empty()) throw CliRefusal{"Object " + objectText + " has no levels"};
  return levels;
}

std::vector<std::string> TakeOptions(std::vector<std::string>& args, std::initializer_list<std::string_view> known) {
  std::vector<std::string> given, rest;
  for (std::string& a : args) {
    if (a.rfind("--", 0) != 0) {
      rest.push_back(std::move(a));
      continue;
    }
    if (std::find(known.begin(), known.end(), a) == known.end()) throw CliUsage{};
    given.push_back(std::move(a));
  }
  args = std::move(rest);
  return given;
}

std::vector<std::string> TakeValues(std::vector<std::string>& args, std::string_view name) {
  std::vector<std::string> values, rest;
  // The "=" belongs to the prefix, so "--jobsx=3" is not taken for "--jobs".
  const std::string prefix = std::string(name) + "=";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      if (i + 1 >= args.size()) throw CliUsage{};
      // The next word is the value whatever it looks like, even one starting with "--"; the extra
      // increment keeps it out of the operands.
      values.push_back(std::move(args[++i]));
    } else if (args[i].rfind(prefix, 0) == 0) {
      values.push_back(args[i].substr(prefix.size()));
    } else {
      rest.push_back(std::move(args[i]));
    }
  }
  args = std::move(rest);
  return values;
}

std::vector<std::string> TakeOperandsAfterDashes(std::vector<std::string>& args) {
  const auto dashes = std::find(args.begin(), args.end(), "--");
  if (dashes == args.end()) return {};
  // The words are moved out before the erase destroys their slots; "--" itself is dropped.
  std::vector<std::string> after(std::make_move_iterator(dashes + 1), std::make_move_iterator(args.end()));
  args.erase(dashes, args.end());
  return after;
}

std::optional<std::string> TakeValueOption(std::vector<std::string>& args, std::string_view name) {
  std::vector<std::string> values = TakeValues(args, name);
  if (values.empty()) return std::nullopt;
  // "--jobs=" arrives here as an empty value and is refused like a repeated option.
  if (values.size() > 1 || values.front().empty()) throw CliUsage{};
  return std::move(values.front());
}

int TakeJobs(std::vector<std::string>& args) {
  const std::optional<std::string> text = TakeValueOption(args, "--jobs");
  // The default is capped too, so both paths return at most kMaxJobs.
  if (!text) return std::min(DefaultWorkers(), kMaxJobs);
  int jobs = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), jobs);
  if (ec != std::errc{} || end != text->data() + text->size() || jobs < 1 || jobs > kMaxJobs) throw CliUsage{};
  return jobs;
}
