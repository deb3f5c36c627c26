#include "exchange/arp_file.h"
#include "cli/cli.h"

int RunImportArp(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  const int32_t pos = ParsePosition(args[1], doc.Objects.Count(), "Object");
  CEntry& object = *doc.Objects.Item(pos);
  const std::vector<int32_t> levels = ParseLevels(object, args[2], args[1]);
  // All levels or none: the file is read and checked once, before any level changes.
  CArpFile::ImportAll(args[3], object, levels);
  doc.WriteFile(args[4]);
  return kDone;
}
