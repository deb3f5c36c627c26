#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "texture/fsh.h"
#include "views_support.h"

// Documents with materials and textures for the shaded preview's tests.
namespace views_test {

// Two by two pixels: red and green on top, blue and yellow below.
texture::Rgba FourColours();
// An FSH file of 32-bit images, by name.
std::vector<uint8_t> FshOf(const std::vector<std::pair<std::string, texture::Rgba>>& images);

// One object; misc entries: a material per name (numbers 0, 1, ... in this
// order), then a texture entry per blob (Index 4, 5, ...), so that material
// m is misc m + 1 and texture t is misc names.size() + t + 1.
std::unique_ptr<CCRPFile> OpenWithMaterials(const ObjectDesc& object, const std::vector<std::string>& materials,
                                            const std::vector<std::vector<uint8_t>>& textures);

}  // namespace views_test
