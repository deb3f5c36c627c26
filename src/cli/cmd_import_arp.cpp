#include <cstdio>

#include "cli/cli.h"
#include "exchange/arp_file.h"
#include "exchange/level_geometry.h"

int RunImportArp(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  const int32_t pos = ParsePosition(args[1], doc.Objects.Count(), "Object");
  CEntry& object = *doc.Objects.Item(pos);
  const std::vector<int32_t> levels = ParseLevels(object, args[2], args[1]);
  // The file is read and checked once; then each level takes it or is named
  // with its reason, and the command is refused only when none took it.
  const std::vector<std::string> notImported = NotImportedLines(CArpFile::ImportAll(args[3], object, levels));
  doc.WriteFile(args[4]);
  for (const std::string& line : notImported) std::fprintf(stderr, "%s\n", line.c_str());
  return kDone;
}
