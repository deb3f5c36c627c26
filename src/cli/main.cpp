// brindle-yard-cli: the document work of the editor, for batches and scripts.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

constexpr CliCommand kCommands[] = {
    {"tree", "FILE", 1, 1, RunTree},
    {"dump", "FILE", 1, 1, RunDump},
    {"resave", "IN OUT", 2, 2, RunResave},
    {"expand", "IN OUT", 2, 2, RunExpand},
    {"export-arp", "CRP OBJECT LEVEL OUT.arp", 4, 4, RunExportArp},
    {"import-arp", "CRP OBJECT LEVEL|all IN.arp OUT.crp", 5, 5, RunImportArp},
    {"export-fsh", "CRP MISC OUT.fsh", 3, 3, RunExportFsh},
    {"import-fsh", "CRP MISC IN.fsh OUT.crp", 4, 4, RunImportFsh},
    {"textures", "CRP", 1, 1, RunTextures},
    {"export-png", "CRP MISC OUT.png [IMAGE]", 3, 4, RunExportPng},
    {"import-png", "CRP MISC IN.png OUT.crp [IMAGE]", 4, 5, RunImportPng},
    {"export-textures", "CRP DIR", 2, 2, RunExportTextures},
    {"export-mesh", "CRP OBJECT LEVEL OUT", 4, 4, RunExportMesh},
    {"import-mesh", "CRP OBJECT LEVEL|all IN OUT.crp", 5, 5, RunImportMesh},
    {"export-model", "CRP OUT", 2, 2, RunExportModel},
};

int Usage() {
  std::fputs("usage:\n", stderr);
  for (const CliCommand& c : kCommands)
    std::fprintf(stderr, "  brindle-yard-cli %.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.synopsis.size()),
                 c.synopsis.data());
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string name = argv[1];
  for (const CliCommand& c : kCommands) {
    if (c.name != name) continue;
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (static_cast<int>(args.size()) < c.minArgs || static_cast<int>(args.size()) > c.maxArgs) return Usage();
    try {
      return c.run(args);
    } catch (const CliRefusal& r) {
      std::fprintf(stderr, "%s\n", r.message.c_str());
      return kRefused;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return kRefused;
    }
  }
  return Usage();
}
