// A rig's sampled frames as the host evaluates them, one at a time: the skin's pipeline at frame k,
// read into the caller's buffer and checked, so that no output ever holds more than the frames it is
// handed. Evaluating a frame twice gives the same bits: the pipeline starts from the base mesh each
// time and the module's evaluation is deterministic.
#pragma once

#include <string>
#include <vector>

#include "inputs/rig.h"
#include "stream/frame_sink.h"

namespace app {

class FrameSource {
 public:
  // Reads the skin at the first sampled frame, before the modifier, into info: its faces, rest points
  // and normals, its asset (the mesh file's, else a plain one), the bones' shapes and transforms over
  // the sampled frames. Where the skin stands still (its transform is the identity), the rest points
  // and normals are the mesh's own floats, untouched by arithmetic. False, with error, when the skin
  // holds no host mesh, a rest point is not finite, or a face names a point the mesh does not have.
  // info must outlive the source.
  bool Open(const Rig& rig, const FrameRange& frames, RunInfo& info, std::string& error);

  // Evaluates the pipeline at frame 0, where the module builds its weights from the skin's points (the
  // rest pose), whatever frames are sampled: so a range of frames of a shot whose skin moves has the
  // weights, and the frames, of one run over the whole shot. False, with error, where the pipeline
  // gives no object or could not run the modifier.
  bool BuildWeights(std::string& error);

  // The pipeline's world-space points at sampled frame k. False, with error starting "frame N: " where
  // a frame is at fault, when the pipeline gives no object, a point count that is not the mesh's, a
  // point that is not finite, or one whose offset from its rest point is not (the glTF file holds the
  // offsets); also when the pipeline could not run the modifier at all (out of memory in the host).
  bool Evaluate(int k, std::vector<Point3>& points, std::string& error);

  // A source of the same frames, read and checked against the same run info, from another instance
  // of the rig: copy is the rig built again as the one this source was opened on was. The two may
  // evaluate at the same time, each on a thread of its own.
  FrameSource For(const Rig& copy) const;

  // The time spent in the host's evaluations so far, in seconds: the module's share of a run.
  double EvaluationSeconds() const { return evaluationSeconds; }

 private:
  const Rig* rig = nullptr;
  const RunInfo* info = nullptr;
  FrameRange frames;
  double evaluationSeconds = 0.0;
};

// How many of the points have a coordinate that is NaN or infinite.
size_t NonFinitePoints(const std::vector<Point3>& points);
// How many of the points' offsets from the rest points (points[i] - rest[i]) are not finite.
size_t NonFiniteOffsets(const std::vector<Point3>& points, const std::vector<Point3>& rest);
// Both counts at once, NonFinitePoints(points) in badPoints and NonFiniteOffsets(points, rest) in
// badOffsets: one pass over both arrays, which a frame's evaluation reads anyway.
void CountNonFinite(const std::vector<Point3>& points, const std::vector<Point3>& rest, size_t& badPoints,
                    size_t& badOffsets);

}  // namespace app
