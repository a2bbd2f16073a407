#include "bench/whole_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "hostcore/atomic_file.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// A fresh folder under the system's temporary folder, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ossivane-run-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

struct Child {
  bool ok = false;
  double seconds = 0.0;
  long maxRssKiB = 0;
  std::string out, err;
};

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with args, its output into files of dir; its resources from wait4, its own alone.
Child RunChild(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  std::vector<std::string> words{OSSIVANE_HOST_BIN};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string outPath = (dir / "stdout").string(), errPath = (dir / "stderr").string();
  Child c;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
  c.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  c.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  c.maxRssKiB = usage.ru_maxrss;
  c.out = Slurp(outPath);
  c.err = Slurp(errPath);
  return c;
}

// The number after `after` in text, scaled by the binary unit that follows it; -1 when absent.
double NumberAfter(const std::string& text, const std::string& after) {
  const size_t at = text.find(after);
  if (at == std::string::npos) return -1.0;
  char unit[8] = "";
  double v = -1.0;
  if (std::sscanf(text.c_str() + at + after.size(), "%lf %7s", &v, unit) < 1) return -1.0;
  const std::string u = unit;
  const double scale = u.rfind("KiB", 0) == 0   ? 1024.0
                       : u.rfind("MiB", 0) == 0 ? 1048576.0
                       : u.rfind("GiB", 0) == 0 ? 1073741824.0
                                                : 1.0;
  return v * scale;
}

// Writes bytes zeros to path through the host's atomic writer, a piece the size of a frame's targets
// at a time, and answers how long it took.
double WriteFloor(const std::filesystem::path& path, uint64_t bytes) {
  const std::vector<unsigned char> piece(12u << 20, 0);
  const Clock::time_point start = Clock::now();
  host::WriteFileAtomically(path.string(), [&](host::FileSink& sink) {
    for (uint64_t left = bytes; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
      if (!sink.Write(piece.data(), n)) return false;
      left -= n;
    }
    return true;
  });
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void MeasureRun(benchmark::State& state, const WholeRunCase& c, const std::string& peer) {
  for (auto _ : state) {
    Scratch dir;
    const std::filesystem::path desc = dir.path / "grid.json";
    std::ofstream(desc) << WholeRunDescription(c, peer == kLongShot ? kLongShotFrames : kWholeRunFrames);
    const std::filesystem::path out = dir.path / "out";
    std::vector<std::string> args{"run", desc.string(), "--out", out.string(), "--verbose"};
    if (peer == kNoPictures) args.push_back("--no-pictures");
    if (peer == kBake || peer == kBakeMeshopt) args.push_back("--bake");
    if (peer == kBakeMeshopt) args.push_back("--meshopt");
    if (peer.rfind(kThreadsPeer, 0) == 0) {
      // As many instances as threads, whether or not the frames' use needs them.
      const std::string k = peer.substr(std::string(kThreadsPeer).size());
      for (const char* option : {"--threads", "--instances"}) {
        args.push_back(option);
        args.push_back(k);
      }
    }
    const Child run = RunChild(args, dir.path);
    if (!run.ok) {
      state.SkipWithError(("the run failed: " + run.err.substr(0, 400)).c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    uint64_t glb = 0, all = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      all += e.file_size();
      if (e.path().extension() == ".glb") glb = e.file_size();
    }
    state.counters["module_s"] = NumberAfter(run.out, "the modifier's evaluations ");
    state.counters["peak_bytes"] = static_cast<double>(run.maxRssKiB) * 1024.0;
    state.counters["estimate_bytes"] = NumberAfter(run.err, "the run needs about ");
    state.counters["instances"] = NumberAfter(run.err, "the frames are evaluated on ");
    state.counters["glb_bytes"] = static_cast<double>(glb);
    state.counters["output_bytes"] = static_cast<double>(all);
    std::filesystem::remove_all(out);
    state.counters["write_s"] = WriteFloor(dir.path / "floor.bin", glb);
  }
}

}  // namespace

std::vector<unsigned> ScalingThreads() {
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> threads;
  for (unsigned t : {1u, 2u, 4u, 8u})
    if (t < all) threads.push_back(t);
  threads.push_back(all);
  return threads;
}

void RegisterWholeRun(const WholeRunCase& c) {
  std::vector<std::string> peers{kAllOutputs, kNoPictures, kBake, kBakeMeshopt};
  if (c.points >= 1000000) peers.push_back(kLongShot);
  if (c.points >= 100000)
    for (unsigned t : ScalingThreads()) peers.push_back(kThreadsPeer + std::to_string(t));
  for (const std::string& peer : peers)
    benchmark::RegisterBenchmark(CaseName("run", peer.c_str(), c.points, kWholeRunBones).c_str(),
                                 [c, peer](benchmark::State& state) { MeasureRun(state, c, peer); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
}

}  // namespace bench
