/*
 * Builds documents from fixture specs and compares two of them entry by entry. ExpectSameDocument
 * checks the headers and list sizes, then hands each object and misc entry to ExpectSameEntries,
 * which recurses through the sub-entries. Offsets are not compared, so two documents that differ
 * only in layout still match.
 */
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "core/byte_stream.h"
#include "core/crp_file.h"
#include "fixtures/crp_builder.h"

// Opens an image built by the fixture builder; fails the test when it is refused.
inline CCRPFile OpenBuilt(const fixtures::CrpSpec& model, const fixtures::Layout& layout = {}) {
  // The check is not fatal, so after a refused image the caller still gets doc and goes on with
  // it.
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenImage(fixtures::BuildCrp(model, layout))) << doc.LastError();
  return doc;
}

// The bytes a payload writes.
inline std::vector<uint8_t> PayloadBytes(const CEntry& e) {
  CByteStream out;
  // An entry without a payload gives an empty vector, so it equals one whose payload writes
  // nothing.
  if (e.Data) e.Data->WriteData(out);
  return out.TakeBytes();
}

inline void ExpectSameEntries(const CEntry& a, const CEntry& b, const std::string& where) {
  EXPECT_EQ(a.Id, b.Id) << where;
  EXPECT_EQ(a.Index, b.Index) << where;
  EXPECT_EQ(a.flags, b.flags) << where;
  EXPECT_EQ(a.Length, b.Length) << where;
  EXPECT_EQ(a.Count, b.Count) << where;
  EXPECT_EQ(PayloadBytes(a), PayloadBytes(b)) << where;
  // A failed ASSERT leaves only this call; the callers carry on with the next entry.
  ASSERT_EQ(a.SubEntries.has_value(), b.SubEntries.has_value()) << where;
  if (!a.SubEntries) return;
  ASSERT_EQ(a.SubEntries->Count(), b.SubEntries->Count()) << where;
  // Items count from 1, and where grows into a path such as "object 2/1".
  for (int32_t i = 1; i <= a.SubEntries->Count(); ++i)
    ExpectSameEntries(*a.SubEntries->Item(i), *b.SubEntries->Item(i), where + "/" + std::to_string(i));
}

inline void ExpectSameDocument(const CCRPFile& a, const CCRPFile& b) {
  EXPECT_EQ(a.Header.Id, b.Header.Id);
  EXPECT_EQ(a.Header.flags, b.Header.flags);
  EXPECT_EQ(a.Header.ObjCount, b.Header.ObjCount);
  EXPECT_EQ(a.Header.MiscCount, b.Header.MiscCount);
  ASSERT_EQ(a.Objects.Count(), b.Objects.Count());
  ASSERT_EQ(a.Misc.Count(), b.Misc.Count());
  for (int32_t i = 1; i <= a.Objects.Count(); ++i)
    ExpectSameEntries(*a.Objects.Item(i), *b.Objects.Item(i), "object " + std::to_string(i));
  for (int32_t i = 1; i <= a.Misc.Count(); ++i)
    ExpectSameEntries(*a.Misc.Item(i), *b.Misc.Item(i), "misc " + std::to_string(i));
}
