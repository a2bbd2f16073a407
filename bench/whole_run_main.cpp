// The whole run's benchmark (bench/README.md, "The whole run"): the built ossivane-host over grids of
// 10,000 to 1,000,000 points, 16 bones and 100 frames, the skinned default with and without the
// pictures, and the two bakes.
//
//   ossivane_run_bench [Google Benchmark's options]
#include <cstdio>

#include "bench/whole_run.h"
#include "bench/whole_run_report.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  for (const bench::WholeRunCase& c : bench::kWholeRunCases) bench::RegisterWholeRun(c);
  bench::WholeRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A case whose run failed is reported as such by its line, but the table goes without it: the
  // benchmark must not end as if it had measured everything (ctest's smoke run counts on this).
  if (reporter.AnyFailed()) {
    std::fprintf(stderr, "ossivane_run_bench: a case failed, its figures are missing\n");
    return 1;
  }
  return 0;
}
