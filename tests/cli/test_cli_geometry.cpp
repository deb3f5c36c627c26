// check's geometry step: files that open but break the format's rules for a
// level's geometry are named with the rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cli/cli_runner.h"
#include "core/entry.h"
#include "core/vectors.h"
#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"
#include "records/part.h"

// Runs the command-line tool's check on models with bad geometry and on the results of model
// imports. The first test opens a freshly built demo model in memory, damages one geometry array,
// writes it out and expects check to exit with 1 and name the broken rule. The second feeds each
// stored .glb to import-model: status 1 must leave no output, and status 0 must give a file that
// check accepts.
TEST(CliGeometry, CheckFailsALevelThatBreaksTheRules) {
  const struct {
    const char* what;
    std::function<void(CEntry& body)> damage;
    const char* line;  // what follows the path
  } cases[] = {
      {"a corner beyond its part",
       [](CEntry& body) {
         CRawData& tris = *body.GetPartEntry(0, 0)->DataAs<CPart>()->GetIndexData(index_ids::kVertexIndices);
         std::vector<uint8_t> bytes(tris.GetData().begin(), tris.GetData().end());
         // The part has 96 vertices, so valid indices run from 0 to 95 and 250 in the first
         // triangle is out of range.
         bytes[0] = 250;
         tris.SetData(std::move(bytes));
       },
       ": FAILED geometry: body level 0: part 0's triangle list names vertex 250 (triangle 0) of a part of 96 vertices"},
      {"frame 1 shorter than frame 0",
       [](CEntry& body) {
         const auto e = body.GetDataEntry(ids::kVertices, 0, 1);
         CVector4& frame = *e->DataAs<CVector4>();
         frame.SetCount(frame.Count() - 1);
         // The entry's own count and byte length follow the shortened array (253 vectors, 253 * 16
         // = 4048 bytes), leaving the mismatch with frame 0's 254 as the fault to report.
         e->Count = frame.Count();
         e->Length = frame.Count() * 16;
       },
       ": FAILED geometry: body level 0: the positions of animation 1 hold 253 vertices, frame 0 254"},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each case keeps one case's damage out of the next.
    CCRPFile doc;
    ASSERT_TRUE(doc.OpenImage(fixtures::BuildCrp(fixtures::DemoSpec())));
    c.damage(*doc.Objects.Item(1));
    const std::string path = dir.Path("broken.crp");
    doc.WriteFile(path);
    const CliResult r = RunCli({"check", path});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find(path + c.line + "\n"), std::string::npos) << r.out;
  }
}

// Model files a fuzz run made of our own export: each is refused, or what it
// gives passes every step of check.
TEST(CliGeometry, CraftedModelFilesAreRefusedOrPassCheck) {
  fixtures::TempDir dir;
  const std::string demo = dir.Path("demo.crp");
  fixtures::WriteBytes(demo, fixtures::BuildCrp(fixtures::DemoSpec()));
  size_t seen = 0;
  for (const auto& f : std::filesystem::directory_iterator(std::string(BRINDLE_SOURCE_DIR) +
                                                           "/tests/fixtures/regressions/import_model")) {
    if (f.path().extension() != ".glb") continue;
    SCOPED_TRACE(f.path().filename().string());
    ++seen;
    const std::string out = dir.Path("out.crp");
    // All inputs share this output path, so a file left by an earlier successful import would make
    // the check for no output fail.
    std::filesystem::remove(out);
    const CliResult r = RunCli({"import-model", demo, f.path().string(), out});
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
    if (r.status == 1) {
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    const CliResult c = RunCli({"check", out});
    EXPECT_EQ(c.status, 0) << c.out;
  }
  // Without this floor the test would pass even if the loop found no .glb files.
  EXPECT_GE(seen, 4u);
}
