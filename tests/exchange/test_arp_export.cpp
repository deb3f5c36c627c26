#include <gtest/gtest.h>

#include "exchange/arp_file.h"
#include "arp_helpers.h"
#include "fixtures/temp_dir.h"
#include "records/base.h"
#include "records/geometry.h"

using namespace arp_test;
using fixtures::ArpPartSpec;
using fixtures::ArpSpec;

namespace {

std::vector<uint8_t> Export(const CEntry& object, int32_t level) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("out.arp");
  CArpFile().WriteFile(path, object, level);
  return fixtures::ReadBytes(path);
}

}  // namespace

// A level with one list of each kind missing that can be missing, and parts
// whose rows are incomplete, spelled out byte by byte.
TEST(ArpExport, WritesTheLayoutByteByByte) {
  fixtures::PartSpec p0;
  p0.materialIndex = -2;
  p0.sphere[0] = 1.5f, p0.sphere[1] = -2, p0.sphere[2] = 3, p0.sphere[3] = 9;
  // No normal row; a texture row of 80/24 bytes is 10 elements from 3; a normal-sized
  // 24 bytes would be 1.5 elements, rounded to 2 ("$n" row).
  p0.info = {{0, 32, 48, 0, 2, 0}, {0, 80, 24, 2, 2, 0}, {0, 80, 24, 0x246E, 2, 0}};
  p0.indexRows = {{0, 0x4976, 0}};  // no second index list
  p0.blobs = {{0, 1, 2}};
  fixtures::PartSpec p1;
  p1.materialIndex = 300;
  p1.info = {{0, 0, 16, 1, 2, 0}};
  p1.indexRows = {{0, 0x4975, 0}, {0, 0x4976, 3}};  // second list first in the record
  p1.blobs = {{7, 7, 7}, {2, 1, 0}};

  fixtures::CrpSpec model;
  model.objects.push_back(EntrySpec::Container(
      fixtures::kObjectId, {EntrySpec::Data(Id("Name"), Bytes().text("wheel", 8), 8),
                            EntrySpec::Indexed(Id("nm"), Dix(2), fixtures::Vec4Bytes({{0, 1, 0, 0}}), 1),
                            EntrySpec::Indexed(Id("pr"), 2 * 4096 + 0, fixtures::PartBytes(p0), 3),
                            EntrySpec::Indexed(Id("pr"), 2 * 4096 + 1, fixtures::PartBytes(p1), 3),
                            EntrySpec::Indexed(Id("uv"), Dix(2), fixtures::Vec2Bytes({{0.5f, 0.25f}, {1, 0}}), 2),
                            EntrySpec::Indexed(Id("vt"), Dix(2), fixtures::Vec4Bytes({{1, 2, 3, 1}, {4, 5, 6, 1}}), 2),
                            EntrySpec::Indexed(Id("$n"), Dix(2), fixtures::Vec4Bytes({{0.5f, 0.5f, 0.5f, 1}}), 1)}));
  CCRPFile doc = OpenSpec(model);
  // The file gets the list's own record count, not the entry's Count.
  doc.Objects.Item(1)->GetDataEntry(Id("vt"), 2)->Count = 9;

  // Hand-spelled expectation: magic, "wheel" and 23 NULs, identity, NV 2, ND 0, NN 1, NU 2, NS 1, NP 2.
  Bytes want;
  want.text("ARP0", 4).text("wheel", 28).raw(fixtures::MatrixBytes(fixtures::Identity()));
  want.i32(2).floats({1, 2, 3, 1, 4, 5, 6, 1}).i32(0).i32(1).floats({0, 1, 0, 0});
  want.i32(2).floats({0.5f, 0.25f, 1, 0}).i32(1).floats({0.5f, 0.5f, 0.5f, 1}).i32(2);
  want.i32(-2).floats({1.5f, -2, 3, 9}).i32(2).i32(3).i32(0).i32(0).i32(10).i32(3).i32(5).i32(2);
  want.i32(3).u8(0).u8(1).u8(2).i32(0);
  want.i32(300).floats({0, 0, 0, 1}).i32(0).i32(0).i32(0).i32(1).i32(0).i32(0).i32(0).i32(0);
  want.i32(3).u8(2).u8(1).u8(0).i32(3).u8(7).u8(7).u8(7);
  EXPECT_EQ(Export(*doc.Objects.Item(1), 2), want.vec());

  // The same through the fixture's own spelling of the format.
  ArpSpec s;
  s.name = "wheel";
  s.positions = {{1, 2, 3, 1}, {4, 5, 6, 1}};
  s.normals = {{0, 1, 0, 0}};
  s.uv = {{0.5f, 0.25f}, {1, 0}};
  s.dollarN = {{0.5f, 0.5f, 0.5f, 1}};
  ArpPartSpec a;
  a.material = -2;
  a.sphere = {1.5f, -2, 3, 9};
  a.ranges = {{{2, 3}, {0, 0}, {10, 3}, {5, 2}}};
  a.vertexIndices = {0, 1, 2};
  ArpPartSpec b;
  b.material = 300;
  b.ranges = {{{0, 0}, {0, 1}, {0, 0}, {0, 0}}};
  b.vertexIndices = {2, 1, 0};
  b.secondIndices = {7, 7, 7};
  s.parts = {a, b};
  EXPECT_EQ(Export(*doc.Objects.Item(1), 2), fixtures::ArpBytes(s));
}

TEST(ArpExport, NameField) {
  const struct {
    const char* what;
    std::optional<std::string> name;
    std::string field;  // the 28 bytes at offset 4
  } cases[] = {
      {"five letters", "wheel", std::string("wheel") + std::string(23, '\0')},
      {"28 letters, no NUL", std::string(28, 'n'), std::string(28, 'n')},
      {"longer names are cut", std::string(26, 'a') + "bcdef", std::string(26, 'a') + "bc"},
      {"no name entry", std::nullopt, std::string(28, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCRPFile doc = OpenSpec(SmallSpec(SmallObject().Named(c.name)));
    const auto bytes = Export(*doc.Objects.Item(1), 3);
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 32), c.field);
  }
}

TEST(ArpExport, LevelWithoutPartsOrTransform) {
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject().Without(&SmallObject::transform).PartlessLevel(5)));
  const auto bytes = Export(*doc.Objects.Item(1), 5);
  // Header, five lists of four records (three of 16 bytes, damage, uv of 8), part count 0, nothing after.
  ASSERT_EQ(bytes.size(), 4u + 28 + 64 + 4 * (4 + 64) + (4 + 32) + 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 96), fixtures::MatrixBytes(fixtures::Identity()));
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), std::vector<uint8_t>(4, 0));
}

TEST(ArpExport, ReplacesALongerFileExactlyAndChangesNothing) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("out.arp");
  fixtures::WriteBytes(path, std::vector<uint8_t>(100000, 0xAB));
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
  const auto before = doc.BuildImage();
  CArpFile().WriteFile(path, *doc.Objects.Item(1), 3);
  EXPECT_EQ(fixtures::ReadBytes(path), Export(*doc.Objects.Item(1), 3));
  EXPECT_LT(fixtures::ReadBytes(path).size(), 1000u);
  EXPECT_EQ(doc.BuildImage(), before);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.arp"});
}

// Export, then import of the same file into the same level, gives back the
// level as it was, except that every part's fields the file does not carry
// come from the former part 0 and the parts move behind the other part entries.
TEST(ArpExport, ExportThenImportGivesTheLevelBack) {
  const auto image = fixtures::BuildCrp(fixtures::DemoSpec());
  const CCRPFile demo = Open(image);
  int levelsTried = 0;
  for (int32_t obj = 1; obj <= demo.Objects.Count(); ++obj) {
    const auto base = demo.Objects.Item(obj)->GetSubEntry(ids::kBase);
    const CBase& b = *base->DataAs<CBase>();
    for (int32_t i = 1; i <= b.LevelMasks.Count(); ++i) {
      const int32_t level = b.LevelNumber(i);
      SCOPED_TRACE("object " + std::to_string(obj) + " level " + std::to_string(level));
      CCRPFile doc = Open(image);
      CEntry& object = *doc.Objects.Item(obj);
      fixtures::TempDir dir;
      const std::string path = dir.Path("level.arp");
      CArpFile().WriteFile(path, object, level);
      CArpFile().OpenFile(path, object, level);

      CCRPFile want = Open(image);
      CEntry& w = *want.Objects.Item(obj);
      const auto parts = LevelParts(w, level);
      ASSERT_GE(parts.size(), 1u);
      const CPart& p0 = *parts[0]->DataAs<CPart>();
      for (const auto& e : parts) {
        CPart& p = *e->DataAs<CPart>();
        p.FillMode = p0.FillMode;
        p.UnkShort1 = p0.UnkShort1;
        p.UnkShort2 = p0.UnkShort2;
        p.UnkType1 = p0.UnkType1, p.UnkType2 = p0.UnkType2, p.UnkType3 = p0.UnkType3, p.UnkType4 = p0.UnkType4;
        for (int32_t r = 1; r <= p.InfoRows.Count(); ++r) {
          p.InfoRows.Item(r)->UnkInt1 = p0.InfoRows.Item(r)->UnkInt1;
          p.InfoRows.Item(r)->Level = p0.InfoRows.Item(r)->Level;
          p.InfoRows.Item(r)->IndexRowRef = p0.InfoRows.Item(r)->IndexRowRef;
        }
        for (int32_t r = 1; r <= p.IndexRows.Count(); ++r) p.IndexRows.Item(r)->Index = p0.IndexRows.Item(r)->Index;
      }
      for (const auto& e : parts) w.RemoveSubEntry(e.get());
      for (const auto& e : parts) w.AddSubEntry(e);
      EXPECT_EQ(doc.BuildImage(), want.BuildImage());
      ++levelsTried;
    }
  }
  EXPECT_EQ(levelsTried, 5);
}
