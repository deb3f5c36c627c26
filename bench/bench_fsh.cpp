// Decoding a 1024 × 1024 DXT1 FSH image with all its mipmaps (reading the
// container, then every level to RGBA) against libsquish decoding the same
// blocks alone into buffers it already has.
// Limit: the whole decode may take at most 1.2 times as long. libsquish spreads
// its work over threads (OpenMP); run with OMP_NUM_THREADS=1 to compare one
// thread with one thread on a shared machine.

#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ratio_reporter.h"
#include "texture/fsh.h"

namespace {

constexpr double kLimit = 1.2;
constexpr int kSide = 1024;
constexpr int kMipmaps = 10;  // down to 1 × 1

// A painted surface: smooth shading, stripes and some noise, so that the
// blocks use every colour index.
texture::Rgba MakePicture() {
  texture::Rgba p{kSide, kSide, {}};
  p.pixels.reserve(size_t{kSide} * kSide * 4);
  uint32_t noise = 12345;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 28) - 8;
      const double shade = 0.6 + 0.4 * std::sin(x / 90.0) * std::cos(y / 70.0);
      const bool stripe = (x / 64 + y / 128) % 5 == 0;
      p.pixels.push_back(static_cast<uint8_t>(std::clamp(int(220 * shade) + grain, 0, 255)));
      p.pixels.push_back(static_cast<uint8_t>(stripe ? 230 : std::clamp(int(40 * shade) + grain, 0, 255)));
      p.pixels.push_back(static_cast<uint8_t>(stripe ? 230 : 30 + (y & 31)));
      p.pixels.push_back(255);
    }
  return p;
}

struct Workload {
  std::vector<uint8_t> file;
  texture::FshFile parsed;
};

const Workload& GetWorkload() {
  static const Workload w = [] {
    Workload w;
    texture::FshSource source;
    source.images.push_back({"big!", texture::PixelKind::DXT1, MakePicture(), kMipmaps, 0, {}});
    w.file = texture::BuildFsh(source);
    w.parsed = texture::ParseFsh(w.file);
    if (w.parsed.images.size() != 1 || w.parsed.images[0].mipmaps != kMipmaps) {
      std::fprintf(stderr, "the FSH file does not read back\n");
      std::abort();
    }
    return w;
  }();
  return w;
}

// The measured side: read the container, decode every level to RGBA.
void DecodeAll(const Workload& w) {
  const texture::FshFile f = texture::ParseFsh(w.file);
  for (int level = 0; level <= kMipmaps; ++level) {
    texture::Rgba p = texture::DecodeImage(f, 0, level);
    benchmark::DoNotOptimize(p.pixels.data());
  }
  benchmark::ClobberMemory();
}

// The limit: libsquish alone, on the same blocks, into buffers it already has.
struct SquishAlone {
  std::vector<std::vector<uint8_t>> out;
  explicit SquishAlone() {
    for (int level = 0; level <= kMipmaps; ++level) {
      const int side = std::max(1, kSide >> level);
      out.emplace_back(size_t(side) * size_t(side) * 4);
    }
  }
  void Run(const Workload& w) {
    const uint8_t* blocks = w.file.data() + w.parsed.images[0].records[0].offset + 16;
    for (int level = 0; level <= kMipmaps; ++level) {
      const int side = std::max(1, kSide >> level);
      squish::DecompressImage(out[size_t(level)].data(), side, side, blocks, squish::kDxt1);
      blocks += texture::LevelBytes(texture::PixelKind::DXT1, side, side);
      benchmark::DoNotOptimize(out[size_t(level)].data());
    }
    benchmark::ClobberMemory();
  }
};

void BM_DecodeFsh(benchmark::State& state) {
  const Workload& w = GetWorkload();
  for (auto _ : state) DecodeAll(w);
}

void BM_SquishAlone(benchmark::State& state) {
  const Workload& w = GetWorkload();
  SquishAlone squish;
  for (auto _ : state) squish.Run(w);
}

// On a busy machine the means swing with whatever else runs; the fastest of
// many alternating rounds shows what each side costs undisturbed.
bool PrintFastestRounds(int rounds) {
  const Workload& w = GetWorkload();
  SquishAlone squish;
  double decode = 1e9, alone = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    DecodeAll(w);
    const auto t1 = std::chrono::steady_clock::now();
    squish.Run(w);
    const auto t2 = std::chrono::steady_clock::now();
    decode = std::min(decode, std::chrono::duration<double, std::milli>(t1 - t0).count());
    alone = std::min(alone, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const double ratio = decode / alone;
  std::printf("fastest of %d alternating rounds: decoding %.2f ms, libsquish alone %.2f ms: %.2fx (limit %.1fx): %s\n",
              rounds, decode, alone, ratio, kLimit, ratio <= kLimit ? "within limit" : "OVER LIMIT");
  return ratio <= kLimit;
}

BENCHMARK(BM_DecodeFsh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SquishAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const Workload& w = GetWorkload();
  std::printf("FSH file: %zu bytes, %s\n", w.file.size(), texture::DescribeImage(w.parsed.images[0]).c_str());

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("BM_DecodeFsh", "BM_SquishAlone", "decoding the FSH image with its mipmaps",
                      "libsquish decoding the same blocks", kLimit);
  return PrintFastestRounds(60) ? 0 : 1;
}
