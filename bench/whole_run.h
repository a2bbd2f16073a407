// The whole run of the host program, measured as a rigger runs it: the built ossivane-host over a
// generated description of a grid of n points, 16 sphere bones and 100 frames, in a process of its own
// (bench/README.md, "The whole run").
//
// Each case is timed by the wall clock around the child process. Beside it: the module's share, the
// time of the host's evaluations alone, as the program's summary reports it; the time to write as many
// bytes as the run's glTF binary through the host's atomic writer into the same folder, the floor any
// run that writes that file stands on; the child's peak resident memory (getrusage of the child,
// ru_maxrss); the size check's estimate of that peak (--verbose); and the size of the outputs.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

// The grid of a case: nx by ny cells, (nx + 1) (ny + 1) points.
struct WholeRunCase {
  int points;
  int nx, ny;
};
constexpr WholeRunCase kWholeRunCases[] = {{10000, 99, 99}, {100000, 399, 249}, {1000000, 999, 999}};
constexpr int kWholeRunBones = 16;
constexpr int kWholeRunFrames = 100;

// The peers of a case: the program with every output it writes by default (NAME.glb the skinned rig),
// the same without the pictures, and every output with NAME.glb the morph-target bake instead, as
// floats (--bake) and quantised and compressed (--bake --meshopt).
constexpr const char* kAllOutputs = "all_outputs";
constexpr const char* kNoPictures = "no_pictures";
constexpr const char* kBake = "bake";
constexpr const char* kBakeMeshopt = "bake_meshopt";
// At a million points, also every output by default over kLongShotFrames frames (the same motion,
// keyed at the last): the skin's file grows only by its animation, bones x frames.
constexpr const char* kLongShot = "frames_1000";
constexpr int kLongShotFrames = 1000;
// At 100,000 points and more, also every output by default with --threads K --instances K (threads_K)
// for K = 1, 2, 4, 8 and every core: the scaling of the run over the modifier instances that evaluate
// its frames at once.
constexpr const char* kThreadsPeer = "threads_";

// The description of a case over frames frames, as JSON text.
std::string WholeRunDescription(const WholeRunCase& c, int frames = kWholeRunFrames);

// The thread counts of the scaling peers: 1, 2, 4, 8 (those below the cores) and every core.
std::vector<unsigned> ScalingThreads();

// Registers the case's peers as run/PEER/n:N/B:16.
void RegisterWholeRun(const WholeRunCase& c);

}  // namespace bench
