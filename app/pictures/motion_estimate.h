// Which bone moves each point, estimated from the motion alone, one frame at a time, for a run that
// streams its frames. It is what the weight map shows when the module's own weights could not be
// measured.
#pragma once

#include <vector>

#include "stream/frame_sink.h"

namespace app {

class MotionEstimate {
 public:
  // bones: each with its object transform at every sampled frame; points: how many the skin has.
  void Begin(const std::vector<BoneShape>& bones, size_t points);
  // Sampled frame k, k = 0, 1, ... in order.
  void Add(int k, const std::vector<Point3>& points);
  // For each point, the bone b that minimises the sum over frames k of |p(k) - p(0) inverse(B_b(0))
  // B_b(k)|²; -1 where another bone leaves the same residual.
  std::vector<int> Strongest() const;

 private:
  const std::vector<BoneShape>* bones = nullptr;
  std::vector<Matrix3> back;     // per bone: the inverse of its transform at frame 0
  std::vector<Point3> start;     // the points at frame 0
  std::vector<double> residual;  // residual[i * bones + b]
};

}  // namespace app
