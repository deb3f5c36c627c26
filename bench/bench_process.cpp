// What a user waits for from the command line: resave and expand as whole processes (fork, exec,
// wait4) against dd copying the same bytes, the same work in process against reading and writing
// those bytes, and the peak resident memory of resave against the file size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "document/crp_file.h"
#include "fixtures/compress10fb.h"
#include "fixtures/crp_builder.h"
#include "fixtures/record_bytes.h"
#include "fixtures/temp_dir.h"
#include "platform/expand10fb.h"
#include "platform/file_io.h"
#include "process_run.h"
#include "ratio_reporter.h"

namespace {

constexpr double kTimeLimit = 1.5;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr size_t kModelBytes = size_t{64} << 20;
constexpr size_t kExpandedBytes = (size_t{16} << 20) - 1;  // the most a 3-byte size field holds
constexpr int kObjects = 8;

using Clock = std::chrono::steady_clock;

// A car-like model: kObjects objects of three levels made of 16 x 16-vertex panels (a part each,
// with vertices, damage offsets, normals and texture coordinates), about a quarter of the bytes,
// and DXT1-like textures with their mipmaps for the rest.
struct CarModel {
  fixtures::CrpSpec crp;
  size_t geometryBytes = 0, textureBytes = 0;
  int vertices = 0, parts = 0, textures = 0;
};

uint16_t Rgb565(float r, float g, float b) {
  auto q = [](float v, int top) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * float(top))); };
  return static_cast<uint16_t>(q(r, 31) << 11 | q(g, 63) << 5 | q(b, 31));
}

// Blocks as an encoder makes them from painted metal: end colours follow a smooth picture, indices
// run across each block as a gradient with an eighth of their bits flipped by detail.
std::vector<uint8_t> TextureBlob(int size, uint32_t seed) {
  std::mt19937 rng(seed);
  const float phase = float(seed % 97) * 0.37f;
  std::vector<uint8_t> out;
  for (int s = size; s >= 4; s /= 2) {
    const int blocks = s / 4;
    for (int by = 0; by < blocks; ++by)
      for (int bx = 0; bx < blocks; ++bx) {
        const float u = float(bx) / float(blocks), v = float(by) / float(blocks);
        const float shade = 0.5f + 0.25f * std::sin(u * 9.0f + phase) + 0.25f * std::cos(v * 7.0f - phase);
        const uint16_t colours[2] = {Rgb565(shade, shade * 0.6f, 0.3f), Rgb565(shade * 0.7f, shade * 0.4f, 0.2f)};
        const uint32_t indices = 0x78787878u ^ (rng() & rng() & rng());
        const size_t at = out.size();
        out.resize(at + 8);
        std::memcpy(out.data() + at, colours, 4);
        std::memcpy(out.data() + at + 4, &indices, 4);
      }
  }
  return out;
}

// One level: `panels` panels of a curved body side, each drawn by one part.
void AddLevel(std::vector<fixtures::EntrySpec> &subs, int level, int panels, std::mt19937 &rng, CarModel &m) {
  using namespace fixtures;
  std::uniform_real_distribution<float> noise(-1e-3f, 1e-3f);
  std::vector<V4> pos, nrm, dmg;
  std::vector<V2> uv;
  std::vector<uint8_t> tris;
  for (int j = 0; j < 15; ++j)
    for (int i = 0; i < 15; ++i) {
      const int a = j * 16 + i, b = a + 1, c = a + 16, d = c + 1;
      for (int k : {a, b, d, a, d, c}) tris.push_back(static_cast<uint8_t>(k));
    }
  const std::vector<uint8_t> reversed(tris.rbegin(), tris.rend());
  for (int p = 0; p < panels; ++p) {
    const int first = static_cast<int>(pos.size());
    const float x0 = float(p % 8) * 0.5f - 2.0f, z0 = float(p / 8 % 8) * 0.25f - 1.0f;
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) {
        const float x = x0 + float(i) * (0.5f / 15), z = z0 + float(j) * (0.25f / 15), angle = z * 1.5f;
        pos.push_back({x + noise(rng), 0.6f + 0.4f * std::cos(angle) + noise(rng), z + noise(rng), 1});
        nrm.push_back({0, std::cos(angle), std::sin(angle), 0});
        uv.push_back({float(i) / 15, float(j) / 15});
        dmg.push_back(x > 1.4f ? V4{-0.25f * (x - 1.4f), -0.1f, 0, 0} : V4{0, 0, 0, 0});
      }
    PartSpec ps;
    ps.materialIndex = static_cast<int16_t>(p % 4);
    ps.sphere[0] = x0 + 0.25f, ps.sphere[2] = z0 + 0.125f, ps.sphere[3] = 0.3f;
    ps.info = {{0x1A, first * 16, 256 * 16, 0, static_cast<int16_t>(level), 0},
               {0, first * 16, 256 * 16, 1, static_cast<int16_t>(level), 0},
               {3, first * 8, 256 * 8, 2, static_cast<int16_t>(level), 0}};
    ps.indexRows = {{0, 0x4976, 0}, {1, 0x4975, static_cast<int32_t>(tris.size())}};
    ps.blobs = {tris, reversed};
    subs.push_back(EntrySpec::Indexed(Id("pr"), level * 4096 + p, PartBytes(ps), static_cast<int32_t>(tris.size())));
  }
  const auto n = static_cast<int32_t>(pos.size());
  subs.push_back(EntrySpec::Indexed(Id("nm"), level, Vec4Bytes(nrm), n));
  auto transform = Identity();
  transform[13] = 0.05f * float(level);
  subs.push_back(EntrySpec::Indexed(Id("tr"), level, MatrixBytes(transform), 16));
  subs.push_back(EntrySpec::Indexed(Id("uv"), level, Vec2Bytes(uv), n));
  subs.push_back(EntrySpec::Indexed(Id("vt"), level, Vec4Bytes(pos), n));
  subs.push_back(EntrySpec::Indexed(Id("vt"), level + 32768, Vec4Bytes(dmg), n));
  m.vertices += n;
  m.parts += panels;
}

// About `bytes` bytes, never more: geometry first, then textures from 2048 x 2048 down until the
// bytes are used up.
CarModel MakeCarModel(size_t bytes) {
  using namespace fixtures;
  CarModel m;
  std::mt19937 rng(2024);
  constexpr size_t kPanelBytes = 17600;  // vertex lists and part of one panel, about
  const int k = std::max(1, static_cast<int>(bytes / 4 / (kObjects * 7 * kPanelBytes)));
  for (int o = 0; o < kObjects; ++o) {
    BaseSpec base;
    base.geomIndex = static_cast<uint8_t>(o);
    base.typeIndex = 4;
    base.levels = {0, 1, 2};
    const std::string name = "part" + std::to_string(o);
    std::vector<EntrySpec> subs = {
        EntrySpec::Data(Id("Base"), BaseBytes(base), 1),
        EntrySpec::Data(Id("Name"), Bytes().text(name, name.size() + 1), static_cast<int32_t>(name.size() + 1))};
    for (int level = 0; level < 3; ++level) AddLevel(subs, level, k << (2 - level), rng, m);
    m.crp.objects.push_back(EntrySpec::Container(Id("Arti"), std::move(subs)));
  }
  m.geometryBytes = BuildCrp(m.crp).size();
  size_t left = bytes - std::min(bytes, m.geometryBytes + 16384);  // room for records and alignment
  for (int size = 2048; size >= 64; size /= 2) {
    const size_t blob = size_t(size) * size_t(size) / 2 * 4 / 3;  // with mipmaps, to within a few bytes
    while (left >= blob + 64) {
      const int32_t index = m.textures++;
      auto pixels = TextureBlob(size, static_cast<uint32_t>(index));
      left -= pixels.size() + 64;
      m.textureBytes += pixels.size();
      m.crp.misc.push_back(
          EntrySpec::Indexed(Id("mt"), index, MaterialBytes("paint" + std::to_string(index), index), 1));
      m.crp.misc.push_back(EntrySpec::Indexed(Id("sf"), index, std::move(pixels), 1));
    }
  }
  return m;
}

struct ResaveWorkload {
  fixtures::TempDir dir;
  std::string in = dir.Path("car.crp"), out = dir.Path("out.crp"), copy = dir.Path("copy.crp");
  size_t size = 0;
  CarModel model;
  ResaveWorkload() {
    model = MakeCarModel(kModelBytes);
    const auto image = fixtures::BuildCrp(model.crp);
    size = image.size();
    fixtures::WriteBytes(in, image);
    model.crp = {};  // this program should hold little when it forks
  }
};

// A compressed car model whose expanded image is kExpandedBytes (zero padding at the end).
struct ExpandWorkload {
  fixtures::TempDir dir;
  std::string packed = dir.Path("car10fb.crp"), expanded = dir.Path("car.crp"), out = dir.Path("out.crp"),
              copy = dir.Path("copy.crp");
  size_t packedSize = 0;
  ExpandWorkload() {
    auto image = fixtures::BuildCrp(MakeCarModel(kExpandedBytes).crp);
    image.resize(kExpandedBytes);
    const auto bytes = fixtures::Compress10FB(image);
    if (Decompress(bytes) != image) {
      std::fprintf(stderr, "round trip failed\n");
      std::abort();
    }
    packedSize = bytes.size();
    fixtures::WriteBytes(packed, bytes);
    fixtures::WriteBytes(expanded, image);
  }
};

double Timed(const std::function<void()> &work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One benchmark: `run` does the work once and returns its seconds (negative: failed); `out` is
// removed between runs, untimed, so that every run creates its file. A process's highest peak is
// kept in *peakMiB and shown as a counter, with its limit when there is one.
void Register(const char *name, const std::string &out, std::function<double()> run, const double *peakMiB = nullptr,
              double limitMiB = 0) {
  benchmark::RegisterBenchmark(name,
                               [out, run, peakMiB, limitMiB](benchmark::State &state) {
                                 for (auto _ : state) {
                                   const double seconds = run();
                                   if (seconds < 0) {
                                     state.SkipWithError("the run failed");
                                     break;
                                   }
                                   state.SetIterationTime(seconds);
                                   std::filesystem::remove(out);
                                 }
                                 if (peakMiB) state.counters["peak_MiB"] = *peakMiB;
                                 if (limitMiB > 0) {
                                   state.counters["limit_MiB"] = limitMiB;
                                   state.counters["peak/limit"] = *peakMiB / limitMiB;
                                 }
                               })
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
}

// A child process per run.
void RegisterProcess(const char *name, const std::string &out, std::vector<std::string> argv, double *peakMiB,
                     double limitMiB = 0) {
  Register(
      name, out,
      [argv, peakMiB] {
        const ProcessRun r = RunProcess(argv);
        *peakMiB = std::max(*peakMiB, r.peakMiB);
        return r.seconds;
      },
      peakMiB, limitMiB);
}

}  // namespace

int main(int argc, char **argv) {
  // Every large block is newly mapped and given back when freed, so that the in-process runs pay
  // for fresh pages as a process does, and this program stays small when it forks.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const ResaveWorkload r;
  const ExpandWorkload x;
  const std::string cli = BRINDLE_CLI;
  std::printf(
      "model: %zu bytes (%.1f MiB): %d objects of 3 levels, %d "
      "vertices in %d parts (%.1f MiB, %.0f %%); "
      "%d textures (%.1f MiB, %.0f %%)\n",
      r.size, double(r.size) / kMiB, kObjects, r.model.vertices, r.model.parts, double(r.model.geometryBytes) / kMiB,
      100.0 * double(r.model.geometryBytes) / double(r.size), r.model.textures, double(r.model.textureBytes) / kMiB,
      100.0 * double(r.model.textureBytes) / double(r.size));
  std::printf("compressed model: %zu bytes, expands to %zu bytes (%.2fx)\n", x.packedSize, kExpandedBytes,
              double(kExpandedBytes) / double(x.packedSize));

  double resavePeak = 0, modelDdPeak = 0, expandPeak = 0, expandedDdPeak = 0;
  const double fileMiB = double(r.size) / kMiB, peakLimit = 1.3 * fileMiB + 40.0;
  RegisterProcess("resave_process", r.out, {cli, "resave", r.in, r.out}, &resavePeak, peakLimit);
  RegisterProcess(
      "dd_model", r.copy,
      {"dd", "if=" + r.in, "of=" + r.copy, "bs=" + std::to_string(r.size), "count=1", "iflag=fullblock", "status=none"},
      &modelDdPeak);
  RegisterProcess("expand_process", x.out, {cli, "expand", x.packed, x.out}, &expandPeak);
  RegisterProcess("dd_expanded", x.copy,
                  {"dd", "if=" + x.expanded, "of=" + x.copy, "bs=" + std::to_string(kExpandedBytes), "count=1",
                   "iflag=fullblock", "status=none"},
                  &expandedDdPeak);
  Register("open_save", r.out, [&r] {
    return Timed([&r] {
      CCRPFile doc;
      if (!doc.OpenFile(r.in)) {
        std::fprintf(stderr, "%s\n", doc.RefusalText().c_str());
        std::abort();
      }
      doc.WriteFile(r.out);
    });
  });
  Register("read_write_model", r.copy,
           [&r] { return Timed([&r] { fixtures::WriteBytes(r.copy, ReadWholeFile(r.in)); }); });
  // What the expand command does: the packed file into a shared block, expanded into another, written out.
  Register("expand", x.out, [&x] {
    return Timed([&x] { AtomicWriteFile(x.out, DecompressShared(ReadFileBytes(x.packed).Span()).Span()); });
  });
  Register("read_write_expanded", x.copy,
           [&x] { return Timed([&x] { fixtures::WriteBytes(x.copy, ReadWholeFile(x.expanded)); }); });

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bool within = reporter.PrintRatio("resave_process", "dd_model", "resave (process)", "dd of the file", kTimeLimit);
  within &=
      reporter.PrintRatio("expand_process", "dd_expanded", "expand (process)", "dd of the expanded file", kTimeLimit);
  within &= reporter.PrintRatio("open_save", "read_write_model", "open+save (in process)", "read+write of the file",
                                kTimeLimit);
  within &= reporter.PrintRatio("expand", "read_write_expanded", "expand+write (in process)",
                                "read+write of the expanded file", kTimeLimit);
  if (resavePeak > 0) {
    const double ratio = resavePeak / peakLimit;
    std::printf(
        "\nresave peaks at %.1f MiB for a %.1f MiB file: %.2fx the "
        "limit (1.3 x file + 40 MiB = %.1f MiB): %s\n",
        resavePeak, fileMiB, ratio, peakLimit, ratio <= 1.0 ? "within limit" : "OVER LIMIT");
    std::printf(
        "  dd of the file peaks at %.1f MiB; expand at %.1f MiB, dd of "
        "its output at %.1f MiB\n",
        modelDdPeak, expandPeak, expandedDdPeak);
    within &= ratio <= 1.0;
  }
  return within ? 0 : 1;
}
