// check over a folder like a game's: 2,000 model files of 4 KB to 4 MB (an eighth of them compressed, in nested
// folders) as a whole process with one worker and with one per core, against cat of the same files to /dev/null;
// the same in process against reading the files; and the peak resident memory of each process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cli/check_file.h"
#include "cli/in_order.h"
#include "fixtures/compress10fb.h"
#include "fixtures/game_model.h"
#include "fixtures/temp_dir.h"
#include "platform/file_io.h"
#include "process_runs.h"
#include "ratio_reporter.h"

namespace {

constexpr int kFiles = 2000;
constexpr size_t kLeast = size_t{4} << 10, kMost = size_t{4} << 20;
constexpr double kTimeLimit = 2.0;  // check on every core against cat of the files
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kRuns = 3;  // repetitions of each measure, one run each, the fastest kept

using Clock = std::chrono::steady_clock;

// The folder: sizes spread evenly on a log scale, as a game has many small files and few large ones; a folder per
// fifty files, every eighth file compressed.
struct GameFolder {
  fixtures::TempDir dir;
  std::vector<std::string> files;
  uint64_t bytes = 0, largest = 0;
  int compressed = 0;
  GameFolder() {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> spread(std::log(double(kLeast)), std::log(double(kMost)));
    for (int i = 0; i < kFiles; ++i) {
      const auto size = static_cast<size_t>(std::exp(spread(rng)));
      std::vector<uint8_t> image = fixtures::GameModelImage(size, static_cast<uint32_t>(i));
      if (i % 8 == 7) {
        image = fixtures::Compress10FB(image);
        ++compressed;
      }
      const std::filesystem::path folder = dir.Dir() / ("car" + std::to_string(i / 50));
      std::filesystem::create_directories(folder);
      files.push_back((folder / ("model" + std::to_string(i) + ".crp")).string());
      fixtures::WriteBytes(files.back(), image);
      bytes += image.size();
      largest = std::max<uint64_t>(largest, image.size());
    }
  }
};

double Timed(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = RepeatedInTurns(argc, argv, kRuns);
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const auto made = Clock::now();
  const GameFolder g;
  const int cores = DefaultWorkers();
  std::printf(
      "folder: %d files, %llu bytes (%.1f MiB), %d compressed, the largest %.2f MiB; made in %.1f s; %d cores\n",
      kFiles, static_cast<unsigned long long>(g.bytes), double(g.bytes) / kMiB, g.compressed, double(g.largest) / kMiB,
      std::chrono::duration<double>(Clock::now() - made).count(), cores);
  // Every file is OK before anything is timed.
  {
    const ProcessRun r =
        RunProcess({BRINDLE_CLI, "check", "--jobs", std::to_string(cores), g.dir.Dir().string()}, true);
    if (r.seconds < 0) {
      std::fprintf(stderr, "check finds fault with the generated folder:\n");
      std::system((std::string(BRINDLE_CLI) + " check " + g.dir.Dir().string() + " | grep -v ': OK$' | head").c_str());
      return 1;
    }
  }

  const std::string cli = BRINDLE_CLI, folder = g.dir.Dir().string();
  double peak1 = 0, peakAll = 0, peakReport = 0, catPeak = 0;
  RegisterProcess("check_jobs_1", {cli, "check", "--jobs", "1", folder}, &peak1, 1, "", 0, true);
  RegisterProcess("check_all_cores", {cli, "check", "--jobs", std::to_string(cores), folder}, &peakAll, 1, "", 0,
                  true);
  const std::string report = g.dir.Path("report.json");
  RegisterProcess("check_all_cores_report", {cli, "check", "--jobs", std::to_string(cores), "--report", report, folder},
                  &peakReport, 1, report, 0, true);
  std::vector<std::string> cat = {"cat"};
  cat.insert(cat.end(), g.files.begin(), g.files.end());
  RegisterProcess("cat_files", cat, &catPeak, 1, "", 0, true);
  // In process: the same checks on every core, against reading every file.
  RegisterRuns(
      "check_in_process",
      [&g, cores] {
        return Timed([&g, cores] {
          RunInOrder(
              g.files.size(), cores, [&g](size_t i) { return CheckModelFile(g.files[i], false); },
              [](size_t, FileCheck c) {
                if (c.verdict != FileCheck::Verdict::Ok) std::abort();
              });
        });
      },
      1);
  RegisterRuns(
      "read_in_process",
      [&g, cores] {
        return Timed([&g, cores] {
          RunInOrder(
              g.files.size(), cores, [&g](size_t i) { return ReadFileBytes(g.files[i]).size(); },
              [](size_t, size_t) {});
        });
      },
      1);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto perSecond = [&reporter](const char* name) {
    const double s = reporter.Seconds(name);
    return s > 0 ? double(kFiles) / s : 0.0;
  };
  std::printf("\ncheck: %.0f files/s (%.1f MiB/s) with --jobs 1, %.0f files/s (%.1f MiB/s) with --jobs %d\n",
              perSecond("check_jobs_1"), perSecond("check_jobs_1") * double(g.bytes) / kFiles / kMiB,
              perSecond("check_all_cores"), perSecond("check_all_cores") * double(g.bytes) / kFiles / kMiB, cores);
  bool within = reporter.PrintRatio("check_all_cores", "cat_files", "check on every core (process)",
                                    "cat of the files to /dev/null", kTimeLimit);
  // Beside the limit: the report adds a SHA-256 of every file, and the
  // reference in process does nothing but read the files.
  reporter.PrintReference("check_all_cores_report", "cat_files", "check --report on every core (process)",
                          "cat of the files to /dev/null");
  reporter.PrintReference("check_in_process", "read_in_process", "check on every core (in process)",
                          "reading the files on every core");
  std::printf(
      "\npeak memory: %.1f MiB with --jobs 1, %.1f MiB with --jobs %d, %.1f MiB with --report; cat %.1f MiB "
      "(the largest file %.2f MiB)\n",
      peak1, peakAll, cores, peakReport, catPeak, double(g.largest) / kMiB);
  return within ? 0 : 1;
}
