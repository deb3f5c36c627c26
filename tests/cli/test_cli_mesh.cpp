/*
 * Drives export-mesh, import-mesh, export-model and import-model on a demo model, and checks
 * status, stderr and files. Successful imports are held to bytes got another way: import-mesh to
 * the same import done in memory, import-model to a plain resave. Refusals must leave no output
 * file. Tests end by reading the demo back, since no command may alter its input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli_runner.h"
#include "demo_files.h"
#include "document/crp_file.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"

namespace {

using Files = DemoFiles;

}  // namespace

TEST(CliMesh, CommandsDoWhatTheCoreDoes) {
  Files f;
  for (const char* ext : {".glb", ".gltf", ".obj"}) {
    SCOPED_TRACE(ext);
    // The mesh has a name of its own per extension, but out.crp is shared, so the second and third
    // imports write over the file of the one before.
    const std::string mesh = f.dir.Path(std::string("body1") + ext), out = f.dir.Path("out.crp");
    CliResult r = RunCli({"export-mesh", f.demo, "1", "1", mesh});
    ASSERT_EQ(r.status, 0) << r.err;
    // One line that says what was written.
    EXPECT_NE(r.err.find(" → "), std::string::npos) << r.err;

    // Into every level of the spoiler: the report line on stderr, status 0.
    r = RunCli({"import-mesh", f.demo, "3", "all", mesh, out});
    ASSERT_EQ(r.status, 0) << r.err;
    CCRPFile doc = f.Doc();
    // The spoiler has levels 0 and 2 and no level 1, so "all" on the command line stands for {0,
    // 2} here. The import changes doc, hence BuildImage comes after it.
    const std::string report = ImportLevelsFile(mesh, doc, 3, {0, 2});
    EXPECT_EQ(r.err, report + "\n");
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(fixtures::ReadBytes(out), doc.BuildImage());

    const std::string model = f.dir.Path(std::string("model") + ext);
    r = RunCli({"export-model", f.demo, model});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(model));
  }
  EXPECT_EQ(fixtures::ReadBytes(f.demo), f.image);
}

TEST(CliMesh, RefusalsWriteNothing) {
  Files f;
  const std::string out = f.dir.Path("out.file");
  const std::string lines = f.dir.Path("lines.obj");
  // Three vertices joined by two line elements and no face: the file can be read, so the refusal
  // is about missing triangles and not about its syntax.
  const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n";
  fixtures::WriteBytes(lines, std::vector<uint8_t>(text.begin(), text.end()));
  const struct {
    std::vector<std::string> args;
    std::string message;  // the start of the one line on stderr
  } cases[] = {
      {{"export-mesh", f.demo, "1", "0", f.dir.Path("x.xyz")}, "Cannot write "},
      {{"export-mesh", f.demo, "1", "7", f.dir.Path("x.glb")}, "Level 7 does not exist in object 1"},
      {{"export-model", f.demo, f.dir.Path("x.arp")}, "Cannot write "},
      {{"import-mesh", f.demo, "1", "0", f.dir.Path("absent.glb"), out}, "Cannot import "},
      {{"import-mesh", f.demo, "1", "0", f.dir.Path("absent.obj"), out}, "Cannot import "},
      {{"import-mesh", f.demo, "1", "all", lines, out}, "The file holds no triangles."},
      {{"import-mesh", f.demo, "2", "all", lines, out}, "Object 2 has no levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The loop looks for out alone, while the export cases name files of their own.
  EXPECT_FALSE(std::filesystem::exists(f.dir.Path("x.xyz")));
  EXPECT_EQ(fixtures::ReadBytes(f.demo), f.image);
}

// export-model then import-model: the resave bytes, a report line per level on
// stderr. A node that matches no level refuses the file, naming it, unless
// --skip-unmatched; an option the command does not know is wrong usage.
TEST(CliMesh, ImportModelIsTheCounterpartOfExportModel) {
  Files f;
  const std::string model = f.dir.Path("model.glb"), out = f.dir.Path("out.crp"), resaved = f.dir.Path("re.crp");
  ASSERT_EQ(RunCli({"export-model", f.demo, model}).status, 0);
  ASSERT_EQ(RunCli({"resave", f.demo, resaved}).status, 0);
  CliResult r = RunCli({"import-model", f.demo, model, out});
  ASSERT_EQ(r.status, 0) << r.err;
  // An object without levels still gets a line; the spoiler's lines skip level 1, which it does
  // not have.
  EXPECT_EQ(r.err,
            "body level 0: 6 parts, 348 triangles, restored as exported\n"
            "body level 1: 6 parts, 224 triangles, restored as exported\n"
            "body level 2: 5 parts, 108 triangles, restored as exported\n"
            "spoiler level 0: 1 part, 12 triangles, restored as exported\n"
            "spoiler level 2: 1 part, 12 triangles, restored as exported\n"
            "headlight effect: unchanged\n");
  // Both files come from a save by the tool, so equal bytes show that the trip through the mesh
  // file added and lost nothing.
  EXPECT_EQ(fixtures::ReadBytes(out), fixtures::ReadBytes(resaved));
  // Without this the checks below would find the file of the successful import.
  std::filesystem::remove(out);

  // A file of a mesh named like no level.
  const std::string obj = f.dir.Path("stray.obj");
  const std::string text = "o Cube\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  fixtures::WriteBytes(obj, std::vector<uint8_t>(text.begin(), text.end()));
  r = RunCli({"import-model", f.demo, obj, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the mesh node \"Cube\" matches no level"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  // Cube is the file's single node, so skipping it leaves no node to import and the status stays
  // 1.
  r = RunCli({"import-model", f.demo, obj, out, "--skip-unmatched"});
  EXPECT_EQ(r.status, 1);  // and then nothing is left to import
  EXPECT_NE(r.err.find("no mesh node for any level"), std::string::npos) << r.err;

  // The model file is a good one, so status 2 comes from the unknown option alone.
  r = RunCli({"import-model", f.demo, model, out, "--skip-all"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("usage: brindle-yard-cli import-model", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(fixtures::ReadBytes(f.demo), f.image);
}
