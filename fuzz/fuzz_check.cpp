// Whatever bytes check meets in a folder, it gives a verdict without crashing:
// open, the saves, every level to glb and back, every texture decoded, and the
// report's fields, on images that open as well as on those that are refused.
#include <cstdlib>

#include "cli/check_file.h"
#include "core/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::ScopedMessageHandler quiet(nullptr);
  const FileCheck c = CheckModelBytes(CSharedBytes::CopyOf({data, size}), true);
  if (c.bytes != size || !c.report.contains("checks")) std::abort();
  if ((c.verdict == FileCheck::Verdict::Ok) != c.reason.empty()) std::abort();
  return 0;
}
