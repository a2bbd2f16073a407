#include "bench/whole_run_report.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>

#include "bench/whole_run.h"

namespace bench {

namespace {

bool ParseName(const std::string& name, std::string& peer, int& n) {
  std::vector<std::string> parts;
  std::stringstream in(name);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  if (parts.size() < 4 || parts[0] != "run" || parts[2].rfind("n:", 0) != 0) return false;
  peer = parts[1];
  n = std::stoi(parts[2].substr(2));
  return true;
}

std::string Format(const char* format, double v) {
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string Seconds(double s) { return Format(s < 10.0 ? "%.2f s" : "%.1f s", s); }
std::string MiB(double bytes) { return Format("%.0f MiB", bytes / 1048576.0); }
std::string Size(double bytes) {
  return bytes >= 1073741824.0 ? Format("%.2f GiB", bytes / 1073741824.0) : Format("%.1f MiB", bytes / 1048576.0);
}
std::string Count(int v) {
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

}  // namespace

double MemoryBound(int points, int nx, int ny, int bones, double instances) {
  const double faces = 2.0 * nx * ny;
  const double table = 8.0 * points * bones, mesh = 12.0 * points + 12.0 * faces;
  // Each instance beyond the run's own: its table, its scene's mesh and the pipeline's copy of it.
  return table + mesh + 300e6 + std::max(0.0, instances - 1.0) * (table + 2.0 * mesh);
}

void WholeRunReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    failed = failed || run.error_occurred;
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    std::string peer;
    int n = 0;
    if (!ParseName(run.run_name.function_name, peer, n)) continue;
    const auto key = std::make_pair(peer, n);
    if (fromMedian[key] && !median) continue;
    fromMedian[key] = median;
    Result& r = results[key];
    r.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    r.counters.clear();
    for (const auto& c : run.counters) r.counters[c.first] = c.second.value;
  }
}

namespace {

const char* Label(const std::string& peer) {
  if (peer == kNoPictures) return "skin, --no-pictures";
  if (peer == kBake) return "all, --bake";
  if (peer == kBakeMeshopt) return "all, --bake --meshopt";
  if (peer == kLongShot) return "all (skin), 1,000 frames";
  return "all (skin)";
}

// The peers of the cases' table, in its order.
constexpr const char* kTablePeers[] = {kAllOutputs, kNoPictures, kBake, kBakeMeshopt, kLongShot};

}  // namespace

void WholeRunReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = std::cout;
  out << "\n#### The whole run (" << kWholeRunBones << " bones, " << kWholeRunFrames << " frames but where it says)\n\n"
      << "| n | outputs | wall | the module's evaluations | writing the glb's bytes | wall / (3 x module + write) "
         "| peak RSS | bound | size check's estimate | glb | all outputs |\n"
      << "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  struct Verdict {
    std::string time, memory;
  };
  std::map<std::string, Verdict> atMillion;
  for (const WholeRunCase& c : kWholeRunCases)
    for (const char* peer : kTablePeers) {
      const auto it = results.find(std::make_pair(std::string(peer), c.points));
      if (it == results.end()) continue;
      const Result& r = it->second;
      auto counter = [&](const char* name) {
        const auto found = r.counters.find(name);
        return found == r.counters.end() ? 0.0 : found->second;
      };
      const double module = counter("module_s"), write = counter("write_s"), peak = counter("peak_bytes");
      const double bound = MemoryBound(c.points, c.nx, c.ny, kWholeRunBones, counter("instances"));
      const double ratio = r.seconds / (3.0 * module + write);
      out << "| " << Count(c.points) << " | " << Label(peer) << " | " << Seconds(r.seconds) << " | " << Seconds(module)
          << " | " << Seconds(write) << " | " << Format("%.2f", ratio) << " | " << MiB(peak) << " | " << MiB(bound)
          << " | " << MiB(counter("estimate_bytes")) << " | " << Size(counter("glb_bytes")) << " | "
          << Size(counter("output_bytes")) << " |\n";
      if (c.points == 1000000)
        atMillion[peer] = {Format("%.2f", ratio) + (ratio <= 1.0 ? " met" : " MISSED"),
                           MiB(peak) + " of " + MiB(bound) + (peak <= bound ? " met" : " MISSED")};
    }
  if (atMillion.empty()) {
    PrintScaling(out);
    return;
  }
  out << "\n#### Targets at n = 1,000,000\n\n| target |";
  for (const char* peer : kTablePeers) out << " " << Label(peer) << " |";
  out << "\n|---|";
  for (size_t i = 0; i < std::size(kTablePeers); ++i) out << "---:|";
  out << "\n| wall within 3 x the module's evaluations + writing the glb's bytes |";
  for (const char* peer : kTablePeers) out << " " << (atMillion.count(peer) ? atMillion[peer].time : "-") << " |";
  out << "\n| peak memory within the table + the mesh + 300 MB, and a table and two meshes an instance more |";
  for (const char* peer : kTablePeers) out << " " << (atMillion.count(peer) ? atMillion[peer].memory : "-") << " |";
  out << "\n";
  PrintScaling(out);
}

void WholeRunReporter::PrintScaling(std::ostream& out) const {
  bool any = false;
  for (const auto& r : results) any = any || r.first.first.rfind(kThreadsPeer, 0) == 0;
  if (!any) return;
  out << "\n#### Every output (the skin), by --threads (the modifier instances evaluating frames at once)\n\n"
      << "| n | --threads | instances | wall | faster than one | the module's evaluations, all instances | peak RSS "
         "| bound |\n|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const WholeRunCase& c : kWholeRunCases) {
    const auto one = results.find(std::make_pair(std::string(kThreadsPeer) + "1", c.points));
    for (unsigned t : ScalingThreads()) {
      const auto it = results.find(std::make_pair(kThreadsPeer + std::to_string(t), c.points));
      if (it == results.end()) continue;
      const Result& r = it->second;
      auto counter = [&](const char* name) {
        const auto found = r.counters.find(name);
        return found == r.counters.end() ? 0.0 : found->second;
      };
      out << "| " << Count(c.points) << " | " << t << " | " << Format("%.0f", counter("instances")) << " | "
          << Seconds(r.seconds) << " | "
          << (one == results.end() ? std::string("-") : Format("%.2f", one->second.seconds / r.seconds)) << " | "
          << Seconds(counter("module_s")) << " | " << MiB(counter("peak_bytes")) << " | "
          << MiB(MemoryBound(c.points, c.nx, c.ny, kWholeRunBones, counter("instances"))) << " |\n";
    }
  }
}

}  // namespace bench
