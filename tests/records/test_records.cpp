/*
 * Checks the record payloads one by one: reading, writing, copying, and the limits of their
 * fields. A shared helper sends bytes through the payload factory, which picks the class by entry
 * id, and then writes the payload out again. Most tests start from bytes made by the fixtures and
 * compare either the rewritten bytes or single fields. The remaining ones set fields directly to
 * reach rounding, overflow and out-of-range cases. Since the helper writes before it returns, the
 * payload it hands back is in the state after a save.
 */
#include <gtest/gtest.h>

#include "core/byte_stream.h"
#include "core/entry.h"
#include "common/errors.h"
#include "document/payload_factory.h"
#include "fixtures/record_bytes.h"
#include "records/base.h"
#include "records/effect.h"
#include "records/material.h"
#include "records/part.h"
#include "fixtures/bytes.h"

using namespace fixtures;

namespace {

// Reads a payload of the given kind through the factory and writes it back.
struct RoundTrip {
  std::shared_ptr<CPayload> data;
  // Offset of the input stream after reading, which need not be the end of the bytes.
  int32_t consumed;
  std::vector<uint8_t> written;
};
// The factory gets its facts from the entry, so id, count and length must be set before the read.
// The payload is shared out of the local entry and so outlives it.
RoundTrip ReadWrite(int32_t id, const std::vector<uint8_t>& bytes, int32_t count) {
  CByteStream file(bytes);
  CEntry e;
  e.Id = id;
  e.Count = count;
  e.Length = static_cast<int32_t>(bytes.size());
  ReadEntryData(file, e);
  RoundTrip r{e.Data, file.CurrentOffset(), {}};
  CByteStream out;
  e.Data->WriteData(out);
  r.written = out.TakeBytes();
  return r;
}

// The rows end at 48 + 3 * 16 + 2 * 8 = 112. The first blob lies at 118 to 123 and the second at
// 112 to 117, which makes 124 bytes in all.
PartSpec TwoBlobPart() {
  PartSpec p;
  p.materialIndex = 7;
  p.unkType[2] = -5;
  p.info = {{0x1A, 160, 48, 0, 2, 1}, {0, 160, 48, 1, 2, 0}, {3, 80, 24, 2, 2, 0}};
  // The second blob lies before the first: blobs go where their rows say, in any order.
  p.indexRows = {{0, 0x4976, 6}, {1, 0x4975, 0}};
  p.blobs = {{0, 1, 2, 2, 1, 3}, {9, 8, 7, 6, 5, 4}};
  return p;
}

}  // namespace

TEST(Records, EveryKindWritesBackWhatItRead) {
  BaseSpec base;
  base.levels = {0, 2, 5};
  // Uncommon values in fields of unknown use show that the record carries them through unchanged
  // instead of resetting them.
  base.maskFill = 0x40;
  base.floatsFlags = 0x7F;
  base.floats[11] = -1.5f;
  base.unkShort3 = -3;
  base.unkType4 = 0x12345678;
  BaseSpec bare;
  bare.levels = {};
  auto t = Identity();
  // The transform differs from the identity in several cells, so rows or columns written in the
  // wrong order would show up in the bytes.
  t[3] = 9, t[12] = 4, t[13] = 5;
  const struct {
    const char* what;
    int32_t id;
    std::vector<uint8_t> bytes;
    int32_t count;
  } cases[] = {
      {"base with three levels", Id("Base"), BaseBytes(base), 1},
      {"base without levels", Id("Base"), BaseBytes(bare), 1},
      {"part with two blobs", Id("pr"), PartBytes(TwoBlobPart()), 6},
      {"part without rows", Id("pr"), PartBytes(PartSpec{}), 0},
      {"material", Id("mt"), MaterialBytes("chrome", 12, 3), 1},
      {"material with a 15-letter name", Id("mt"), MaterialBytes("abcdefghijklmno", -1), 1},
      {"effect", Id("ef"), EffectBytes(1, 2, t, -1, 3, 4, 5), 1},
      {"three bound points", Id("BndP"), BoundPointBytes(5, -1, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}), 3},
      {"no bound points", Id("BndP"), BoundPointBytes(5, -1, {}), 0},
  };
  for (const auto& c : cases) {
    const RoundTrip r = ReadWrite(c.id, c.bytes, c.count);
    // Reading a part stops behind the last blob read, which here is not the last in the file.
    const int32_t consumed = c.id == Id("pr") && c.count == 6 ? 118 : static_cast<int32_t>(c.bytes.size());
    // The two-blob part reads the blob at 118 first and the one at 112 last, so the stream stops
    // at 118 although the record has 124 bytes.
    EXPECT_EQ(r.consumed, consumed) << c.what;
    EXPECT_EQ(r.written, c.bytes) << c.what;
    EXPECT_EQ(r.data->WrittenSize(), r.written.size()) << c.what;  // what a save reserves and places by
    // A copy writes the same bytes and shares nothing.
    CByteStream out;
    r.data->GetPayloadCopy()->WriteData(out);
    EXPECT_EQ(fixtures::Vec(out.Bytes()), c.bytes) << c.what;
  }
  EXPECT_EQ(BaseBytes(bare).size(), 100u);
  EXPECT_EQ(MaterialBytes("x", 0).size(), 312u);
  EXPECT_EQ(EffectBytes(0, 0, t, 0, 0, 0, 0).size(), 88u);
}

// Each block changes something nested in the copy, such as a list item or a matrix cell, because
// that is what a plain member-wise copy of shared pointers would leave in common.
TEST(Records, CopiesShareNothing) {
  BaseSpec bs;
  bs.levels = {1, 2};
  auto base = std::dynamic_pointer_cast<CBase>(ReadWrite(Id("Base"), BaseBytes(bs), 1).data);
  auto baseCopy = base->GetCopy();
  baseCopy->LevelMasks.Item(1)->SetItem(8, 9);
  baseCopy->SetFloats(3, 7);
  EXPECT_EQ(base->LevelNumber(1), 1);
  EXPECT_EQ(base->Floats(3), 0);

  auto part = std::dynamic_pointer_cast<CPart>(ReadWrite(Id("pr"), PartBytes(TwoBlobPart()), 6).data);
  auto partCopy = part->GetCopy();
  // List items count from 1 but the bytes inside a blob from 0, so this touches the first byte of
  // the first blob.
  partCopy->IndexData.Item(1)->SetItem(0, 99);
  partCopy->InfoRows.Item(1)->UnkInt1 = 5;
  EXPECT_EQ(part->IndexData.Item(1)->Item(0), 0);
  EXPECT_EQ(part->InfoRows.Item(1)->UnkInt1, 0x1A);

  auto mat = std::dynamic_pointer_cast<CMaterial>(ReadWrite(Id("mt"), MaterialBytes("m", 1), 1).data);
  auto matCopy = mat->GetCopy();
  matCopy->UnkSet3->SetItem(0, 0xEE);
  EXPECT_NE(mat->UnkSet3->Item(0), 0xEE);

  auto t = Identity();
  auto fx = std::dynamic_pointer_cast<CEffect>(ReadWrite(Id("ef"), EffectBytes(0, 0, t, 0, 0, 0, 0), 1).data);
  auto fxCopy = fx->GetCopy();
  fxCopy->Transform->SetItem(0, 0, 5);
  EXPECT_EQ(fx->Transform->Item(0, 0), 1);

  auto bp = std::dynamic_pointer_cast<CBoundPoint>(ReadWrite(Id("BndP"), BoundPointBytes(0, 0, {{1, 1, 1, 1}}), 1).data);
  auto bpCopy = bp->GetCopy();
  bpCopy->Points()[0].X = 3;
  EXPECT_EQ(bp->Points()[0].X, 1);
}

TEST(Records, BaseLevelsAndFloats) {
  BaseSpec bs;
  bs.levels = {0, 2, 5};
  auto base = std::dynamic_pointer_cast<CBase>(ReadWrite(Id("Base"), BaseBytes(bs), 1).data);
  ASSERT_EQ(base->LevelCount, 3);
  // The argument is the position of the mask, from 1 to LevelCount, and the result is the level
  // number stored there.
  EXPECT_EQ(base->LevelNumber(1), 0);
  EXPECT_EQ(base->LevelNumber(2), 2);
  EXPECT_EQ(base->LevelNumber(3), 5);
  // The floats are numbered 0 to 11, so 12 and -1 are the nearest values outside.
  EXPECT_NO_THROW(base->Floats(11));
  EXPECT_THROW(base->Floats(12), OutOfRangeError);
  EXPECT_THROW(base->SetFloats(-1, 0), OutOfRangeError);
  // The loop bound on writing is LevelCount; a count beyond the masks cannot be written.
  base->LevelCount = 4;
  CByteStream out;
  EXPECT_THROW(base->WriteData(out), OutOfRangeError);
}

// A name ends at the first zero byte or after all 16 bytes. Writing keeps at most 15 letters, so
// that a zero always follows, and fills the rest with zeros: the "cd" behind the zero in the third
// case is gone after a save.
TEST(Records, MaterialNames) {
  const struct {
    std::string field;  // the 16 bytes of the name field
    std::string name;   // as read
    std::string saved;  // the field written back
  } cases[] = {
      {std::string("chrome") + std::string(10, '\0'), "chrome", std::string("chrome") + std::string(10, '\0')},
      {"abcdefghijklmnop", "abcdefghijklmnop", std::string("abcdefghijklmno") + '\0'},
      {std::string("ab\0cd", 5) + std::string(11, '\0'), "ab", std::string("ab") + std::string(14, '\0')},
      {std::string(16, '\0'), "", std::string(16, '\0')},
  };
  for (const auto& c : cases) {
    Bytes b;
    // The pieces add up to 16 + 16 + 8 + 4 + 268 = 312 bytes, with the name at 16 to 31.
    b.zeros(16).raw(std::vector<uint8_t>(c.field.begin(), c.field.end())).zeros(8).i32(3).zeros(268);
    const RoundTrip r = ReadWrite(Id("mt"), b, 1);
    auto* m = dynamic_cast<CMaterial*>(r.data.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Name, c.name.size() > 15 ? std::string("abcdefghijklmno") : c.name);  // writing shortened it
    EXPECT_EQ(std::string(r.written.begin() + 16, r.written.begin() + 32), c.saved);
    EXPECT_EQ(r.written.size(), 312u);
  }
}

TEST(Records, EffectStoresTheFourthRowFirst) {
  std::array<float, 16> rows{};
  // Each cell holds its own number, row * 4 + column, so a misplaced cell tells where it came
  // from.
  for (size_t i = 0; i < 16; ++i) rows[i] = static_cast<float>(i);  // rows 0..3 of the matrix
  const auto bytes = EffectBytes(0, 0, rows, 0, 0, 0, 0);
  float fileRow0[4];
  // The matrix starts 8 bytes into the record. Copying the bytes avoids reading floats through a
  // pointer that may not be aligned for them.
  std::memcpy(fileRow0, bytes.data() + 8, 16);
  EXPECT_EQ(fileRow0[0], 12);  // the file's first row is the matrix's row 3
  auto fx = std::dynamic_pointer_cast<CEffect>(ReadWrite(Id("ef"), bytes, 1).data);
  for (int16_t r = 0; r < 4; ++r)
    for (int16_t c = 0; c < 4; ++c) EXPECT_EQ(fx->Transform->Item(r, c), static_cast<float>(r * 4 + c));
}

// Elements take 16 bytes for Ids 0 and 1 and 8 bytes for Id 2. The same offset 80 is therefore
// element 10 under Id 2 but element 5 under Id 1.
TEST(Records, PartInfoRowsInElements) {
  CPartInfo row;
  row.Offs = 80;
  row.Length = 24;
  row.Id = 2;
  EXPECT_EQ(row.OffsIndex(), 10);
  EXPECT_EQ(row.Count(), 3);
  row.Id = 1;
  EXPECT_EQ(row.OffsIndex(), 5);
  // 24 bytes are 1.5 elements of 16 bytes, and halves go to the even neighbour.
  EXPECT_EQ(row.Count(), 2);  // 1.5 rounds to even
  row.Id = 0;
  row.SetCount(3);
  EXPECT_EQ(row.Length, 48);
  row.Id = 2;
  row.SetOffsIndex(7);
  EXPECT_EQ(row.Offs, 56);
  row.Id = 0;
  EXPECT_THROW(row.SetCount(2048), OverflowError);  // 32768 bytes do not fit 16 bits
  // A refused value leaves the old one in place, so the check must come before the assignment.
  EXPECT_EQ(row.Length, 48);
  // 2^28 elements of 16 bytes make 2^32, one more than 32 bits can hold.
  EXPECT_THROW(row.SetOffsIndex(int64_t{1} << 28), OverflowError);
  EXPECT_EQ(row.Offs, 56);
}

TEST(Records, PartLookupsAndPlacement) {
  PartSpec ps = TwoBlobPart();
  ps.info.push_back({0x77, 0, 16, 0, 0, 0});  // a second row with Id 0: the first one wins
  const auto bytes = PartBytes(ps);
  auto part = std::dynamic_pointer_cast<CPart>(ReadWrite(Id("pr"), bytes, 6).data);
  EXPECT_EQ(part->GetInfoRow(0)->UnkInt1, 0x1A);
  EXPECT_EQ(part->GetInfoRow(0x246E), nullptr);
  // The Id is looked up in the index rows, and the blob at the same position in the other list is
  // returned. Here that is position 2.
  EXPECT_EQ(fixtures::Vec(part->GetIndexData(0x4975)->GetData()), (std::vector<uint8_t>{9, 8, 7, 6, 5, 4}));
  EXPECT_EQ(part->GetIndexRow(0x4976)->Offset, 6);
  EXPECT_EQ(part->GetIndexData(0x1234), nullptr);

  // The payload ends at the furthest byte written, not behind the last blob written.
  PartSpec reversed = TwoBlobPart();
  reversed.indexRows = {{0, 0x4976, 6}, {1, 0x4975, 0}};
  auto p2 = std::dynamic_pointer_cast<CPart>(ReadWrite(Id("pr"), PartBytes(reversed), 6).data);
  std::swap(p2->IndexRows.Item(1)->Offset, p2->IndexRows.Item(2)->Offset);  // now the last row's blob is first
  CByteStream out;
  p2->WriteData(out);
  // The rows end at 112. Two blobs of 6 bytes at offsets 0 and 6 behind them bring the end to 124.
  const int32_t rowsEnd = 48 + 16 * 3 + 8 * 2;
  EXPECT_EQ(out.CurrentOffset(), rowsEnd + 12);
}

TEST(Records, PartIndexRowsWithoutBytes) {
  PartSpec ps = TwoBlobPart();
  ps.blobs.clear();
  // Empty lists still lie inside the part: where its rows end.
  for (auto& row : ps.indexRows) row.offset = 0;
  const auto bytes = PartBytes(ps);
  const RoundTrip r = ReadWrite(Id("pr"), bytes, 0);
  auto* part = dynamic_cast<CPart*>(r.data.get());
  ASSERT_NE(part, nullptr);
  // Each index row gets a blob even when it has no bytes, so that rows and blobs stay matched by
  // position.
  EXPECT_EQ(part->IndexData.Count(), 2);
  EXPECT_EQ(part->IndexData.Item(1)->Size(), 0);
  EXPECT_EQ(r.written, bytes);
}
