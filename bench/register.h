// The benchmarks of one case (n points, B bones), registered peer by peer in the order they run.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

void RegisterEvaluation(int n, int bones);
void RegisterTableBuild(int n, int bones);
// The host program's frame evaluation on 1, 2, 4, 8 and every core's modifier instances at once, at
// 100,000 and 1,000,000 points (frame_evaluation.cpp): frames/instances_K/n:N/B:16.
void RegisterFrameEvaluation();
// Blender's Armature modifier on the case, on every core and on one, where blender is installed
// (blender_peer.cpp): evaluate/blender/... and evaluate/blender_one_thread/...
void RegisterBlender(int n, int bones);
unsigned AllInstances();

// The contact sheet of a grid of n points (contact_sheet.cpp).
void RegisterContactSheet(int n);

// The dense linear-blend product in Eigen, in single and in double precision (eigen_peer.cpp).
void EigenBlendFloat(benchmark::State& state, int n, int bones);
void EigenBlendDouble(benchmark::State& state, int n, int bones);

}  // namespace bench
