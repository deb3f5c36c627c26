// Small files that declare far more than they hold, or once tripped a library,
// imported as a user would (brindle-yard-cli import-png / import-dds into a
// texture of the demo model, import-mesh into one of its levels; each a whole
// process): each must be refused within a second and 256 MiB, whatever it
// declares. Prints each file's time and peak memory, and the worst of them
// against those limits.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/crafted_files.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/png_bytes.h"
#include "fixtures/temp_dir.h"
#include "process_runs.h"

namespace {

constexpr double kSecondsLimit = 1.0, kMiBLimit = 256.0;
constexpr int kRuns = 5;

using fixtures::Deflate;
using fixtures::PngChunk;
using fixtures::PngFile;
using fixtures::PngHeader;

struct Crafted {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Crafted> CraftedFiles() {
  std::vector<Crafted> files;
  // 41 bytes: a 1 × 1 header and an IDAT declaring 0x7FFFFFFF bytes.
  std::vector<uint8_t> huge = PngFile({PngChunk("IHDR", PngHeader(1, 1, 8, 6))});
  huge.insert(huge.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
  files.push_back({"idat-0x7fffffff.png", huge});
  files.push_back({"empty-11520x16384.png",
                   PngFile({PngChunk("IHDR", PngHeader(11520, 16384, 8, 6)), PngChunk("IEND", {})})});
  // 23168 × 23168 one-bit pixels of real, all-zero pixel data: 65 KB.
  files.push_back({"zeros-23168x23168.png",
                   PngFile({PngChunk("IHDR", PngHeader(23168, 23168, 1, 0)),
                            PngChunk("IDAT", Deflate(std::vector<uint8_t>(size_t{23168} * (1 + 23168 / 8), 0))),
                            PngChunk("IEND", {})})});
  // The largest picture an image may have, 4000 × 4000 flat, into the demo's 64 × 64 DXT1 body: refused from its size.
  std::vector<uint8_t> rows;
  const std::vector<uint8_t> row(1 + 4000 * 3, 0);
  for (int y = 0; y < 4000; ++y) rows.insert(rows.end(), row.begin(), row.end());
  files.push_back({"flat-4000x4000.png", PngFile({PngChunk("IHDR", PngHeader(4000, 4000, 8, 2)),
                                                  PngChunk("IDAT", Deflate(rows)), PngChunk("IEND", {})})});
  // A DDS header declaring 65535 × 65535 DXT1 with nothing after it.
  std::vector<uint8_t> dds(128, 0);
  const uint32_t fields[][2] = {{4, 124}, {8, 0x1007}, {12, 65535}, {16, 65535}, {76, 32}, {80, 4}, {84, 0x31545844}};
  for (const auto& [at, v] : fields)
    for (int i = 0; i < 4; ++i) dds[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  files.push_back({"dxt1-65535x65535.dds", dds});
  for (const fixtures::CraftedFile& f : fixtures::CraftedMeshFiles()) files.push_back({f.name, f.bytes});
  return files;
}

}  // namespace

int main() {
  fixtures::TempDir dir;
  const std::string demo = dir.Path("demo.crp"), out = dir.Path("out.crp");
  fixtures::WriteBytes(demo, fixtures::BuildCrp(fixtures::DemoSpec()));
  double worstSeconds = 0, worstMiB = 0;
  bool refusedAll = true;
  for (const Crafted& c : CraftedFiles()) {
    const std::string path = dir.Path(c.name);
    fixtures::WriteBytes(path, c.bytes);
    const bool dds = c.name.ends_with(".dds"), png = c.name.ends_with(".png");
    const std::vector<std::string> args =
        png || dds ? std::vector<std::string>{BRINDLE_CLI, dds ? "import-dds" : "import-png", demo, "5", path, out}
                   : std::vector<std::string>{BRINDLE_CLI, "import-mesh", demo, "1", "0", path, out};
    double seconds = 1e9, peak = 0;
    for (int r = 0; r < kRuns; ++r) {
      // A refusal exits with status 1.
      const ProcessRun run = RunProcess(args, true, 1);
      if (run.seconds < 0) refusedAll = false;
      seconds = std::min(seconds, run.seconds < 0 ? 1e9 : run.seconds);
      peak = std::max(peak, run.peakMiB);
    }
    std::printf("%-24s %8zu bytes: refused in %6.1f ms, peak %6.1f MiB\n", c.name.c_str(), c.bytes.size(),
                seconds * 1e3, peak);
    worstSeconds = std::max(worstSeconds, seconds);
    worstMiB = std::max(worstMiB, peak);
  }
  const bool within = refusedAll && worstSeconds <= kSecondsLimit && worstMiB <= kMiBLimit;
  std::printf("\nworst: %.1f ms (limit %.0f ms), %.1f MiB (limit %.0f MiB)%s: %s\n", worstSeconds * 1e3,
              kSecondsLimit * 1e3, worstMiB, kMiBLimit, refusedAll ? "" : ", NOT EVERY FILE WAS REFUSED",
              within ? "within limit" : "OVER LIMIT");
  return within ? 0 : 1;
}
