/*
 * Exercises the list of shared elements and the raw byte payload. The list tests follow one list
 * through insertions, removals and reads, and compare elements by pointer, not by content. The
 * blob tests read from a byte stream and check that a refused read or a changed copy leaves the
 * original as it was.
 */
#include <gtest/gtest.h>

#include "core/array_data.h"
#include "core/byte_stream.h"
#include "core/entry.h"
#include "document/payload_factory.h"
#include "common/errors.h"
#include "core/raw_data.h"

namespace {
std::shared_ptr<CRawData> Blob(std::vector<uint8_t> b) {
  auto r = std::make_shared<CRawData>();
  r->SetData(std::move(b));
  return r;
}
}  // namespace

TEST(ArrayData, PositionsAndIdentity) {
  CArrayData<CRawData> list;
  auto a = Blob({1}), b = Blob({2}), same_as_a = Blob({1});
  list.Add(a);
  list.Add(b);
  list.Add(a);
  EXPECT_EQ(list.Find(a.get()), 1);  // the first of two
  EXPECT_EQ(list.Find(same_as_a.get()), -1);

  // Positions count from 1. The list a, b, a becomes x, a, b, a, then x, a, b, a, y, and after
  // Remove(1) a, b, a, y.
  auto x = Blob({9}), y = Blob({8});
  list.AddBefore(x, 1);
  EXPECT_EQ(list.Item(1), x);
  list.AddAfter(y, list.Count());
  EXPECT_EQ(list.Item(list.Count()), y);
  list.Remove(1);
  EXPECT_EQ(list.Item(1), a);
  EXPECT_EQ(list.Count(), 4);

  // 5 is Count() + 1 here: the insertions, too, need the position of an existing element.
  for (int32_t bad : {0, -1, 5}) {
    EXPECT_THROW(list.Item(bad), OutOfRangeError);
    EXPECT_THROW(list.Remove(bad), OutOfRangeError);
    EXPECT_THROW(list.AddBefore(x, bad), OutOfRangeError);
    EXPECT_THROW(list.AddAfter(x, bad), OutOfRangeError);
  }
  EXPECT_EQ(list.Count(), 4);
}

TEST(ArrayData, ReadingAppendsAndCopiesShareNothing) {
  // 48 bytes hold exactly three 16-byte records.
  CByteStream file(std::vector<uint8_t>(48, 0));
  CArrayData<CEntry> list;
  CEntry sample;
  sample.Id = 7;
  list.Add(std::make_shared<CEntry>());
  list.Add(std::make_shared<CEntry>());
  // Three zero records read as three empty containers.
  list.ReadData(file, sample, 3, PayloadKinds());
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(sample.Id, 7);

  CArrayData<CEntry> copy = list.GetCopy();
  copy.Item(1)->Id = 99;
  EXPECT_EQ(list.Item(1)->Id, 0);
  EXPECT_NE(copy.Item(1), list.Item(1));
}

TEST(RawData, TextStopsAtFirstNul) {
  const struct {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{0x41, 0x42, 0x00, 0x43}, "AB"},
      {{0x41, 0x42, 0x43}, "ABC"},
      {{0x00, 0x41}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Blob(c.bytes)->ToString(), c.text);
  CRawData empty;
  EXPECT_THROW(empty.ToString(), OutOfRangeError);
}

TEST(RawData, ReadsAndIndexes) {
  CByteStream file(std::vector<uint8_t>(20, 5));
  CRawData blob;
  blob.ReadData(file, 12);
  EXPECT_EQ(blob.Size(), 12);
  EXPECT_EQ(file.CurrentOffset(), 12);
  EXPECT_THROW(blob.ReadData(file, 0), OutOfRangeError);
  EXPECT_THROW(blob.ReadData(file, 9), DamagedFileError);  // only 8 bytes left
  // Neither refused read may shorten or replace the 12 bytes already held.
  EXPECT_EQ(blob.Size(), 12);
  // Unlike list positions, byte indexes start at 0, so 11 is the last one.
  EXPECT_THROW(blob.Item(12), OutOfRangeError);
  EXPECT_THROW(blob.Item(-1), OutOfRangeError);
  blob.SetItem(11, 7);
  auto copy = blob.GetCopy();
  copy->SetItem(11, 8);
  EXPECT_EQ(blob.Item(11), 7);
}
