#pragma once
// tinygltf as this project uses it: no images (levels carry none), and quiet
// about warnings in its own code. tiny_gltf.cpp defines TINYGLTF_IMPLEMENTATION
// before including this header, once.
//
// Its JSON is RapidJSON's, several times faster than the default on the long
// strings our extras carry, with an allocator per document so that files are
// read and written on several threads at once. Reading keeps every digit of a
// number and keeps no stack of its own; ReadGltf refuses text that is not
// UTF-8 or is nested deeper than it allows before it gets here (the library's
// own conversion recurses). The writer fails on a number JSON cannot hold:
// ours are never infinite or NaN, and GltfBytes refuses a failed text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_USE_RAPIDJSON
#define TINYGLTF_USE_RAPIDJSON_CRTALLOCATOR
#define TINYGLTF_NO_INCLUDE_RAPIDJSON
#define RAPIDJSON_PARSE_DEFAULT_FLAGS (kParseIterativeFlag | kParseFullPrecisionFlag)
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <tiny_gltf.h>
#pragma GCC diagnostic pop
