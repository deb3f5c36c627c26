// Opening and saving a large model against reading and writing the same bytes.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <climits>
#include <cstdio>
#include <string>

#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/record_bytes.h"
#include "fixtures/temp_dir.h"
#include "platform/file_io.h"
#include "ratio_reporter.h"

namespace {

constexpr double kLimit = 2.0;

// 24 objects of 4 levels: vertex lists of 16384 records with damage offsets, normals,
// texture coordinates and 8 parts per level: about 72 MB.
struct Workload {
  fixtures::TempDir dir;
  std::string in = dir.Path("big.crp"), out = dir.Path("out.crp"), copy = dir.Path("copy.crp");
  size_t size = 0;
  Workload() {
    using namespace fixtures;
    CrpSpec model;
    constexpr int kVertices = 16384;
    std::vector<V4> pos(kVertices);
    std::vector<V2> uv(kVertices);
    for (int i = 0; i < kVertices; ++i) {
      pos[static_cast<size_t>(i)] = {float(i % 97), float(i % 13), float(i) * 0.01f, 1};
      uv[static_cast<size_t>(i)] = {float(i % 7) / 7, float(i % 5) / 5};
    }
    const auto pb = Vec4Bytes(pos), ub = Vec2Bytes(uv);
    for (int o = 0; o < 24; ++o) {
      BaseSpec base;
      base.levels = {0, 1, 2, 3};
      std::vector<EntrySpec> subs = {EntrySpec::Data(Id("Base"), BaseBytes(base), 1),
                                     EntrySpec::Data(Id("Name"), Bytes().text("obj", 4), 4)};
      for (int l = 0; l < 4; ++l) {
        for (int p = 0; p < 8; ++p) {
          PartSpec ps;
          ps.info = {{0, p * 256 * 16, 256 * 16, 0, 0, 0}, {0, p * 256 * 8, 256 * 8, 2, 0, 0}};
          ps.indexRows = {{0, 0x4976, 0}};
          ps.blobs = {std::vector<uint8_t>(300, static_cast<uint8_t>(p))};
          subs.push_back(EntrySpec::Indexed(Id("pr"), l * 4096 + p, PartBytes(ps), 300));
        }
        subs.push_back(EntrySpec::Indexed(Id("nm"), l, pb, kVertices));
        subs.push_back(EntrySpec::Indexed(Id("uv"), l, ub, kVertices));
        subs.push_back(EntrySpec::Indexed(Id("vt"), l, pb, kVertices));
        subs.push_back(EntrySpec::Indexed(Id("vt"), l + 32768, pb, kVertices));
      }
      model.objects.push_back(EntrySpec::Container(Id("Arti"), subs));
    }
    const auto image = BuildCrp(model);
    size = image.size();
    WriteBytes(in, image);
  }
};

Workload& Get() {
  static Workload w;
  return w;
}

void BM_OpenSave(benchmark::State& state) {
  Workload& w = Get();
  for (auto _ : state) {
    CCRPFile doc;
    if (!doc.OpenFile(w.in)) state.SkipWithError("open failed");
    doc.WriteFile(w.out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.size));
}

void BM_ReadWrite(benchmark::State& state) {
  Workload& w = Get();
  for (auto _ : state) {
    const auto bytes = ReadWholeFile(w.in);
    AtomicWriteFile(w.copy, bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.size));
}

BENCHMARK(BM_OpenSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Large blocks come from the heap and stay there, so that repeated runs reuse memory the
  // process already has instead of measuring how the machine maps fresh pages (which is very
  // slow on some virtual machines and would hide the work itself). Both sides run under it.
  if (!(argc > 1 && std::string(argv[1]) == "--fresh-memory")) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
  } else {
    --argc, ++argv;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("model: %zu bytes\n", Get().size);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.PrintRatio("BM_OpenSave", "BM_ReadWrite", "open+save", "read+write of the same bytes", kLimit) ? 0
                                                                                                                : 1;
}
