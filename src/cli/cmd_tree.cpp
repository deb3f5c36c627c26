/*
 * Prints the content tree, one node per line: two blanks per depth, the key, a TAB, and the
 * caption in UTF-8.
 */
#include <cstdio>

#include "cli/cli.h"
#include "document/content_tree.h"
#include "platform/codepage.h"

int RunTree(std::span<const std::string> args) {
  const CCRPFile doc = LoadDocument(args[0]);
  std::string out;
  for (const TreeNode& n : BuildContentTree(doc))
    out += std::string(2 * static_cast<size_t>(n.depth), ' ') + n.key + "\t" + Cp1252ToUtf8(n.caption) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kDone;
}
