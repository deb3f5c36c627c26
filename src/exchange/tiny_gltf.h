#pragma once
// tinygltf as this project uses it: no images (levels carry none), and quiet
// about warnings in its own code. tiny_gltf.cpp defines TINYGLTF_IMPLEMENTATION
// before including this header, once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
#pragma GCC diagnostic pop
