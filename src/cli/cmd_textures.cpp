// The texture commands: a table of every image, PNG export and import of one
// image, and every image of every texture as PNG files.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>

#include "cli/cli.h"
#include "cli/cli_texture.h"
#include "core/raw_data.h"
#include "texture/fsh.h"
#include "texture/png.h"

namespace {

using texture::FshFile;
using texture::FshImage;

CEntry& TextureEntry(CCRPFile& doc, const std::string& misc) {
  CEntry& entry = *doc.Misc.Item(ParsePosition(misc, doc.Misc.Count(), "Misc entry"));
  if (entry.Id != ids::kTexture || !entry.DataAs<CRawData>())
    throw CliRefusal{"Misc entry " + misc + " is not a texture (\"sf\")"};
  return entry;
}

std::span<const uint8_t> Blob(const CEntry& entry) { return entry.DataAs<CRawData>()->GetData(); }

// The name without the NULs that pad it.
std::string ShortName(const FshImage& img) {
  std::string name = img.name;
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

// IMAGE: a 4-character name, or a position from 1; when left out, the first image with a picture.
size_t PickImage(const FshFile& f, std::span<const std::string> args, size_t at, const std::string& misc) {
  if (args.size() <= at) {
    for (size_t i = 0; i < f.images.size(); ++i)
      if (f.images[i].HasPicture()) return i;
    throw CliRefusal{"Texture " + misc + " holds no picture"};
  }
  const std::string& text = args[at];
  for (size_t i = 0; i < f.images.size(); ++i)
    if (text == f.images[i].name || text == ShortName(f.images[i])) return i;
  size_t position = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), position);
  if (ec == std::errc{} && end == text.data() + text.size() && position >= 1 && position <= f.images.size())
    return position - 1;
  throw CliRefusal{"Texture " + misc + " has no image " + text + " (it has " + std::to_string(f.images.size()) +
                   (f.images.size() == 1 ? " image)" : " images)")};
}

std::string KindText(const FshImage& img) {
  if (img.kind) return std::string(texture::KindName(*img.kind));
  return img.palette && img.problem.empty() ? "palette" : "-";
}

// A file name part made of the image name: letters, digits and a few marks; the rest becomes '_'.
std::string FileNamePart(const FshImage& img, size_t position) {
  std::string out;
  for (char c : ShortName(img)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
                       c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? "image" + std::to_string(position + 1) : out;
}

}  // namespace

nlohmann::ordered_json TextureJson(std::span<const uint8_t> blob) {
  using json = nlohmann::ordered_json;
  FshFile f;
  try {
    f = texture::ParseFsh(blob);
  } catch (const BrindleError& e) {
    return {{"error", e.what()}};
  }
  json images = json::array();
  for (const FshImage& img : f.images) {
    json j = {{"name", texture::ImageNameText(img)}};
    if (img.kind) {
      j["kind"] = texture::KindName(*img.kind);
      j["width"] = img.width;
      j["height"] = img.height;
      j["mipmaps"] = img.mipmaps;
    } else {
      j["kind"] = nullptr;
    }
    if (!img.showable) j["reason"] = texture::DescribeImage(img);
    else if (!img.problem.empty()) j["reason"] = img.problem;
    images.push_back(j);
  }
  json out = {{"images", images}};
  if (!f.problems.empty()) out["problems"] = f.problems;
  if (f.wasCompressed) out["compressed"] = true;
  return out;
}

int RunTextures(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  std::string text = "MISC\tINDEX\tIMAGE\tKIND\tSIZE\tMIPMAPS\tNOTE\n";
  for (int32_t m = 1; m <= doc.Misc.Count(); ++m) {
    const CEntry& entry = *doc.Misc.Item(m);
    if (entry.Id != ids::kTexture || !entry.DataAs<CRawData>()) continue;
    const std::string lead = std::to_string(m) + "\t" + std::to_string(entry.Index) + "\t";
    FshFile f;
    try {
      f = texture::ParseFsh(Blob(entry));
    } catch (const BrindleError& e) {
      text += lead + "-\t-\t-\t-\t" + e.what() + "\n";
      continue;
    }
    for (const FshImage& img : f.images) {
      text += lead + texture::ImageNameText(img) + "\t" + KindText(img) + "\t";
      text += img.kind ? std::to_string(img.width) + "x" + std::to_string(img.height) + "\t" +
                             std::to_string(img.mipmaps) + "\t"
                       : "-\t-\t";
      text += img.showable || !img.HasPicture() ? img.problem : texture::DescribeImage(img);
      if (!img.HasPicture() && img.problem.empty()) text += texture::DescribeImage(img);
      text += "\n";
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kDone;
}

int RunExportPng(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  const CEntry& entry = TextureEntry(doc, args[1]);
  const FshFile f = texture::ParseFsh(Blob(entry));
  const size_t image = PickImage(f, args, 3, args[1]);
  texture::WritePng(args[2], texture::DecodeImage(f, image, 0));
  return kDone;
}

int RunImportPng(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  CEntry& entry = TextureEntry(doc, args[1]);
  const FshFile f = texture::ParseFsh(Blob(entry));
  const size_t image = PickImage(f, args, 4, args[1]);
  std::vector<uint8_t> bytes = texture::ReplaceImageFromRgba(Blob(entry), image, texture::ReadPng(args[2]));
  entry.Length = static_cast<int32_t>(bytes.size());
  entry.DataAs<CRawData>()->SetData(std::move(bytes));
  doc.WriteFile(args[3]);
  return kDone;
}

int RunExportTextures(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  // Everything is decoded before the first file is written.
  std::vector<std::pair<std::string, texture::Rgba>> files;
  std::set<std::string> names;
  std::string skipped;
  for (int32_t m = 1; m <= doc.Misc.Count(); ++m) {
    const CEntry& entry = *doc.Misc.Item(m);
    if (entry.Id != ids::kTexture || !entry.DataAs<CRawData>()) continue;
    FshFile f;
    try {
      f = texture::ParseFsh(Blob(entry));
    } catch (const BrindleError& e) {
      skipped += "misc entry " + std::to_string(m) + " skipped: " + e.what() + "\n";
      continue;
    }
    for (size_t i = 0; i < f.images.size(); ++i) {
      const FshImage& img = f.images[i];
      if (!img.HasPicture()) continue;
      if (!img.showable) {
        skipped += "misc entry " + std::to_string(m) + ", image \"" + texture::ImageNameText(img) +
                   "\" skipped: " + img.problem + "\n";
        continue;
      }
      const std::string stem = std::to_string(entry.Index) + "-" + FileNamePart(img, i);
      std::string name = stem + ".png";
      for (int n = 2; names.count(name); ++n) name = stem + "-" + std::to_string(n) + ".png";
      names.insert(name);
      files.emplace_back(name, texture::DecodeImage(f, i, 0));
    }
  }
  const std::filesystem::path dir = args[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir)) throw CliRefusal{"Cannot make the folder " + args[1]};
  for (const auto& [name, picture] : files) texture::WritePng((dir / name).string(), picture);
  std::fputs(skipped.c_str(), stderr);
  return kDone;
}
