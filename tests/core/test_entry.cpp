/*
 * Pins how a CEntry record is read, written, searched, edited and copied. The two reading tests
 * lay out the bytes by hand and parse them with PayloadKinds(); most of the others build small
 * trees in memory through Sub and Container. A record is four 32-bit words. With flags 1 the first
 * word holds a 16-bit Id above a 16-bit Index; with flags 0 it is a four-character Id.
 */
#include <gtest/gtest.h>

#include "core/byte_stream.h"
#include "core/entry.h"
#include "common/errors.h"
#include "core/mdl_main.h"
#include "core/raw_data.h"
#include "document/payload_factory.h"
#include "fixtures/bytes.h"

using fixtures::Bytes;

namespace {

// A two-character id gets flags 1, so its index counts; a longer one gets flags 0. Length matches
// the four payload bytes.
std::shared_ptr<CEntry> Sub(const char* id, int32_t index = 0) {
  auto e = std::make_shared<CEntry>();
  e->Id = fixtures::Id(id);
  e->Index = index;
  e->flags = std::string_view(id).size() == 2 ? 1 : 0;
  e->Length = 4;
  auto blob = std::make_shared<CRawData>();
  blob->SetData({1, 2, 3, 4});
  e->Data = blob;
  return e;
}

// Adds straight to the list, so the subs keep the order given here, and raises Count by hand to
// match.
std::shared_ptr<CEntry> Container(std::initializer_list<std::shared_ptr<CEntry>> subs) {
  auto c = std::make_shared<CEntry>();
  c->SubEntries.emplace();
  for (auto& s : subs) {
    c->SubEntries->Add(s);
    ++c->Count;
  }
  return c;
}

std::vector<std::string> Ids(const CEntry& c) {
  std::vector<std::string> out;
  for (const auto& e : *c.SubEntries) out.push_back(IdToText(e->Id));
  return out;
}

}  // namespace

TEST(EntryRecord, ReadsIndexedDataEntryAndComesBackAfterIt) {
  // At 16: w0 0x647A0105 (Id "dz", Index 0x0105), w1 = Length 4, flags 1, Count 9, payload 16 bytes further.
  Bytes b;
  // The second word is 0x401: Length in the upper 24 bits, flags in the low 8. The payload offset
  // counts from the start of the record, so 16 + 16 = 32, right behind it.
  b.zeros(16).i32(0x647A0105).i32((4 << 8) | 1).i32(9).i32(16).raw(std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD});
  CByteStream file(b);
  file.SeekAbs(16);
  CEntry e;
  e.ReadData(file, PayloadKinds());
  EXPECT_EQ(e.Id, 0x647A);
  EXPECT_EQ(e.Index, 0x0105);
  EXPECT_EQ(e.flags, 1);
  EXPECT_EQ(e.Length, 4);
  EXPECT_EQ(e.Count, 9);
  EXPECT_EQ(e.RealOffs, 16);
  // The position is the end of the 16-byte record, not the end of the payload at 36, so records
  // lying in a row can be read one after another.
  EXPECT_EQ(file.CurrentOffset(), 32);
  ASSERT_NE(e.DataAs<CRawData>(), nullptr);
  EXPECT_EQ(e.DataAs<CRawData>()->Item(3), 0xDD);

  // Written back at the same place with the same payload offset, the words are the same.
  CByteStream out;
  out.SeekAbs(16);
  // Offs is the absolute payload position; the word written is relative to the record again, 32 -
  // 16 = 16.
  e.Offs = 32;
  e.WriteEntryData(out);
  EXPECT_EQ(std::vector<uint8_t>(out.Bytes().begin() + 16, out.Bytes().end()),
            std::vector<uint8_t>(b.vec().begin() + 16, b.vec().begin() + 32));
}

TEST(EntryRecord, ReadsContainerBlockInSixteenByteUnits) {
  // A container at 0x40 whose relative field 3 puts its block at 0x70; word 1 0x00012301 would be flags 1,
  // Length 0x123, so the sub-entry uses it.
  Bytes b;
  // The block starts at 0x40 + 3 * 16 = 0x70, and Offs keeps the distance in bytes, 48.
  b.zeros(0x40).i32(fixtures::Id("Arti")).i32(0).i32(1).i32(3).zeros(0x20);
  // A data entry's offset is in plain bytes, unlike the container's: the blob starts at 0x70 +
  // 0x20 = 0x90.
  b.i32(0x76740000).i32(0x00012301).i32(1).i32(0x20);  // at 0x70: "vt" index 0, Length 0x123 -> blob (1 record)
  b.zeros(0x20).zeros(0x123);
  CByteStream file(b);
  file.SeekAbs(0x40);
  CEntry c;
  c.ReadData(file, PayloadKinds());
  EXPECT_EQ(c.Offs, 48);
  EXPECT_EQ(file.CurrentOffset(), 0x50);
  ASSERT_EQ(c.SubEntries->Count(), 1);
  const CEntry& s = *c.SubEntries->Item(1);
  EXPECT_EQ(s.flags, 1);
  EXPECT_EQ(s.Length, 0x123);
  EXPECT_EQ(s.RealOffs, 0x70);
  EXPECT_EQ(s.Id, 0x7674);
}

TEST(EntryRecord, LookupsMaskTheirArguments) {
  auto c = Container({Sub("Base"), Sub("vt", 0x8032), Sub("pr", 0x2005), Sub("vt", 0x0001)});
  // The index searched for is 0x8032: 0x8000 for the true flag, 3 in the second hex digit and
  // level 2 in the lowest. Only four bits of the level are kept, so 17 becomes 1.
  EXPECT_EQ(c->GetDataEntry(0x7674, 2, 3, true), c->SubEntries->Item(2));
  EXPECT_EQ(c->GetDataEntry(0x7674, 17, 0, false), c->SubEntries->Item(4));  // level 17 looks up level 1
  // Part index 0x2005 has 2 in the top hex digit and 5 at the bottom.
  EXPECT_EQ(c->GetPartEntry(2, 5), c->SubEntries->Item(3));
  EXPECT_EQ(c->GetSubEntry(0x7674), c->SubEntries->Item(2));  // without Index: the first of the kind
  EXPECT_EQ(c->GetSubEntry(0x7674, 7), nullptr);
  const auto data = c->SubEntries->Item(1);
  EXPECT_EQ(data->GetSubEntry(data->Id), nullptr);  // a data entry has no sub-entries
}

TEST(EntryRecord, AddSubEntryKeepsIdTextOrder) {
  auto c = Container({Sub("Base"), Sub("Name"), Sub("pr"), Sub("vt")});
  auto pr = Sub("pr", 1);
  // The new entry goes behind the "pr" already there and before "vt", which makes it item 4.
  c->AddSubEntry(pr);
  EXPECT_EQ(c->SubEntries->Item(4), pr);
  EXPECT_EQ(c->Count, 5);

  auto d = Container({Sub("Base"), Sub("vt")});
  auto vt = Sub("vt", 2), n = Sub("$n"), dz = Sub("dz");
  d->AddSubEntry(vt);
  d->AddSubEntry(n);
  d->AddSubEntry(dz);
  d->AddSubEntry(nullptr);
  // The order follows the characters, not the numeric ids: "Base" is 0x42617365, far above "vt" at
  // 0x7674, yet comes first. Equal ids stay in order of arrival, and adding null changes nothing.
  EXPECT_EQ(Ids(*d), (std::vector<std::string>{"$n", "Base", "dz", "vt", "vt"}));
  EXPECT_EQ(d->SubEntries->Item(5), vt);
  EXPECT_EQ(d->Count, 5);
}

TEST(EntryRecord, RemoveSubEntryGoesByIdentity) {
  auto vt = Sub("vt");
  auto c = Container({Sub("Base"), vt});
  // The twin has the same Id, Index and bytes as vt but is another object, so nothing is removed
  // for it.
  auto twin = Sub("vt");
  c->RemoveSubEntry(twin.get());
  c->RemoveSubEntry(nullptr);
  EXPECT_EQ(c->Count, 2);
  c->RemoveSubEntry(vt.get());
  EXPECT_EQ(c->Count, 1);
  EXPECT_EQ(c->SubEntries->Find(vt.get()), -1);
}

TEST(EntryRecord, CopiesShareNothing) {
  auto c = Container({Sub("Name"), Sub("vt")});
  auto copy = c->GetCopy();
  // One edit goes into a payload and one into an entry field, so a copy that shared either would
  // show in the source.
  copy->SubEntries->Item(1)->DataAs<CRawData>()->SetItem(0, 42);
  copy->SubEntries->Item(2)->Index = 5;
  EXPECT_EQ(c->SubEntries->Item(1)->DataAs<CRawData>()->Item(0), 1);
  EXPECT_EQ(c->SubEntries->Item(2)->Index, 0);
}

// Length sits above the 8 flag bits in a signed 32-bit word: 0x7FFFFF << 8 still fits, while
// 0x800000 << 8 is 2^31 and does not. An indexed Id is shifted up by 16 bits, so 0x8000 overflows
// the same way.
TEST(EntryRecord, WritingRefusesFieldsThatDoNotFit) {
  const struct {
    const char* what;
    int32_t id, index, flags, length;
    bool fits;
  } cases[] = {
      {"plain", 0x7674, 5, 1, 16, true},
      {"largest length", 0x7674, 5, 1, 0x7FFFFF, true},
      {"length of 2^23", 0x7674, 5, 1, 0x800000, false},
      {"indexed id of 0x8000", 0x8000, 0, 1, 16, false},
      {"4-char id not indexed", 0x42617365, 0, 0, 16, true},
      {"index above 16 bits", 0x7674, 0x10000, 1, 16, false},
      {"index -1 as signed 16 bits", 0x7674, -1, 1, 16, true},
      {"index below signed 16 bits", 0x7674, -32769, 1, 16, false},
      {"flags above 8 bits", 0x7674, 0, 0x101, 16, false},
  };
  for (const auto& c : cases) {
    CEntry e;
    e.Id = c.id;
    e.Index = c.index;
    e.flags = c.flags;
    e.Length = c.length;
    CByteStream out;
    if (c.fits) {
      EXPECT_NO_THROW(e.WriteEntryData(out)) << c.what;
    } else {
      EXPECT_THROW(e.WriteEntryData(out), OverflowError) << c.what;
    }
  }
  // -1 is written as the 16-bit pattern FFFF and does not touch the Id bits.
  CEntry e;
  e.Id = 0x7674;
  e.Index = -1;
  e.flags = 1;
  e.Length = 16;
  CByteStream out;
  e.WriteEntryData(out);
  out.SeekAbs(0);
  EXPECT_EQ(static_cast<uint32_t>(out.ReadInt32()), 0x7674FFFFu);
}
