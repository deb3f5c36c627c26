#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "document/crp_file.h"

// Times `work` on a document opened afresh from `image` in every iteration;
// the opening is not timed.
template <class Work>
void OnFreshDocuments(benchmark::State& state, const std::vector<uint8_t>& image, Work work) {
  for (auto _ : state) {
    state.PauseTiming();
    CCRPFile doc;
    doc.OpenImage(image);
    state.ResumeTiming();
    benchmark::DoNotOptimize(work(doc));
  }
}
