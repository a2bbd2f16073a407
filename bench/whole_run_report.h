// The whole run's report: the console's own lines as each case ends, then one markdown table of the
// cases (wall time, the module's share, the glTF write floor, peak memory against its bound and the
// size check's estimate, output sizes) and the verdict on each target at a million points.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class WholeRunReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;
  // Whether any case failed: the run it measured did not succeed, so its figures are not there.
  bool AnyFailed() const { return failed; }

 private:
  void PrintScaling(std::ostream& out) const;
  struct Result {
    double seconds = 0.0;  // the median where there were repetitions
    std::map<std::string, double> counters;
  };
  std::map<std::pair<std::string, int>, Result> results;  // by peer and n
  std::map<std::pair<std::string, int>, bool> fromMedian;
  bool failed = false;
};

// What a case may take at most: the module's table (a double per point and bone), the host's mesh (its
// points and faces) and 300 MB; and for each modifier instance beyond the run's own, its table and its
// scene's mesh twice (the scene's and the pipeline's copy).
double MemoryBound(int points, int nx, int ny, int bones, double instances);

}  // namespace bench
