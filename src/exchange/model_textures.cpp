/*
 * Turns a user's pairing of materials with texture images into PNG pictures for an exported model,
 * and words the line that confirms an export. Parsing a choice looks at its text alone; names and
 * positions are checked against the document later, when the images are decoded, so a well-formed
 * choice can still be refused there with MeshFormatError. The document is only read, and the first
 * choice that fails ends the call with no partial result.
 */
#include "exchange/model_textures.h"

#include <algorithm>

#include "core/entry.h"
#include "core/raw_data.h"
#include "document/crp_file.h"
#include "exchange/mesh_build.h"
#include "exchange/mesh_error.h"
#include "platform/codepage.h"
#include "records/base.h"
#include "records/material.h"
#include "texture/fsh.h"
#include "texture/png.h"

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw MeshFormatError("Cannot use the texture: " + why + "."); }

// At most nine digits keeps the number at 999999999 or less, so std::stoul cannot overflow and the
// result fits an int32_t.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Which image of the file: by position from 1 or by name; the first with a picture when none is named.
size_t FindImage(const texture::FshFile& fsh, const std::string& image, int32_t misc) {
  const std::string where = "misc entry " + std::to_string(misc);
  if (image.empty()) {
    for (size_t i = 0; i < fsh.images.size(); ++i)
      if (fsh.images[i].HasPicture()) return i;
    Refuse(where + " holds no image with a picture");
  }
  // Digits are taken as a position before names are tried: "0002" means the second image, even if
  // another image bears that name.
  if (AllDigits(image)) {
    const size_t n = std::stoul(image);
    if (n < 1 || n > fsh.images.size())
      Refuse(where + " has no image " + image + " (it has " + std::to_string(fsh.images.size()) + ")");
    return n - 1;
  }
  for (size_t i = 0; i < fsh.images.size(); ++i)
    if (fsh.images[i].name == image) return i;
  Refuse(where + " has no image named \"" + image + "\"");
}

MaterialTexture::Alpha AlphaOf(const texture::Rgba& picture, texture::PixelKind kind) {
  bool partial = false, none = false;
  for (size_t i = 3; i < picture.pixels.size(); i += 4) {
    partial = partial || (picture.pixels[i] > 0 && picture.pixels[i] < 255);
    none = none || picture.pixels[i] == 0;
  }
  // One bit of alpha (DXT1, ARGB1555) cuts out; more is blended.
  const bool oneBit = kind == texture::PixelKind::DXT1 || kind == texture::PixelKind::ARGB1555;
  // A single alpha of 128 gives kBlend for ARGB8888 but kMask for DXT1; a picture with just 0 and
  // 255 gives kMask for either kind.
  if (partial && !oneBit) return MaterialTexture::Alpha::kBlend;
  if (partial || none) return MaterialTexture::Alpha::kMask;
  return MaterialTexture::Alpha::kOpaque;
}

}  // namespace

std::optional<TextureChoice> ParseTextureChoice(std::string_view text) {
  // The last '=' splits, so a material name may itself hold one: "a=b=3:body" gives material
  // "a=b", misc 3 and image "body".
  const size_t eq = text.rfind('=');
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  TextureChoice c;
  c.material = std::string(text.substr(0, eq));
  std::string_view rest = text.substr(eq + 1);
  const size_t colon = rest.find(':');
  // Without a colon the count is npos, and substr then takes the whole rest as the misc position.
  const std::string_view misc = rest.substr(0, colon);
  if (!AllDigits(misc)) return std::nullopt;
  c.misc = static_cast<int32_t>(std::stoul(std::string(misc)));
  if (colon != std::string_view::npos) {
    c.image = std::string(rest.substr(colon + 1));
    // "chrome=3:" is refused, not read as "chrome=3", which leaves the image open.
    if (c.image.empty()) return std::nullopt;
  }
  return c;
}

std::vector<MaterialTexture> ModelTextures(const CCRPFile& doc, const std::vector<TextureChoice>& choices) {
  std::vector<MaterialTexture> out;
  for (const TextureChoice& c : choices) {
    std::optional<int32_t> number;
    // The first material entry with the name wins. Its name is converted to UTF-8 first because
    // the choice is in UTF-8, and what is kept is the entry's Index, not its position in the list.
    for (const auto& e : doc.Misc)
      if (e->Id == ids::kMaterial)
        if (const CMaterial* m = e->DataAs<CMaterial>(); m && Cp1252ToUtf8(m->Name) == c.material) {
          number = e->Index;
          break;
        }
    if (!number) Refuse("the model has no material named \"" + c.material + "\"");
    if (c.misc < 1 || c.misc > doc.Misc.Count())
      Refuse("there is no misc entry " + std::to_string(c.misc) + " (the model has " +
             std::to_string(doc.Misc.Count()) + ")");
    const CEntry& entry = *doc.Misc.Item(c.misc);
    const CRawData* blob = entry.DataAs<CRawData>();
    if (entry.Id != ids::kTexture || !blob)
      Refuse("misc entry " + std::to_string(c.misc) + " is not a texture (\"sf\")");
    texture::FshFile fsh;
    try {
      fsh = texture::ParseFsh(blob->GetData());
    } catch (const DamagedFileError& e) {
      Refuse("misc entry " + std::to_string(c.misc) + " cannot be read (" + e.what() + ")");
    }
    const size_t image = FindImage(fsh, c.image, c.misc);
    const texture::FshImage& img = fsh.images[image];
    texture::Rgba picture;
    try {
      picture = texture::DecodeImage(fsh, image, 0);
    } catch (const BrindleError& e) {
      Refuse("image " + std::to_string(image + 1) + " of misc entry " + std::to_string(c.misc) +
             " cannot be shown (" + e.what() + ")");
    }
    // Results follow the order of the choices, one each; a material chosen twice gets two results.
    MaterialTexture& t = out.emplace_back();
    t.material = *number;
    t.imageName = texture::ImageNameText(img);
    t.png = texture::EncodePng(picture);
    // An image without a known kind counts as ARGB8888, so partial alpha in it blends instead of
    // cutting out.
    t.alpha = AlphaOf(picture, img.kind.value_or(texture::PixelKind::ARGB8888));
    t.mipmaps = img.mipmaps > 0;
  }
  return out;
}

namespace {

// The textures that went into the file: glTF carries them, OBJ names them
// beside it; the other formats are written without them, and the line must
// not claim otherwise.
size_t TexturesWritten(size_t textures, const std::string& written) {
  const std::string ext = Extension(written);
  return ext == ".glb" || ext == ".gltf" || ext == ".obj" ? textures : 0;
}

}  // namespace

std::string ModelExportSummary(const CCRPFile& doc, size_t textures, const std::string& written) {
  size_t levels = 0;
  // An object without a base adds no levels to the count.
  for (int32_t i = 1; i <= doc.Objects.Count(); ++i)
    if (const CBase* base = BaseOf(*doc.Objects.Item(i))) levels += base->LevelNumbers().size();
  return Counted(levels, "level") + ", " + Counted(TexturesWritten(textures, written), "texture") +
         " → " + written;
}

std::string LevelExportSummary(size_t textures, const std::string& written) {
  return "1 level, " + Counted(TexturesWritten(textures, written), "texture") + " → " + written;
}
