// Expansion of a 0x10FB image against memcpy of the expanded bytes.
// Limit: expansion may take at most 10 times as long as the memcpy.

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixtures/compress10fb.h"
#include "platform/expand10fb.h"

namespace {

constexpr double kLimit = 10.0;
constexpr size_t kImageBytes = size_t{40} << 20;

// Meshes of 32-byte vertices (position, normal, texture coordinates), the
// kind of payload a model file carries: positions are noisy, normals come
// from a small set, coordinates sit on a grid, and some meshes are instances
// of earlier ones.
std::vector<uint8_t> MakeVertexImage(size_t bytes) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<uint8_t> image;
  image.reserve(bytes + (1 << 20));
  std::vector<size_t> meshStarts;
  while (image.size() < bytes) {
    const size_t vertices = 200 + rng() % 3000;
    if (meshStarts.size() > 4 && rng() % 3 == 0) {
      // An instance: the same vertices again.
      const size_t from = meshStarts[meshStarts.size() - 1 - rng() % std::min<size_t>(meshStarts.size(), 4)];
      const size_t len = std::min(vertices * 32, image.size() - from);
      meshStarts.push_back(image.size());
      for (size_t i = 0; i < len; ++i) image.push_back(image[from + i]);
      continue;
    }
    meshStarts.push_back(image.size());
    const float cx = noise(rng) * 100.0f, cy = noise(rng) * 100.0f, cz = noise(rng) * 100.0f;
    for (size_t v = 0; v < vertices; ++v) {
      const float angle = float(v % 64) * (6.2831853f / 64.0f);
      const float ring = float(v / 64);
      const float n[3] = {std::cos(angle), std::sin(angle), 0.0f};
      const float vertex[8] = {cx + n[0] * 4.0f + noise(rng) * 0.01f,
                               cy + n[1] * 4.0f,
                               cz + ring * 0.5f,
                               n[0],
                               n[1],
                               n[2],
                               float(v % 64) / 64.0f,
                               ring / 32.0f};
      const size_t at = image.size();
      image.resize(at + sizeof vertex);
      std::memcpy(image.data() + at, vertex, sizeof vertex);
    }
  }
  image.resize(bytes);
  return image;
}

struct Workload {
  std::vector<uint8_t> image;
  std::vector<uint8_t> packed;
};

const Workload& GetWorkload() {
  static const Workload w = [] {
    Workload w;
    w.image = MakeVertexImage(kImageBytes);
    w.packed = fixtures::Compress10FB(w.image, {.longSizes = true});
    if (Decompress(w.packed) != w.image) {
      std::fprintf(stderr, "round trip failed\n");
      std::abort();
    }
    return w;
  }();
  return w;
}

// Where the 40 MB output blocks come from. Steady: freed blocks stay in the
// heap and are reused, as in a program that has expanded a file before; the
// limit is checked this way, so that both sides write to memory the process
// already has. Fresh: every block is newly mapped and pays first-touch page
// faults (shown for information; the memcpy side then gets a fresh buffer too).
void UseOutputMemory(bool fresh) {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, fresh ? 64 * 1024 : 1 << 30);
  mallopt(M_TRIM_THRESHOLD, fresh ? 128 * 1024 : 1 << 30);
#else
  (void)fresh;
#endif
}

void BM_Expand(benchmark::State& state) {
  const Workload& w = GetWorkload();
  UseOutputMemory(state.range(0) != 0);
  for (auto _ : state) {
    std::vector<uint8_t> out = Decompress(w.packed);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.image.size()));
}

void BM_MemcpyOutput(benchmark::State& state) {
  const Workload& w = GetWorkload();
  const bool fresh = state.range(0) != 0;
  UseOutputMemory(fresh);
  std::vector<uint8_t> dst(fresh ? 0 : w.image.size());
  for (auto _ : state) {
    if (fresh) dst = std::vector<uint8_t>(w.image.size());
    std::memcpy(dst.data(), w.image.data(), w.image.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.image.size()));
}

BENCHMARK(BM_Expand)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOutput)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const Workload& w = GetWorkload();
  std::printf("image: %zu bytes, compressed: %zu bytes (%.2fx)\n", w.image.size(), w.packed.size(),
              double(w.image.size()) / double(w.packed.size()));

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double expand = reporter.Seconds("BM_Expand/fresh:0"), copy = reporter.Seconds("BM_MemcpyOutput/fresh:0");
  const bool within = reporter.PrintRatio("BM_Expand/fresh:0", "BM_MemcpyOutput/fresh:0", "expansion",
                                          "memcpy of the output", kLimit);
  if (expand <= 0.0 || copy <= 0.0) return 0;
  std::printf("  expansion %.0f MB/s, memcpy %.0f MB/s\n", double(w.image.size()) / expand / 1e6,
              double(w.image.size()) / copy / 1e6);
  const double coldExpand = reporter.Seconds("BM_Expand/fresh:1"), coldCopy = reporter.Seconds("BM_MemcpyOutput/fresh:1");
  if (coldExpand > 0.0 && coldCopy > 0.0)
    std::printf("  into newly mapped memory (information only): expansion %.1f ms, allocate + memcpy %.1f ms, %.2fx\n",
                coldExpand * 1e3, coldCopy * 1e3, coldExpand / coldCopy);
  return within ? 0 : 1;
}
