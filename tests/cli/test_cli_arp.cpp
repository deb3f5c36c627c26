/*
 * Exercises the commands that move mesh levels or textures between a model and a separate file.
 * Successful ARP runs are compared byte for byte with the same operation done in the test process
 * by CArpFile and CCRPFile, while texture runs are compared with the entry's raw bytes. Refusals
 * must give status 1, one line on stderr and no output file; a wrong number of arguments must give
 * status 2 and the command's usage line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "exchange/arp_file.h"
#include "cli_runner.h"
#include "demo_files.h"
#include "document/crp_file.h"
#include "core/raw_data.h"
#include "fixtures/arp_bytes.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"
#include "fixtures/bytes.h"

namespace {

using Files = DemoFiles;

}  // namespace

TEST(CliArp, ExportAndImportDoWhatTheCoreDoes) {
  Files f;
  const std::string arp = f.dir.Path("body2.arp"), one = f.dir.Path("one.crp"), all = f.dir.Path("all.crp");

  CliResult r = RunCli({"export-arp", f.demo, "1", "2", arp});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty() && r.err.empty());
  {
    CCRPFile doc = f.Doc();
    const std::string want = f.dir.Path("want.arp");
    CArpFile().WriteFile(want, *doc.Objects.Item(1), 2);
    EXPECT_EQ(fixtures::ReadBytes(arp), fixtures::ReadBytes(want));
  }

  r = RunCli({"import-arp", f.demo, "1", "2", arp, one});
  ASSERT_EQ(r.status, 0) << r.err;
  {
    // Doc() opens the original image again for each comparison, so the edits of one import never
    // reach the next.
    CCRPFile doc = f.Doc();
    CArpFile().OpenFile(arp, *doc.Objects.Item(1), 2);
    EXPECT_EQ(fixtures::ReadBytes(one), doc.BuildImage());
  }

  // Level 2 of the body into both levels of the spoiler, in mask order.
  r = RunCli({"import-arp", f.demo, "3", "all", arp, all});
  ASSERT_EQ(r.status, 0) << r.err;
  {
    CCRPFile doc = f.Doc();
    // The spoiler has levels 0 and 2 only, so "all" on the command line must give the same file as
    // an import into just these two.
    CArpFile::ImportAll(arp, *doc.Objects.Item(3), {0, 2});
    EXPECT_EQ(fixtures::ReadBytes(all), doc.BuildImage());
    // The two outputs come from imports into different objects. If importing changed nothing, both
    // would be the same resaved model, so a difference shows that at least one import had an
    // effect.
    EXPECT_NE(fixtures::ReadBytes(all), fixtures::ReadBytes(one));
  }
  EXPECT_EQ(fixtures::ReadBytes(f.demo), f.image);
}

TEST(CliArp, FshExportAndImport) {
  Files f;
  const std::string fsh = f.dir.Path("t.fsh"), out = f.dir.Path("out.crp");
  CliResult r = RunCli({"export-fsh", f.demo, "6", fsh});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixtures::ReadBytes(fsh), fixtures::Vec(f.Doc().Misc.Item(6)->DataAs<CRawData>()->GetData()));

  // These bytes are no real FSH image and hold a zero near the end. The import takes them as they
  // are, and all 7 must arrive, not only the 5 before the zero.
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 0, 7};
  r = RunCli({"import-fsh", f.demo, "5", f.Write("new.fsh", bytes), out});
  ASSERT_EQ(r.status, 0) << r.err;
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(fixtures::ReadBytes(out)));
  EXPECT_EQ(doc.Misc.Item(5)->Length, 7);
  EXPECT_EQ(fixtures::Vec(doc.Misc.Item(5)->DataAs<CRawData>()->GetData()), bytes);
  EXPECT_EQ(fixtures::ReadBytes(f.demo), f.image);
}

TEST(CliArp, RefusalsWriteNothing) {
  Files f;
  fixtures::ArpSpec good;
  good.positions = {{1, 2, 3, 1}};
  good.parts.resize(1);
  // Each variant is a copy of the valid file with one thing changed, so its refusal can be traced
  // to that change.
  fixtures::ArpSpec lower = good, material = good, range = good;
  lower.magic = "arp0";
  material.parts[0].material = 70000;
  range.parts[0].ranges[0] = {0, 2};  // two vertices of a list of one
  const auto whole = fixtures::ArpBytes(good);
  const std::string goodArp = f.Write("good.arp", whole);
  const std::string badArp = f.Write("bad.arp", fixtures::ArpBytes(lower));
  // One missing byte at the end is enough: the part is then incomplete, and the message names the
  // count of 1 that the file promised.
  const std::string shortArp = f.Write("short.arp", std::vector<uint8_t>(whole.begin(), whole.end() - 1));
  const std::string matArp = f.Write("mat.arp", fixtures::ArpBytes(material));
  const std::string rangeArp = f.Write("range.arp", fixtures::ArpBytes(range));
  const std::string damaged = f.Write("damaged.crp", std::vector<uint8_t>(f.image.begin(), f.image.begin() + 2000));
  const std::string empty = f.Write("empty.fsh", {});
  const std::string out = f.dir.Path("out.file");

  // The cases cover reading the ARP file, reading the model, finding the object, level or misc
  // entry, and the rules of the format. The range case reads as an ARP file and fails only when it
  // is imported, hence its different wording, which names level 0 although "all" was asked for.
  const struct {
    std::vector<std::string> args;
    std::string message;  // the start of the one line on stderr
  } cases[] = {
      {{"import-arp", f.demo, "1", "0", badArp, out}, "Not a valid Arp file! (it does not begin with \"ARP0\")"},
      {{"import-arp", f.demo, "1", "all", shortArp, out}, "Not a valid Arp file! (the file ends before its 1 parts)"},
      {{"import-arp", f.demo, "3", "2", matArp, out}, "Not a valid Arp file! (part 0 has the material number 70000"},
      {{"import-arp", f.demo, "1", "0", f.dir.Path("absent.arp"), out}, "Not a valid Arp file! (cannot open "},
      {{"import-arp", f.demo, "1", "all", rangeArp, out},
       "Cannot import into level 0: it would break a rule of the format: part 0's vertex range (0, 2) runs past the "
       "end of its list of 1; nothing was imported."},
      {{"import-arp", damaged, "1", "0", goodArp, out}, "Not valid Crp file! (object "},
      {{"import-arp", f.demo, "4", "0", goodArp, out}, "Object 4 does not exist"},
      {{"import-arp", f.demo, "3", "1", goodArp, out}, "Level 1 does not exist in object 3"},
      {{"import-arp", f.demo, "2", "all", goodArp, out}, "Object 2 has no levels"},
      {{"import-arp", f.demo, "1", "ALL", goodArp, out}, "Level ALL does not exist"},
      {{"export-arp", f.demo, "1", "7", out}, "Level 7 does not exist in object 1"},
      {{"export-arp", f.demo, "0", "0", out}, "Object 0 does not exist"},
      {{"export-arp", damaged, "1", "0", out}, "Not valid Crp file! (object "},
      {{"export-fsh", f.demo, "1", out}, "Misc entry 1 is not a texture"},
      {{"export-fsh", f.demo, "9", out}, "Misc entry 9 does not exist"},
      {{"import-fsh", f.demo, "7", f.Write("t.fsh", {1}), out}, "Misc entry 7 is not a texture"},
      {{"import-fsh", f.demo, "5", empty, out}, "Not a valid FSH file! (the file is empty"},
  };
  for (const auto& c : cases) {
    // Every case has at least four arguments, so index 3 exists even for the shortest ones, such
    // as export-fsh.
    SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_EQ(fixtures::ReadBytes(f.demo), f.image);
}

TEST(CliArp, WrongArgumentCountsShowUsage) {
  // Each command line is off by one argument: import-fsh has one too many, the others one too few.
  const struct {
    std::vector<std::string> args;
    const char* usage;  // the command's own usage line
  } cases[] = {
      {{"export-arp", "a", "1", "0"}, "export-arp CRP OBJECT LEVEL OUT.arp"},
      {{"import-arp", "a", "1", "0", "in.arp"}, "import-arp CRP OBJECT LEVEL|all IN.arp OUT.crp"},
      {{"export-fsh", "a", "1"}, "export-fsh CRP MISC OUT.fsh"},
      {{"import-fsh", "a", "1", "in.fsh", "out", "extra"}, "import-fsh CRP MISC IN.fsh OUT.crp"},
      {{"export-mesh", "a", "1", "0"}, "export-mesh CRP OBJECT LEVEL OUT"},
      {{"import-mesh", "a", "1", "0", "in.glb"}, "import-mesh CRP OBJECT LEVEL|all IN OUT.crp"},
      {{"export-model", "a"}, "export-model CRP OUT"},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCli(c.args);
    // The test creates no model named "a", yet the status is 2 and not the 1 of a file that cannot
    // be opened, so the argument count is judged first.
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
  }
}
