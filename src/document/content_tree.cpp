/*
 * Turns the document into a flat list of tree nodes and takes the nodes' keys apart again.
 * BuildContentTree gathers objects and misc entries into one bucket per group, each entry together
 * with its levels as one block, then sorts the blocks and lays them out behind their group node.
 * Keys carry 1-based list positions, so they no longer match once an earlier entry is removed.
 * ParseNodeKey has to accept the entry keys built here, since CaptionLess relies on it to break
 * ties.
 */
#include "document/content_tree.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "document/crp_file.h"
#include "core/mdl_main.h"
#include "core/raw_data.h"
#include "records/base.h"
#include "records/material.h"

namespace {

struct Group {
  const char* key;
  const char* caption;
};
// BuildContentTree files its children under the indices 0 to 5 of these rows, so moving a row
// means changing those indices too.
constexpr Group kGroups[] = {{"P_OBJECT", "Objects"},  {"P_EFFECT", "Effects"},         {"P_MAT", "Materials"},
                             {"P_TEX", "Textures"},    {"P_RM", "Render Methods"},      {"P_OTHER", "Other"}};

// The size check keeps ToString from raising on an empty blob; a null entry, or one whose DataAs
// gives null, also ends as empty text.
std::string BlobText(const CEntry* e) {
  const CRawData* raw = e ? e->DataAs<CRawData>() : nullptr;
  return raw && raw->Size() > 0 ? raw->ToString() : std::string();
}

// Folds only A to Z; accented letters of code page 1252 keep their case and so sort apart from
// their other form.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int32_t KeyPosition(const std::string& key) {
  const auto n = ParseNodeKey(key);
  return n ? n->position : 0;
}

}  // namespace

std::string FormatIndex(int32_t Value) {
  // Narrowed first: 65,543 becomes 7, the insert makes it "007", and the erase leaves the last two
  // characters, "07".
  const auto v = static_cast<int16_t>(Value);
  std::string text = std::to_string(v);
  if (v < 100) {
    text.insert(0, "00");
    text.erase(0, text.size() - 2);
  }
  return text;
}

std::string ObjectCaption(const CEntry& object) {
  const auto name = object.GetSubEntry(ids::kName, 0);
  const CBase* b = BaseOf(object);
  // An object without a base record still gets a node; its indices show as "--".
  const std::string indices = b ? FormatIndex(b->GeomIndex) + "," + FormatIndex(b->TypeIndex) : "--,--";
  return "(" + indices + ") " + BlobText(name.get());
}

std::string MaterialCaption(const CEntry& material) {
  const CMaterial* m = material.DataAs<CMaterial>();
  return FormatIndex(material.Index) + " (" + (m ? m->Name : std::string()) + ")";
}

std::string TextureCaption(const CEntry& texture) { return "Texture " + FormatIndex(texture.Index); }

std::vector<TreeNode> LevelNodes(const CEntry& object, int32_t i) {
  std::vector<TreeNode> nodes;
  const CBase* b = BaseOf(object);
  if (!b) return nodes;
  const std::string parent = "AROOT_" + std::to_string(i);
  const std::vector<int32_t> levels = b->LevelNumbers();
  nodes.reserve(levels.size());
  for (size_t j = 0; j < levels.size(); ++j) {
    const int32_t n = levels[j];
    // Levels 1, 2, 1 of object 3 give the keys ALEVEL_3_1, ALEVEL_3_2 and ALEVEL_3_1_3.
    std::string key = "ALEVEL_" + std::to_string(i) + "_" + std::to_string(n);
    // A level number used twice still gets a key of its own: its mask position follows.
    if (std::find(levels.begin(), levels.begin() + static_cast<long>(j), n) != levels.begin() + static_cast<long>(j))
      key += "_" + std::to_string(j + 1);
    nodes.push_back({key, "Level " + std::to_string(n), parent, 2});
  }
  return nodes;
}

bool CaptionLess(const TreeNode& a, const TreeNode& b) {
  const auto& x = a.caption;
  const auto& y = b.caption;
  const size_t n = std::min(x.size(), y.size());
  for (size_t k = 0; k < n; ++k) {
    // Compared as unsigned, so bytes above 127 come after the ASCII ones even where char is
    // signed.
    const auto cx = static_cast<unsigned char>(Lower(x[k])), cy = static_cast<unsigned char>(Lower(y[k]));
    if (cx != cy) return cx < cy;
  }
  if (x.size() != y.size()) return x.size() < y.size();
  // Positions are compared as numbers, which puts MTEX_2 before MTEX_10.
  return KeyPosition(a.key) < KeyPosition(b.key);
}

std::vector<TreeNode> BuildContentTree(const CCRPFile& doc) {
  std::vector<std::vector<std::vector<TreeNode>>> children(std::size(kGroups));  // per group: entry + its levels
  // The smaller count bounds the loop, so Item is not asked past the list's end when the header
  // and the list disagree.
  const int32_t objects = std::min(doc.Header.ObjCount, doc.Objects.Count());
  for (int32_t i = 1; i <= objects; ++i) {
    const CEntry& o = *doc.Objects.Item(i);
    const bool effect = IsEffect(o);
    const std::string caption = ObjectCaption(o);
    if (effect) {
      children[1].push_back({{"AEFFECT_" + std::to_string(i), caption, kGroups[1].key, 1}});
    } else {
      std::vector<TreeNode> levels = LevelNodes(o, i);
      // The object's node comes first in its block; the sort below looks only at that node, so the
      // levels move with it and stay in mask order.
      std::vector<TreeNode> block;
      block.reserve(1 + levels.size());
      block.push_back({"AROOT_" + std::to_string(i), caption, kGroups[0].key, 1});
      for (TreeNode& l : levels) block.push_back(std::move(l));
      children[0].push_back(std::move(block));
    }
  }
  for (int32_t k = 1; k <= doc.Misc.Count(); ++k) {
    const CEntry& e = *doc.Misc.Item(k);
    const std::string pos = std::to_string(k);
    switch (e.Id) {
      case ids::kMaterial:
        children[2].push_back({{"MMAT_" + pos, MaterialCaption(e), kGroups[2].key, 1}});
        break;
      case ids::kTexture:
        children[3].push_back({{"MTEX_" + pos, TextureCaption(e), kGroups[3].key, 1}});
        break;
      case ids::kRMth:
        children[4].push_back({{"MRM_" + pos, BlobText(&e), kGroups[4].key, 1}});
        break;
      default:
        children[5].push_back({{"MUNK_" + pos, IdToText(e.Id), kGroups[5].key, 1}});
    }
  }

  std::vector<TreeNode> nodes;
  size_t total = std::size(kGroups);
  for (const auto& blocks : children)
    for (const auto& block : blocks) total += block.size();
  nodes.reserve(total);
  for (size_t g = 0; g < std::size(kGroups); ++g) {
    nodes.push_back({kGroups[g].key, kGroups[g].caption, "", 0});
    auto& blocks = children[g];
    std::stable_sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return CaptionLess(a[0], b[0]); });
    for (auto& block : blocks)
      for (TreeNode& n : block) nodes.push_back(std::move(n));
  }
  return nodes;
}

// Splits at every underscore and judges the form by the prefix. The fourth part of a repeated
// level's key is accepted but not returned, so ALEVEL_3_1 and ALEVEL_3_1_3 both give position 3,
// level 1.
std::optional<NodeKey> ParseNodeKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t us = key.find('_', start);
    parts.push_back(key.substr(start, us == std::string::npos ? std::string::npos : us - start));
    if (us == std::string::npos) break;
    start = us + 1;
  }
  NodeKey k;
  k.prefix = parts[0];
  if (k.prefix == "P") return parts.size() == 2 ? std::optional(k) : std::nullopt;
  auto number = [](const std::string& s, int32_t& out) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The number must fill the whole part: "3x" stops early and is refused, and so is an empty
    // part.
    return ec == std::errc{} && p == s.data() + s.size();
  };
  if (parts.size() < 2 || !number(parts[1], k.position)) return std::nullopt;
  if (k.prefix == "ALEVEL") {
    if (parts.size() < 3 || parts.size() > 4 || !number(parts[2], k.level)) return std::nullopt;
    return k;
  }
  static const std::set<std::string> kEntries = {"AROOT", "AEFFECT", "MMAT", "MTEX", "MRM", "MUNK"};
  if (parts.size() != 2 || !kEntries.count(k.prefix)) return std::nullopt;
  return k;
}
