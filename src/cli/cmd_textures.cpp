#include "cli/cli.h"

// Placeholder until the command is built.
int RunTextures(std::span<const std::string>) { throw CliRefusal{"This command is not available yet."}; }
int RunExportPng(std::span<const std::string>) { throw CliRefusal{"This command is not available yet."}; }
int RunImportPng(std::span<const std::string>) { throw CliRefusal{"This command is not available yet."}; }
int RunExportTextures(std::span<const std::string>) { throw CliRefusal{"This command is not available yet."}; }
