/*
 * Puts an FSH file into one texture entry in memory, then writes the changed model to a path of
 * its own.
 */
#include "exchange/fsh_file.h"
#include "cli/cli.h"

int RunImportFsh(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  CEntry& entry = *doc.Misc.Item(ParsePosition(args[1], doc.Misc.Count(), "Misc entry"));
  if (entry.Id != ids::kTexture) throw CliRefusal{"Misc entry " + args[1] + " is not a texture (\"sf\")"};
  ImportFsh(args[2], entry);
  doc.WriteFile(args[3]);
  return kDone;
}
