/*
 * Opens model files from memory and from disk and checks what the reader accepts, what it refuses
 * and what it leaves behind. Images are put together record by record or by the fixture builder,
 * then go straight to OpenImage, or through a temporary file to OpenFile, which also lifts write
 * protection and replaces a compressed file by its expansion. A refusal shows as a false result
 * with the reason in LastError, and a document that was open before keeps its content. Some
 * accepted files are opened again or saved and compared.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "document/crp_file.h"
#include "fixtures/doc_checks.h"
#include "fixtures/bytes.h"
#include "fixtures/compress10fb.h"
#include "fixtures/demo_model.h"
#include "fixtures/record_bytes.h"
#include "fixtures/temp_dir.h"

using fixtures::Bytes;
using fixtures::EntrySpec;
using fixtures::Id;

namespace {

// Builds a bare 16-byte header. The object count is stored from bit 5 upwards, and the table
// offset counts 16-byte units, so offsBy16 = 1 puts the entry table at byte 16, directly behind
// the header.
std::vector<uint8_t> Header(int32_t id, int32_t objCount, int32_t miscCount, int32_t offsBy16) {
  return Bytes().i32(id).i32(objCount << 5).i32(miscCount).i32(offsBy16);
}

// Each object is a container with one "Name" blob. The single misc entry carries index 3, which
// MiscRecordsFollowTheObjectRecords reads back.
fixtures::CrpSpec SmallSpec(int objects) {
  fixtures::CrpSpec model;
  for (int i = 0; i < objects; ++i)
    model.objects.push_back(EntrySpec::Container(Id("Arti"), {EntrySpec::Data(Id("Name"), Bytes().text("o", 2), 2)}));
  model.misc.push_back(EntrySpec::Indexed(Id("sf"), 3, std::vector<uint8_t>(40, 7), 1));
  return model;
}

}  // namespace

TEST(OpenFile, EmptyDocumentOpens) {
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(Header(Id("Trak"), 0, 0, 1)));
  EXPECT_EQ(doc.Objects.Count(), 0);
  EXPECT_EQ(doc.Misc.Count(), 0);
  EXPECT_EQ(doc.Header.Offs, 16);
}

TEST(OpenFile, KindMustBeExactlyCarOrTrak) {
  const struct {
    int32_t id;
    bool ok;
  } cases[] = {{Id("Car "), true}, {Id("Trak"), true},   {Id("car "), false}, {Id("CAR "), false},
               {Id("Cars"), false}, {Id("trak"), false}, {0, false},          {Id("Car ") ^ 0x100, false}};
  // The whole four-byte value has to match: case and the trailing space count, and flipping one
  // bit of "Car " gives "Cas ", which is refused.
  for (const auto& c : cases) {
    CCRPFile doc;
    EXPECT_EQ(doc.OpenImage(Header(c.id, 0, 0, 1)), c.ok) << std::hex << c.id;
  }
}

TEST(OpenFile, MiscRecordsFollowTheObjectRecords) {
  CCRPFile doc = OpenBuilt(SmallSpec(3));
  ASSERT_EQ(doc.Misc.Count(), 1);
  // The header and three object records of 16 bytes each come first: 16 + 3 * 16 = 64.
  EXPECT_EQ(doc.Misc.Item(1)->RealOffs, 64);
  EXPECT_EQ(doc.Misc.Item(1)->Index, 3);
}

TEST(OpenFile, FailedOpenKeepsThePreviousContent) {
  CCRPFile doc = OpenBuilt(SmallSpec(2));
  EXPECT_FALSE(doc.OpenImage(Header(Id("Nope"), 0, 0, 1)));
  // This header names a valid kind but announces five records that a 16-byte file cannot hold, so
  // a refusal for another reason than the kind is covered too.
  EXPECT_FALSE(doc.OpenImage(Header(Id("Car "), 5, 0, 1)));
  EXPECT_EQ(doc.Objects.Count(), 2);
  EXPECT_EQ(doc.Header.ObjCount, 2);
}

TEST(OpenFile, ReadOnlyFileBecomesWritable) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("ro.crp");
  fixtures::WriteBytes(path, fixtures::BuildCrp(SmallSpec(1)));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenFile(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Opening a 0444 file has to add the owner's write bit and leave the other permission bits as
  // they were.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(OpenFile, CompressedFileIsExpandedOnDisk) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("packed.crp");
  const std::vector<uint8_t> image = fixtures::BuildCrp(fixtures::DemoSpec());
  fixtures::WriteBytes(path, fixtures::Compress10FB(image));

  CCRPFile doc;
  ASSERT_TRUE(doc.OpenFile(path)) << doc.LastError();
  EXPECT_EQ(fixtures::ReadBytes(path), image);
  // The folder must hold nothing but the expanded file, so no working file may stay behind.
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"packed.crp"});

  // The file on disk is plain by now, so this open takes no expansion and must still give the same
  // document.
  CCRPFile again;
  ASSERT_TRUE(again.OpenFile(path));
  ExpectSameDocument(doc, again);
}

TEST(OpenFile, ExpandedImageReplacesALongerFileExactly) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("short.crp");
  // Random-looking bytes behind a valid header do not compress, so the expansion is shorter than the file.
  Bytes b;
  b.raw(Header(Id("Car "), 0, 0, 1));
  // A fixed seed makes these xorshift bytes the same in every run. It must not be 0, because the
  // generator would then yield nothing but zeros, which compress well.
  uint32_t x = 2463534242u;
  for (int i = 0; i < 300; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b.u8(static_cast<uint8_t>(x));
  }
  const std::vector<uint8_t> image = b;
  const std::vector<uint8_t> packed = fixtures::Compress10FB(image);
  // The test depends on the packed file being the longer one: if the rewrite did not cut the file,
  // the packed tail would remain behind the image and the last comparison would fail.
  ASSERT_GT(packed.size(), image.size());
  fixtures::WriteBytes(path, packed);
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenFile(path));
  EXPECT_EQ(fixtures::ReadBytes(path), image);
}

TEST(OpenFile, ExpansionOfAnotherKindIsKeptButRefused) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("other.crp");
  const std::vector<uint8_t> image = Header(Id("Bike"), 0, 0, 1);
  fixtures::WriteBytes(path, fixtures::Compress10FB(image));
  CCRPFile doc;
  // The expansion itself succeeds and is written before the kind leads to the refusal, so the disk
  // holds the plain "Bike" image afterwards and not the packed bytes.
  EXPECT_FALSE(doc.OpenFile(path));
  EXPECT_EQ(fixtures::ReadBytes(path), image);
}

TEST(OpenFile, BadCompressedFileIsLeftAlone) {
  fixtures::TempDir dir;
  const std::vector<uint8_t> packed = fixtures::Compress10FB(fixtures::BuildCrp(SmallSpec(2)));
  const std::vector<std::vector<uint8_t>> bad = {
      std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)),  // cut short
      fixtures::Compress10FB(std::vector<uint8_t>(10, 0x20)),                                    // under 16 bytes
      {0x10, 0xFB},                                                                               // mark only
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    const std::string path = dir.Path("bad" + std::to_string(i) + ".crp");
    fixtures::WriteBytes(path, bad[i]);
    CCRPFile doc;
    // Nothing may be written to the path when the expansion fails or is too short for a header, or
    // the user's only copy would be lost.
    EXPECT_FALSE(doc.OpenFile(path)) << i;
    EXPECT_EQ(fixtures::ReadBytes(path), bad[i]) << i;
  }
}

TEST(OpenFile, MissingFileOrFolderIsRefused) {
  fixtures::TempDir dir;
  CCRPFile doc;
  EXPECT_FALSE(doc.OpenFile(dir.Path("absent.crp")));
  EXPECT_FALSE(doc.OpenFile(dir.Dir().string()));
}

TEST(OpenFile, DamagedFilesAreRefused) {
  // Writes one 16-byte record: the id, the length above eight bits of flags, the count, and an
  // offset measured from the record's own start. A container's offset counts 16-byte units, a data
  // entry's offset counts bytes.
  auto record = [](Bytes& b, int32_t w0, int32_t length, int32_t flags, int32_t count, int32_t rel) {
    b.i32(w0).i32((length << 8) | flags).i32(count).i32(rel);
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  cases.push_back({"empty", {}});
  const std::vector<uint8_t> header = Header(Id("Car "), 0, 0, 1);
  cases.push_back({"half a header", std::vector<uint8_t>(header.begin(), header.begin() + 8)});
  cases.push_back({"table at 0", Header(Id("Car "), 0, 0, 0)});
  cases.push_back({"negative table offset", Header(Id("Car "), 0, 0, -1)});
  // 0x10000000 * 16 is 2^32, which would wrap to 0 in 32 bits, so the range has to be tested
  // without relying on the wrapped product.
  cases.push_back({"table offset overflows", Header(Id("Car "), 0, 0, 0x10000000)});
  cases.push_back({"table beyond the end", Header(Id("Car "), 1, 0, 1)});
  // (2^26 - 1) << 5 is 0x7FFFFFE0, so the count still reads as positive, but its records would
  // take nearly 1 GiB.
  cases.push_back({"huge object count", Header(Id("Car "), (1 << 26) - 1, 0, 1)});
  cases.push_back({"negative misc count", Header(Id("Car "), 0, -1, 1)});
  {
    Bytes b;
    b.raw(Header(Id("Car "), 0, 1, 1));
    record(b, Id("sf") << 16, 16, 1, 1, 1000);
    cases.push_back({"payload beyond the end", b});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 0, 1, 1));
    // The record stands at 16, so its data would start at 16 - 100 = -84.
    record(b, Id("sf") << 16, 16, 1, 1, -100);
    cases.push_back({"payload before the start", b});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 0, 1, 1));
    record(b, Id("Junk"), -16, 0, 1, 16);
    b.zeros(64);
    cases.push_back({"negative length", b});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 0, 1, 1));
    // The data starts at 16 + 16 = 32 and would run to 132, but the file ends at 92.
    record(b, Id("Junk"), 100, 0, 1, 16);
    b.zeros(60);
    cases.push_back({"length past the end", b});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 0, 1, 1));
    // The length of 16 fits the file. The count does not: a million vectors of 16 bytes need
    // 16,000,000 bytes.
    record(b, Id("vt") << 16, 16, 1, 1000000, 16);
    b.zeros(16);
    cases.push_back({"vector count past the end", b});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 1, 0, 1));
    // Offset 0 makes the container's block start at its own record.
    record(b, Id("Arti"), 0, 0, 1, 0);
    cases.push_back({"container that holds itself", b});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 1, 0, 1));
    // The records alone take 0x7FFFFFF0 bytes, which fits an int32_t, but with the block's start
    // at 32 the end is 0x80000010, which does not.
    record(b, Id("Arti"), 0, 0, 0x7FFFFFF, 1);
    b.zeros(32);
    cases.push_back({"container count past the end", b});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 1, 0, 1));
    record(b, Id("Arti"), 0, 0, -3, 1);
    cases.push_back({"negative container count", b});
  }
  {
    // Two containers that hold each other.
    Bytes b;
    b.raw(Header(Id("Car "), 1, 0, 1));
    record(b, Id("Arti"), 0, 0, 1, 1);   // at 16: block at 32
    record(b, Id("Arti"), 0, 0, 1, -1);  // at 32: block at 16
    cases.push_back({"containers that hold each other", b});
  }
  {
    // Nine containers nested in a chain.
    fixtures::EntrySpec inner = EntrySpec::Data(Id("Junk"), {1, 2, 3, 4});
    // One container more than EightNestedContainersStillOpen builds; the two tests pin the depth
    // limit from both sides.
    for (int i = 0; i < 9; ++i) inner = EntrySpec::Container(Id("Arti"), {inner});
    fixtures::CrpSpec model;
    model.objects.push_back(inner);
    cases.push_back({"nesting too deep", fixtures::BuildCrp(model)});
  }
  {
    // Blocks of 100 containers, each pointing at the next block: a small file that names 100^7 entries.
    const int kWidth = 100, kDepth = 7;
    Bytes b;
    b.raw(Header(Id("Car "), 1, 0, 1));
    record(b, Id("Arti"), 0, 0, kWidth, 1);
    for (int d = 0; d < kDepth; ++d)
      for (int i = 0; i < kWidth; ++i) {
        // For the first record, here is 32 and next is 1632, an offset of 100 units. The object
        // and seven levels make eight nested containers, a depth that is accepted elsewhere, so
        // nesting alone does not explain the refusal. The last level has count 0 and points at the
        // end of the file.
        const int32_t here = 32 + 16 * (d * kWidth + i), next = 32 + 16 * (d + 1) * kWidth;
        record(b, Id("Arti"), 0, 0, d + 1 < kDepth ? kWidth : 0, (next - here) / 16);
      }
    cases.push_back({"shared blocks named over and over", b});
  }
  for (const auto& [what, bytes] : cases) {
    CCRPFile doc;
    EXPECT_FALSE(doc.OpenImage(bytes)) << what;
    EXPECT_FALSE(doc.LastError().empty()) << what;
  }
}

TEST(OpenFile, EightNestedContainersStillOpen) {
  fixtures::EntrySpec inner = EntrySpec::Data(Id("Junk"), {1, 2, 3, 4});
  for (int i = 0; i < 8; ++i) inner = EntrySpec::Container(Id("Arti"), {inner});
  fixtures::CrpSpec model;
  model.objects.push_back(inner);
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenImage(fixtures::BuildCrp(model))) << doc.LastError();
}

TEST(OpenFile, TruncatedDemoIsRefusedAtEveryCut) {
  const std::vector<uint8_t> image = fixtures::BuildCrp(fixtures::DemoSpec());
  // 37 shares no factor with 16, so the cuts drift through the records and do not keep to their
  // borders. The first cut leaves an empty image.
  for (size_t cut = 0; cut < image.size(); cut += 37) {
    CCRPFile doc;
    std::vector<uint8_t> part(image.begin(), image.begin() + static_cast<long>(cut));
    EXPECT_FALSE(doc.OpenImage(part)) << cut;
  }
}

namespace {

// One object holding a "dz" blob of 64 bytes and then a geometry part whose index rows have the
// given offsets, followed by `area` bytes of blob area; 64 zero bytes end the file.
std::vector<uint8_t> PartFile(int32_t count, const std::vector<int32_t>& offsets, int32_t area) {
  fixtures::PartSpec p;
  for (size_t i = 0; i < offsets.size(); ++i)
    p.indexRows.push_back({static_cast<int16_t>(i), static_cast<int16_t>(0x4976 - i), offsets[i]});
  std::vector<uint8_t> part = fixtures::PartBytes(p);
  for (int32_t i = 0; i < area; ++i) part.push_back(static_cast<uint8_t>(0xA0 + i));
  fixtures::CrpSpec model;
  // The blob in front and the zeros behind keep lists that leave the part by a few bytes inside
  // the file, so the part's own bounds have to catch them and not the end of the file.
  model.objects.push_back(EntrySpec::Container(
      Id("Arti"), {EntrySpec::Indexed(Id("dz"), 0, std::vector<uint8_t>(64, 0xD2), 64),
                   EntrySpec::Indexed(Id("pr"), 0, part, count)}));
  return fixtures::BuildCrp(model, {.trailing = 64});
}

}  // namespace

TEST(OpenFile, IndexListsMustLieInsideTheirPart) {
  // Offsets count from the start of the blob area, and a list takes count bytes. With count 6 and
  // an area of 12, offset 8 would end at 14 and is refused, while offsets 0 and 6 fill the area
  // exactly. An empty list may stand at the end of the part but not beyond it.
  const struct {
    const char* what;
    int32_t count;  // the part entry's Count: the size of every index list
    std::vector<int32_t> offsets;
    int32_t area;  // bytes of the part behind its rows
    int bad;       // the index list that is refused, 0 when the file opens
  } cases[] = {
      {"empty list 512 MiB behind the part", 0, {0x20000000}, 0, 1},
      {"empty list near 2 GiB", 0, {0x7FFF0000}, 0, 1},
      {"empty list before the blob area", 0, {-8}, 0, 1},
      {"empty list past the part's end", 0, {0, 5}, 4, 2},
      {"list over the part's own rows", 6, {-8}, 6, 1},
      {"list inside the payload before the part", 6, {-100}, 6, 1},
      {"list past the part's end", 6, {0, 8}, 12, 2},
      {"empty list at the blob area", 0, {0}, 0, 0},
      {"empty list at the part's end", 0, {4}, 4, 0},
      {"two lists back to back", 6, {0, 6}, 12, 0},
      {"overlapping lists", 6, {1, 0}, 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = PartFile(c.count, c.offsets, c.area);
    CCRPFile doc;
    const bool opened = doc.OpenImage(bytes);
    ASSERT_EQ(opened, c.bad == 0) << doc.LastError();
    if (!opened) {
      // The part is entry 2 because the "dz" blob comes before it.
      EXPECT_EQ(doc.LastError(), "object 1, entry 2: its index list " + std::to_string(c.bad) + " lies outside the part");
      continue;
    }
    // An accepted file must also survive a save: the new image stays within a limit derived from
    // the input's size, overlapping lists included, and reads back as the same document.
    const uint64_t limit = fixtures::SaveSizeLimit(doc, bytes.size());
    const std::vector<uint8_t> image = doc.BuildImage();
    EXPECT_LE(image.size(), limit);
    CCRPFile again;
    ASSERT_TRUE(again.OpenImage(image)) << again.LastError();
    ExpectSameDocument(again, doc);
  }
}

TEST(OpenFile, EmptyContainersAreReadAsEmpty) {
  // An object at 16 whose block at 32 holds two records: an empty container and a 4-byte blob at 64.
  auto record = [](Bytes& b, int32_t w0, int32_t length, int32_t count, int32_t rel) {
    b.i32(w0).i32(length << 8).i32(count).i32(rel);
  };
  const struct {
    const char* what;
    bool emptyFirst;
    int32_t rel;  // the empty container's offset, in 16-byte units
  } cases[] = {
      {"first in its parent's block, offset 0", true, 0},
      {"second in its parent's block, pointing at the block", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    b.raw(Header(Id("Car "), 1, 0, 1));
    record(b, Id("Arti"), 0, 2, 1);
    // With count 0 the offset must not be taken for a cycle: 0 points at the record itself, and -1
    // leads from 48 back to the block's start at 32.
    if (c.emptyFirst) record(b, Id("Grup"), 0, 0, c.rel);
    // The blob's record is at 48 or at 32, so 16 or 32 bytes further both reach the data at 64.
    record(b, Id("Junk"), 4, 1, c.emptyFirst ? 16 : 32);
    if (!c.emptyFirst) record(b, Id("Grup"), 0, 0, c.rel);
    b.i32(0x01020304);
    CCRPFile doc;
    ASSERT_TRUE(doc.OpenImage(b)) << doc.LastError();
    const CEntry& empty = *doc.Objects.Item(1)->SubEntries->Item(c.emptyFirst ? 1 : 2);
    EXPECT_EQ(empty.Id, Id("Grup"));
    // An empty container stays a container: its list is present and has no elements, which differs
    // from having no list.
    EXPECT_FALSE(empty.IsDataEntry());
    ASSERT_TRUE(empty.SubEntries.has_value());
    EXPECT_EQ(empty.SubEntries->Count(), 0);
  }
}

TEST(OpenFile, RefusalsSayWhereAndWhy) {
  auto record = [](Bytes& b, int32_t w0, int32_t length, int32_t flags, int32_t count, int32_t rel) {
    b.i32(w0).i32((length << 8) | flags).i32(count).i32(rel);
  };
  std::vector<std::pair<std::vector<uint8_t>, std::string>> cases;
  const std::vector<uint8_t> header = Header(Id("Car "), 0, 0, 1);
  cases.push_back({std::vector<uint8_t>(header.begin(), header.begin() + 8), "the header: the file ends inside it"});
  cases.push_back({Header(Id("Bike"), 0, 0, 1), "the header: it names neither a \"Car \" nor a \"Trak\" model"});
  cases.push_back({Header(Id("Car "), 0, 0, 0), "the header: the entry table overlaps it"});
  cases.push_back({Header(Id("Car "), 0, 0, 0x10000000), "the header: the table offset is out of range"});
  cases.push_back({Header(Id("Car "), 0, -1, 1), "the header: an entry count is negative"});
  cases.push_back({Header(Id("Car "), 2, 0, 1), "the header: the entry tables lie past the end of the file"});
  {
    Bytes b;
    // The first record is valid, so the message has to count to the second. That one stands at 32
    // and points at 1032, while the file ends at 64.
    b.raw(Header(Id("Car "), 0, 2, 1));
    record(b, Id("Junk"), 4, 0, 1, 32);
    record(b, Id("Junk"), 16, 0, 1, 1000);
    b.zeros(16);
    cases.push_back({b, "misc entry 2: its data lies past the end of the file"});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 0, 1, 1));
    record(b, Id("Junk"), 16, 0, 1, -100);
    cases.push_back({b, "misc entry 1: its data lies before the start of the file"});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 0, 1, 1));
    record(b, Id("Junk"), -16, 0, 1, 16);
    b.zeros(64);
    cases.push_back({b, "misc entry 1: its length is negative"});
  }
  {
    // The seventh entry of the third object announces more vectors than the file holds.
    fixtures::CrpSpec model;
    for (int o = 0; o < 3; ++o) {
      std::vector<EntrySpec> subs;
      for (int i = 0; i < 7; ++i) subs.push_back(EntrySpec::Indexed(Id("vt"), i, std::vector<uint8_t>(16, 1), 1));
      model.objects.push_back(EntrySpec::Container(Id("Arti"), subs));
    }
    // Indexes 2 and 6 here are object 3 and entry 7 in the message, which counts from 1. The
    // payload holds one vector, but 1000 of them need 16,000 bytes.
    model.objects[2].subs[6].count = 1000;
    cases.push_back({fixtures::BuildCrp(model), "object 3, entry 7: its data lies past the end of the file"});
  }
  {
    fixtures::CrpSpec model;
    // Each level of nesting adds one "entry" to the reported path: the group is entry 1 of the
    // object, and the "nm" list with count 0 is entry 2 of the group.
    model.objects.push_back(EntrySpec::Container(
        Id("Arti"), {EntrySpec::Container(Id("Grup"), {EntrySpec::Indexed(Id("vt"), 0, std::vector<uint8_t>(16, 1), 1),
                                                       EntrySpec::Indexed(Id("nm"), 0, std::vector<uint8_t>(16, 1), 0)})}));
    cases.push_back({fixtures::BuildCrp(model),
                     "object 1, entry 1, entry 2: its count is 0, and a vector list holds at least one record"});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 1, 0, 1));
    // The block begins at the object's own record, so the object's first sub-entry is the object
    // again, hence "entry 1" in the message.
    record(b, Id("Arti"), 0, 0, 1, 0);
    cases.push_back({b, "object 1, entry 1: it contains itself"});
  }
  {
    Bytes b;
    b.raw(Header(Id("Car "), 1, 0, 1));
    // Three records from 32 on would end at 80, but the file ends at 64. The block as a whole is
    // refused, so the message names the object and no sub-entry.
    record(b, Id("Arti"), 0, 0, 3, 1);
    b.zeros(32);
    cases.push_back({b, "object 1: its sub-entries lie past the end of the file"});
  }
  for (const auto& [bytes, reason] : cases) {
    CCRPFile doc;
    EXPECT_FALSE(doc.OpenImage(bytes)) << reason;
    EXPECT_EQ(doc.LastError(), reason);
  }
}

TEST(OpenFile, UnreadableFilesSayWhy) {
  fixtures::TempDir dir;
  const std::string absent = dir.Path("absent.crp");
  CCRPFile doc;
  EXPECT_EQ(doc.RefusalText(), "Not valid Crp file!");  // no reason known
  EXPECT_FALSE(doc.OpenFile(absent));
  EXPECT_EQ(doc.LastError(), "cannot open " + absent + ": there is no such file");
  // No "Not valid Crp file!" for what is no file to read.
  EXPECT_EQ(doc.RefusalText(), "Cannot open " + absent + ": there is no such file");
  // A folder exists and has a path like a file, so it needs its own reason and must not be
  // reported as missing.
  EXPECT_FALSE(doc.OpenFile(dir.Dir().string()));
  EXPECT_EQ(doc.LastError(), "cannot open " + dir.Dir().string() + ": it is a folder");
}
