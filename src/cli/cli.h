#pragma once
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "document/crp_file.h"

// Exit statuses of the command-line tool.
inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUsage = 2;

// A refusal of the input: one line on stderr, exit status 1, nothing written.
struct CliRefusal {
  std::string message;
};

// Arguments that do not fit the command's synopsis (an unknown option, say):
// its usage line on stderr, exit status 2.
struct CliUsage {};

// Takes the options out of the arguments: each word that starts with "--" must
// be one of `known` (or the usage is wrong); returns the options given.
std::vector<std::string> TakeOptions(std::vector<std::string>& args, std::initializer_list<std::string_view> known);
// Takes every "NAME VALUE" (or "NAME=VALUE") of one option out of the
// arguments and returns the values; NAME without a value is wrong usage.
std::vector<std::string> TakeValues(std::vector<std::string>& args, std::string_view name);
// Takes "--" and every word after it out of the arguments and returns those
// words: operands, even where they start with "--".
std::vector<std::string> TakeOperandsAfterDashes(std::vector<std::string>& args);
// Takes "--NAME VALUE" or "--NAME=VALUE" out of the arguments; nullopt when it
// is not there. Given twice or without a value: CliUsage.
std::optional<std::string> TakeValueOption(std::vector<std::string>& args, std::string_view name);
// The most workers --jobs takes.
inline constexpr int kMaxJobs = 256;
// Takes "--jobs N" (1 to kMaxJobs) out of the arguments; one worker per core
// when it is not there. Any other N: CliUsage.
int TakeJobs(std::vector<std::string>& args);

// One word of a command's synopsis and what the user gives there.
struct CliArgument {
  std::string_view word;
  std::string_view meaning;
};

// One command: its name, its argument synopsis and its body (arguments after
// the name), with the texts that `help` shows for it.
struct CliCommand {
  std::string_view name;
  std::string_view synopsis;
  int minArgs;  // number of arguments accepted
  int maxArgs;
  int (*run)(std::span<const std::string> args);
  std::string_view summary;  // one line in the list of commands
  std::string_view description;
  std::span<const CliArgument> arguments;  // one per word of the synopsis
  std::string_view refusals;               // when the status is 1
  // The whole text for status 1, for a command that goes on past a refusal.
  std::string_view statusOne = {};
};

// Reads a CRP file without ever changing it (a compressed file is expanded in memory only).
CCRPFile LoadDocument(const std::string& path);
// Writes bytes to a file, replacing it atomically.
void WriteOutput(const std::string& path, std::span<const uint8_t> bytes);
// Parses a 1-based list position; throws CliRefusal when it names nothing.
int32_t ParsePosition(const std::string& text, int32_t count, std::string_view what);
// The level numbers of an object in mask order (none without a base record).
std::vector<int32_t> ObjectLevels(const CEntry& object);
// Parses a level number the object has; throws CliRefusal otherwise.
int32_t ParseLevel(const CEntry& object, const std::string& text, const std::string& objectText);
// LEVEL or "all": the one level, or every level of the object in mask order; throws CliRefusal otherwise.
std::vector<int32_t> ParseLevels(const CEntry& object, const std::string& text, const std::string& objectText);

int RunTree(std::span<const std::string> args);
int RunDump(std::span<const std::string> args);
int RunResave(std::span<const std::string> args);
int RunExpand(std::span<const std::string> args);
int RunExportArp(std::span<const std::string> args);
int RunImportArp(std::span<const std::string> args);
int RunExportFsh(std::span<const std::string> args);
int RunImportFsh(std::span<const std::string> args);
int RunTextures(std::span<const std::string> args);
int RunExportPng(std::span<const std::string> args);
int RunImportPng(std::span<const std::string> args);
int RunExportDds(std::span<const std::string> args);
int RunImportDds(std::span<const std::string> args);
int RunExportTextures(std::span<const std::string> args);
int RunImportTextures(std::span<const std::string> args);
int RunExportMesh(std::span<const std::string> args);
int RunImportMesh(std::span<const std::string> args);
int RunExportModel(std::span<const std::string> args);
int RunImportModel(std::span<const std::string> args);
int RunCheck(std::span<const std::string> args);
int RunMakeLevels(std::span<const std::string> args);
