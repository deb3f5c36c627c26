/*
 * Moves geometry between models and 3D files, one level or a whole model at a time. The commands
 * with options copy their arguments, let the Take helpers remove the options, and then count the
 * operands that are left. Each import changes the document in memory, writes it to an output path
 * and prints its report after that. RunExportModel has a single form and a batch form, which hands
 * a load-and-export function to RunBatch.
 */
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "cli/batch.h"
#include "cli/cli.h"
#include "exchange/mesh_exchange.h"
#include "exchange/model_textures.h"

namespace {

// The --texture MATERIAL=MISC[:IMAGE] options, taken out of the arguments.
std::vector<TextureChoice> TakeTextures(std::vector<std::string>& args) {
  std::vector<TextureChoice> out;
  for (const std::string& text : TakeValues(args, "--texture")) {
    const auto choice = ParseTextureChoice(text);
    if (!choice) throw CliUsage{};
    out.push_back(*choice);
  }
  return out;
}

}  // namespace

int RunExportMesh(std::span<const std::string> given) {
  std::vector<std::string> args(given.begin(), given.end());
  const std::vector<TextureChoice> textures = TakeTextures(args);
  // The command table allows up to 64 arguments because options are counted there too; the exact
  // number of operands can be checked once the options are gone.
  if (args.size() != 4) throw CliUsage{};
  const CCRPFile doc = LoadDocument(args[0]);
  const int32_t pos = ParsePosition(args[1], doc.Objects.Count(), "Object");
  const int32_t level = ParseLevel(*doc.Objects.Item(pos), args[2], args[1]);
  ExportLevelFile(args[3], doc, pos, level, textures);
  std::fprintf(stderr, "%s\n", LevelExportSummary(textures.size(), args[3]).c_str());
  return kDone;
}

int RunImportMesh(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  const int32_t pos = ParsePosition(args[1], doc.Objects.Count(), "Object");
  const std::vector<int32_t> levels = ParseLevels(*doc.Objects.Item(pos), args[2], args[1]);
  // All levels or none: nothing changes unless the whole file fits every level.
  const std::string report = ImportLevelsFile(args[3], doc, pos, levels);
  doc.WriteFile(args[4]);
  std::fprintf(stderr, "%s\n", report.c_str());
  return kDone;
}

// The NEW=EXISTING pairs of a repeated option.
std::map<std::string, std::string> TakePairs(std::vector<std::string>& args, const char* option) {
  std::map<std::string, std::string> out;
  for (const std::string& text : TakeValues(args, option)) {
    const size_t eq = text.find('=');
    // Both sides must be there: "=B" and "A=" are wrong usage. The split is at the first '=', so
    // "A=B=C" maps A to "B=C".
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) throw CliUsage{};
    // A NEW given twice keeps the EXISTING given last.
    out[text.substr(0, eq)] = text.substr(eq + 1);
  }
  return out;
}

int RunImportModel(std::span<const std::string> given) {
  std::vector<std::string> args(given.begin(), given.end());
  ModelImportOptions options;
  options.mapMaterials = TakePairs(args, "--map-material");
  options.addMaterials = TakePairs(args, "--add-material");
  options.skipUnmatched = !TakeOptions(args, {"--skip-unmatched"}).empty();
  if (args.size() != 3) throw CliUsage{};
  CCRPFile doc = LoadDocument(args[0]);
  // All levels or none: nothing changes unless every matched level takes its nodes.
  const std::vector<std::string> report = ImportModelFile(args[1], doc, options);
  doc.WriteFile(args[2]);
  for (const std::string& line : report) std::fprintf(stderr, "%s\n", line.c_str());
  return kDone;
}

int RunExportModel(std::span<const std::string> given) {
  std::vector<std::string> args(given.begin(), given.end());
  // These operands are kept apart while the options are taken and joined to args afterwards, so
  // the option helpers do not see them.
  const std::vector<std::string> operands = TakeOperandsAfterDashes(args);
  const std::vector<TextureChoice> textures = TakeTextures(args);
  const std::optional<std::string> outDir = TakeValueOption(args, "--out-dir");
  if (!outDir) {
    args.insert(args.end(), operands.begin(), operands.end());
    if (args.size() != 2) throw CliUsage{};
    const CCRPFile doc = LoadDocument(args[0]);
    ExportModelFile(args[1], doc, textures);
    std::fprintf(stderr, "%s\n", ModelExportSummary(doc, textures.size(), args[1]).c_str());
    return kDone;
  }
  // The dot is added because the formats list extensions with one: "glb" is compared as ".glb".
  const std::string format = "." + TakeValueOption(args, "--format").value_or("glb");
  const int jobs = TakeJobs(args);
  TakeOptions(args, {});
  args.insert(args.end(), operands.begin(), operands.end());
  if (args.empty()) throw CliUsage{};
  const std::vector<MeshFormat> formats = MeshExportFormats();
  // ARP is refused by name, whether or not the list of formats holds it.
  if (format == ".arp" || std::none_of(formats.begin(), formats.end(),
                                       [&](const MeshFormat& f) { return f.extension == format; }))
    throw CliUsage{};
  // Each call loads its own document; the calls share just the texture choices, which are not
  // changed.
  return RunBatch(args, *outDir, format, jobs, [&textures](const std::string& input, const std::string& output) {
    const CCRPFile doc = LoadDocument(input);
    ExportModelFile(output, doc, textures);
    return ModelExportSummary(doc, textures.size(), output) + "\n";
  });
}
