/*
 * Writes one level of one object as an ARP file, once its position and level number have been
 * parsed.
 */
#include "exchange/arp_file.h"
#include "cli/cli.h"

int RunExportArp(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  const int32_t pos = ParsePosition(args[1], doc.Objects.Count(), "Object");
  const CEntry& object = *doc.Objects.Item(pos);
  const int32_t level = ParseLevel(object, args[2], args[1]);
  CArpFile().WriteFile(args[3], object, level);
  return kDone;
}
