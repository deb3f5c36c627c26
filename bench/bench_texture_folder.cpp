// A texture folder round trip: a model with one 1024 × 1024 DXT1 texture (10
// mipmaps) exported as a folder and imported back, as PNG and as DDS, in
// process and as whole brindle-yard-cli processes; and export-textures of a
// model of eight textures on all cores against the same work on one.
//
// Limits, each against the work the step cannot skip:
//   import of an unedited PNG folder   1.5 x reading the PNG and decoding the image it is compared with
//   export of the texture as PNG       1.3 x decoding the image, encoding the PNG and writing the file
//   export of eight textures           0.75 x the same work one texture after the other (2 cores or more)
// The other figures (DDS, a painted picture re-encoded, the processes) are printed for the record.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "core/raw_data.h"
#include "document/crp_file.h"
#include "platform/file_io.h"
#include "exchange/texture_folder.h"
#include "fixtures/crp_builder.h"
#include "fixtures/temp_dir.h"
#include "process_runs.h"
#include "ratio_reporter.h"
#include "texture/fsh.h"
#include "texture/png.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;

// A painted surface: smooth shading, stripes and grain, so that the blocks use every colour index.
texture::Rgba Painted(int side, int seed) {
  texture::Rgba p{side, side, {}};
  p.pixels.reserve(size_t(side) * size_t(side) * 4);
  uint32_t noise = 12345u + uint32_t(seed);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 28) - 8;
      const double shade = 0.6 + 0.4 * std::sin(x / 90.0 + seed) * std::cos(y / 70.0);
      const bool stripe = (x / 64 + y / 128 + seed) % 5 == 0;
      p.pixels.push_back(static_cast<uint8_t>(std::clamp(int(220 * shade) + grain, 0, 255)));
      p.pixels.push_back(static_cast<uint8_t>(stripe ? 230 : std::clamp(int(40 * shade) + grain, 0, 255)));
      p.pixels.push_back(static_cast<uint8_t>(stripe ? 230 : 30 + (y & 31)));
      p.pixels.push_back(255);
    }
  return p;
}

// A model whose misc list holds `count` textures of one DXT1 image each, with every mipmap.
std::vector<uint8_t> TextureModel(int count, int side) {
  fixtures::CrpSpec model;
  for (int i = 0; i < count; ++i) {
    texture::FshSource s;
    s.images.push_back({"img" + std::to_string(i), texture::PixelKind::DXT1, Painted(side, i),
                        static_cast<int>(std::log2(side)), 0, {}});
    model.misc.push_back(fixtures::EntrySpec::Indexed(fixtures::Id("sf"), i, texture::BuildFsh(s), 1));
  }
  return fixtures::BuildCrp(model);
}

CCRPFile Open(const std::string& path) {
  CCRPFile doc;
  if (!doc.OpenFile(path)) {
    std::fprintf(stderr, "%s\n", doc.RefusalText().c_str());
    std::abort();
  }
  return doc;
}

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Workload {
  fixtures::TempDir dir;
  std::string crp = dir.Path("one.crp"), many = dir.Path("eight.crp"), out = dir.Path("out.crp");
  std::string png = dir.Path("png"), dds = dir.Path("dds"), painted = dir.Path("painted"), scratch = dir.Path("scratch");
  CCRPFile doc, eight;
  Workload() {
    fixtures::WriteBytes(crp, TextureModel(1, 1024));
    fixtures::WriteBytes(many, TextureModel(8, 512));
    doc = Open(crp);
    eight = Open(many);
    ExportTextureFolder(doc, png, false);
    ExportTextureFolder(doc, dds, true);
    // One pixel painted over: the image is encoded again, with its mipmaps.
    ExportTextureFolder(doc, painted, false);
    texture::Rgba picture = texture::ReadPng(painted + "/1-img0.png");
    picture.pixels[0] ^= 0xFF;
    texture::WritePng(painted + "/1-img0.png", picture);
  }
  std::span<const uint8_t> Blob(const CCRPFile& d, int32_t misc) const {
    return TextureEntryAt(d, misc)->DataAs<CRawData>()->GetData();
  }
};

Workload& Get() {
  static Workload w;
  return w;
}

// Decoding every image, encoding its PNG and writing it as every output is
// written, one after the other on this thread: export's own work.
void DecodeEncodeWriteSerially(const CCRPFile& doc) {
  const std::string dir = Get().dir.Path("serial");
  std::filesystem::create_directories(dir);
  for (int32_t m = 1; m <= doc.Misc.Count(); ++m) {
    const texture::FshFile f = texture::ParseFsh(Get().Blob(doc, m));
    AtomicWriteFile(dir + "/" + std::to_string(m) + ".png", texture::EncodePng(texture::DecodeImage(f, 0, 0)));
  }
}

// What an import must do to know the picture is unchanged: read the PNG and decode the image.
void ReadAndDecode() {
  Workload& w = Get();
  const texture::Rgba picture = texture::ReadPng(w.png + "/1-img0.png");
  const texture::Rgba image = texture::DecodeImage(texture::ParseFsh(w.Blob(w.doc, 1)), 0, 0);
  benchmark::DoNotOptimize(picture == image);
}

struct Step {
  const char* name;
  std::function<void()> run;
};

std::vector<Step> Steps() {
  Workload& w = Get();
  return {
      {"export_png", [&w] { ExportTextureFolder(w.doc, w.scratch, false); }},
      {"export_dds", [&w] { ExportTextureFolder(w.doc, w.scratch, true); }},
      {"decode_encode_write_png", [&w] { DecodeEncodeWriteSerially(w.doc); }},
      {"import_unchanged_png", [&w] { benchmark::DoNotOptimize(PlanTextureFolderImport(w.doc, w.png).files); }},
      {"import_unchanged_dds", [&w] { benchmark::DoNotOptimize(PlanTextureFolderImport(w.doc, w.dds).files); }},
      {"read_png_decode_image", [] { ReadAndDecode(); }},
      {"import_painted_png", [&w] { benchmark::DoNotOptimize(PlanTextureFolderImport(w.doc, w.painted).files); }},
      {"export_eight_all_cores", [&w] { ExportTextureFolder(w.eight, w.scratch, false); }},
      {"decode_encode_write_eight_one_core", [&w] { DecodeEncodeWriteSerially(w.eight); }},
  };
}

// On a shared machine the means swing with whatever else runs; the fastest of
// alternating rounds shows what each step costs undisturbed.
std::map<std::string, double> FastestRounds() {
  std::map<std::string, double> fastest;
  const std::vector<Step> steps = Steps();
  for (int r = 0; r < kRounds; ++r)
    for (const Step& s : steps) {
      const double t = Seconds(s.run);
      fastest[s.name] = r == 0 ? t : std::min(fastest[s.name], t);
    }
  return fastest;
}

bool PrintLimit(const std::map<std::string, double>& t, const char* measured, const char* reference, const char* what,
                double limit) {
  const double ratio = t.at(measured) / t.at(reference);
  std::printf("%s: %.1f ms against %.1f ms, %.2fx (limit %.2fx): %s\n", what, t.at(measured) * 1e3,
              t.at(reference) * 1e3, ratio, limit, ratio <= limit ? "within limit" : "OVER LIMIT");
  return ratio <= limit;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Workload& w = Get();
  std::printf("model: one texture, %s, %zu bytes; folder: %ju bytes of PNG, %ju bytes of DDS\n",
              texture::DescribeImage(texture::ParseFsh(w.Blob(w.doc, 1)).images[0]).c_str(), w.Blob(w.doc, 1).size(),
              std::uintmax_t(std::filesystem::file_size(w.png + "/1-img0.png")),
              std::uintmax_t(std::filesystem::file_size(w.dds + "/1-img0.dds")));

  for (const Step& s : Steps())
    benchmark::RegisterBenchmark(s.name, [run = s.run](benchmark::State& state) {
      for (auto _ : state) run();
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  // The whole round trip as a user runs it.
  const std::string cli = BRINDLE_CLI;
  double peak = 0;
  const std::vector<std::pair<const char*, std::vector<std::string>>> processes = {
      {"process_export_png", {cli, "export-textures", w.crp, w.scratch}},
      {"process_import_unchanged_png", {cli, "import-textures", w.crp, w.png, w.out}},
      {"process_import_painted_png", {cli, "import-textures", w.crp, w.painted, w.out}},
      {"process_export_dds", {cli, "export-textures", w.crp, w.scratch, "--dds"}},
      {"process_import_unchanged_dds", {cli, "import-textures", w.crp, w.dds, w.out}},
      {"process_resave", {cli, "resave", w.crp, w.out}},
  };
  for (const auto& [name, args] : processes)
    benchmark::RegisterBenchmark(name, [args = args, &peak](benchmark::State& state) {
      double most = 0;
      for (auto _ : state) {
        const ProcessRun r = RunProcess(args);
        if (r.seconds < 0) {
          state.SkipWithError("the run failed");
          break;
        }
        state.SetIterationTime(r.seconds);
        most = std::max(most, r.peakMiB);
      }
      state.counters["peak_MiB"] = most;
      peak = std::max(peak, most);
    })->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nhighest peak memory of a process: %.1f MiB\n", peak);

  const std::map<std::string, double> t = FastestRounds();
  std::printf("\nfastest of %d alternating rounds, in process:\n", kRounds);
  for (const auto& [name, seconds] : t) std::printf("  %-36s %8.1f ms\n", name.c_str(), seconds * 1e3);
  bool within = PrintLimit(t, "import_unchanged_png", "read_png_decode_image",
                           "import of the unedited PNG folder against reading the PNG and decoding the image", 1.5);
  within &= PrintLimit(t, "export_png", "decode_encode_write_png",
                       "export of the texture as PNG against decoding it, encoding the PNG and writing it", 1.3);
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores >= 2)
    within &= PrintLimit(t, "export_eight_all_cores", "decode_encode_write_eight_one_core",
                         ("export of eight textures on " + std::to_string(cores) +
                          " cores against the same work on one")
                             .c_str(),
                         0.75);
  return within ? 0 : 1;
}
