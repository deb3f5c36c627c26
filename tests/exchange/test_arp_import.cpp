/*
 * Checks what importing an ARP file does to a level of a document, both through OpenFile for one
 * level and ImportAll for several. Most tests change the file model from SmallArp, write it
 * through a Workspace, and import it into a document made from a SmallObject. The result is then
 * read directly or after a save and reopen, which shows that the new level can also be stored.
 * Refusal tests compare the document's image before and after, since a refused import must leave
 * no trace. An untouched second document often serves as the reference, because the import changes
 * its target in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "exchange/arp_file.h"
#include "arp_helpers.h"
#include "core/matrix.h"
#include "core/vectors.h"
#include "fixtures/temp_dir.h"
#include "fixtures/bytes.h"

using namespace arp_test;
using fixtures::ArpPartSpec;
using fixtures::ArpSpec;

namespace {

// A file for a level of SmallObject: three positions and two parts, every list present.
ArpSpec SmallArp() {
  // The file has three records per list where the level has four, so a list that was replaced
  // shows in its Count as well as in its values.
  ArpSpec s;
  s.name = "from the file";
  s.transform = fixtures::Identity();
  // Element 13 marks the file's matrix; the document's own matrices carry their level in element
  // 12 and leave 13 at the identity's zero.
  s.transform[13] = 7.5f;
  s.positions = {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}};
  s.damage = {{0.1f, 0, 0, 0}, {0, 0.2f, 0, 0}, {0, 0, 0.3f, 0}};
  s.normals = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}};
  s.uv = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 1}};
  s.dollarN = {{0.9f, 0.8f, 0.7f, 1}, {0.6f, 0.5f, 0.4f, 1}, {0.3f, 0.2f, 0.1f, 1}};
  ArpPartSpec a;
  a.material = 7;
  a.sphere = {1, 2, 3, 4};
  a.ranges = {{{0, 3}, {0, 3}, {0, 3}, {0, 3}}};
  a.vertexIndices = {0, 1, 2};
  a.secondIndices = {2, 1, 0};
  // b starts as a copy of a, so whatever is not set below is shared by both parts.
  ArpPartSpec b = a;
  b.material = -3;
  b.sphere = {5, 6, 7, 8};
  // Ranges are pairs of first element and count: {1, 2} covers elements 1 and 2 and ends exactly
  // at the end of a list of three.
  b.ranges = {{{1, 2}, {1, 2}, {1, 2}, {1, 2}}};
  // Corners count from the start of the part's range, so b, with two vertices, may name only 0 and
  // 1. Its lists are six bytes long and a's are three, which shows that lengths are per part.
  b.vertexIndices = {0, 1, 1, 1, 0, 0};
  b.secondIndices = {1, 1, 1, 1, 1, 1};  // unlike part 0's own lists, and inside b's two vertices
  s.parts = {a, b};
  return s;
}

// Owns the temporary directory, so it has to outlive the use of the paths it returns. Writing
// under the default name again reuses the same path, which the loops over cases do; files needed
// together must be given different names.
struct Workspace {
  fixtures::TempDir dir;
  std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "in.arp") {
    const std::string path = dir.Path(name);
    fixtures::WriteBytes(path, bytes);
    return path;
  }
};

// Entry lists such as Objects count from 1, so this is the first object. It takes a mutable
// document; const reference documents call Objects.Item(1) directly.
CEntry& Object(CCRPFile& doc) { return *doc.Objects.Item(1); }

// Reads the list of animation 0 and does not check for null, so call it only where the level has
// that list. Records inside a vector list count from 0: Item(2) is the third.
const CVector4& Vec4(const CEntry& object, int32_t id, int level, bool damaged = false) {
  return *object.GetDataEntry(id, level, 0, damaged)->DataAs<CVector4>();
}

}  // namespace

// Every refusal starts with the program's message and says why in brackets.
TEST(ArpImport, MalformedFilesAreRefusedWithTheReasonAndChangeNothing) {
  const struct {
    const char* what;
    // Setting a count such as nv, np or vertexLength makes the file state a number that differs
    // from its list. For a negative count the list is cleared as well, so no stray bytes follow
    // it.
    std::function<void(ArpSpec&)> change;
    // The range cases sit at the edge of the fields: 2048 vertices * 16 bytes and 4096 texture
    // coordinates * 8 bytes are both 32768, one above the largest signed 16-bit length. -2049 * 16
    // is -32784, below -32768, and offset 134217728 * 16 is 2^31, one above the largest signed
    // 32-bit value.
    const char* message;  // the whole message
  } cases[] = {
      {"lower-case magic", [](ArpSpec& s) { s.magic = "arp0"; },
       "Not a valid Arp file! (it does not begin with \"ARP0\")"},
      {"other magic", [](ArpSpec& s) { s.magic = "ARP1"; }, "Not a valid Arp file! (it does not begin with \"ARP0\")"},
      {"negative NP", [](ArpSpec& s) { s.np = -1, s.parts.clear(); },
       "Not a valid Arp file! (its part count is -1)"},
      {"negative NIv", [](ArpSpec& s) { s.parts[1].vertexLength = -6, s.parts[1].vertexIndices.clear(); },
       "Not a valid Arp file! (part 1 gives its vertex index list a length of -6 bytes)"},
      {"negative NIu", [](ArpSpec& s) { s.parts[0].secondLength = -1, s.parts[0].secondIndices.clear(); },
       "Not a valid Arp file! (part 0 gives its second index list a length of -1 bytes)"},
      {"NV beyond the file", [](ArpSpec& s) { s.nv = INT32_MAX; },
       "Not a valid Arp file! (the file ends before its 2147483647 vertex positions)"},
      {"NP beyond the file", [](ArpSpec& s) { s.np = 1 << 30; },
       "Not a valid Arp file! (the file ends before its 1073741824 parts)"},
      {"NIv beyond the file", [](ArpSpec& s) { s.parts[1].vertexLength = 1 << 30; },
       "Not a valid Arp file! (the file ends inside part 1)"},
      {"one position too few", [](ArpSpec& s) { s.nv = 4; },
       // The first damage offset is taken as a position, so the counts behind it are floats' bits.
       "Not a valid Arp file! (the file ends before its 1045220557 texture coordinates)"},
      {"material beyond 16 bits", [](ArpSpec& s) { s.parts[1].material = 32768; },
       "Not a valid Arp file! (part 1 has the material number 32768, which does not fit 16 bits)"},
      {"material below 16 bits", [](ArpSpec& s) { s.parts[0].material = -32769; },
       "Not a valid Arp file! (part 0 has the material number -32769, which does not fit 16 bits)"},
      {"vertex count beyond the byte length", [](ArpSpec& s) { s.parts[0].ranges[0] = {0, 2048}; },
       "Not a valid Arp file! (part 0 has the vertex range (0, 2048), which does not fit the part's byte offset "
       "and 16-bit byte length)"},
      {"texture count beyond the byte length", [](ArpSpec& s) { s.parts[1].ranges[2] = {0, 4096}; },
       "Not a valid Arp file! (part 1 has the texture-coordinate range (0, 4096), which does not fit the part's "
       "byte offset and 16-bit byte length)"},
      {"negative normal count beyond it", [](ArpSpec& s) { s.parts[1].ranges[1] = {0, -2049}; },
       "Not a valid Arp file! (part 1 has the normal range (0, -2049), which does not fit the part's byte offset "
       "and 16-bit byte length)"},
      {"\"$n\" offset beyond 32 bits", [](ArpSpec& s) { s.parts[0].ranges[3] = {0x08000000, 1}; },
       "Not a valid Arp file! (part 0 has the \"$n\" range (134217728, 1), which does not fit the part's byte "
       "offset and 16-bit byte length)"},
      {"index lists of different lengths", [](ArpSpec& s) { s.parts[1].secondIndices.push_back(9); },
       "Not a valid Arp file! (part 1 has a vertex index list of 6 bytes but a second index list of 7 bytes; a "
       "part stores both with the same length)"},
      {"more parts than a level numbers", [](ArpSpec& s) { s.parts.resize(4097, s.parts[0]); },
       "Not a valid Arp file! (it has 4097 parts; a level holds at most 4096)"},
  };
  // With nv = 4, the fourth position swallows the damage count and the floats 0.1, 0, 0. The next
  // two zeros are then read as the damage and normal counts, and the 0.2 behind them as the
  // texture count: its bits are 1045220557.
  Workspace ws;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArpSpec model = SmallArp();
    c.change(model);
    const std::string path = ws.Write(fixtures::ArpBytes(model));
    CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
    const auto before = doc.BuildImage();
    try {
      CArpFile().OpenFile(path, Object(doc), 3);
      ADD_FAILURE() << "accepted";
    } catch (const ArpFormatError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // A malformed file is refused as a whole here too, by exception, and not reported level by
    // level.
    EXPECT_THROW(CArpFile::ImportAll(path, Object(doc), {0, 3}), ArpFormatError);
    // Compared after both attempts, so this covers the import into one level and the import into
    // several.
    EXPECT_EQ(doc.BuildImage(), before);
  }
}

// Counts below 1 mean no records; ranges and index lists the template part does
// not have are read and dropped whatever their values.
TEST(ArpImport, LenientValuesImportAsTheFormatReadsThem) {
  // Each case pairs a change to the file with a change to the object, because what is dropped
  // depends on what the level's template part has. The check receives the reopened object and an
  // untouched one.
  const struct {
    const char* what;
    std::function<void(ArpSpec&)> change;
    std::function<void(SmallObject&)> object;
    std::function<void(const CEntry& now, const CEntry& before)> check;
  } cases[] = {
      {"negative NV: positions stay, damage zeros sized by nothing",
       [](ArpSpec& s) { s.nv = -1, s.positions.clear(), s.damage.clear(); }, [](SmallObject&) {},
       [](const CEntry& now, const CEntry& before) {
         // The level keeps its own four positions, so the parts' ranges, which end at element 3,
         // still fit.
         EXPECT_EQ(PayloadBytes(*now.GetDataEntry(ids::kVertices, 3)),
                   PayloadBytes(*before.GetDataEntry(ids::kVertices, 3)));
         // The parts come from the file even though its positions were absent: -3 is the material
         // of its second part.
         EXPECT_EQ(PartOf(now, 3, 1).MaterialIndex, -3);
       }},
      {"negative ND: the zero damage list",
       [](ArpSpec& s) { s.nd = -5, s.damage.clear(); }, [](SmallObject&) {},
       [](const CEntry& now, const CEntry&) {
         const auto d = now.GetDataEntry(ids::kVertices, 3, 0, true);
         // With no damage given, the zero list takes its size from the three positions: 3 * 16 =
         // 48 bytes.
         EXPECT_EQ(d->Count, 3);
         EXPECT_EQ(d->Length, 48);
         EXPECT_EQ(PayloadBytes(*d), std::vector<uint8_t>(48, 0));
       }},
      {"negative NN, NU and NS: those lists stay",
       [](ArpSpec& s) {
         s.nn = -2, s.normals.clear();
         s.nu = -1, s.uv.clear();
         s.ns = INT32_MIN, s.dollarN.clear();
       },
       [](SmallObject&) {},
       [](const CEntry& now, const CEntry& before) {
         for (int32_t id : {ids::kNormals, ids::kUV, ids::kDollarN})
           EXPECT_EQ(PayloadBytes(*now.GetDataEntry(id, 3)), PayloadBytes(*before.GetDataEntry(id, 3))) << id;
         // The positions in the same file are still taken: 7 is the X of its third one.
         EXPECT_EQ(Vec4(now, ids::kVertices, 3).Item(2).X, 7.0f);
       }},
      {"a range the template lacks, far out of its field",
       [](ArpSpec& s) { s.parts[1].ranges[1] = {INT32_MAX, INT32_MIN}; },
       [](SmallObject& o) { o.normalRow = false; },
       [](const CEntry& now, const CEntry&) {
         // These extremes would be refused if they had to be stored; without a normal row in the
         // template there is no field for them.
         EXPECT_FALSE(PartOf(now, 3, 1).GetInfoRow(1));
         // The neighbouring texture range {1, 2} is still read from its proper place, which shows
         // that the dropped one was consumed in full.
         EXPECT_EQ(PartOf(now, 3, 1).GetInfoRow(2)->OffsIndex(), 1);
       }},
      {"a second list the template lacks, of another length",
       [](ArpSpec& s) { s.parts[1].secondIndices = {1, 2, 3, 4, 5, 6, 7, 8, 9}; },
       [](SmallObject& o) { o.secondList = false; },
       [](const CEntry& now, const CEntry&) {
         // Count comes from the six-byte vertex list. The nine-byte second list is not compared
         // with it, since the part does not store it.
         EXPECT_EQ(now.GetPartEntry(3, 1)->Count, 6);
         EXPECT_EQ(PartOf(now, 3, 1).IndexRows.Count(), 1);
       }},
  };
  Workspace ws;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArpSpec model = SmallArp();
    c.change(model);
    SmallObject object;
    c.object(object);
    CCRPFile doc = OpenSpec(SmallSpec(object));
    // Built from the same spec and never imported into, so it still holds the lists the level
    // started with.
    const CCRPFile original = OpenSpec(SmallSpec(object));
    CArpFile::ImportAll(ws.Write(fixtures::ArpBytes(model)), Object(doc), {0, 3});
    CCRPFile back = Reopen(doc);
    // Comparing the reopened object with the one in memory catches counts or lengths that the
    // import set differently from what was written.
    ExpectSameObject(Object(back), Object(doc));
    c.check(Object(back), *original.Objects.Item(1));
  }
}

TEST(ArpImport, ListTooLargeForAnEntryIsRefused) {
  ArpSpec model = SmallArp();
  // 2^19 positions are 2^23 bytes, one more than an entry's Length can say.
  model.positions.assign(size_t{1} << 19, {1, 1, 1, 1});
  // Without a damage list in the file, the positions are the one list here that exceeds the limit.
  model.damage.clear();
  Workspace ws;
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
  const auto before = doc.BuildImage();
  try {
    CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(model)), Object(doc), 3);
    ADD_FAILURE() << "accepted";
  } catch (const ArpFormatError& e) {
    // Compares text; EXPECT_EQ on the two char pointers would compare addresses.
    EXPECT_STREQ(e.what(),
                 "Not a valid Arp file! (it has 524288 vertex positions, more than one entry of a level can hold)");
  }
  EXPECT_EQ(doc.BuildImage(), before);
}

TEST(ArpImport, ReplacesTheLevelAndNothingElse) {
  Workspace ws;
  const std::string path = ws.Write(fixtures::ArpBytes(SmallArp()));
  // Three parts against the file's two, so a former part left behind would be noticed.
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject().Parts(3)));
  const CCRPFile original = OpenSpec(SmallSpec(SmallObject().Parts(3)));
  CArpFile().OpenFile(path, Object(doc), 3);
  CCRPFile back = Reopen(doc);
  const CEntry& o = Object(back);
  const CEntry& old = *original.Objects.Item(1);

  const auto& m = o.GetDataEntry(ids::kTransform, 3)->DataAs<CMatrix>()->Elements();
  EXPECT_EQ(m[13], 7.5f);
  EXPECT_EQ(o.GetDataEntry(ids::kTransform, 3)->Length, 64);
  const struct {
    int32_t id;
    bool damaged;
    // X of the list's second record, such as 4 for the positions {1, ...}, {4, ...}, {7, ...}.
    float x1;
  } lists[] = {
      {ids::kVertices, false, 4}, {ids::kVertices, true, 0}, {ids::kNormals, false, 0}, {ids::kDollarN, false, 0.6f}};
  for (const auto& l : lists) {
    const auto e = o.GetDataEntry(l.id, 3, 0, l.damaged);
    EXPECT_EQ(e->Count, 3);
    EXPECT_EQ(e->Length, 48);
    EXPECT_EQ(e->DataAs<CVector4>()->Item(1).X, l.x1);
  }
  // X cannot prove the damage list was replaced: it is 0 in the former list (-1 + 1), in a zero
  // list and in the file. Y is 0.2 only in the file.
  EXPECT_EQ(Vec4(o, ids::kVertices, 3, true).Item(1).Y, 0.2f);
  const auto uv = o.GetDataEntry(ids::kUV, 3);
  EXPECT_EQ(uv->Count, 3);
  // Texture coordinates are two floats, so three of them take 24 bytes rather than 48.
  EXPECT_EQ(uv->Length, 24);
  EXPECT_EQ(uv->DataAs<CVector2>()->Item(2).Y, 1.0f);

  // The level's other animation had four positions: with three now, it takes frame 0's.
  const auto anim1 = o.GetDataEntry(ids::kVertices, 3, 1);
  EXPECT_EQ(anim1->Count, 3);
  EXPECT_EQ(anim1->Length, 48);
  EXPECT_EQ(PayloadBytes(*anim1), PayloadBytes(*o.GetDataEntry(ids::kVertices, 3)));

  // Untouched: the other level, "dz", the base record and the name.
  for (const auto& e : *old.SubEntries) {
    // The low four bits hold the level for data entries, but a part keeps its level above bit 12,
    // so the two kinds need separate tests.
    const bool level3 = (e->Index & 15) == 3 && e->Id != ids::kPart;
    const bool level3Part = e->Id == ids::kPart && e->Index >> 12 == 3;
    // 0x7FF0 masks the animation bits and leaves out the damaged flag in bit 15. Index 19, level 3
    // of animation 1, gives 16 and so counts as replaced only for a vertex list, because other
    // animations' positions are resized too.
    const bool replaced = level3 && e->Id != ids::kDz && ((e->Index & 0x7FF0) == 0 || e->Id == ids::kVertices);
    if (level3Part || replaced) continue;
    const auto now = o.GetSubEntry(e->Id, e->Index);
    // ASSERT stops here on a missing entry, since the next lines dereference it.
    ASSERT_TRUE(now) << e->Id << " " << e->Index;
    EXPECT_EQ(PayloadBytes(*now), PayloadBytes(*e)) << e->Id << " " << e->Index;
    EXPECT_EQ(now->Length, e->Length);
  }
  EXPECT_EQ(o.Count, old.Count - 1);  // three parts became two
}

TEST(ArpImport, PartsAreCopiesOfFormerPartZeroWithTheFilesValues) {
  Workspace ws;
  const std::string path = ws.Write(fixtures::ArpBytes(SmallArp()));
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject().Parts(5)));
  // The copy must be taken before the import, which replaces the level's parts.
  const auto part0 = Object(doc).GetPartEntry(3, 0)->DataAs<CPart>()->GetCopy();
  CArpFile().OpenFile(path, Object(doc), 3);
  CCRPFile back = Reopen(doc);
  const CEntry& o = Object(back);

  EXPECT_FALSE(o.GetPartEntry(3, 2));
  // Counting the entries themselves also finds duplicates, which a lookup by number could hide.
  int parts = 0;
  for (const auto& e : *o.SubEntries) parts += e->Id == ids::kPart && e->Index >> 12 == 3;
  EXPECT_EQ(parts, 2);
  const ArpSpec file = SmallArp();
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const CPart& p = PartOf(o, 3, i);
    const ArpPartSpec& a = file.parts[static_cast<size_t>(i)];
    EXPECT_EQ(p.MaterialIndex, a.material);
    EXPECT_EQ(p.BoundSphereX, a.sphere[0]);
    EXPECT_EQ(p.BoundSphereR, a.sphere[3]);
    // The fields from here to UnkType4 are not in the file. In SmallPart they grow with the part
    // number, so a copy of part 1 would show: its FillMode is 4, not 3.
    EXPECT_EQ(p.FillMode, part0->FillMode);
    EXPECT_EQ(p.UnkShort1, part0->UnkShort1);
    EXPECT_EQ(p.UnkShort2, part0->UnkShort2);
    EXPECT_EQ(p.UnkType1, part0->UnkType1);
    EXPECT_EQ(p.UnkType4, part0->UnkType4);
    ASSERT_EQ(p.InfoRows.Count(), 4);
    // Rows count from 1 and the file's ranges from 0, hence r - 1. Both run in the order
    // positions, normals, texture coordinates, "$n".
    for (int32_t r = 1; r <= 4; ++r) {
      const CPartInfo& row = *p.InfoRows.Item(r);
      EXPECT_EQ(row.UnkInt1, part0->InfoRows.Item(r)->UnkInt1);
      EXPECT_EQ(row.IndexRowRef, part0->InfoRows.Item(r)->IndexRowRef);
      // OffsIndex and Count are in elements like the file's ranges, although the row stores bytes.
      EXPECT_EQ(row.OffsIndex(), a.ranges[static_cast<size_t>(r - 1)][0]);
      EXPECT_EQ(row.Count(), a.ranges[static_cast<size_t>(r - 1)][1]);
    }
    EXPECT_EQ(p.IndexRows.Item(1)->Index, part0->IndexRows.Item(1)->Index);
    // 0x4976 selects the vertex index list and 0x4975 the second one; swapping them would go
    // unseen if both lists were alike.
    EXPECT_EQ(fixtures::Vec(p.GetIndexData(0x4976)->GetData()), a.vertexIndices);
    EXPECT_EQ(fixtures::Vec(p.GetIndexData(0x4975)->GetData()), a.secondIndices);
  }
}

TEST(ArpImport, TwentyPartsAreNumberedZeroToNineteen) {
  ArpSpec model = SmallArp();
  model.parts.resize(20, model.parts[0]);
  // Materials 100 to 119 make each part recognizable, so a wrong number or order shows. The last
  // is stored at index 3 * 4096 + 19 = 12307.
  for (size_t i = 0; i < 20; ++i) model.parts[i].material = static_cast<int32_t>(100 + i);
  Workspace ws;
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
  CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(model)), Object(doc), 3);
  CCRPFile back = Reopen(doc);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(PartOf(Object(back), 3, i).MaterialIndex, 100 + i);
  EXPECT_FALSE(Object(back).GetPartEntry(3, 20));
  EXPECT_EQ(PartOf(Object(back), 0, 1).MaterialIndex, 1);  // level 0 keeps its own parts
}

TEST(ArpImport, NameFieldIsIgnored) {
  ArpSpec a = SmallArp(), b = SmallArp();
  a.name = "";
  b.name = std::string(28, '\xFF');
  // A full field without a terminating NUL, which a reader that expected a C string would run
  // past.
  Workspace ws;
  CCRPFile docA = OpenSpec(SmallSpec(SmallObject())), docB = OpenSpec(SmallSpec(SmallObject()));
  CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(a), "a.arp"), Object(docA), 3);
  CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(b), "b.arp"), Object(docB), 3);
  // Equal images mean that no byte of the saved document depends on the name field.
  EXPECT_EQ(docA.BuildImage(), docB.BuildImage());
}

TEST(ArpImport, DamageOffsetsFromTheFileOrZeros) {
  Workspace ws;
  {
    // NV = 3, ND = 0: three zero offsets.
    ArpSpec model = SmallArp();
    model.damage.clear();
    CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
    CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(model)), Object(doc), 3);
    const auto d = Object(doc).GetDataEntry(ids::kVertices, 3, 0, true);
    EXPECT_EQ(d->Count, 3);
    EXPECT_EQ(d->Length, 48);
    EXPECT_EQ(PayloadBytes(*d), std::vector<uint8_t>(48, 0));
  }
  {
    // NV = 0, ND = 0: nothing to size the zero list by; both vertex lists stay as they were.
    ArpSpec model = SmallArp();
    model.positions.clear();
    model.damage.clear();
    CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
    // Payloads are saved as bytes before the import, so the later comparison does not depend on
    // the entries staying the same objects.
    const auto vt = PayloadBytes(*Object(doc).GetDataEntry(ids::kVertices, 3));
    const auto dm = PayloadBytes(*Object(doc).GetDataEntry(ids::kVertices, 3, 0, true));
    CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(model)), Object(doc), 3);
    const auto d = Object(doc).GetDataEntry(ids::kVertices, 3, 0, true);
    EXPECT_EQ(PayloadBytes(*d), dm);
    EXPECT_EQ(d->Count, 4);
    EXPECT_EQ(PayloadBytes(*Object(doc).GetDataEntry(ids::kVertices, 3)), vt);
    // Shows that the import went ahead and that only the vertex lists were left alone.
    EXPECT_EQ(PartOf(Object(doc), 3, 1).MaterialIndex, -3);
  }
  {
    // A level without a damaged list gets none.
    CCRPFile doc = OpenSpec(SmallSpec(SmallObject().Without(&SmallObject::damage)));
    const int32_t count = Object(doc).Count;
    CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(SmallArp())), Object(doc), 3);
    EXPECT_FALSE(Object(doc).GetDataEntry(ids::kVertices, 3, 0, true));
    // Two parts replace two parts, so an unchanged Count means that no damaged list was added.
    EXPECT_EQ(Object(doc).Count, count);
  }
}

// A list the level has no entry for is read and dropped, however long it is
// within the file: the entry-size limit is for lists that are kept.
TEST(ArpImport, LongListTheLevelLacksIsDropped) {
  ArpSpec model = SmallArp();
  model.normals.assign(size_t{1} << 19, {0, 1, 0, 0});  // 524,288 normals: 2^23 bytes
  Workspace ws;
  // A level without normals, whose parts have no normal ranges either.
  CCRPFile doc =
      OpenSpec(SmallSpec(SmallObject().Without(&SmallObject::normals).Without(&SmallObject::normalRow)));
  // The normals must still be read past, because the texture coordinates and parts come after them
  // in the file.
  CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(model)), Object(doc), 3);
  EXPECT_FALSE(Object(doc).GetDataEntry(ids::kNormals, 3));
  // Checks what comes before the dropped list and, on the next line, what comes after it.
  EXPECT_EQ(Vec4(Object(doc), ids::kVertices, 3).Item(2).X, 7.0f);
  EXPECT_EQ(PartOf(Object(doc), 3, 1).MaterialIndex, -3);
}

TEST(ArpImport, ListsTheLevelLacksAreSkipped) {
  Workspace ws;
  // normalRow goes together with normals: a template part with a normal range but no list for it
  // would get the import refused.
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject()
                                        .Without(&SmallObject::normals)
                                        .Without(&SmallObject::normalRow)
                                        .Without(&SmallObject::transform)));
  CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(SmallArp())), Object(doc), 3);
  CCRPFile back = Reopen(doc);
  const CEntry& o = Object(back);
  EXPECT_FALSE(o.GetDataEntry(ids::kNormals, 3));
  EXPECT_FALSE(o.GetDataEntry(ids::kTransform, 3));
  EXPECT_EQ(o.GetDataEntry(ids::kUV, 3)->DataAs<CVector2>()->Item(0).X, 0.25f);
  // The values from here on lie behind the skipped normals in the file, down to the last part's
  // second index list, so they prove that reading stayed in step.
  EXPECT_EQ(Vec4(o, ids::kDollarN, 3).Item(2).Z, 0.1f);
  EXPECT_EQ(PartOf(o, 3, 1).BoundSphereZ, 7.0f);
  EXPECT_EQ(fixtures::Vec(PartOf(o, 3, 1).GetIndexData(0x4975)->GetData()), std::vector<uint8_t>(6, 1));
}

// Ranges become byte offsets and lengths in their lists; the index lists lie
// one behind the other.
TEST(ArpImport, IndexListsAndRangesAsStored) {
  ArpSpec model = SmallArp();
  model.parts.resize(1);
  // Room for ranges that start at element 10 (positions, texture coordinates) and 3 ("$n").
  model.positions.resize(14, {1, 1, 1, 1});
  model.damage.clear();
  model.uv.resize(14, {0.5f, 0.5f});
  model.dollarN.resize(4, {1, 1, 1, 1});
  ArpPartSpec& a = model.parts[0];
  // Twelve bytes are four triangles, and the corners go up to 3 because the part's ranges have
  // four vertices.
  a.vertexIndices = {0, 1, 2, 2, 1, 0, 0, 2, 1, 1, 2, 3};
  a.secondIndices = {3, 2, 1, 0, 3, 2, 1, 0, 1, 2, 3, 0};
  a.ranges = {{{10, 4}, {0, 0}, {10, 4}, {3, 1}}};
  Workspace ws;
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
  CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(model)), Object(doc), 3);
  CCRPFile back = Reopen(doc);
  const auto e = Object(back).GetPartEntry(3, 0);
  const CPart& p = *e->DataAs<CPart>();
  EXPECT_EQ(e->Count, 12);
  // The record is a 48-byte head, 16 bytes per info row, 8 per index row and two index lists of 12
  // bytes. With four info rows and two index rows that makes 48 + 64 + 16 + 24 = 152.
  EXPECT_EQ(e->Length, 48 + 16 * p.CountInfo + 8 * p.CountIndex + 24);
  EXPECT_EQ(p.GetIndexRow(0x4976)->Offset, 0);
  // The second list begins right behind the 12 bytes of the first.
  EXPECT_EQ(p.GetIndexRow(0x4975)->Offset, 12);
  EXPECT_EQ(fixtures::Vec(p.GetIndexData(0x4976)->GetData()), a.vertexIndices);
  EXPECT_EQ(fixtures::Vec(p.GetIndexData(0x4975)->GetData()), a.secondIndices);
  // Element 10 of a list with 16-byte records is at byte 160, and four records are 64 bytes.
  EXPECT_EQ(p.GetInfoRow(0)->Offs, 160);
  EXPECT_EQ(p.GetInfoRow(0)->Length, 64);
  // The same range gives half of that here, 80 and 32, because a texture coordinate takes 8 bytes.
  EXPECT_EQ(p.GetInfoRow(2)->Offs, 80);
  EXPECT_EQ(p.GetInfoRow(2)->Length, 32);
  // "$n" records are 16 bytes long, so element 3 is at byte 48.
  EXPECT_EQ(p.GetInfoRow(0x246E)->Offs, 48);
}

// A file whose parts do not fit the lists and vertices it gives would make a
// level that breaks the format's rules: the import is refused naming the level
// and the rule, and nothing changes. (The file's spheres are carried as given,
// so SmallArp's, which do not hold their vertices, are no reason.)
TEST(ArpImport, FilesThatWouldBreakARuleAreRefused) {
  const struct {
    const char* what;
    // These files are well formed and their numbers fit the stored fields; they fail only against
    // the lists the level would have. That is why the error expected below is BrindleError with
    // the level's number.
    std::function<void(ArpSpec&)> change;
    std::function<void(SmallObject&)> object;
    // Only the part of the message that names the rule; the test puts the level and the closing
    // words around it.
    const char* rule;
  } cases[] = {
      {"a vertex range past the end of the positions",
       [](ArpSpec& s) { s.parts[0].ranges[0] = {10, 4}; }, [](SmallObject&) {},
       "part 0's vertex range (10, 4) runs past the end of its list of 3"},
      {"a texture-coordinate range past the end of its list",
       [](ArpSpec& s) { s.parts[1].ranges[2] = {2, 2}; }, [](SmallObject&) {},
       "part 1's texture-coordinate range (2, 2) runs past the end of its list of 3"},
      {"a \"$n\" range before the start of its list",
       [](ArpSpec& s) { s.parts[0].ranges[3] = {-1, 1}; }, [](SmallObject&) {},
       "part 0's \"$n\" range (-1, 1) runs past the end of its list of 3"},
      {"a normal range where the level has no normals",
       [](ArpSpec&) {}, [](SmallObject& o) { o.normals = false; },
       "part 0's normal range has no list to lie in"},
      {"a triangle corner outside the part",
       [](ArpSpec& s) { s.parts[1].vertexIndices = {0, 1, 2, 1, 0, 0}; }, [](SmallObject&) {},
       "part 1's triangle list names vertex 2 (triangle 0) of a part of 2 vertices"},
      {"a triangle list of broken triangles",
       [](ArpSpec& s) { s.parts[0].vertexIndices = {0, 1, 2, 0}, s.parts[0].secondIndices = {0, 1, 2, 0}; },
       [](SmallObject&) {}, "part 0's triangle list holds 4 bytes, not whole triangles"},
      {"a second index list naming a vertex outside the part",
       [](ArpSpec& s) { s.parts[0].secondIndices = {9, 8, 7}; }, [](SmallObject&) {},
       "part 0's second index list names vertex 9 (triangle 0) of a part of 3 vertices"},
      {"a part that addresses more than 256 vertices",
       [](ArpSpec& s) {
         // 257 positions let the range {0, 257} lie inside its list, so the limit of 256 vertices
         // is the one broken. Corners are single bytes and reach no further than vertex 255.
         s.positions.resize(257, {1, 1, 1, 1}), s.damage.clear();
         s.parts[0].ranges[0] = {0, 257};
       },
       [](SmallObject&) {}, "part 0 addresses 257 vertices, more than 256"},
  };
  Workspace ws;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArpSpec model = SmallArp();
    c.change(model);
    SmallObject object;
    c.object(object);
    const std::string path = ws.Write(fixtures::ArpBytes(model));
    CCRPFile doc = OpenSpec(SmallSpec(object));
    const auto before = doc.BuildImage();
    try {
      CArpFile().OpenFile(path, Object(doc), 3);
      ADD_FAILURE() << "accepted";
    } catch (const BrindleError& e) {
      EXPECT_EQ(e.what(), "Cannot import into level 3: it would break a rule of the format: " + std::string(c.rule) +
                              "; nothing was imported.");
    }
    EXPECT_EQ(doc.BuildImage(), before);
    // Into all levels: every level refuses it, so the import is refused as a whole.
    try {
      // The message names level 0, the first level in the list, although level 3 refuses the file
      // as well.
      CArpFile::ImportAll(path, Object(doc), {0, 3});
      ADD_FAILURE() << "accepted";
    } catch (const BrindleError& e) {
      EXPECT_EQ(e.what(), "Cannot import into level 0: it would break a rule of the format: " + std::string(c.rule) +
                              "; nothing was imported.");
    }
    // Repeated after the second attempt, so a level changed before the refusal of the whole import
    // would be seen.
    EXPECT_EQ(doc.BuildImage(), before);
  }
}

// Into all levels, a level the file does not fit is named and left as it was,
// and the others are imported.
TEST(ArpImport, LevelTheFileDoesNotFitIsNamedAndOthersGoOn) {
  Workspace ws;
  const std::string path = ws.Write(fixtures::ArpBytes(SmallArp()));
  // Level 3 has no normals, yet its part 0 (every imported part's template) has a normal range.
  auto model = SmallSpec(SmallObject());
  auto& subs = model.objects[0].subs;
  // Removes the normals of level 3 only; level 0 keeps its own and can take the file.
  std::erase_if(subs, [](const EntrySpec& e) { return e.id == Id("nm") && e.index == Dix(3); });
  CCRPFile doc = OpenSpec(model);
  const CCRPFile original = OpenSpec(model);

  const auto outcomes = CArpFile::ImportAll(path, Object(doc), {0, 3});
  // Only refused levels give a line, so a single line also says that level 0 went through.
  EXPECT_EQ(NotImportedLines(outcomes),
            std::vector<std::string>{"level 3 was not imported: it would break a rule of the format: part 0's normal "
                                     "range has no list to lie in"});
  EXPECT_EQ(Vec4(Object(doc), ids::kVertices, 0).Item(2).X, 7.0f);
  EXPECT_EQ(PartOf(Object(doc), 0, 1).MaterialIndex, -3);
  // Level 3 as it was: its entries, parts included, and their order.
  const auto level3 = [](const CEntry& object) {
    std::vector<const CEntry*> out;
    // Keeps the order of the object's list, so comparing by position below also checks that no
    // entry moved.
    for (const auto& e : *object.SubEntries)
      if (e->Id == ids::kPart ? e->Index >> 12 == 3 : (e->Index & 15) == 3) out.push_back(e.get());
    return out;
  };
  // Both vectors hold pointers into their documents and are taken after the import, so nothing
  // replaces the entries while they are in use.
  const auto now = level3(Object(doc)), was = level3(*original.Objects.Item(1));
  // The loop indexes both vectors with the same i, so a difference in size has to stop the test
  // here.
  ASSERT_EQ(now.size(), was.size());
  for (size_t i = 0; i < now.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(now[i]->Id, was[i]->Id);
    EXPECT_EQ(now[i]->Index, was[i]->Index);
    EXPECT_EQ(now[i]->Count, was[i]->Count);
    EXPECT_EQ(now[i]->Length, was[i]->Length);
    EXPECT_EQ(PayloadBytes(*now[i]), PayloadBytes(*was[i]));
  }
}

// Every index blob of a part is the entry's Count bytes long. The lists the
// file gives are stored; a list the file leaves empty but the template part has
// is taken over from it, cut or padded with zero bytes to that length.
TEST(ArpImport, IndexListsKeepThePartsOneBlobLength) {
  const struct {
    const char* what;
    bool secondList;
    // Byte lengths of the file's vertex and second index lists. When both are stored they must be
    // equal, so the mixed cases leave one empty or use a template without a second list.
    int32_t nIv, nIu;
    // The length of the list that the file gives and the part keeps. In the last case the four
    // bytes of the second list are dropped, so nothing is left to set a length and Count is 0.
    int32_t count;                      // the part entry's Count
    std::vector<uint8_t> vertex, second;  // the blobs afterwards (second: when the template has it)
  } cases[] = {
      {"no index lists: blobs emptied", true, 0, 0, 0, {}, {}},
      {"vertex list only: part 0's second list kept", true, 6, 0, 6, {1, 1, 1, 1, 1, 1}, {1, 0, 3, 2, 1, 0}},
      {"shorter vertex list only: part 0's second list cut", true, 3, 0, 3, {1, 1, 1}, {1, 0, 3}},
      {"longer vertex list only: part 0's second list padded", true, 9, 0, 9, {1, 1, 1, 1, 1, 1, 1, 1, 1},
       {1, 0, 3, 2, 1, 0, 0, 0, 0}},
      {"second list only: part 0's vertex list padded", true, 0, 9, 9, {0, 1, 2, 3, 0, 1, 0, 0, 0},
       {2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {"template without a second list drops it", false, 9, 9, 9, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {}},
      {"template without a second list, no vertex list", false, 0, 4, 0, {}, {}},
  };
  Workspace ws;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArpSpec model = SmallArp();
    // Parts of four vertices, as part 0's lists (corners up to 3) need when they are taken over.
    model.positions.push_back({1, 1, 1, 1});
    // The other lists grow to four records as well, so that the ranges {0, 4} fit each of them.
    model.damage.push_back({0, 0, 0, 0});
    model.normals.push_back({0, 1, 0, 0});
    model.uv.push_back({0, 0});
    model.dollarN.push_back({1, 1, 1, 1});
    for (auto& a : model.parts) {
      a.ranges = {{{0, 4}, {0, 4}, {0, 4}, {0, 4}}};
      // The file's vertex list is all ones and its second list all twos, while part 0's lists mix
      // 0 to 3. The bytes afterwards thus show their source: {0, 1, 2, 3, 0, 1, 0, 0, 0} is part
      // 0's list with three zeros added.
      a.vertexIndices.assign(static_cast<size_t>(c.nIv), 1);
      a.secondIndices.assign(static_cast<size_t>(c.nIu), 2);
    }
    const std::string path = ws.Write(fixtures::ArpBytes(model));
    SmallObject object;
    object.secondList = c.secondList;
    CCRPFile doc = OpenSpec(SmallSpec(object));
    const auto part0 = Object(doc).GetPartEntry(3, 0)->DataAs<CPart>()->GetCopy();
    // Into all levels: Import All completes.
    CArpFile::ImportAll(path, Object(doc), {0, 3});
    CCRPFile back = Reopen(doc);
    ExpectSameObject(Object(back), Object(doc));
    for (int32_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const auto e = Object(back).GetPartEntry(3, i);
      const CPart& p = *e->DataAs<CPart>();
      EXPECT_EQ(e->Count, c.count);
      EXPECT_EQ(p.IndexRows.Count(), part0->IndexRows.Count());
      EXPECT_EQ(fixtures::Vec(p.GetIndexData(0x4976)->GetData()), c.vertex);
      // A template without a second list has no blob to ask for, so c.second stays unused there.
      if (c.secondList) {
        EXPECT_EQ(fixtures::Vec(p.GetIndexData(0x4975)->GetData()), c.second);
      }
      // Covers the lists taken over from the template too: one left at its former six bytes beside
      // a Count of 9 would fail here.
      for (const auto& blob : p.IndexData) EXPECT_EQ(blob->Size(), c.count);
      // The Length is the record as written.
      CByteStream written;
      // Writing the part gives the true record size, so this holds without repeating the layout's
      // arithmetic.
      e->DataAs<CPart>()->WriteData(written);
      EXPECT_EQ(e->Length, static_cast<int32_t>(written.Size()));
    }
  }
}

// One level without a part 0 refuses an import into it alone; into all levels,
// the others are imported and that one is named with the reason.
TEST(ArpImport, LevelWithoutPartZeroIsRefusedAndOthersGoOn) {
  Workspace ws;
  const std::string path = ws.Write(fixtures::ArpBytes(SmallArp()));
  // Level 5 has vectors but no parts, so the template for imported parts is missing while the
  // lists to replace exist.
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject().PartlessLevel(5)));
  const auto before = doc.BuildImage();
  const std::string expected =
      "Cannot import into level 5: it has no part 0 to build the imported parts from; nothing was imported.";
  try {
    CArpFile().OpenFile(path, Object(doc), 5);
    ADD_FAILURE() << "accepted";
  } catch (const BrindleError& e) {
    EXPECT_EQ(e.what(), expected);
  }
  EXPECT_EQ(doc.BuildImage(), before);

  const CEntry level5Before = *Object(doc).GetDataEntry(ids::kVertices, 5);
  // The same file and document as above: what refuses an import into level 5 alone becomes a
  // reported outcome once other levels can take the file.
  const auto outcomes = CArpFile::ImportAll(path, Object(doc), {0, 3, 5});
  EXPECT_EQ(NotImportedLines(outcomes),
            std::vector<std::string>{"level 5 was not imported: it has no part 0 to build the imported parts from"});
  for (int level : {0, 3}) EXPECT_EQ(Vec4(Object(doc), ids::kVertices, level).Item(2).X, 7.0f) << level;
  EXPECT_EQ(Object(doc).GetDataEntry(ids::kVertices, 5)->Data, level5Before.Data);  // untouched

  // When no level can take the file, the import is refused as a whole.
  CCRPFile partless = OpenSpec(SmallSpec(SmallObject().PartlessLevel(5)));
  // With level 5 as the only target there is no success to report, so ImportAll throws instead of
  // returning outcomes.
  EXPECT_THROW(CArpFile::ImportAll(path, Object(partless), {5}), BrindleError);
}

// Parts 0 ... n - 1 go, and so does every part whose number an imported part
// takes; a part further behind a gap stays, and since a part behind a gap
// breaks a rule of the format, the import is then refused and nothing changes.
TEST(ArpImport, PartsBehindAGapAreKept) {
  const struct {
    // The level holds parts 0, 1, 3 and 5. A file of four parts replaces 0 and 1 and takes numbers
    // 2 and 3, which removes the stray 3; part 5 then stands behind the missing 4. Six parts take
    // the numbers of both strays and leave no gap.
    int fileParts;
    const char* refusal;        // the rule the level would break, or none
    std::vector<int> remain;    // otherwise: the level's part numbers afterwards
    std::vector<int> fromFile;  // those that are the file's
  } cases[] = {
      {1, "part 3 follows a gap in the part numbers (part 1 is missing)", {}, {}},
      {2, "part 3 follows a gap in the part numbers (part 2 is missing)", {}, {}},
      {4, "part 5 follows a gap in the part numbers (part 4 is missing)", {}, {}},
      {6, nullptr, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileParts);
    auto model = SmallSpec(SmallObject());
    // Level 3 holds parts 0, 1, 3 and 5; the strays carry material 9 and 11.
    auto& subs = model.objects[0].subs;
    for (int stray : {3, 5}) {
      // Searched anew in each round, because inserting into a vector invalidates its iterators.
      // Placing the stray before the first "tr" entry keeps the part entries together.
      const auto at = std::find_if(subs.begin(), subs.end(), [](const EntrySpec& e) { return e.id == Id("tr"); });
      subs.insert(at, fixtures::EntrySpec::Indexed(Id("pr"), 3 * 4096 + stray,
                                                   fixtures::PartBytes(SmallPart(3, stray + 6, SmallObject())), 6));
    }
    ArpSpec file = SmallArp();
    file.parts.resize(static_cast<size_t>(c.fileParts), file.parts[0]);
    // None of the level's own parts has material 40; they carry 0, 1, 9 and 11. The number
    // therefore marks the file's parts.
    for (auto& a : file.parts) a.material = 40;
    Workspace ws;
    CCRPFile doc = OpenSpec(model);
    const auto before = doc.BuildImage();
    const std::string path = ws.Write(fixtures::ArpBytes(file));
    // A null refusal means that the import is expected to succeed.
    if (c.refusal) {
      try {
        CArpFile().OpenFile(path, Object(doc), 3);
        ADD_FAILURE() << "accepted";
      } catch (const BrindleError& e) {
        EXPECT_EQ(e.what(), "Cannot import into level 3: it would break a rule of the format: " +
                                std::string(c.refusal) + "; nothing was imported.");
      }
      EXPECT_EQ(doc.BuildImage(), before);
      continue;
    }
    CArpFile().OpenFile(path, Object(doc), 3);
    CCRPFile back = Reopen(doc);
    std::vector<int> remain, fromFile;
    for (const auto& e : *Object(back).SubEntries)
      if (e->Id == ids::kPart && e->Index >> 12 == 3) {
        // The low 12 bits are the part number within the level.
        remain.push_back(e->Index & 4095);
        if (e->DataAs<CPart>()->MaterialIndex == 40) fromFile.push_back(e->Index & 4095);
      }
    // Sorted because the test is about which numbers exist, not where the entries stand in the
    // list.
    std::sort(remain.begin(), remain.end());
    std::sort(fromFile.begin(), fromFile.end());
    EXPECT_EQ(remain, c.remain);
    EXPECT_EQ(fromFile, c.fromFile);
  }
}

TEST(ArpImport, IntoAllLevelsImportsEveryLevelAlike) {
  Workspace ws;
  const std::string path = ws.Write(fixtures::ArpBytes(SmallArp()));
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject().Parts(3)));
  // The levels are given in descending order, so the result cannot rest on their being sorted.
  CArpFile::ImportAll(path, Object(doc), {3, 0});
  CCRPFile back = Reopen(doc);
  for (int level : {0, 3}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(Vec4(Object(back), ids::kVertices, level).Item(2).X, 7.0f);
    EXPECT_EQ(PartOf(Object(back), level, 1).MaterialIndex, -3);
    EXPECT_EQ(PartOf(Object(back), level, 1).InfoRows.Item(1)->Level, level);  // from the level's own part 0
    // Each level had three parts and the file has two, so number 2 must be gone from both.
    EXPECT_FALSE(Object(back).GetPartEntry(level, 2));
  }
  // Each level holds payloads of its own.
  Object(doc).GetDataEntry(ids::kVertices, 0)->DataAs<CVector4>()->SetItem(0, {});
  // Level 0's first position was just zeroed; level 3 would show 0 as well if both levels shared
  // one payload.
  EXPECT_EQ(Vec4(Object(doc), ids::kVertices, 3).Item(0).X, 1.0f);
}

TEST(ArpImport, PartsBehindAGapDoNotShadowImportedParts) {
  auto model = SmallSpec(SmallObject());
  // Level 3 gets a stray part 3 behind the gap at 2.
  auto stray =
      fixtures::EntrySpec::Indexed(Id("pr"), 3 * 4096 + 3, fixtures::PartBytes(SmallPart(3, 9, SmallObject())), 6);
  auto& subs = model.objects[0].subs;
  for (size_t i = 0; i < subs.size(); ++i)
    if (subs[i].id == Id("tr")) {
      // The break is needed: the insertion moves the "tr" entry to i + 1, where the loop would
      // find it again and insert without end.
      subs.insert(subs.begin() + static_cast<long>(i), stray);
      break;
    }
  ArpSpec file = SmallArp();
  // Parts 2 and 3 become copies of the file's second part, and part 3 then gets a material of its
  // own to be told from the stray.
  file.parts.resize(4, file.parts[1]);
  file.parts[3].material = 33;
  Workspace ws;
  CCRPFile doc = OpenSpec(model);
  // Makes sure that the stray is in place and found under number 3 before the import; otherwise
  // the check afterwards would prove nothing.
  ASSERT_EQ(PartOf(Object(doc), 3, 3).MaterialIndex, 9);
  CArpFile().OpenFile(ws.Write(fixtures::ArpBytes(file)), Object(doc), 3);
  EXPECT_EQ(PartOf(Object(doc), 3, 3).MaterialIndex, 33);
  int parts = 0;
  for (const auto& e : *Object(doc).SubEntries) parts += e->Id == ids::kPart && e->Index >> 12 == 3;
  // The lookup above would also succeed with the stray still listed behind the new part; a count
  // of four shows that it was removed.
  EXPECT_EQ(parts, 4);
}

TEST(ArpImport, MissingFileChangesNothing) {
  Workspace ws;
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
  const auto before = doc.BuildImage();
  // A name inside the new temporary directory that is never written, so the file is sure to be
  // absent.
  const std::string path = ws.dir.Path("absent.arp");
  try {
    CArpFile().OpenFile(path, Object(doc), 3);
    ADD_FAILURE() << "accepted";
  } catch (const ArpFormatError& e) {
    // A file that cannot be opened is reported with the same exception type and opening words as a
    // malformed one, with the path in the reason.
    EXPECT_EQ(e.what(), "Not a valid Arp file! (cannot open " + path + ": there is no such file)");
  }
  EXPECT_EQ(doc.BuildImage(), before);
}
