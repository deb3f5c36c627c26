#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CCRPFile;

// Texture images bound to the materials of an exported model. Which image a
// material uses is not held anywhere we know in the file, so the user says it;
// nothing is guessed.

// "MATERIAL=MISC[:IMAGE]": a material by its name, a texture by its misc
// position from 1, an image by its position from 1 or its 4-character name
// (the first image with a picture when left out).
struct TextureChoice {
  std::string material;  // UTF-8
  int32_t misc = 0;
  std::string image;
};
std::optional<TextureChoice> ParseTextureChoice(std::string_view text);

// A material's image as an exported model carries it.
struct MaterialTexture {
  int32_t material = 0;      // the material number
  std::string imageName;     // "body", for the file names of a .gltf's images
  std::vector<uint8_t> png;  // the full-size picture
  enum class Alpha { kOpaque, kMask, kBlend } alpha = Alpha::kOpaque;
  bool mipmaps = false;  // the image has smaller levels: the sampler may use them
};

// Decodes the chosen images. Raises MeshFormatError naming a material the
// model does not have, a misc entry that is not a texture, an image that is
// not there or cannot be shown.
std::vector<MaterialTexture> ModelTextures(const CCRPFile& doc, const std::vector<TextureChoice>& choices);

// What an export of the whole model writes, for the line that confirms it:
// "5 levels, 2 textures → car.glb" (every level of every object, and the
// textures bound to its materials).
std::string ModelExportSummary(const CCRPFile& doc, size_t textures, const std::string& written);
// The same for one level: "1 level, 1 texture → body.obj".
std::string LevelExportSummary(size_t textures, const std::string& written);
