/*
 * Checks how triangles and vertex positions are derived from an object's entries, and how levels
 * and whole entries are removed or duplicated. Most tests build a document in memory, edit it
 * through the parsed objects and compare counts, lookups and the saved image. The stored counts
 * and lengths must follow each edit, because the saved image has to open again. Lists count from
 * 1, while level numbers are free values found in the masks.
 */
#include <gtest/gtest.h>

#include "document/crp_file.h"
#include "core/host.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/record_bytes.h"
#include "records/base.h"
#include "records/geometry.h"
#include "records/part.h"

using namespace fixtures;

namespace {

// Packs the index of a level's data entry: the level in the low four bits, the animation from bit
// 4 up, damage in bit 15. Level 2, animation 1, damaged gives 2 + 16 + 32768 = 32786.
int32_t Dix(int level, int anim, bool damaged) { return (level & 15) + anim * 16 + (damaged ? 32768 : 0); }

// An object with levels 0, 2, 3 (in that mask order), two animations, three parts on level 2.
CrpSpec ThreeLevels() {
  BaseSpec base;
  base.levels = {0, 2, 3};
  base.animCount = 2;
  std::vector<EntrySpec> subs;
  subs.push_back(EntrySpec::Data(Id("Base"), BaseBytes(base), 1));
  subs.push_back(EntrySpec::Data(Id("Name"), Bytes().text("obj", 4), 4));
  for (int level : {0, 2, 3}) {
    // Parts keep their level above the low twelve bits, so level 2 gets the indices 8192, 8193 and
    // 8194.
    for (int p = 0; p < (level == 2 ? 3 : 1); ++p)
      subs.push_back(EntrySpec::Indexed(Id("pr"), level * 4096 + p, PartBytes(PartSpec{}), 0));
    for (int a = 0; a < 2; ++a)
      for (bool d : {false, true})
        subs.push_back(EntrySpec::Indexed(Id("vt"), Dix(level, a, d), Vec4Bytes({{1, 2, 3, 1}}), 1));
    subs.push_back(EntrySpec::Indexed(Id("nm"), Dix(level, 0, false), Vec4Bytes({{0, 1, 0, 0}}), 1));
    subs.push_back(EntrySpec::Indexed(Id("nm"), Dix(level, 1, false), Vec4Bytes({{0, 1, 0, 0}}), 1));
    subs.push_back(EntrySpec::Indexed(Id("uv"), Dix(level, 0, false), Vec2Bytes({{0, 1}}), 1));
    subs.push_back(EntrySpec::Indexed(Id("dz"), Dix(level, 0, false), {1, 2, 3}, 3));
    subs.push_back(EntrySpec::Indexed(Id("tr"), Dix(level, 0, false), MatrixBytes(Identity()), 16));
  }
  CrpSpec model;
  model.objects.push_back(EntrySpec::Container(kObjectId, subs));
  return model;
}

// Takes the level from each index, which is packed differently for parts and for other data. Base
// and Name belong to no level, so they are skipped before their index could be taken for one.
int CountLevelEntries(const CEntry& o, int level) {
  int n = 0;
  for (const auto& e : *o.SubEntries) {
    const bool part = e->Id == Id("pr");
    if (e->Id == Id("Base") || e->Id == Id("Name")) continue;
    if ((part ? (e->Index >> 12) : (e->Index & 15)) == level) ++n;
  }
  return n;
}

}  // namespace

TEST(Geometry, TrianglesFromTheVertexIndexList) {
  CPart part;
  auto row = std::make_shared<CPartInfo>();
  row->Id = 0;
  // The Id is set first, since it decides the element size by which the index becomes a byte
  // offset.
  row->SetOffsIndex(100);
  part.InfoRows.Add(row);
  auto ixRow = std::make_shared<CPartIndex>();
  ixRow->Id = 0x4976;
  part.IndexRows.Add(ixRow);
  auto blob = std::make_shared<CRawData>();
  // Each byte is added to the vertex base: 2, 1, 3 becomes 102, 101, 103.
  blob->SetData({0, 1, 2, 2, 1, 3, 7});  // the seventh byte is an incomplete triangle
  part.IndexData.Add(blob);
  EXPECT_EQ(PartVertexBase(part), 100);
  const auto tris = PartTriangles(part);
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(tris[0], (std::array<int32_t, 3>{100, 101, 102}));
  EXPECT_EQ(tris[1], (std::array<int32_t, 3>{102, 101, 103}));
  // The same bytes under this Id yield no triangles.
  ixRow->Id = 0x4975;
  EXPECT_TRUE(PartTriangles(part).empty());
}

TEST(Geometry, DamagedPositionsAddOffsetsToACopy) {
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(BuildCrp(DemoSpec())));
  const CEntry& body = *doc.Objects.Item(1);
  const auto plain = LevelPositions(body, 0, 0, false);
  const auto damaged = LevelPositions(body, 0, 0, true);
  // A lookup without a match returns null, so both results are checked before use.
  ASSERT_TRUE(plain && damaged);
  ASSERT_EQ(plain->Count(), damaged->Count());
  int moved = 0;
  for (int32_t i = 0; i < plain->Count(); ++i) moved += plain->Item(i).X != damaged->Item(i).X;
  EXPECT_GT(moved, 0);
  EXPECT_EQ(LevelPositions(body, 0, 0, false)->Item(0).X, plain->Item(0).X);  // the document is unchanged
  EXPECT_EQ(LevelPositions(body, 0, 5, false), nullptr);
  EXPECT_EQ(LevelParts(body, 0).size(), 6u);
  EXPECT_EQ(LevelParts(body, 2).size(), 5u);
}

TEST(LevelRemoval, RemovesOneLevelAndKeepsTheOthers) {
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(BuildCrp(ThreeLevels())));
  CEntry& o = *doc.Objects.Item(1);
  const auto baseEntry = o.GetSubEntry(Id("Base"), 0);
  const int32_t length = baseEntry->Length;
  const int level0 = CountLevelEntries(o, 0), level3 = CountLevelEntries(o, 3);

  // The argument is a level number, not a position. Level 3 keeps its number but moves from
  // position 3 to 2.
  o.RemoveLevelEntries(2);
  const CBase& base = *baseEntry->DataAs<CBase>();
  EXPECT_EQ(base.LevelCount, 2);
  EXPECT_EQ(base.LevelNumber(1), 0);
  EXPECT_EQ(base.LevelNumber(2), 3);
  // One level mask takes 12 bytes of the record.
  EXPECT_EQ(baseEntry->Length, length - 12);
  EXPECT_EQ(o.GetPartEntry(2, 0), nullptr);
  EXPECT_EQ(o.GetPartEntry(2, 2), nullptr);
  EXPECT_EQ(o.GetDataEntry(Id("vt"), 2, 1, true), nullptr);
  EXPECT_EQ(o.GetDataEntry(Id("tr"), 2), nullptr);
  EXPECT_NE(o.GetDataEntry(Id("nm"), 2, 1), nullptr);  // only animation 0 of the other kinds goes
  // Level 2 had twelve entries: three parts, four vt, two nm and one each of uv, dz and tr. The nm
  // of animation 1 is the one left.
  EXPECT_EQ(CountLevelEntries(o, 2), 1);
  EXPECT_EQ(CountLevelEntries(o, 0), level0);
  EXPECT_EQ(CountLevelEntries(o, 3), level3);
  EXPECT_EQ(o.Count, o.SubEntries->Count());

  // The smaller record saves and reads back.
  CCRPFile reread;
  ASSERT_TRUE(reread.OpenImage(doc.BuildImage()));
  EXPECT_EQ(reread.Objects.Item(1)->GetSubEntry(Id("Base"), 0)->DataAs<CBase>()->LevelCount, 2);
}

TEST(LevelRemoval, UnknownLevelChangesNothing) {
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(BuildCrp(ThreeLevels())));
  // Comparing whole images also catches a changed count or length.
  const std::vector<uint8_t> before = doc.BuildImage();
  doc.Objects.Item(1)->RemoveLevelEntries(7);
  EXPECT_EQ(doc.BuildImage(), before);
}

TEST(DocumentEdits, DuplicateAndRemoveKeepCountsInStep) {
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(BuildCrp(DemoSpec())));
  EXPECT_EQ(doc.DupObject(1), 4);
  auto copy = doc.Objects.Item(4);
  EXPECT_NE(copy, doc.Objects.Item(1));
  // Changing the copy must not reach the source object, so the payload has to be duplicated too.
  copy->GetSubEntry(Id("Base"), 0)->DataAs<CBase>()->TypeIndex = 99;
  EXPECT_EQ(doc.Objects.Item(1)->GetSubEntry(Id("Base"), 0)->DataAs<CBase>()->TypeIndex, 4);

  EXPECT_EQ(doc.DupMisc(2), 9);
  // Holding the entry itself shows that removal shifts the later ones down without replacing them.
  const auto third = doc.Misc.Item(3);
  doc.RemoveMisc(2);
  EXPECT_EQ(doc.Misc.Item(2), third);
  doc.RemoveObject(1);
  doc.RemoveObject(1);
  // Four objects less two leaves two, so position 3 is just past the end; position 0 is refused as
  // well.
  EXPECT_THROW(doc.RemoveObject(3), OutOfRangeError);
  EXPECT_THROW(doc.DupMisc(0), OutOfRangeError);
  EXPECT_EQ(doc.Header.ObjCount, doc.Objects.Count());
  EXPECT_EQ(doc.Header.MiscCount, doc.Misc.Count());

  CCRPFile reread;
  ASSERT_TRUE(reread.OpenImage(doc.BuildImage()));
  EXPECT_EQ(reread.Header.ObjCount, 2);
  EXPECT_EQ(reread.Header.MiscCount, 8);
  // The copy was object 4 and became object 2 when the two before it went.
  EXPECT_EQ(reread.Objects.Item(2)->GetSubEntry(Id("Base"), 0)->DataAs<CBase>()->TypeIndex, 99);

  while (reread.Objects.Count() > 0) reread.RemoveObject(1);
  CCRPFile empty;
  ASSERT_TRUE(empty.OpenImage(reread.BuildImage()));
  EXPECT_EQ(empty.Header.ObjCount, 0);
}
