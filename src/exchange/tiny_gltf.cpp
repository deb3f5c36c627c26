// The one instance of the glTF library's implementation.
#define TINYGLTF_IMPLEMENTATION
#include "exchange/tiny_gltf.h"
