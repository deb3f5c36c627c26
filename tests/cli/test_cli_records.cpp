/*
 * Checks that records survive a save and that the tree and dump commands show them. The first test
 * writes one model in several file layouts, resaves each and compares each payload with the
 * model's own, walking model and document side by side. The others run on the sample file in the
 * source tree: tree is compared as text, dump is parsed as JSON and searched for the members of
 * each record type.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "core/byte_stream.h"
#include "document/crp_file.h"
#include "core/mdl_main.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"
#include "fixtures/bytes.h"

namespace {

// Every data entry of the model in file order, paired with the document's entry at the same place.
void ForEachPayload(const fixtures::CrpSpec& model, const CCRPFile& doc,
                    const std::function<void(const fixtures::EntrySpec&, const CEntry&)>& f) {
  // The model's vectors count from 0 and the document's lists from 1, so subs[0] is paired with
  // Item(1).
  for (size_t i = 0; i < model.objects.size(); ++i) {
    const auto& subs = model.objects[i].subs;
    const CEntry& o = *doc.Objects.Item(static_cast<int32_t>(i + 1));
    // A failed ASSERT leaves this function only, not the test that called it; the caller's count
    // of entries then falls short as well.
    ASSERT_EQ(static_cast<int32_t>(subs.size()), o.SubEntries->Count());
    for (size_t j = 0; j < subs.size(); ++j) f(subs[j], *o.SubEntries->Item(static_cast<int32_t>(j + 1)));
  }
  for (size_t i = 0; i < model.misc.size(); ++i) f(model.misc[i], *doc.Misc.Item(static_cast<int32_t>(i + 1)));
}

}  // namespace

TEST(CliRecords, EveryRecordKindRoundTripsThroughResaveInEveryLayout) {
  fixtures::TempDir dir;
  const fixtures::CrpSpec model = fixtures::DemoSpec();
  // The layouts move the same payloads about in the file, with other orders, alignments and gaps,
  // so what is read back must not depend on the layout.
  const fixtures::Layout layouts[] = {{},
                                      {.payloadsFirst = true},
                                      {.reversePayloads = true, .payloadAlign = 1},
                                      {.payloadAlign = 16, .gap = 9, .trailing = 100},
                                      {.tableOffset = 512}};
  int n = 0;
  for (const auto& layout : layouts) {
    const std::string in = dir.Path("in" + std::to_string(n) + ".crp"), out = dir.Path("out" + std::to_string(n) + ".crp");
    // Raised before the checks, so messages count layouts from 1 while file names count from 0:
    // in0.crp is layout 1.
    ++n;
    fixtures::WriteBytes(in, fixtures::BuildCrp(model, layout));
    const CliResult r = RunCli({"resave", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    CCRPFile doc;
    ASSERT_TRUE(doc.OpenImage(fixtures::ReadBytes(out)));
    int kinds = 0;
    ForEachPayload(model, doc, [&](const fixtures::EntrySpec& s, const CEntry& e) {
      CByteStream bytes;
      e.Data->WriteData(bytes);
      EXPECT_EQ(fixtures::Vec(bytes.Bytes()), s.payload) << IdToText(s.id) << " in layout " << n;
      EXPECT_EQ(e.Length, static_cast<int32_t>(s.payload.size()));
      ++kinds;
    });
    // Guards against a walk that ends early: without the count, entries that were not visited
    // would pass unnoticed.
    EXPECT_EQ(kinds, 68);
  }
}

TEST(CliRecords, TreeShowsTheDemo) {
  const CliResult r = RunCli({"tree", BRINDLE_SOURCE_DIR "/samples/demo.crp"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Numbers are places in the file's lists, not in the groups shown: object 2 is the effect, so
  // the objects read 1 and 3, and the misc numbers run on from materials to textures, 4 to 5.
  EXPECT_EQ(r.out,
            "P_OBJECT\tObjects\n"
            "  AROOT_1\t(01,04) body\n"
            "    ALEVEL_1_0\tLevel 0\n"
            "    ALEVEL_1_1\tLevel 1\n"
            "    ALEVEL_1_2\tLevel 2\n"
            "  AROOT_3\t(02,04) spoiler\n"
            "    ALEVEL_3_0\tLevel 0\n"
            "    ALEVEL_3_2\tLevel 2\n"
            "P_EFFECT\tEffects\n"
            "  AEFFECT_2\t(00,12) headlight\n"
            "P_MAT\tMaterials\n"
            "  MMAT_1\t00 (body_paint)\n"
            "  MMAT_2\t01 (glass)\n"
            "  MMAT_3\t02 (tyre)\n"
            "  MMAT_4\t03 (wing)\n"
            "P_TEX\tTextures\n"
            "  MTEX_5\tTexture 04\n"
            "  MTEX_6\tTexture 05\n"
            "P_RM\tRender Methods\n"
            "  MRM_7\trm_body_gloss\n"
            "P_OTHER\tOther\n"
            "  MUNK_8\tInfo\n");
  EXPECT_EQ(RunCli({"tree", BRINDLE_SOURCE_DIR "/README.md"}).err,
            "Not valid Crp file! (the header: it names neither a \"Car \" nor a \"Trak\" model)\n");
}

TEST(CliRecords, DumpShowsEveryMemberOfTypedRecords) {
  const CliResult r = RunCli({"dump", BRINDLE_SOURCE_DIR "/samples/demo.crp"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  std::map<std::string, nlohmann::json> byType;
  // A lambda cannot name itself, so it is handed itself as self; the return type is written out
  // because the recursive call needs it before it could be deduced.
  auto visit = [&](const nlohmann::json& e, auto&& self) -> void {
    // emplace keeps the first record of a type and ignores later ones, so the value checks below
    // concern the first met, objects before misc: the material is body_paint.
    if (e.contains("Data")) byType.emplace(e["Data"]["type"], e["Data"]);
    if (e.contains("SubEntries"))
      for (const auto& s : e["SubEntries"]) self(s, self);
  };
  for (const auto& e : j["objects"]) visit(e, visit);
  for (const auto& e : j["misc"]) visit(e, visit);
  const std::map<std::string, std::vector<std::string>> members = {
      {"CBase",
       {"flags", "UnkInt1", "UnkInt2", "LevelCount", "FloatsFlags", "GeomIndex", "TypeIndex", "UnkShort1", "UnkShort2",
        "UnkShort3", "AnimCount", "UnkByte1", "LevelIndex", "UnkByte2", "UnkInt3", "UnkType1", "UnkType2", "UnkType3",
        "UnkType4", "Floats", "LevelMasks"}},
      {"CPart",
       {"FillMode", "UnkShort1", "MaterialIndex", "UnkShort2", "BoundSphereX", "BoundSphereY", "BoundSphereZ",
        "BoundSphereR", "UnkType1", "UnkType2", "UnkType3", "UnkType4", "CountInfo", "CountIndex", "InfoRows",
        "IndexRows", "IndexData"}},
      {"CMaterial", {"UnkSet1", "Name", "UnkSet2", "TPGIndex", "UnkSet3"}},
      {"CEffect", {"Unk1", "Unk2", "Transform", "GlowColor", "SrcColor", "Mirror", "Info"}},
      {"CBoundPoint", {"Unk1", "Unk2", "items"}},
      {"CVector4", {"items"}},
      {"CVector2", {"items"}},
      {"CMatrix", {"m"}},
      {"CRawData", {"size", "crc32", "text"}},
  };
  for (const auto& [type, keys] : members) {
    ASSERT_TRUE(byType.count(type)) << type;
    for (const auto& k : keys) EXPECT_TRUE(byType[type].contains(k)) << type << "." << k;
  }
  const auto& base = byType["CBase"];
  // Two hex digits a byte: 20 to 27 are bytes 0 to 7, then 01 for level 1, then 29 to 2b.
  EXPECT_EQ(base["LevelMasks"][1], "202122232425262701292a2b");  // 12 bytes, the level number at byte 8
  EXPECT_EQ(base["Floats"].size(), 12u);
  const auto& part = byType["CPart"];
  EXPECT_EQ(part["InfoRows"][0],
            nlohmann::json::parse(R"({"UnkInt1":26,"Offs":0,"Length":1536,"Id":0,"Level":0,"IndexRowRef":0})"));
  EXPECT_EQ(part["IndexRows"][1]["Id"], 0x4975);
  EXPECT_EQ(byType["CMaterial"]["Name"], "body_paint");
  EXPECT_EQ(byType["CMaterial"]["UnkSet1"].get<std::string>().size(), 32u);
}
