#pragma once
#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <type_traits>
#include <utility>

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

// The workers when none are asked for: one per core this process may use.
inline int DefaultWorkers() { return tbb::info::default_concurrency(); }

// Keeps the libraries that run their own thread teams (libsquish decodes a DXT
// picture with an OpenMP team) to the calling thread, once per thread: each of
// our workers is already one core's worth, and a team per worker spins on the
// cores the other workers need (three quarters of the time of a check went
// there). Looked up at run time, as it is the libraries that load OpenMP.
inline void OneThreadPerWorker() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  using SetThreads = void (*)(int);
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

// Runs work(i) for every i below n on `workers` threads and hands each result to
// done(i, result) one at a time, in order of i, whatever order the work ends in.
// At most `workers` items are under way at once, so that what the work holds
// (a file's image) is bounded by that many of them; results that wait for
// their turn in done are kept, up to kWaitingPerWorker for each worker, so that
// one long item does not leave the other workers idle behind it. work must not
// throw; an exception from done stops the run and is raised here.
inline constexpr int kWaitingPerWorker = 32;

template <class Work, class Done>
void RunInOrder(size_t n, int workers, Work work, Done done) {
  using Result = std::invoke_result_t<Work&, size_t>;
  using Item = std::pair<size_t, Result>;
  // File images of a few MB each are made and freed over and over: kept in the
  // heap rather than handed back to the system, they cost no fresh pages the
  // next time (a fifth of the time of a check went to page faults otherwise).
  // The heap then holds what the most files in flight held, which it did anyway.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // More workers than cores when asked for: the pool grows to the number given.
  tbb::global_control pool(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(workers));
  tbb::task_arena arena(workers);
  arena.execute([&] {
    size_t next = 0;
    tbb::parallel_pipeline(
        static_cast<size_t>(workers) * kWaitingPerWorker,
        tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order,
                                       [&](tbb::flow_control& control) -> size_t {
                                         if (next == n) control.stop();
                                         return next++;
                                       }) &
            tbb::make_filter<size_t, Item>(tbb::filter_mode::parallel,
                                           [&](size_t i) {
                                             OneThreadPerWorker();
                                             return Item(i, work(i));
                                           }) &
            tbb::make_filter<Item, void>(tbb::filter_mode::serial_in_order,
                                         [&](Item item) { done(item.first, std::move(item.second)); }));
  });
}
