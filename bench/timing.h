// How every benchmark here is timed: the clock runs around the measured call alone, so that what a
// case must redo before each iteration (giving the object back its rest points, releasing the last
// table) is not counted, and every peer of a case is timed the same way.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <string>

namespace bench {

// Where a benchmark leaves what it computed, so that the computation cannot be left out. (Google
// Benchmark's DoNotOptimize is not used on values: in this version, with GCC, it can overwrite the
// value it is given.)
inline volatile double sink = 0.0;

// While it lives, the calling thread (and every thread or process it starts) may run on every core,
// even where the benchmark was pinned to one for its single-threaded peers; then it is pinned again.
class OnEveryCore {
 public:
  OnEveryCore() {
    kept = sched_getaffinity(0, sizeof pinned, &pinned) == 0;
    cpu_set_t every;
    CPU_ZERO(&every);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &every);
    if (kept) sched_setaffinity(0, sizeof every, &every);
  }
  ~OnEveryCore() {
    if (kept) sched_setaffinity(0, sizeof pinned, &pinned);
  }
  OnEveryCore(const OnEveryCore&) = delete;
  OnEveryCore& operator=(const OnEveryCore&) = delete;

 private:
  cpu_set_t pinned;
  bool kept = false;
};

// Runs prepare, then body under the clock, once per iteration; reports the points per second.
template <class Prepare, class Body>
void TimeEach(benchmark::State& state, int points, Prepare prepare, Body body) {
  using Clock = std::chrono::steady_clock;
  double total = 0.0;
  for (auto _ : state) {
    prepare();
    const Clock::time_point start = Clock::now();
    body();
    const Clock::time_point stop = Clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  if (total > 0.0) state.counters["points/s"] = static_cast<double>(points) * static_cast<double>(state.iterations()) / total;
}

// The name of one peer's benchmark of a case: group/peer/n:N/B:B. The report reads it back.
inline std::string CaseName(const char* group, const char* peer, int n, int bones) {
  return std::string(group) + "/" + peer + "/n:" + std::to_string(n) + "/B:" + std::to_string(bones);
}

// Registers fn(state, n, bones) under its case name, timed by hand.
template <class Fn>
void RegisterCase(const char* group, const char* peer, int n, int bones, Fn fn) {
  benchmark::RegisterBenchmark(CaseName(group, peer, n, bones).c_str(),
                               [fn, n, bones](benchmark::State& state) { fn(state, n, bones); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
