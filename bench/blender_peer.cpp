// Blender's Armature modifier as a peer of the evaluation, in the same run as the others: Blender
// started headless on bench/blender_armature.py for the case's points and bones, on every core and on
// one, its frame step's median taken as the peer's time. Registered only where `blender` is on the
// path; the scene takes Blender some seconds to build, so each peer runs once. Blender runs on every
// core even where the benchmark is pinned to one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/register.h"
#include "bench/timing.h"

namespace bench {

namespace {

bool BlenderInstalled() { return std::system("command -v blender >/dev/null 2>&1") == 0; }

// The median frame step Blender printed, in seconds; negative with why when the run failed.
double BlenderFrameStep(int n, int bones, int threads, std::string& why) {
  const std::string command = "blender -b --factory-startup -t " + std::to_string(threads) +
                              " -P " OSSIVANE_BENCH_DIR "/blender_armature.py -- --points " + std::to_string(n) +
                              " --bones " + std::to_string(bones) + " --repeat 3 2>&1";
  std::FILE* pipe = nullptr;
  {
    // Blender gets every core the machine has (or the one asked for), whatever this process is
    // pinned to.
    const OnEveryCore unpinned;
    pipe = popen(command.c_str(), "r");
  }
  if (pipe == nullptr) {
    why = "cannot start blender";
    return -1.0;
  }
  double ms = -1.0;
  std::string last;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    last = line;
    std::sscanf(line, "blender_armature: frame step median %lf ms", &ms);
  }
  const int status = pclose(pipe);
  if (status != 0 || ms < 0.0) {
    why = "blender failed: " + last;
    return -1.0;
  }
  return ms * 1e-3;
}

void Blender(benchmark::State& state, int n, int bones, int threads) {
  for (auto _ : state) {
    std::string why;
    const double seconds = BlenderFrameStep(n, bones, threads, why);
    if (seconds < 0.0) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
}

}  // namespace

void RegisterBlender(int n, int bones) {
  static const bool installed = BlenderInstalled();
  if (!installed) return;
  // -t 0 is every core.
  for (int threads : {0, 1}) {
    benchmark::RegisterBenchmark(CaseName("evaluate", threads == 0 ? "blender" : "blender_one_thread", n, bones).c_str(),
                                 [n, bones, threads](benchmark::State& state) { Blender(state, n, bones, threads); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
}

}  // namespace bench
