#include "cli/cli.h"

// Placeholder until the command is built.
int RunExportMesh(std::span<const std::string>) { throw CliRefusal{"This command is not available yet."}; }
int RunImportMesh(std::span<const std::string>) { throw CliRefusal{"This command is not available yet."}; }
int RunExportModel(std::span<const std::string>) { throw CliRefusal{"This command is not available yet."}; }
