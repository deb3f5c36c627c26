/*
 * Runs the built command-line tool on small models made in a temporary folder and checks its exit
 * status, its two output streams and the files it leaves behind. Status 2 stands for wrong usage,
 * 1 for a refused input and 0 for success. Expected files come from the fixtures or from CCRPFile
 * in the test process, so the tool is measured against the document code.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "document/crp_file.h"
#include "fixtures/bytes.h"
#include "fixtures/compress10fb.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"

using fixtures::Bytes;
using fixtures::EntrySpec;
using fixtures::Id;

namespace {

// The same model three ways: plain, compressed, and cut to its first 2000 bytes. The folder is
// declared first because members are initialised in order and the paths are built from it.
struct Files {
  fixtures::TempDir dir;
  std::string demo = dir.Path("demo.crp");
  std::string packed = dir.Path("packed.crp");
  std::string damaged = dir.Path("damaged.crp");
  std::vector<uint8_t> image = fixtures::BuildCrp(fixtures::DemoSpec(), {.reversePayloads = true});
  Files() {
    fixtures::WriteBytes(demo, image);
    fixtures::WriteBytes(packed, fixtures::Compress10FB(image));
    fixtures::WriteBytes(damaged, std::vector<uint8_t>(image.begin(), image.begin() + 2000));
  }
};

}  // namespace

TEST(Cli, WrongUsage) {
  const std::vector<std::vector<std::string>> cases = {{}, {"frobnicate", "x"}, {"dump"}, {"resave", "a"},
                                                       {"dump", "a", "b"}};
  for (const auto& args : cases) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(Cli, RefusedInputsWriteNothing) {
  Files f;
  const std::string out = f.dir.Path("out.crp");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"dump", f.damaged}, "Not valid Crp file! (object 1, entry "},
      {{"dump", f.dir.Path("absent.crp")}, "Cannot open " + f.dir.Path("absent.crp") + ": there is no such file\n"},
      {{"resave", f.damaged, out}, "Not valid Crp file! (object 1, entry "},
      {{"expand", f.demo, out}, "Not a compressed file"},
      {{"expand", f.damaged, out}, "Not a compressed file"},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    // rfind from position 0 can match only at the very start, so this is a prefix test; the rest
    // of the message may vary.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty());
    // The cases share one output path, so a file left by one of them would also fail the cases
    // after it.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // A damaged compressed stream.
  auto packed = fixtures::ReadBytes(f.packed);
  // Keeps the first third, so the file still counts as a compressed one but its stream ends early.
  packed.resize(packed.size() / 3);
  fixtures::WriteBytes(f.packed, packed);
  for (const char* cmd : {"expand", "resave"}) {
    const CliResult r = RunCli({cmd, f.packed, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Not valid Crp file!", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_EQ(RunCli({"resave", f.packed, out}).err.rfind("Not valid Crp file! (the compressed file is damaged: ", 0), 0u);
  EXPECT_EQ(fixtures::ReadBytes(f.packed), packed);
}

TEST(Cli, ResaveAndExpandNeverChangeTheirInput) {
  Files f;
  const auto packedBefore = fixtures::ReadBytes(f.packed);
  const std::string a = f.dir.Path("a.crp"), b = f.dir.Path("b.crp"), x = f.dir.Path("x.crp");
  ASSERT_EQ(RunCli({"resave", f.demo, a}).status, 0);
  ASSERT_EQ(RunCli({"resave", f.packed, b}).status, 0);
  ASSERT_EQ(RunCli({"expand", f.packed, x}).status, 0);
  EXPECT_EQ(fixtures::ReadBytes(f.packed), packedBefore);
  EXPECT_EQ(fixtures::ReadBytes(f.demo), f.image);
  // expand returns the exact bytes that were compressed, while resave writes the model anew, as
  // the comparison with BuildImage below shows.
  EXPECT_EQ(fixtures::ReadBytes(x), f.image);

  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(f.image));
  EXPECT_EQ(fixtures::ReadBytes(a), doc.BuildImage());
  // Resaving the compressed copy gives the same file as resaving the plain one, so the output is
  // not compressed again.
  EXPECT_EQ(fixtures::ReadBytes(b), fixtures::ReadBytes(a));
}

TEST(Cli, DumpShowsEveryEntryAndPayload) {
  fixtures::TempDir dir;
  fixtures::CrpSpec model;
  model.id = Id("Trak");
  model.headerFlags = 5;
  model.objects.push_back(EntrySpec::Container(
      Id("Arti"),
      {EntrySpec::Indexed(Id("vt"), 0x12, Bytes().floats({0.1f, -2.5f, 1e-7f, 3.0f}), 1),
       EntrySpec::Indexed(Id("uv"), 0, Bytes().floats({0.5f, 0.25f}), 1),
       EntrySpec::Indexed(Id("tr"), 0, Bytes().floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), 16)}));
  model.misc.push_back(EntrySpec::Data(Id("RMth"), Bytes().text("123456789", 9), 1));
  // 0xE9 is é in Latin-1 and becomes the two bytes C3 A9 in UTF-8; the closing zero byte does not
  // appear in the dumped text.
  model.misc.push_back(EntrySpec::Data(Id("Name"), Bytes().u8(0xE9).u8('t').u8(0xE9).u8(0), 4));
  const std::string path = dir.Path("d.crp");
  fixtures::WriteBytes(path, fixtures::BuildCrp(model));

  const CliResult r = RunCli({"dump", path});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["header"], nlohmann::json::parse(R"({"Id":"Trak","flags":5,"ObjCount":1,"MiscCount":2,"Offs":16})"));
  const auto& subs = j["objects"][0]["SubEntries"];
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(j["objects"][0]["Count"], 3);
  EXPECT_FALSE(j["objects"][0].contains("Data"));
  EXPECT_EQ(subs[0]["Id"], "vt");
  // The first letter is the high byte: 'v' is 0x76 and 't' is 0x74, which gives 0x7674.
  EXPECT_EQ(subs[0]["IdValue"], 0x7674);
  EXPECT_EQ(subs[0]["Index"], 0x12);
  EXPECT_EQ(subs[0]["flags"], 1);
  EXPECT_EQ(subs[0]["Length"], 16);
  EXPECT_EQ(subs[0]["Data"]["type"], "CVector4");
  // Shortest forms that read back to the same 32-bit floats.
  EXPECT_NE(r.out.find("0.1,"), std::string::npos);
  EXPECT_NE(r.out.find("1e-07"), std::string::npos);
  EXPECT_EQ(subs[0]["Data"]["items"][0][1].get<float>(), -2.5f);
  EXPECT_EQ(subs[1]["Data"], nlohmann::json::parse(R"({"type":"CVector2","items":[[0.5,0.25]]})"));
  EXPECT_EQ(subs[2]["Data"]["type"], "CMatrix");
  // Item 4 of the flat array is the fifth float written, so the matrix keeps its stored order.
  EXPECT_EQ(subs[2]["Data"]["m"][4].get<float>(), 5.0f);
  // The digits 1 to 9 are the usual CRC-32 check string, and cbf43926 is its known result.
  EXPECT_EQ(j["misc"][0]["Data"], nlohmann::json::parse(
                                      R"({"type":"CRawData","size":9,"crc32":"cbf43926","text":"123456789"})"));
  EXPECT_EQ(j["misc"][1]["Data"]["text"], "\xC3\xA9t\xC3\xA9");  // single-byte text as UTF-8
}
