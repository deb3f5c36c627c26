// What the tool's saves leave on disk: an OBJ and its .mtl together or
// neither, and a link to a file not there yet written through.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;

TEST(CliSaves, AnObjAndItsMaterialsAreWrittenTogetherOrNotAtAll) {
  fixtures::TempDir dir;
  const std::string demo = dir.Path("demo.crp"), obj = dir.Path("body.obj"), mtl = dir.Path("body.mtl");
  fixtures::WriteBytes(demo, fixtures::BuildCrp(fixtures::DemoSpec()));

  // A folder where the .mtl would go: refused, and no .obj naming it.
  fs::create_directory(mtl);
  CliResult r = RunCli({"export-mesh", demo, "1", "1", obj});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot save " + mtl + ": it is not an ordinary file\n");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"body.mtl", "demo.crp"}));

  fs::remove(mtl);
  r = RunCli({"export-mesh", demo, "1", "1", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto text = fixtures::ReadBytes(obj);
  EXPECT_NE(std::string(text.begin(), text.end()).find("mtllib body.mtl"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(mtl));
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"body.mtl", "body.obj", "demo.crp"}));
}

TEST(CliSaves, ALinkToAFileNotThereYetIsWrittenThrough) {
  fixtures::TempDir dir;
  const std::string demo = dir.Path("demo.crp"), link = dir.Path("out.crp");
  fixtures::WriteBytes(demo, fixtures::BuildCrp(fixtures::DemoSpec()));
  fs::create_directory(dir.Path("models"));
  fs::create_symlink("models/saved.crp", link);

  const CliResult r = RunCli({"resave", demo, link});
  ASSERT_EQ(r.status, 0) << r.err;
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenFile(demo));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fixtures::ReadBytes(dir.Path("models/saved.crp")), doc.BuildImage());
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"demo.crp", "models", "out.crp"}));
}
