// The texture commands: a table of every image, PNG and DDS export and import
// of one image, and every image of every texture as a folder of files and back.
#include <cstdio>
#include <optional>

#include "cli/batch.h"
#include "cli/cli.h"
#include "cli/cli_texture.h"
#include "core/raw_data.h"
#include "exchange/texture_folder.h"
#include "texture/dds.h"
#include "texture/fsh.h"
#include "texture/png.h"

namespace {

using texture::FshFile;
using texture::FshImage;

// Takes a position from 1 and returns a reference into doc, so doc must outlive it. The commands
// that work on one image come through here before they call Blob, which expects a texture's raw
// data.
CEntry& TextureEntry(CCRPFile& doc, const std::string& misc) {
  const int32_t m = ParsePosition(misc, doc.Misc.Count(), "Misc entry");
  if (!TextureEntryAt(doc, m)) throw CliRefusal{"Misc entry " + misc + " is not a texture (\"sf\")"};
  return *doc.Misc.Item(m);
}

// A view of the entry's own bytes, not a copy, so it must not be used after SetData has replaced
// them. The entry must hold CRawData, as the pointer is used without a test.
std::span<const uint8_t> Blob(const CEntry& entry) { return entry.DataAs<CRawData>()->GetData(); }

// IMAGE: a position from 1 or a name; when left out, the first image with a picture.
size_t PickImage(const FshFile& f, std::span<const std::string> args, size_t at, const std::string& misc) {
  // `at` is the index where IMAGE would stand: 3 for the exports and 4 for the imports, which have
  // one operand more. The result counts from 0.
  if (args.size() <= at) {
    for (size_t i = 0; i < f.images.size(); ++i)
      if (f.images[i].HasPicture()) return i;
    throw CliRefusal{"Texture " + misc + " holds no picture"};
  }
  if (const auto image = texture::FindImage(f, args[at])) return *image;
  throw CliRefusal{"Texture " + misc + " has no image " + args[at] + " (it has " + std::to_string(f.images.size()) +
                   (f.images.size() == 1 ? " image)" : " images)")};
}

std::string KindText(const FshImage& img) {
  // Without a pixel kind the column says "palette" for a palette with no problem, and "-" for
  // anything else.
  if (img.kind) return std::string(texture::KindName(*img.kind));
  return img.palette && img.problem.empty() ? "palette" : "-";
}

// --allow-any-size and --keep-mipmaps-as-given, taken out of the arguments.
// A PNG file holds no mipmaps to keep.
texture::ReplaceOptions TakePictureOptions(std::vector<std::string>& args, bool mipmapsInFile = true) {
  texture::ReplaceOptions options;
  // The second option is taken just for a DDS file, so an import from PNG does not accept it here.
  const auto given = mipmapsInFile ? TakeOptions(args, {"--allow-any-size", "--keep-mipmaps-as-given"})
                                   : TakeOptions(args, {"--allow-any-size"});
  // The conditional yields the member itself, which is then set. It relies on there being two
  // possible words: whatever is not the first must be the second.
  for (const std::string& o : given)
    (o == "--allow-any-size" ? options.allowAnySize : options.keepMipmapsAsGiven) = true;
  return options;
}

// A size refusal says how to take the picture anyway.
template <class F>
auto SayingHowToTakeAnySize(F&& f) {
  // Just SizeRefusal is reworded; any other exception from f passes through unchanged, and so does
  // its result.
  try {
    return f();
  } catch (const texture::SizeRefusal& e) {
    throw CliRefusal{std::string(e.what()) + " --allow-any-size takes it as it is."};
  }
}

// A picture file into one image of a texture; the report line goes to stderr.
int ImportPicture(std::span<const std::string> given, bool dds) {
  std::vector<std::string> args(given.begin(), given.end());
  const texture::ReplaceOptions options = TakePictureOptions(args, dds);
  // With the options gone there are four operands, or five with IMAGE.
  if (args.size() < 4 || args.size() > 5) throw CliUsage{};
  CCRPFile doc = LoadDocument(args[0]);
  CEntry& entry = TextureEntry(doc, args[1]);
  const FshFile f = texture::ParseFsh(Blob(entry));
  const size_t image = PickImage(f, args, 4, args[1]);
  texture::ImageChange change = SayingHowToTakeAnySize([&] {
    return dds ? texture::ReplaceImageFromDdsFile(Blob(entry), image, args[2], options)
               : texture::ReplaceImageFromPngFile(Blob(entry), image, args[2], options);
  });
  // An unchanged picture leaves the entry's bytes and Length alone. Otherwise both must change
  // together, and the size is read first because the move empties the blob.
  if (!change.report.unchanged) {
    entry.Length = static_cast<int32_t>(change.blob.size());
    entry.DataAs<CRawData>()->SetData(std::move(change.blob));
  }
  doc.WriteFile(args[3]);
  std::fprintf(stderr, "Misc %s, image \"%s\": %s\n", args[1].c_str(), texture::ImageNameText(f.images[image]).c_str(),
               change.report.Text().c_str());
  return kDone;
}

}  // namespace

// Gives an object in either case: just "error" when the blob cannot be parsed, else "images" with
// "problems" and "compressed" added where they apply.
nlohmann::ordered_json TextureJson(std::span<const uint8_t> blob) {
  using json = nlohmann::ordered_json;
  // Declared outside the try so that the code after it can use the parsed file.
  FshFile f;
  try {
    f = texture::ParseFsh(blob);
  } catch (const BrindleError& e) {
    return {{"error", e.what()}};
  }
  json images = json::array();
  for (const FshImage& img : f.images) {
    json j = {{"name", texture::ImageNameText(img)}};
    // An image without a pixel kind has a null "kind" and no size or mipmap keys, so a reader must
    // test "kind" first.
    if (img.kind) {
      j["kind"] = texture::KindName(*img.kind);
      j["width"] = img.width;
      j["height"] = img.height;
      j["mipmaps"] = img.mipmaps;
    } else {
      j["kind"] = nullptr;
    }
    // An image that cannot be shown gets its description as the reason, even if it also has a
    // problem text; a showable one gets the problem, if there is one.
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
    // Entries passed over still count in m, so the MISC column holds the positions that the other
    // texture commands take.
    if (entry.Id != ids::kTexture || !entry.DataAs<CRawData>()) continue;
    // Every row of one texture starts with the same two columns: its position from 1 and its
    // stored Index.
    const std::string lead = std::to_string(m) + "\t" + std::to_string(entry.Index) + "\t";
    FshFile f;
    try {
      f = texture::ParseFsh(Blob(entry));
    } catch (const BrindleError& e) {
      // The four dashes fill IMAGE, KIND, SIZE and MIPMAPS, so the reason lands under NOTE and the
      // table goes on with the next texture.
      text += lead + "-\t-\t-\t-\t" + e.what() + "\n";
      continue;
    }
    for (const FshImage& img : f.images) {
      text += lead + texture::ImageNameText(img) + "\t" + KindText(img) + "\t";
      // Both branches write two columns, as in "256x128", TAB, "8", TAB, so NOTE stays in its
      // place for images without a kind.
      text += img.kind ? std::to_string(img.width) + "x" + std::to_string(img.height) + "\t" +
                             std::to_string(img.mipmaps) + "\t"
                       : "-\t-\t";
      // A picture that cannot be shown gets its description here; all other images get their
      // problem text, which may be empty. The next line fills that gap for an image without a
      // picture, so NOTE stays blank just for a showable picture with no problem.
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
  const texture::Rgba picture = texture::DecodeImage(f, image, 0);
  texture::WritePng(args[2], picture);
  std::fprintf(stderr, "Misc %s, image \"%s\", %d × %d → %s\n", args[1].c_str(),
               texture::ImageNameText(f.images[image]).c_str(), picture.width, picture.height, args[2].c_str());
  return kDone;
}

// The table allows six arguments for this command: five operands with IMAGE, and --allow-any-size.
int RunImportPng(std::span<const std::string> args) { return ImportPicture(args, false); }

int RunExportDds(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  const CEntry& entry = TextureEntry(doc, args[1]);
  const FshFile f = texture::ParseFsh(Blob(entry));
  const size_t image = PickImage(f, args, 3, args[1]);
  // The DDS bytes are made before WriteOutput is called, so an image that cannot be given as DDS
  // stops the command before the output is touched.
  WriteOutput(args[2], texture::ImageAsDds(f, image));
  std::fprintf(stderr, "Misc %s, image \"%s\", %s → %s\n", args[1].c_str(),
               texture::ImageNameText(f.images[image]).c_str(), texture::DescribeImage(f.images[image]).c_str(),
               args[2].c_str());
  return kDone;
}

// The table allows seven arguments here, one more than for a PNG file, to leave room for
// --keep-mipmaps-as-given.
int RunImportDds(std::span<const std::string> args) { return ImportPicture(args, true); }

namespace {

// One model's images into a folder; the lines about images that were
// skipped, and one that says what was written.
std::string ExportTexturesInto(const std::string& crp, const std::string& dir, bool dds) {
  // Each call loads its own model, so the batch form can run several calls side by side.
  const TextureFolderExport result = ExportTextureFolder(LoadDocument(crp), dir, dds);
  std::string lines;
  for (const std::string& line : result.skipped) lines += line + "\n";
  lines += result.Summary(dir) + "\n";
  return lines;
}

}  // namespace

int RunExportTextures(std::span<const std::string> given) {
  std::vector<std::string> args(given.begin(), given.end());
  const std::vector<std::string> operands = TakeOperandsAfterDashes(args);
  const std::optional<std::string> outDir = TakeValueOption(args, "--out-dir");
  // --jobs is taken just in the batch form; a single model goes without it.
  const int jobs = outDir ? TakeJobs(args) : 1;
  const bool dds = !TakeOptions(args, {"--dds"}).empty();
  args.insert(args.end(), operands.begin(), operands.end());
  if (!outDir) {
    if (args.size() != 2) throw CliUsage{};
    std::fputs(ExportTexturesInto(args[0], args[1], dds).c_str(), stderr);
    return kDone;
  }
  // Each model into a folder of its own: DIR/<its name>.
  if (args.empty()) throw CliUsage{};
  // The empty extension goes with output paths that are folders and not files.
  return RunBatch(args, *outDir, "", jobs, [dds](const std::string& input, const std::string& output) {
    return ExportTexturesInto(input, output, dds);
  });
}

int RunImportTextures(std::span<const std::string> given) {
  std::vector<std::string> args(given.begin(), given.end());
  const texture::ReplaceOptions options = TakePictureOptions(args);
  if (args.size() != 3) throw CliUsage{};
  CCRPFile doc = LoadDocument(args[0]);
  // Planning comes first and is the step that refuses a picture's size. If it throws, neither the
  // change to the document nor the write is reached.
  TextureFolderImport plan = SayingHowToTakeAnySize([&] { return PlanTextureFolderImport(doc, args[1], options); });
  ApplyTextureFolderImport(doc, plan);
  doc.WriteFile(args[2]);
  for (const std::string& line : plan.lines) std::fprintf(stderr, "%s\n", line.c_str());
  std::fprintf(stderr, "%s\n", plan.Summary().c_str());
  return kDone;
}
