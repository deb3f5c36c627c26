/*
 * Runs the make-levels command on a demo model in a temporary folder and holds its exit status,
 * stderr and output file against the core. The accepted cases repeat the work in memory with
 * MakeLevels and compare bytes and report lines; the others expect a status, a message and no
 * output file. Each test makes one fixture and reuses its paths for its whole table of cases.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "demo_files.h"
#include "document/crp_file.h"
#include "exchange/make_levels.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"

namespace {

struct Files : DemoFiles {
  std::string out = dir.Path("out.crp");
};

}  // namespace

// The command writes what the core makes, reports one line per level, and the
// result passes check with its geometry step.
TEST(CliMakeLevels, WritesWhatTheCoreMakesAndPassesCheck) {
  Files f;
  struct Case {
    std::vector<std::string> options;
    MakeLevelsOptions core;
  };
  // --keep-counts pairs with the same default core options as no options at all. --levels takes
  // level numbers, not a count: "1,2" becomes {1, 2}, and "2" becomes {2}.
  const Case cases[] = {
      {{}, {}},
      {{"--keep-counts"}, {}},
      {{"--ratio", "0.5"}, {0, {}, 0.5}},
      {{"--from=0", "--levels=2", "--ratio=0.25"}, {0, {2}, 0.25}},
      {{"--levels", "1,2"}, {0, {1, 2}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"make-levels", f.demo, "1", f.out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    CCRPFile doc = f.Doc();
    const auto made = MakeLevels(*doc.Objects.Item(1), c.core);
    EXPECT_EQ(fixtures::ReadBytes(f.out), doc.BuildImage());
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), made.size()) << r.err;
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(lines[i], MadeLevelLine("body", made[i]));
    // The cases all end on level 2, and 348 is the triangle count of body level 0, from which the
    // levels are made.
    EXPECT_EQ(lines.back().rfind("body level 2: 348 \xE2\x86\x92 ", 0), 0u) << lines.back();

    const CliResult check = RunCli({"check", f.out});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

// Wrong usage gives status 2, a refusal status 1 with its reason; neither writes.
TEST(CliMakeLevels, RefusalsAndWrongUsageWriteNothing) {
  Files f;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // A value that is no number, such as half, is wrong usage; a number outside the range, such as
  // 2, is a refusal.
  const Case cases[] = {
      {{"1", "--ratio", "0.5", "--keep-counts"}, 2, "usage: "},
      {{"1", "--ratio", "half"}, 2, "usage: "},
      {{"1", "--ratio"}, 2, "usage: "},
      {{"1", "--colour", "red"}, 2, "usage: "},
      {{"1", "--ratio", "2"}, 1, "ratio"},
      {{"1", "--ratio", "0"}, 1, "ratio"},
      {{"4"}, 1, "Object 4 does not exist"},
      {{"2"}, 1, "no level 0"},
      {{"1", "--from", "7"}, 1, "Level 7 does not exist in object 1"},
      {{"1", "--levels", "1,5"}, 1, "Level 5 does not exist in object 1"},
      {{"1", "--from", "1", "--levels", "0"}, 1, "level 0 is not below level 1"},
      {{"3", "--from", "2"}, 1, "no level below level 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"make-levels", f.demo};
    // The object number goes before the output path and the options after it: {"1", "--from", "7"}
    // gives make-levels demo 1 out --from 7.
    args.insert(args.end(), c.args.begin(), c.args.begin() + 1);
    args.push_back(f.out);
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(f.out));
  }
  EXPECT_EQ(fixtures::ReadBytes(f.demo), f.image);
}
