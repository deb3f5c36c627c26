// What a user waits for from the command line: resave and expand as whole processes (fork, exec,
// wait4) against dd copying the same bytes, the same work in process against reading and writing
// those bytes, and the peak resident memory of resave against the file size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "document/crp_file.h"
#include "fixtures/compress10fb.h"
#include "fixtures/crp_builder.h"
#include "fixtures/game_model.h"
#include "fixtures/record_bytes.h"
#include "fixtures/temp_dir.h"
#include "platform/expand10fb.h"
#include "platform/file_io.h"
#include "process_runs.h"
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

// About `bytes` bytes, never more: geometry first, then textures from 2048 x 2048 down until the
// bytes are used up.
CarModel MakeCarModel(size_t bytes) {
  using namespace fixtures;
  CarModel m;
  std::mt19937 rng(2024);
  constexpr size_t kPanelBytes = 17600;  // vertex lists and part of one panel, about
  const int k = std::max(1, static_cast<int>(bytes / 4 / (kObjects * 7 * kPanelBytes)));
  for (int o = 0; o < kObjects; ++o) m.crp.objects.push_back(PanelObject(o, k, 16, rng));
  m.parts = kObjects * 7 * k;
  m.vertices = m.parts * 256;
  m.geometryBytes = BuildCrp(m.crp).size();
  size_t left = bytes - std::min(bytes, m.geometryBytes + 16384);  // room for records and alignment
  for (int size = 2048; size >= 64; size /= 2) {
    const size_t blob = size_t(size) * size_t(size) / 2 * 4 / 3;  // with mipmaps, to within a few bytes
    while (left >= blob + 64) {
      const int32_t index = m.textures++;
      auto pixels = DxtBlocks(size, static_cast<uint32_t>(index));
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

// In process: five runs, `out` removed between them.
void Register(const char *name, const std::string &out, std::function<double()> run) {
  RegisterRuns(name, std::move(run), 5, out);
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
  RegisterProcess("resave_process", {cli, "resave", r.in, r.out}, &resavePeak, 5, r.out, peakLimit);
  RegisterProcess(
      "dd_model",
      {"dd", "if=" + r.in, "of=" + r.copy, "bs=" + std::to_string(r.size), "count=1", "iflag=fullblock", "status=none"},
      &modelDdPeak, 5, r.copy);
  RegisterProcess("expand_process", {cli, "expand", x.packed, x.out}, &expandPeak, 5, x.out);
  RegisterProcess("dd_expanded",
                  {"dd", "if=" + x.expanded, "of=" + x.copy, "bs=" + std::to_string(kExpandedBytes), "count=1",
                   "iflag=fullblock", "status=none"},
                  &expandedDdPeak, 5, x.copy);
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
