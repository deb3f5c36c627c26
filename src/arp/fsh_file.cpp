/*
 * Both functions throw BrindleError at once, whatever they are given.
 */
#include "arp/fsh_file.h"

#include "core/errors.h"

void ExportFsh(const std::string&, const CEntry&) { throw BrindleError("not built yet"); }
void ImportFsh(const std::string&, CEntry&) { throw BrindleError("not built yet"); }
