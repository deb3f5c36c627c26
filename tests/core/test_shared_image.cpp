// Entries whose records point at the same bytes: they open, share those bytes
// in memory until one of them changes, and save as copies of their own.
#include <gtest/gtest.h>

#include "core/raw_data.h"
#include "core/vectors.h"
#include "document/crp_file.h"
#include "fixtures/bytes.h"

using fixtures::Bytes;
using fixtures::Id;

namespace {

constexpr int kEntries = 20;
constexpr int32_t kPayload = 600000;

std::vector<uint8_t> Payload() {
  std::vector<uint8_t> bytes(kPayload);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Twenty misc texture records that all point at one 600 KB payload behind the table.
std::vector<uint8_t> SharedTextures() {
  Bytes b;
  b.i32(Id("Car ")).i32(0).i32(kEntries).i32(1);
  const int32_t payload = 16 + 16 * kEntries;
  for (int i = 0; i < kEntries; ++i) {
    const int32_t at = 16 + 16 * i;
    b.i32(Id("sf")).i32(kPayload << 8).i32(0).i32(payload - at);
  }
  return b.raw(Payload());
}

// One object whose two vertex lists ("vt" levels 0 and 1) point at the same four records.
std::vector<uint8_t> SharedVertices() {
  Bytes b;
  b.i32(Id("Car ")).i32(1 << 5).i32(0).i32(1);
  b.i32(Id("Arti")).i32(0).i32(2).i32(1);  // at 16, its block at 32
  const int32_t list = 64;
  for (int level = 0; level < 2; ++level) {
    const int32_t at = 32 + 16 * level;
    b.i32((Id("vt") << 16) | level).i32((64 << 8) | 1).i32(4).i32(list - at);
  }
  for (int i = 0; i < 16; ++i) b.f32(float(i));
  return b;
}

const CRawData& Blob(const CCRPFile& doc, int i) { return *doc.Misc.Item(i)->DataAs<CRawData>(); }

}  // namespace

TEST(SharedImage, EntriesSharingOnePayloadOpenAndSaveAsSeparateCopies) {
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(SharedTextures())) << doc.LastError();
  ASSERT_EQ(doc.Misc.Count(), kEntries);
  for (int i = 1; i <= kEntries; ++i) {
    EXPECT_TRUE(Blob(doc, i).SharesImage());
    EXPECT_EQ(Blob(doc, i).GetData().data(), Blob(doc, 1).GetData().data()) << "entry " << i << " holds a copy";
  }

  const std::vector<uint8_t> image = doc.BuildImage();
  EXPECT_GE(image.size(), size_t{kEntries} * kPayload);
  CCRPFile back;
  ASSERT_TRUE(back.OpenImage(image)) << back.LastError();
  ASSERT_EQ(back.Misc.Count(), kEntries);
  const std::vector<uint8_t> payload = Payload();
  for (int i = 1; i <= kEntries; ++i) {
    EXPECT_EQ(fixtures::Vec(Blob(back, i).GetData()), payload) << "entry " << i;
    if (i > 1) {
      EXPECT_GE(back.Misc.Item(i)->Offs, back.Misc.Item(i - 1)->Offs + kPayload) << "entry " << i;
    }
  }
}

TEST(SharedImage, ChangingOneSharerLeavesTheOthersAsRead) {
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(SharedTextures()));
  const std::vector<uint8_t> payload = Payload();

  doc.Misc.Item(3)->DataAs<CRawData>()->SetItem(0, 0xEE);
  EXPECT_EQ(Blob(doc, 3).Item(0), 0xEE);
  EXPECT_FALSE(Blob(doc, 3).SharesImage());
  EXPECT_EQ(fixtures::Vec(Blob(doc, 4).GetData()), payload);

  // A copy (as Duplicate and undo make) shares until it is written.
  const auto copy = doc.Misc.Item(5)->GetCopy();
  auto* copied = copy->DataAs<CRawData>();
  EXPECT_EQ(copied->GetData().data(), Blob(doc, 5).GetData().data());
  copied->SetItem(1, 0xDD);
  EXPECT_EQ(Blob(doc, 5).Item(1), payload[1]);
  doc.Misc.Item(6)->DataAs<CRawData>()->SetData({1, 2, 3});
  doc.Misc.Item(6)->Length = 3;
  EXPECT_EQ(fixtures::Vec(Blob(doc, 7).GetData()), payload);

  CCRPFile vt;
  ASSERT_TRUE(vt.OpenImage(SharedVertices())) << vt.LastError();
  const auto& object = *vt.Objects.Item(1);
  auto* level0 = object.SubEntries->Item(1)->DataAs<CVector4>();
  auto* level1 = object.SubEntries->Item(2)->DataAs<CVector4>();
  ASSERT_TRUE(level0 && level1);
  EXPECT_EQ(level0->Records().data(), level1->Records().data());
  level0->SetItem(2, Vector4{9, 9, 9, 9});
  EXPECT_EQ(level0->Item(2).X, 9);
  EXPECT_EQ(level1->Item(2).X, 8);

  // What was changed is what is saved; the sharers keep the file's bytes.
  CCRPFile back;
  ASSERT_TRUE(back.OpenImage(doc.BuildImage()));
  EXPECT_EQ(Blob(back, 3).Item(0), 0xEE);
  EXPECT_EQ(Blob(back, 4).Item(0), payload[0]);
  EXPECT_EQ(Blob(back, 6).Size(), 3);
}
