// The benchmark's report: the console's own lines as each benchmark ends, then the run as markdown
// tables, the evaluation and the table build, one row per case, with every peer's time, the ratios to
// Ossivane and the verdict on each target; then the contact sheet's table and its target, and the host
// program's frame evaluation on several modifier instances at once.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace bench {

class MarkdownReporter : public benchmark::ConsoleReporter {
 public:
  // kernels: the name of the kernel variant the module runs, for the report's heading.
  explicit MarkdownReporter(std::string kernels) : kernels(std::move(kernels)) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Result {
    double seconds = 0.0;  // per iteration, the median where there were repetitions
    std::map<std::string, double> counters;
  };
  using Key = std::tuple<std::string, std::string, int, int>;  // group, peer, n, B

  const Result* Find(const std::string& group, const std::string& peer, int n, int bones) const;
  // r's time per iteration, or null for no result.
  static const double* Seconds(const Result* r);
  // The build's floors of a case added (the pow floor, where there is one, the divide floor and the
  // fresh pages), or 0 where some are missing.
  double FloorsAdded(int n, int bones) const;
  // The pow floor of a case, or none where the case takes no powers.
  const Result* PowFloor(int n, int bones) const;
  void PrintEvaluation(std::ostream& out) const;
  void PrintBuild(std::ostream& out) const;
  void PrintTargets(std::ostream& out) const;
  void PrintSheet(std::ostream& out) const;
  void PrintFrames(std::ostream& out) const;

  std::string kernels;
  std::map<Key, Result> results;
  std::map<Key, bool> fromMedian;
  std::vector<std::pair<int, int>> cases;  // in the order they ran
};

}  // namespace bench
