// The scene every peer of one case works on: n points in a cube and B animated bones, a third each
// spheres, cylinders and boxes, applied through a real OssivaneMod with its table built.
//
// Building a scene of a million points and 64 bones takes a while, so each case's scene is built the
// first time a benchmark asks for it and kept for the run: the benchmarks can then run in any order,
// interleaved (--benchmark_enable_random_interleaving), so that a machine whose load drifts during the
// run weighs on every peer alike. All cases together hold a few GiB.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "hostcore/mesh.h"
#include "hostcore/scene.h"
#include "modifier/ossivane_mod.h"

namespace bench {

// The frame the evaluations are timed at: between each bone's two keys, so every transform is
// interpolated.
constexpr TimeValue kEvaluationTime = 5 * TICKS_PER_FRAME;

class BenchScene {
 public:
  // The scene of n points and bones bones.
  static BenchScene& For(int n, int bones);

  // What a peer keeps for one case besides the scene (the Eigen peer's matrices, the floor's
  // quotients): made by make(scene) the first time it is asked for, then kept for the run.
  template <class T, class Make>
  static T& Keep(int n, int bones, Make make) {
    static std::map<std::pair<int, int>, std::unique_ptr<T>> kept;
    std::unique_ptr<T>& slot = kept[std::make_pair(n, bones)];
    if (slot == nullptr) slot = make(For(n, bones));
    return *slot;
  }

  BenchScene(int n, int bones);
  ~BenchScene();
  BenchScene(const BenchScene&) = delete;
  BenchScene& operator=(const BenchScene&) = delete;

  int PointCount() const { return n; }
  int BoneCount() const { return bones; }
  // The modifier, holding its bones and a table for the rest points.
  OssivaneMod& Mod() { return *mod; }
  // The object the evaluations deform; Reset gives it back its rest points.
  host::TriObject& Mesh() { return *obj; }
  void Reset();
  const std::vector<Point3>& Rest() const { return rest; }
  // Each bone's motion from time 0 to kEvaluationTime, as the evaluation computes it.
  std::vector<Matrix3> Motions();

  // Runs the modifier as the pipeline does at time t.
  void Evaluate(TimeValue t);

 private:
  int n;
  int bones;
  host::Scene scene;
  OssivaneMod* mod;
  host::TriObject* obj;
  std::vector<Point3> rest;
};

}  // namespace bench
