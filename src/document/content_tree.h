#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CCRPFile;
class CEntry;

// The content tree as the window and the command-line tool show it, computed
// from the document. Captions are single-byte text (code page 1252).
struct TreeNode {
  std::string key;        // "P_OBJECT", "AROOT_3", "ALEVEL_3_2", "MMAT_5", ...
  std::string caption;
  std::string parentKey;  // empty for the six groups
  int depth = 0;          // 0 for groups, 1 for entries, 2 for levels
};

// All nodes in display order: the six groups in their fixed order, each
// followed depth first by its children (sorted by caption, case-insensitively;
// level nodes in mask order).
std::vector<TreeNode> BuildContentTree(const CCRPFile& doc);

// The order of children within a group: by caption, case-insensitively, ties by key position.
bool CaptionLess(const TreeNode& a, const TreeNode& b);

// "07" for 7, "42" for 42, "100" for 100; the value is taken as a signed 16-bit number.
std::string FormatIndex(int32_t Value);

// Captions of single nodes, as the tree builds them.
std::string ObjectCaption(const CEntry& object);
std::string MaterialCaption(const CEntry& material);
std::string TextureCaption(const CEntry& texture);

// Level nodes of one object (1-based position i), in mask order, with their keys.
std::vector<TreeNode> LevelNodes(const CEntry& object, int32_t i);

// A node key taken apart: prefix ("P", "AROOT", "AEFFECT", "ALEVEL", "MMAT",
// "MTEX", "MRM", "MUNK"), the 1-based list position and, for levels, the level number.
struct NodeKey {
  std::string prefix;
  int32_t position = 0;
  int32_t level = 0;
};
std::optional<NodeKey> ParseNodeKey(const std::string& key);
