/*
 * Writes one texture entry as an FSH file, and refuses a misc entry whose Id is not the texture
 * Id.
 */
#include "exchange/fsh_file.h"
#include "cli/cli.h"

int RunExportFsh(std::span<const std::string> args) {
  const CCRPFile doc = LoadDocument(args[0]);
  const CEntry& entry = *doc.Misc.Item(ParsePosition(args[1], doc.Misc.Count(), "Misc entry"));
  if (entry.Id != ids::kTexture) throw CliRefusal{"Misc entry " + args[1] + " is not a texture (\"sf\")"};
  ExportFsh(args[2], entry);
  return kDone;
}
