/*
 * Checks the values that entries carry: how a payload's class and byte count follow from the
 * entry's kind, and how vector lists and the matrix treat sizes, positions and copies. ReadKind
 * reads from a stream that starts at offset 0, so the offset afterwards is the number of bytes
 * taken. The vector and matrix tests work on the objects directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/entry.h"
#include "common/errors.h"
#include "core/host.h"
#include "core/matrix.h"
#include "document/payload_factory.h"
#include "core/raw_data.h"
#include "core/vectors.h"
#include "fixtures/bytes.h"

namespace {

// Reads a payload for an entry of the given kind from 200 bytes of a counting pattern.
struct Read {
  std::shared_ptr<CPayload> data;
  int32_t consumed;
};
Read ReadKind(int32_t id, int32_t count, int32_t length) {
  std::vector<uint8_t> bytes(200);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  CByteStream file(bytes);
  CEntry e;
  e.Id = id;
  e.Count = count;
  e.Length = length;
  ReadEntryData(file, e);
  return {e.Data, file.CurrentOffset()};
}

}  // namespace

TEST(PayloadFactory, ChoosesClassAndSizeByKind) {
  using fixtures::Id;
  // The odd lengths show which field decides: three "vt" records take 3 * 16 = 48 bytes despite a
  // length of 999, three "uv" records 3 * 8 = 24, "tr" 64 even with count 0, and the raw kinds
  // exactly their length.
  const struct {
    const char* kind;
    int32_t id, count, length, consumed;
    bool raw;
  } cases[] = {
      {"vt", Id("vt"), 3, 999, 48, false}, {"nm", Id("nm"), 2, 1, 32, false}, {"$n", Id("$n"), 1, 1, 16, false},
      {"uv", Id("uv"), 3, 999, 24, false}, {"tr", Id("tr"), 0, 7, 64, false}, {"sf", Id("sf"), 99, 13, 13, true},
      {"Name", Id("Name"), 5, 5, 5, true}, {"one off Base", 0x42617366, 0, 100, 100, true},
  };
  for (const auto& c : cases) {
    const Read r = ReadKind(c.id, c.count, c.length);
    EXPECT_EQ(r.consumed, c.consumed) << c.kind;
    if (c.raw) {
      ASSERT_NE(dynamic_cast<CRawData*>(r.data.get()), nullptr) << c.kind;
      EXPECT_EQ(static_cast<CRawData*>(r.data.get())->Size(), c.length) << c.kind;
    } else {
      EXPECT_EQ(dynamic_cast<CRawData*>(r.data.get()), nullptr) << c.kind;
    }
  }
  // uvRead has to outlive uv, because it holds the shared pointer that keeps the payload alive.
  const Read uvRead = ReadKind(Id("uv"), 3, 24);
  auto* uv = dynamic_cast<CVector2*>(uvRead.data.get());
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv->Count(), 3);
}

TEST(PayloadFactory, VectorKindWithoutRecordsIsRefused) {
  EXPECT_THROW(ReadKind(fixtures::Id("vt"), 0, 16), OutOfRangeError);
  EXPECT_THROW(ReadKind(fixtures::Id("vt"), 13, 208), DamagedFileError);  // 208 bytes, only 200 there
}

TEST(Vectors, AddVector4AddsComponentwise) {
  CVector4 a, b;
  a.SetCount(2);
  b.SetCount(3);
  a.SetItem(0, {1, 2, 3, 4});
  b.SetItem(0, {10, 20, 30, 40});
  b.SetItem(2, {5, 5, 5, 5});  // beyond a's count: not used
  a.AddVector4(b);
  const Vector4 r = a.Item(0);
  EXPECT_EQ(r.X, 11);
  EXPECT_EQ(r.Y, 22);
  EXPECT_EQ(r.Z, 33);
  EXPECT_EQ(r.W, 44);
  EXPECT_EQ(a.Count(), 2);
}

TEST(Vectors, SizingAndOutOfRange) {
  CVector4 v;
  EXPECT_THROW(v.Count(), OutOfRangeError);  // never sized
  EXPECT_THROW(v.SetCount(0), OutOfRangeError);
  v.SetCount(2);
  v.SetItem(1, {1, 1, 1, 1});
  v.SetCount(5);
  EXPECT_EQ(v.Count(), 5);
  EXPECT_EQ(v.Item(1).X, 0);  // resizing discards the old records
  EXPECT_THROW(v.SetItem(5, {}), OutOfRangeError);

  std::vector<std::string> messages;
  // messages is declared first so that it outlives this handler, whose lambda refers to it.
  host::ScopedMessageHandler catcher([&](std::string_view m) { messages.emplace_back(m); });
  // Reading outside a four-float list reports a message and gives a zero record, whereas SetItem
  // throws for the same position.
  const Vector4 z = v.Item(5);
  EXPECT_EQ(z.X + z.Y + z.Z + z.W, 0);
  v.Item(-1);
  EXPECT_EQ(messages, (std::vector<std::string>{"CVector4::get_Item Error", "CVector4::get_Item Error"}));

  CVector2 u;
  u.SetCount(1);
  EXPECT_THROW(u.Item(1), OutOfRangeError);  // no message for the two-float list
  EXPECT_EQ(messages.size(), 2u);
  auto copy = v.GetCopy();
  copy->SetItem(0, {9, 9, 9, 9});
  EXPECT_EQ(v.Item(0).X, 0);

  // Every record at once, as many as the list counts; a copy's records stay its own.
  const std::vector<Vector2> records = {{1, 2}, {3, 4}};
  // u counts one record here. Two are refused; the list does not grow to take them.
  EXPECT_THROW(u.SetRecords(records), OutOfRangeError);
  u.SetCount(2);
  auto shared = u.GetCopy();
  u.SetRecords(records);
  EXPECT_EQ(u.Item(1).Y, 4);
  EXPECT_EQ(shared->Item(1).Y, 0);
  EXPECT_THROW(copy->SetRecords(std::vector<Vector4>(6)), OutOfRangeError);
}

TEST(Matrix, IdentityAndPositions) {
  CMatrix m;
  EXPECT_EQ(m.Item(3, 3), 1.0f);
  EXPECT_EQ(m.Item(3, 0), 0.0f);
  m.SetItem(1, 1, 7.5f);
  // The position is row * 4 + column, so (1, 1) and (0, 5) both mean 5, while (4, 0) means 16, one
  // past the last element.
  EXPECT_EQ(m.Item(0, 5), 7.5f);  // only the position is range-tested
  EXPECT_THROW(m.Item(4, 0), OutOfRangeError);
  EXPECT_THROW(m.Item(0, -1), OutOfRangeError);
  EXPECT_THROW(m.SetItem(0, 16, 1), OutOfRangeError);
  auto copy = m.GetCopy();
  copy->SetItem(0, 0, 3);
  EXPECT_EQ(m.Item(0, 0), 1.0f);

  // Stored row by row.
  CByteStream out;
  m.WriteData(out);
  ASSERT_EQ(out.Size(), 64u);
  out.SeekAbs(4 * 5);
  EXPECT_EQ(out.ReadFloat(), 7.5f);
}
