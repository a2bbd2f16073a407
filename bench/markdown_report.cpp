#include "bench/markdown_report.h"

#include "bench/register.h"
#include "bench/whole_run.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace bench {

namespace {

// group/peer/n:N/B:B[/manual_time], as CaseName writes it; false for any other name.
bool ParseName(const std::string& name, std::string& group, std::string& peer, int& n, int& bones) {
  std::vector<std::string> parts;
  std::stringstream in(name);
  std::string part;
  while (std::getline(in, part, '/')) parts.push_back(part);
  if (parts.size() < 4 || parts[2].rfind("n:", 0) != 0 || parts[3].rfind("B:", 0) != 0) return false;
  group = parts[0];
  peer = parts[1];
  n = std::stoi(parts[2].substr(2));
  bones = std::stoi(parts[3].substr(2));
  return true;
}

std::string Time(double seconds) {
  char text[32];
  if (seconds < 1e-3) {
    std::snprintf(text, sizeof text, "%.1f µs", seconds * 1e6);
  } else if (seconds < 1.0) {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  }
  return text;
}

std::string Number(double v, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string Count(int v) {
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

}  // namespace

void MarkdownReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    std::string group, peer;
    int n = 0, bones = 0;
    if (!ParseName(run.run_name.function_name, group, peer, n, bones)) continue;
    const Key key(group, peer, n, bones);
    if (fromMedian[key] && !median) continue;
    fromMedian[key] = median;
    Result& r = results[key];
    r.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    r.counters.clear();
    for (const auto& c : run.counters) r.counters[c.first] = c.second.value;
    if (std::find(cases.begin(), cases.end(), std::make_pair(n, bones)) == cases.end()) cases.emplace_back(n, bones);
  }
}

const MarkdownReporter::Result* MarkdownReporter::Find(const std::string& group, const std::string& peer, int n,
                                                        int bones) const {
  const auto it = results.find(Key(group, peer, n, bones));
  return it == results.end() ? nullptr : &it->second;
}

const MarkdownReporter::Result* MarkdownReporter::PowFloor(int n, int bones) const {
  const Result* floor = Find("build", "pow_floor", n, bones);
  if (floor == nullptr) return nullptr;
  const auto powers = floor->counters.find("powers");
  return powers != floor->counters.end() && powers->second > 0.0 ? floor : nullptr;
}

void MarkdownReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::sort(cases.begin(), cases.end());  // interleaved runs meet the cases in any order
  std::ostream& out = GetOutputStream();
  out << "\n## Ossivane against its peers (kernels: " << kernels << ")\n\n";
  out << "A peer's column gives its time and, in brackets, how many times Ossivane's time it takes: (x3.00) is\n"
         "three times slower than Ossivane. A floor's column gives the floor's time and, in brackets, how many\n"
         "times the floor's time Ossivane takes; each floor is one limit: the memory floor reads the bytes the\n"
         "evaluation must read as fast as they can be read (the memory's bandwidth), the compute floor does the\n"
         "arithmetic the evaluation must do and nothing else, on data in the cache (the processor's arithmetic),\n"
         "the pow floor takes the powers the table's weights need and nothing else (the library's pow), the\n"
         "divide floor the divisions and square roots around them (the processor's divider), and fresh pages\n"
         "writes once to each page of storage the size of a new table (the system's price for new storage).\n";
  PrintEvaluation(out);
  PrintBuild(out);
  PrintTargets(out);
  PrintSheet(out);
  PrintFrames(out);
}

namespace {

// A peer's time, with how many times Ossivane's time it is; a floor's time, with how many times the
// floor's time Ossivane's is. Null: the case has no such result.
std::string PeerCell(const double* peer, double ours) {
  return peer == nullptr ? "-" : Time(*peer) + " (x" + Number(*peer / ours, "%.2f") + ")";
}
std::string FloorCell(const double* floor, double ours) {
  return floor == nullptr ? "-" : Time(*floor) + " (/" + Number(ours / *floor, "%.2f") + ")";
}

}  // namespace

const double* MarkdownReporter::Seconds(const Result* r) { return r == nullptr ? nullptr : &r->seconds; }

double MarkdownReporter::FloorsAdded(int n, int bones) const {
  const Result* divide = Find("build", "divide_floor", n, bones);
  const Result* pages = Find("build", "fresh_pages", n, bones);
  if (divide == nullptr || pages == nullptr) return 0.0;
  const Result* powers = PowFloor(n, bones);
  return (powers == nullptr ? 0.0 : powers->seconds) + divide->seconds + pages->seconds;
}

void MarkdownReporter::PrintEvaluation(std::ostream& out) const {
  out << "\n### Evaluation (ModifyObject at t != 0, table held)\n\n"
         "| n | B | Ossivane | Mpoints/s | ns per point-bone | literal | previous | Eigen float | Eigen double | "
         "memory floor | compute floor |\n"
         "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const auto& c : cases) {
    const Result* ours = Find("evaluate", "ossivane", c.first, c.second);
    if (ours == nullptr) continue;
    const double pointBones = static_cast<double>(c.first) * c.second;
    out << "| " << Count(c.first) << " | " << c.second << " | " << Time(ours->seconds) << " | "
        << Number(c.first / ours->seconds / 1e6, "%.1f") << " | " << Number(ours->seconds / pointBones * 1e9, "%.3f");
    for (const char* peer : {"literal", "previous", "eigen_float", "eigen_double"}) {
      out << " | " << PeerCell(Seconds(Find("evaluate", peer, c.first, c.second)), ours->seconds);
    }
    for (const char* floor : {"memory_floor", "compute_floor"}) {
      out << " | " << FloorCell(Seconds(Find("evaluate", floor, c.first, c.second)), ours->seconds);
    }
    out << " |\n";
  }
}

void MarkdownReporter::PrintBuild(std::ostream& out) const {
  out << "\n### Table build (RECOMPUTE_INFLUENCES, then ModifyObject at t = 0)\n\n"
         "| n | B | Ossivane | Mpoints/s | ns per point-bone | storage / table | literal | pow floor | divide floor | "
         "fresh pages | floors added |\n"
         "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const auto& c : cases) {
    const Result* ours = Find("build", "ossivane", c.first, c.second);
    if (ours == nullptr) continue;
    const double pointBones = static_cast<double>(c.first) * c.second;
    const auto storage = ours->counters.find("storage/table");
    out << "| " << Count(c.first) << " | " << c.second << " | " << Time(ours->seconds) << " | "
        << Number(c.first / ours->seconds / 1e6, "%.2f") << " | " << Number(ours->seconds / pointBones * 1e9, "%.2f")
        << " | " << (storage == ours->counters.end() ? "-" : Number(storage->second, "%.4f"));
    out << " | " << PeerCell(Seconds(Find("build", "literal", c.first, c.second)), ours->seconds);
    // With one bone the formula takes no power at all: there is no floor to compare with.
    out << " | " << FloorCell(Seconds(PowFloor(c.first, c.second)), ours->seconds);
    for (const char* floor : {"divide_floor", "fresh_pages"}) {
      out << " | " << FloorCell(Seconds(Find("build", floor, c.first, c.second)), ours->seconds);
    }
    const double added = FloorsAdded(c.first, c.second);
    out << " | " << FloorCell(added > 0.0 ? &added : nullptr, ours->seconds) << " |\n";
  }
}

void MarkdownReporter::PrintTargets(std::ostream& out) const {
  struct Target {
    const char* what;
    const char* against;  // the peer or the limit the ratio is measured against
    const char* group;
    const char* peer;
    bool peerOverOurs;  // the ratio is the peer's time over Ossivane's (else Ossivane's over the peer's)
    bool atLeast;       // the ratio must be at least the bound (else at most)
    double bound;       // 0: reported, with no bound
  };
  const Target targets[] = {
      {"evaluation against the previous kernels", "evaluate/previous, the one-pass AVX2 kernels", "evaluate",
       "previous", true, true, 0.0},
      {"evaluation at least 3 x faster than Eigen float", "evaluate/eigen_float, the dense product", "evaluate",
       "eigen_float", true, true, 3.0},
      {"evaluation within 1.3 x the compute floor", "the arithmetic alone, in the cache, the widest vectors",
       "evaluate", "compute_floor", false, false, 1.3},
      {"evaluation over the memory floor", "reading the table and the points", "evaluate", "memory_floor", false, false,
       0.0},
      {"evaluation at least 6 x faster than Blender on every core", "Blender 3.4's Armature modifier, its frame step",
       "evaluate", "blender", true, true, 6.0},
      {"evaluation against Blender on one thread", "the same, Blender started with -t 1", "evaluate",
       "blender_one_thread", true, true, 0.0},
      {"table build within 1.3 x the pow floor", "the powers alone", "build", "pow_floor", false, false, 1.3},
      {"table build over its floors added", "the powers, the divisions and roots, the fresh pages", "build",
       "floors_added", false, false, 0.0},
  };
  const int n = 1000000;
  out << "\n### Targets at n = 1,000,000\n\n| target | measured against | B = 1 | B = 16 | B = 64 |\n"
         "|---|---|---:|---:|---:|\n";
  for (const Target& t : targets) {
    out << "| " << t.what << " | " << t.against;
    for (int bones : {1, 16, 64}) {
      const Result* ours = Find(t.group, "ossivane", n, bones);
      const std::string name = t.peer;
      const double* peer = name == "pow_floor"      ? Seconds(PowFloor(n, bones))
                           : name == "floors_added" ? nullptr
                                                    : Seconds(Find(t.group, t.peer, n, bones));
      const double added = FloorsAdded(n, bones);
      if (name == "floors_added" && added > 0.0) peer = &added;
      if (ours == nullptr || peer == nullptr) {
        out << " | -";
        continue;
      }
      const double ratio = t.peerOverOurs ? *peer / ours->seconds : ours->seconds / *peer;
      const bool met = t.atLeast ? ratio >= t.bound : ratio <= t.bound;
      out << " | " << Number(ratio, "%.2f") << (bones == 16 && t.bound > 0.0 ? (met ? " met" : " MISSED") : "");
    }
    out << " |\n";
  }
  // The host program's frames on every core's instances, against one instance and against Blender.
  const std::string all = "instances_" + std::to_string(AllInstances());
  const Result* one = Find("frames", "instances_1", n, 16);
  const Result* every = Find("frames", all, n, 16);
  const Result* blender = Find("evaluate", "blender", n, 16);
  auto row = [&](const char* what, const char* against, const Result* top, double perFrameTop, const Result* bottom,
                 double bound) {
    out << "| " << what << " | " << against << " | - | ";
    if (top == nullptr || bottom == nullptr) {
      out << "- | - |\n";
      return;
    }
    const double ratio = top->seconds / perFrameTop / (bottom->seconds / kWholeRunFrames);
    out << Number(ratio, "%.2f") << (ratio >= bound ? " met" : " MISSED") << " | - |\n";
  };
  row("the host program's frames on every core at least 8 x one instance's rate",
      "frames/instances_1, the same frame loop on one instance", one, kWholeRunFrames, every, 8.0);
  row("the host program's frames on every core at least 20 x faster than Blender on every core",
      "Blender's frame step on every core, per frame", blender, 1.0, every, 20.0);
  out << "| build storage within the table + 5 % | the table's own storage";
  for (int bones : {1, 16, 64}) {
    const Result* ours = Find("build", "ossivane", n, bones);
    const auto storage =
        ours == nullptr ? std::map<std::string, double>::const_iterator() : ours->counters.find("storage/table");
    if (ours == nullptr || storage == ours->counters.end()) {
      out << " | -";
      continue;
    }
    out << " | " << Number(storage->second, "%.5f")
        << (bones == 16 ? (storage->second <= 1.05 ? " met" : " MISSED") : "");
  }
  out << " |\n";
}

void MarkdownReporter::PrintSheet(std::ostream& out) const {
  bool any = false;
  for (const auto& c : cases) any = any || Find("sheet", "ossivane", c.first, c.second) != nullptr;
  if (!any) return;
  out << "\n### Contact sheet (a grid waving over 100 frames under 16 sphere bones; 16 cells, PNG encoded)\n\n"
         "| n | Ossivane | per shown frame | cairo |\n|---:|---:|---:|---:|\n";
  for (const auto& c : cases) {
    const Result* ours = Find("sheet", "ossivane", c.first, c.second);
    if (ours == nullptr) continue;
    const Result* cairo = Find("sheet", "cairo", c.first, c.second);
    out << "| " << Count(c.first) << " | " << Time(ours->seconds) << " | " << Time(ours->seconds / 16.0) << " | "
        << (cairo == nullptr ? "-" : Time(cairo->seconds) + " (x" + Number(cairo->seconds / ours->seconds, "%.1f") + ")")
        << " |\n";
  }
  const Result* small = nullptr;
  const Result* large = nullptr;
  for (const auto& c : cases) {
    if (c.first == 10000) small = Find("sheet", "ossivane", c.first, c.second);
    if (c.first == 1000000) large = Find("sheet", "ossivane", c.first, c.second);
  }
  if (small != nullptr && large != nullptr) {
    const double ratio = large->seconds / small->seconds;
    out << "\nTarget: 1,000,000 points within 2 x the time of 10,000: " << Number(ratio, "%.2f")
        << (ratio <= 2.0 ? " met" : " MISSED") << "\n";
  }
}

void MarkdownReporter::PrintFrames(std::ostream& out) const {
  bool any = false;
  for (const auto& c : cases) any = any || Find("frames", "instances_1", c.first, c.second) != nullptr;
  if (!any) return;
  out << "\n### The host program's frames on several modifier instances at once (" << kWholeRunFrames
      << " frames, " << kWholeRunBones << " bones)\n\n| n | instances | " << kWholeRunFrames
      << " frames | per frame | frames/s | faster than one |\n|---:|---:|---:|---:|---:|---:|\n";
  for (const auto& c : cases) {
    const Result* one = Find("frames", "instances_1", c.first, c.second);
    if (one == nullptr) continue;
    for (unsigned k = 1; k <= AllInstances(); ++k) {
      const Result* r = Find("frames", "instances_" + std::to_string(k), c.first, c.second);
      if (r == nullptr) continue;
      out << "| " << Count(c.first) << " | " << k << " | " << Time(r->seconds) << " | "
          << Time(r->seconds / kWholeRunFrames) << " | " << Number(kWholeRunFrames / r->seconds, "%.0f") << " | "
          << Number(one->seconds / r->seconds, "%.2f") << " |\n";
    }
  }
}

}  // namespace bench
