// What the tool says about itself: the usage line of every command on a
// wrong usage, the help, the version.

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>

#include "cli_runner.h"

namespace {

struct Command {
  std::string name;
  std::string usage;  // the line a wrong usage prints
  int minArgs, maxArgs;  // INT_MAX: no more than minArgs are needed, any more are taken
};

const Command kCommands[] = {
    {"tree", "brindle-yard-cli tree FILE", 1, 1},
    {"dump", "brindle-yard-cli dump FILE", 1, 1},
    {"resave", "brindle-yard-cli resave IN OUT", 2, 2},
    {"expand", "brindle-yard-cli expand IN OUT", 2, 2},
    {"export-arp", "brindle-yard-cli export-arp CRP OBJECT LEVEL OUT.arp", 4, 4},
    {"import-arp", "brindle-yard-cli import-arp CRP OBJECT LEVEL|all IN.arp OUT.crp", 5, 5},
    {"export-fsh", "brindle-yard-cli export-fsh CRP MISC OUT.fsh", 3, 3},
    {"import-fsh", "brindle-yard-cli import-fsh CRP MISC IN.fsh OUT.crp", 4, 4},
    {"textures", "brindle-yard-cli textures CRP", 1, 1},
    {"export-png", "brindle-yard-cli export-png CRP MISC OUT.png [IMAGE]", 3, 4},
    {"import-png", "brindle-yard-cli import-png CRP MISC IN.png OUT.crp [IMAGE] [--allow-any-size]", 4, 6},
    {"export-dds", "brindle-yard-cli export-dds CRP MISC OUT.dds [IMAGE]", 3, 4},
    {"import-dds", "brindle-yard-cli import-dds CRP MISC IN.dds OUT.crp [IMAGE] [--allow-any-size] [--keep-mipmaps-as-given]", 4, 7},
    {"export-textures", "brindle-yard-cli export-textures CRP DIR | --out-dir DIR [--jobs N] CRP... [--dds]", 2,
     INT_MAX},
    {"import-textures", "brindle-yard-cli import-textures CRP DIR OUT.crp [--allow-any-size] [--keep-mipmaps-as-given]", 3, 5},
    {"export-mesh", "brindle-yard-cli export-mesh CRP OBJECT LEVEL OUT [--texture MATERIAL=MISC[:IMAGE]]...", 4, 4},
    {"import-mesh", "brindle-yard-cli import-mesh CRP OBJECT LEVEL|all IN OUT.crp", 5, 5},
    {"export-model",
     "brindle-yard-cli export-model CRP OUT | --out-dir DIR [--format EXT] [--jobs N] CRP... "
     "[--texture MATERIAL=MISC[:IMAGE]]...",
     2, INT_MAX},
    {"import-model",
     "brindle-yard-cli import-model CRP IN OUT.crp [--skip-unmatched] [--map-material NEW=EXISTING]... "
     "[--add-material NEW=EXISTING]...",
     3, INT_MAX},
    {"check", "brindle-yard-cli check [--json] [--report FILE] [--jobs N] PATH...", 1, INT_MAX},
    {"make-levels",
     "brindle-yard-cli make-levels CRP OBJECT OUT.crp [--from LEVEL] [--levels L,...] [--ratio R | --keep-counts]", 3,
     16},
    {"help", "brindle-yard-cli help [COMMAND]", 0, 1},
};

std::vector<std::string> Args(const std::string& name, int count) {
  std::vector<std::string> args = {name};
  for (int i = 0; i < count; ++i) args.push_back("arg" + std::to_string(i));
  return args;
}

// The words of a usage line after the command's name, as the help explains
// them: an option with its value ("--out-dir DIR", "[--jobs N]",
// "[--texture MATERIAL=MISC[:IMAGE]]...") is one word, and the bar between two
// forms is none (inside brackets it is part of the word).
std::vector<std::string> Words(const Command& c) {
  std::istringstream in(c.usage.substr(c.usage.find(c.name) + c.name.size()));
  std::vector<std::string> words;
  int open = 0;  // brackets not yet closed
  for (std::string w; in >> w;) {
    if (w == "|" && open == 0) continue;
    const bool value = !words.empty() && (open > 0 || (words.back().rfind("--", 0) == 0 &&
                                                       std::isupper(static_cast<unsigned char>(w[0]))));
    if (value)
      words.back() += " " + w;
    else
      words.push_back(w);
    for (char ch : w) open += ch == '[' ? 1 : ch == ']' ? -1 : 0;
  }
  return words;
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST(CliUsage, ACountOutsideTheRangePrintsThatCommandsUsageLine) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    for (int count : {c.minArgs - 1, c.maxArgs == INT_MAX ? -1 : c.maxArgs + 1}) {
      if (count < 0) continue;
      const CliResult r = RunCli(Args(c.name, count));
      EXPECT_EQ(r.status, 2) << count << " arguments";
      EXPECT_EQ(r.err, "usage: " + c.usage + "\n") << count << " arguments";
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(CliUsage, AnUnknownCommandListsEveryUsageLine) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"Tree", "x"}, {"--tree"}, {"help", "frobnicate"}, {"--version", "x"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    for (const Command& c : kCommands) EXPECT_TRUE(HasLine(r.err, "  " + c.usage)) << c.usage;
  }
}

TEST(CliUsage, HelpListsEveryCommandAndTheExitStatuses) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    SCOPED_TRACE(args[0]);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const Command& c : kCommands)
      EXPECT_TRUE(HasLine(r.out, "  " + c.usage.substr(std::string("brindle-yard-cli ").size()))) << c.name;
    for (const char* status : {"  0  ", "  1  ", "  2  "}) EXPECT_TRUE(r.out.find(status) != std::string::npos);
  }
}

// `help COMMAND` and `COMMAND --help` give the usage line, explain every word
// of it, and give the three exit statuses.
TEST(CliUsage, CommandHelpExplainsEveryArgument) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    const CliResult help = RunCli({"help", c.name});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: " + c.usage + "\n", 0), 0u) << help.out;
    for (const std::string& word : Words(c)) EXPECT_TRUE(HasLine(help.out, "  " + word)) << word;
    const size_t statuses = help.out.find("Exit status:\n");
    ASSERT_NE(statuses, std::string::npos);
    for (const char* status : {"  0  ", "  2  "}) EXPECT_NE(help.out.find(status, statuses), std::string::npos);
    if (c.name != "help") {
      EXPECT_NE(help.out.find("  1  ", statuses), std::string::npos);
    }

    const CliResult option = RunCli({c.name, "--help"});
    EXPECT_EQ(option.status, 0);
    EXPECT_EQ(option.out, help.out);
  }
}

// The tool, the window and the package all take their version from the project.
TEST(CliUsage, VersionIsTheProjects) {
  std::ifstream in(BRINDLE_SOURCE_DIR "/CMakeLists.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // std::regex is avoided: GCC 12 warns inside it in the sanitizer build.
  const std::string key = "project(BrindleYard VERSION ";
  const size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos);
  const size_t from = at + key.size();
  const std::string version = text.substr(from, text.find_first_not_of("0123456789.", from) - from);
  ASSERT_FALSE(version.empty());
  const CliResult r = RunCli({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "brindle-yard-cli " + version + "\n");
  EXPECT_EQ(r.err, "");
}
