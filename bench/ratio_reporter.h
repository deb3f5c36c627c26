#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Keeps the real time per iteration of each run, so that a benchmark program
// can print how a measured operation compares with its limit.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        // The fastest of repeated runs: what the machine's other work adds is noise, never the program's cost.
        const double seconds = run.real_accumulated_time / double(run.iterations);
        const auto [it, fresh] = seconds_.emplace(name, seconds);
        if (!fresh) it->second = std::min(it->second, seconds);
      }
  }
  double Seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }
  // Prints "<what> takes R x the time of <limit> (limit L x)" and tells whether it is within.
  // Returns false only when both were measured and the ratio is over the limit.
  bool PrintRatio(const std::string& measured, const std::string& reference, const char* what,
                  const char* referenceWhat, double limit) const {
    const double a = Seconds(measured), b = Seconds(reference);
    if (a <= 0.0 || b <= 0.0) return true;  // filtered out; nothing to compare
    const double ratio = a / b;
    std::printf("\n%s takes %.2fx the time of %s (limit %.1fx): %s\n", what, ratio, referenceWhat, limit,
                ratio <= limit ? "within limit" : "OVER LIMIT");
    return ratio <= limit;
  }
  // A ratio that no limit governs, printed beside one that a limit does.
  void PrintReference(const std::string& measured, const std::string& reference, const char* what,
                      const char* referenceWhat) const {
    const double a = Seconds(measured), b = Seconds(reference);
    if (a <= 0.0 || b <= 0.0) return;
    std::printf("\n%s takes %.2fx the time of %s (for reference: no limit)\n", what, a / b, referenceWhat);
  }

 private:
  std::map<std::string, double> seconds_;
};

// The arguments with every benchmark repeated and the repetitions of all of
// them taking turns in random order, so that a slow moment of a busy machine
// does not fall on one side of a ratio only; RatioReporter keeps the fastest
// of each. Arguments given on the command line come after, and win.
inline std::vector<char*> RepeatedInTurns(int argc, char** argv, int repetitions) {
  static std::string repeat, interleave = "--benchmark_enable_random_interleaving=true";
  repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, {repeat.data(), interleave.data()});
  return args;
}

// The whole main of a program that compares one benchmark with another: each
// repeated in turns with the other, then their ratio against its limit.
inline int RunRatio(int argc, char** argv, const char* measured, const char* reference, const char* what,
                    const char* referenceWhat, double limit, int repetitions = 5) {
  std::vector<char*> args = RepeatedInTurns(argc, argv, repetitions);
  argc = static_cast<int>(args.size());
  benchmark::Initialize(&argc, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio(measured, reference, what, referenceWhat, limit);
  benchmark::Shutdown();
  return 0;
}
