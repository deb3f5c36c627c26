/*
 * Builds small documents for the ARP tests and opens, reopens and inspects them. A SmallObject
 * holds the choices, SmallSpec turns them into an entry list with the help of SmallPart and Fours,
 * and OpenSpec builds and opens the image. The values written depend on level, part number and
 * animation, so a test can tell which source a record came from. Tests rely on these exact
 * numbers, so changing one here changes expectations elsewhere.
 */
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "document/crp_file.h"
#include "fixtures/arp_bytes.h"
#include "fixtures/crp_builder.h"
#include "fixtures/doc_checks.h"
#include "fixtures/demo_model.h"
#include "fixtures/record_bytes.h"
#include "records/part.h"

namespace arp_test {

using fixtures::Bytes;
using fixtures::EntrySpec;
using fixtures::Id;

// Packs the index of a level's data entry: level in bits 0 to 3, animation from bit 4, damaged
// flag in bit 15. Dix(3, true, 1) is 3 + 16 + 32768 = 32787. Part entries use another packing,
// level * 4096 + part number.
inline int32_t Dix(int level, bool damaged = false, int anim = 0) {
  return (level & 15) + anim * 16 + (damaged ? 32768 : 0);
}

// A small object whose levels each have four of every vector and `parts`
// parts; part p's preserved fields carry p so that copies of part 0 show.
struct SmallObject {
  // The setters below return the object itself, so a test can chain them and state only what
  // differs from these defaults.
  std::string name = "wheel";
  bool withName = true;
  std::vector<uint8_t> levels = {0, 3};
  int parts = 2;
  bool damage = true, normals = true, dollarN = true, transform = true;
  bool secondList = true;               // parts have a second index list (0x4976 at 0, 0x4975 at 6)
  bool normalRow = true;                // parts have info row 1 (normals)
  int32_t indexSize = 6;                // bytes of each index list
  std::vector<uint8_t> partlessLevels;  // levels that get vectors but no parts

  SmallObject& Parts(int n) {
    parts = n;
    return *this;
  }
  // Takes a pointer to one of the bool members, as in Without(&SmallObject::normals), so one
  // method can switch off any of them.
  SmallObject& Without(bool SmallObject::*member) {
    this->*member = false;
    return *this;
  }
  // nullopt leaves the name entry out altogether, while an empty string still gives an entry
  // holding a single NUL.
  SmallObject& Named(std::optional<std::string> text) {
    withName = text.has_value();
    name = text.value_or("");
    return *this;
  }
  SmallObject& PartlessLevel(uint8_t level) {
    partlessLevels.push_back(level);
    return *this;
  }
};

// Four records that differ only in X, so X alone identifies both the list and the record:
// Fours(30) has X 30, 31, 32 and 33.
inline std::vector<fixtures::V4> Fours(float base) {
  return {{base, 1, 2, 1}, {base + 1, 1, 2, 1}, {base + 2, 1, 2, 1}, {base + 3, 1, 2, 1}};
}

inline fixtures::PartSpec SmallPart(int level, int p, const SmallObject& o) {
  fixtures::PartSpec ps;
  ps.fillMode = static_cast<int16_t>(3 + p);
  ps.unkShort1 = static_cast<int16_t>(10 + p);
  ps.materialIndex = static_cast<int16_t>(p);
  ps.unkShort2 = static_cast<int16_t>(20 + p);
  ps.sphere[0] = static_cast<float>(p);
  ps.unkType[0] = 100 + p, ps.unkType[1] = 200 + p, ps.unkType[2] = 300 + p, ps.unkType[3] = 400 + p;
  // Each info row covers all four records of its list: 64 bytes at 16 per vector, 32 bytes at 8
  // per texture coordinate.
  const auto lv = static_cast<int16_t>(level), ref = static_cast<int16_t>(p);
  ps.info = {{0x50 + p, 0, 64, 0, lv, ref},
             {0x60 + p, 0, 64, 1, lv, ref},
             {0x70 + p, 0, 32, 2, lv, ref},
             {0x80 + p, 0, 64, 0x246E, lv, ref}};
  if (!o.normalRow) ps.info.erase(ps.info.begin() + 1);
  std::vector<uint8_t> tris(static_cast<size_t>(o.indexSize));
  // Corners cycle through the four vertices, starting at p. Part 0 with six bytes gets 0, 1, 2, 3,
  // 0, 1, and its second list is the reverse, 1, 0, 3, 2, 1, 0.
  for (size_t i = 0; i < tris.size(); ++i) tris[i] = static_cast<uint8_t>((i + static_cast<size_t>(p)) % 4);
  ps.indexRows.push_back({static_cast<int16_t>(p), 0x4976, 0});
  ps.blobs.push_back(tris);
  if (o.secondList) {
    // The second list starts where the first ends, hence the offset of indexSize.
    ps.indexRows.push_back({static_cast<int16_t>(p + 1), 0x4975, o.indexSize});
    ps.blobs.emplace_back(tris.rbegin(), tris.rend());
  }
  return ps;
}

inline fixtures::CrpSpec SmallSpec(const SmallObject& o) {
  std::vector<EntrySpec> subs;
  fixtures::BaseSpec base;
  base.levels = o.levels;
  for (uint8_t l : o.partlessLevels) base.levels.push_back(l);
  base.animCount = 2;
  // Partless levels take part in the vector loops through this list; the part loop below uses
  // o.levels and so passes them by.
  auto all = o.levels;
  all.insert(all.end(), o.partlessLevels.begin(), o.partlessLevels.end());
  for (uint8_t l : all) {
    const float f = static_cast<float>(l) * 10;
    if (o.dollarN) subs.push_back(EntrySpec::Indexed(Id("$n"), Dix(l), fixtures::Vec4Bytes(Fours(f + 5)), 4));
  }
  subs.push_back(EntrySpec::Data(Id("Base"), fixtures::BaseBytes(base), 1));
  if (o.withName) subs.push_back(EntrySpec::Data(Id("Name"), Bytes().text(o.name, o.name.size() + 1), 1));
  for (uint8_t l : all) subs.push_back(EntrySpec::Indexed(Id("dz"), Dix(l), Bytes().text("dz-bytes", 8), 8));
  for (uint8_t l : all)
    if (o.normals) subs.push_back(EntrySpec::Indexed(Id("nm"), Dix(l), fixtures::Vec4Bytes(Fours(0.5f)), 4));
  for (uint8_t l : o.levels)
    for (int p = 0; p < o.parts; ++p)
      subs.push_back(
          EntrySpec::Indexed(Id("pr"), (l & 15) * 4096 + p, fixtures::PartBytes(SmallPart(l, p, o)), o.indexSize));
  for (uint8_t l : all) {
    auto m = fixtures::Identity();
    // The level number in the matrix keeps the transforms of different levels apart.
    m[12] = static_cast<float>(l);
    if (o.transform) subs.push_back(EntrySpec::Indexed(Id("tr"), Dix(l), fixtures::MatrixBytes(m), 16));
  }
  for (uint8_t l : all)
    subs.push_back(EntrySpec::Indexed(Id("uv"), Dix(l), fixtures::Vec2Bytes({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 4));
  for (uint8_t l : all) {
    const float f = static_cast<float>(l) * 10;
    subs.push_back(EntrySpec::Indexed(Id("vt"), Dix(l), fixtures::Vec4Bytes(Fours(f)), 4));
    // Animation 1 lies 100 above animation 0 in X: level 3 has 30 to 33 and 130 to 133.
    subs.push_back(EntrySpec::Indexed(Id("vt"), Dix(l, false, 1), fixtures::Vec4Bytes(Fours(f + 100)), 4));
    if (o.damage) subs.push_back(EntrySpec::Indexed(Id("vt"), Dix(l, true), fixtures::Vec4Bytes(Fours(-1)), 4));
  }
  fixtures::CrpSpec model;
  model.objects.push_back(EntrySpec::Container(fixtures::kObjectId, std::move(subs)));
  return model;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void; after a failure the
// caller still receives the document.
inline CCRPFile Open(const std::vector<uint8_t>& image) {
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenImage(image)) << doc.LastError();
  return doc;
}

inline CCRPFile OpenSpec(const fixtures::CrpSpec& model) { return Open(fixtures::BuildCrp(model)); }

// The document as saved and opened again.
inline CCRPFile Reopen(CCRPFile& doc) { return Open(doc.BuildImage()); }

// Throws on a missing part, so the test fails with its number instead of dereferencing null. The
// result is a reference, so read it before changing the object.
inline const CPart& PartOf(const CEntry& object, int32_t level, int32_t i) {
  const auto e = object.GetPartEntry(level, i);
  if (!e || !e->DataAs<CPart>()) throw std::runtime_error("no part " + std::to_string(i));
  return *e->DataAs<CPart>();
}

// Every field of every sub-entry, compared in list order.
inline void ExpectSameObject(const CEntry& a, const CEntry& b) { ExpectSameEntries(a, b, "object"); }

}  // namespace arp_test
