/*
 * Builds small documents in memory, opens them and checks the content tree made from them as plain
 * text. An object list and a misc list go in as specs, are turned into file bytes, parsed, and
 * flattened to one indented line per node. The numbers in the keys are positions in the document's
 * lists counted from 1, so they stay put while sorting moves the nodes. The last test covers the
 * index formatter and the key parser on their own.
 */
#include <gtest/gtest.h>

#include "document/content_tree.h"
#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/record_bytes.h"

using namespace fixtures;

namespace {

// The "ef" sub-entry alone decides whether the tree lists the object under Effects or under
// Objects. The name takes one byte more than its letters.
EntrySpec Object(const std::string& name, uint8_t geom, uint8_t type, std::vector<uint8_t> levels, bool effect = false) {
  BaseSpec base;
  base.geomIndex = geom;
  base.typeIndex = type;
  base.levels = std::move(levels);
  std::vector<EntrySpec> subs = {EntrySpec::Data(Id("Base"), BaseBytes(base), 1),
                                 EntrySpec::Data(Id("Name"), Bytes().text(name, name.size() + 1), 1)};
  if (effect) subs.push_back(EntrySpec::Data(Id("ef"), EffectBytes(0, 0, Identity(), 0, 0, 0, 0), 1));
  return EntrySpec::Container(Id("Arti"), subs);
}

// Opening is checked with EXPECT, because gtest's ASSERT macros need a function that returns void.
std::vector<std::string> Lines(const CrpSpec& model) {
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenImage(BuildCrp(model))) << doc.LastError();
  std::vector<std::string> out;
  for (const TreeNode& n : BuildContentTree(doc))
    out.push_back(std::string(2 * static_cast<size_t>(n.depth), ' ') + n.key + " " + n.caption);
  return out;
}

}  // namespace

TEST(ContentTree, GroupsObjectsEffectsAndLevels) {
  CrpSpec model;
  model.objects = {Object("wheel", 10, 1, {0, 2, 3}), Object("glow", 9, 0, {1}, true), Object("Body", 9, 2, {}),
                  Object("axle", 100, 0, {})};
  // Positions run over all kinds together: the materials are 1 and 2, the textures 3 and 5, the
  // render method 4, and the unknown entry 6. Index 0xFFFF reads as -1, and "-" sorts before "0".
  model.misc = {EntrySpec::Indexed(Id("mt"), 3, MaterialBytes("", 0), 1),
               EntrySpec::Indexed(Id("mt"), 1, MaterialBytes("chrome", 0), 1),
               EntrySpec::Indexed(Id("sf"), 7, {1, 2}, 1),
               EntrySpec::Data(Id("RMth"), Bytes().text("gloss", 8), 1),
               EntrySpec::Indexed(Id("sf"), 0xFFFF, {1}, 1),
               EntrySpec::Data(Id("Junk"), {1}, 1)};
  const std::vector<std::string> expected = {
      "P_OBJECT Objects",
      "  AROOT_3 (09,02) Body",  // "(09" sorts before "(10" and "(100"
      "  AROOT_1 (10,01) wheel",
      "    ALEVEL_1_0 Level 0",
      "    ALEVEL_1_2 Level 2",
      "    ALEVEL_1_3 Level 3",
      "  AROOT_4 (100,00) axle",
      "P_EFFECT Effects",
      "  AEFFECT_2 (09,00) glow",  // an effect has no level nodes and shares the object numbering
      "P_MAT Materials",
      "  MMAT_2 01 (chrome)",
      "  MMAT_1 03 ()",
      "P_TEX Textures",
      "  MTEX_5 Texture -1",
      "  MTEX_3 Texture 07",
      "P_RM Render Methods",
      "  MRM_4 gloss",
      "P_OTHER Other",
      "  MUNK_6 Junk",
  };
  EXPECT_EQ(Lines(model), expected);
}

TEST(ContentTree, EmptyDocumentShowsTheSixGroups) {
  EXPECT_EQ(Lines({}), (std::vector<std::string>{"P_OBJECT Objects", "P_EFFECT Effects", "P_MAT Materials",
                                                 "P_TEX Textures", "P_RM Render Methods", "P_OTHER Other"}));
}

// Both indices are equal in all three captions, so the names decide the order.
TEST(ContentTree, SortsCaseInsensitively) {
  CrpSpec model;
  model.objects = {Object("beta", 1, 1, {}), Object("Alpha", 1, 1, {}), Object("alpha", 1, 1, {})};
  const auto lines = Lines(model);
  EXPECT_EQ(lines[1], "  AROOT_2 (01,01) Alpha");
  EXPECT_EQ(lines[2], "  AROOT_3 (01,01) alpha");  // equal ignoring case: list order
  EXPECT_EQ(lines[3], "  AROOT_1 (01,01) beta");
}

// A missing Base shows as dashes, which sort before digits, and a missing Name leaves the caption
// empty behind its blank. The second node for level 4 gets the suffix _2, so that the two keys
// differ.
TEST(ContentTree, ObjectsWithoutNameOrBaseAndRepeatedLevels) {
  CrpSpec model;
  model.objects = {EntrySpec::Container(Id("Arti"), {EntrySpec::Data(Id("Name"), Bytes().text("lonely", 7), 1)}),
                  EntrySpec::Container(Id("Arti"), {}), Object("twin", 1, 1, {4, 4})};
  const auto lines = Lines(model);
  EXPECT_EQ(lines[1], "  AROOT_2 (--,--) ");
  EXPECT_EQ(lines[2], "  AROOT_1 (--,--) lonely");
  EXPECT_EQ(lines[3], "  AROOT_3 (01,01) twin");
  EXPECT_EQ(lines[4], "    ALEVEL_3_4 Level 4");
  EXPECT_EQ(lines[5], "    ALEVEL_3_4_2 Level 4");
  // The suffix only tells nodes apart: parsing still gives object 3, level 4.
  const auto k = ParseNodeKey("ALEVEL_3_4_2");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->position, 3);
  EXPECT_EQ(k->level, 4);
}

// Indices are padded to two digits. 65535 is shown as -1, while -12 loses its sign.
TEST(ContentTree, FormatIndexAndKeys) {
  const std::pair<int32_t, const char*> formats[] = {{0, "00"},   {7, "07"},   {42, "42"}, {99, "99"},
                                                      {100, "100"}, {-1, "-1"}, {-12, "12"}, {65535, "-1"}};
  for (const auto& [v, text] : formats) EXPECT_EQ(FormatIndex(v), text) << v;

  // A level key needs exactly two numbers here, and the other numbered keys exactly one. Numbers
  // that a key lacks are reported as 0.
  const struct {
    const char* key;
    bool ok;
    const char* prefix;
    int32_t position, level;
  } keys[] = {{"P_OBJECT", true, "P", 0, 0},       {"AROOT_12", true, "AROOT", 12, 0},
              {"ALEVEL_2_3", true, "ALEVEL", 2, 3}, {"MUNK_4", true, "MUNK", 4, 0},
              {"AROOT_x", false, "", 0, 0},         {"ALEVEL_2", false, "", 0, 0},
              {"BOGUS_1", false, "", 0, 0},         {"AROOT_1_2", false, "", 0, 0}};
  for (const auto& c : keys) {
    const auto k = ParseNodeKey(c.key);
    ASSERT_EQ(k.has_value(), c.ok) << c.key;
    if (!k) continue;
    EXPECT_EQ(k->prefix, c.prefix);
    EXPECT_EQ(k->position, c.position);
    EXPECT_EQ(k->level, c.level);
  }
}
