// The host program's frame evaluation on several modifier instances at once: the whole run's scene
// (whole_run.h: a grid of n points, 16 sphere bones, 100 frames) built through the host program's own
// code as a run builds it, once per instance, and one pass over its frames through the program's own
// frame loop (FrameSource, RunFramesOn), each instance on a thread of its own. What is done with each
// frame is left out: the frames are only taken, in order. So this is the rate at which the program's
// evaluation delivers frames, what the rest of a run (normals, encoding, pictures, writing) feeds on.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "bench/register.h"
#include "bench/timing.h"
#include "bench/whole_run.h"
#include "inputs/rig.h"
#include "stream/frame_pipeline.h"
#include "stream/frame_source.h"

namespace bench {

namespace {

// The instances of one case, kept for the whole benchmark run: building a million-point scene and its
// weights takes longer than a pass.
struct Instances {
  std::unique_ptr<app::PluginSet> plugins;
  app::SceneDescription desc;
  std::vector<std::unique_ptr<host::Scene>> scenes;
  std::deque<app::Rig> rigs;  // the sources point at them: none moves as more are built
  app::RunInfo info;
  std::vector<app::FrameSource> sources;
  std::string error;

  // Builds up to count instances, each evaluated once at the first frame, where its weights are built.
  bool Grow(const WholeRunCase& c, size_t count) {
    if (!plugins) {
      plugins = std::make_unique<app::PluginSet>(OSSIVANE_PLUGINS_DIR);
      const std::filesystem::path path = std::filesystem::temp_directory_path() / "ossivane-frames-bench.json";
      std::ofstream(path) << WholeRunDescription(c);
      app::DescriptionError bad;
      const bool read = app::ReadDescription(path.string(), desc, bad);
      std::filesystem::remove(path);
      if (!read) {
        error = bad.Message();
        return false;
      }
    }
    const host::ClassEntry* entry = plugins->FindModifier(desc.modifier.className);
    if (entry == nullptr) {
      error = "the modifier is not loaded from " OSSIVANE_PLUGINS_DIR;
      return false;
    }
    while (scenes.size() < count) {
      scenes.push_back(std::make_unique<host::Scene>());
      rigs.emplace_back();
      if (!app::BuildRig(desc, *entry, *scenes.back(), rigs.back(), error)) return false;
      if (sources.empty()) {
        sources.emplace_back();
        if (!sources.back().Open(rigs.back(), *desc.frames, info, error)) return false;
      } else {
        sources.push_back(sources.front().For(rigs.back()));
      }
      std::vector<Point3> points;
      if (!sources.back().Evaluate(0, points, error)) return false;
    }
    return true;
  }

  static Instances& For(const WholeRunCase& c) {
    static Instances* cases[3] = {};
    const size_t i = c.points == kWholeRunCases[0].points ? 0 : c.points == kWholeRunCases[1].points ? 1 : 2;
    if (cases[i] == nullptr) cases[i] = new Instances;
    return *cases[i];
  }
};

void FramesOn(benchmark::State& state, const WholeRunCase& c, unsigned count) {
  Instances& in = Instances::For(c);
  if (!in.Grow(c, count)) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  std::vector<app::ProduceFrame> producers;
  for (size_t i = 0; i < count; ++i) {
    producers.push_back([&in, i](int k, std::vector<Point3>& points, std::string& why) {
      return in.sources[i].Evaluate(k, points, why);
    });
  }
  const int frames = in.desc.frames->Count();
  auto take = [](int, std::vector<Point3>& points, std::string&) {
    sink = sink + static_cast<double>(points[0].z);
    return true;
  };
  std::string error;
  // The instances' threads run on every core, even in a benchmark pinned to one.
  const OnEveryCore unpinned;
  TimeEach(
      state, c.points * frames, [] {},
      [&] {
        if (!app::RunFramesOn(0, frames, producers, 0, true, take, error)) state.SkipWithError(error.c_str());
      });
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

unsigned AllInstances() { return std::max(1u, std::thread::hardware_concurrency()); }

void RegisterFrameEvaluation() {
  for (const WholeRunCase& c : kWholeRunCases) {
    if (c.points < 100000) continue;
    std::vector<unsigned> counts{1, 2, 4, 8};
    if (AllInstances() > 8) counts.push_back(AllInstances());
    for (unsigned k : counts) {
      if (k > AllInstances()) continue;
      benchmark::RegisterBenchmark(CaseName("frames", ("instances_" + std::to_string(k)).c_str(), c.points,
                                            kWholeRunBones)
                                       .c_str(),
                                   [c, k](benchmark::State& state) { FramesOn(state, c, k); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
}

}  // namespace bench
