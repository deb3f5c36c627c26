/*
 * Both reading functions refuse every input with ArpFormatError, and WriteFile throws
 * BrindleError; none of them touches its arguments.
 */
#include "arp/arp_file.h"

void CArpFile::OpenFile(const std::string&, CEntry&, int32_t) { throw ArpFormatError("Not a valid Arp file!"); }
void CArpFile::ImportAll(const std::string&, CEntry&, const std::vector<int32_t>&) {
  throw ArpFormatError("Not a valid Arp file!");
}
void CArpFile::WriteFile(const std::string&, const CEntry&, int32_t) { throw BrindleError("not built yet"); }
