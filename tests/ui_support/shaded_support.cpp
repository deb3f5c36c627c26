/*
 * Builds small documents with materials and textures in memory, through the fixture builder and
 * OpenBuilt, so that a refused document comes back as null with the test failed.
 */
#include "shaded_support.h"

namespace views_test {

texture::Rgba FourColours() {
  texture::Rgba p{2, 2, {}};
  for (uint8_t v : {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255}) p.pixels.push_back(v);
  return p;
}

std::vector<uint8_t> FshOf(const std::vector<std::pair<std::string, texture::Rgba>>& images) {
  texture::FshSource source;
  for (const auto& [name, picture] : images) source.images.push_back({name, texture::PixelKind::ARGB8888, picture, 0, 0, {}});
  return texture::BuildFsh(source);
}

std::unique_ptr<CCRPFile> OpenWithMaterials(const ObjectDesc& object, const std::vector<std::string>& materials,
                                            const std::vector<std::vector<uint8_t>>& textures) {
  fixtures::CrpSpec model;
  model.id = fixtures::Id("Car ");
  model.objects.push_back(ObjectEntry(object));
  for (size_t m = 0; m < materials.size(); ++m)
    model.misc.push_back(fixtures::EntrySpec::Indexed(fixtures::Id("mt"), static_cast<int32_t>(m),
                                                      fixtures::MaterialBytes(materials[m], 4), 1));
  // Pushed after the materials because an entry's misc position follows the push order. With two
  // materials, texture 0 has Index 4 but is misc 3.
  for (size_t t = 0; t < textures.size(); ++t)
    model.misc.push_back(fixtures::EntrySpec::Indexed(fixtures::Id("sf"), 4 + static_cast<int32_t>(t), textures[t], 1));
  return OpenBuilt(model);
}

}  // namespace views_test
