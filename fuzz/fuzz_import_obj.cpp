// Any bytes as a .obj file into the levels of a small document (see import_mesh.h).
#include "import_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return ImportMeshInput(data, size, ".obj"); }
