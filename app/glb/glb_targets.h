// A frame's morph targets as the glTF binary stores them: one target per primitive (a part with
// faces), holding its points' and normals' offsets from the rest mesh in glTF's axes, encoded by
// compact_targets.h at the frame's scale, as floats (the plain bake) or quantised and compressed (the
// meshopt bake); a frame where nothing moves has none. And what the document must say of each before
// its bytes are written (TargetLayout).
//
// The JSON of a glTF binary comes before its binary chunk, so the first pass encodes every frame to
// learn its layout and keeps only that; the second pass encodes the same frames again (the encoding
// depends on the offsets alone) and writes the bytes, which must take exactly the bytes planned.
//
// The tolerance of quantising is a fixed fraction of the rest mesh's size, its largest extent along an
// axis: 2^-14 (about 6.1e-5) of it, under the 1e-4 the file promises. A frame quantises while its
// largest offset component is within about four times that size and 32767 (QuantisingError); a frame
// that moves further keeps its floats, which are exact.
#pragma once

#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "glb/compact_targets.h"
#include "model/asset.h"
#include "sdk/point3.h"

namespace app {

// The fraction of the rest mesh's largest extent that quantising may move a point by.
constexpr float kCompactTolerance = 1.0f / 16384.0f;

// The tolerance for a rest mesh: kCompactTolerance of its largest extent along an axis (0 for a mesh
// of one position, whose frames then keep their floats).
float CompactTolerance(const std::vector<Point3>& rest);

// The parts that are glTF primitives, by index into asset.parts: those with faces.
std::vector<size_t> PrimitiveParts(const Asset& asset);

// What the document says of one primitive's target of a frame, and the bytes it takes in the file.
struct TargetLayout {
  bool holds = false;  // false: the frame has no target
  bool quantised = false, sparse = false;
  uint64_t count = 0;               // stored elements: the primitive's points, or the moved ones
  double min[3] = {0.0, 0.0, 0.0};  // the position accessor's bounds (CompactTarget::min)
  double max[3] = {0.0, 0.0, 0.0};
  // One stored array: its bytes in the file (0: none), and when compressed, the bytes they decode to.
  struct Array {
    uint64_t bytes = 0, rawBytes = 0;
    uint32_t stride = 0;
    bool compressed = false;
    bool exponential = false;  // compressed after meshoptimizer's exponential filter
  };
  // In the file in this order, each from a four-byte boundary.
  Array indices, positions, normals;

  // The bytes the target takes in the file, from a four-byte boundary to the next.
  uint64_t FileBytes() const;
  bool operator==(const TargetLayout& o) const;
};

TargetLayout LayoutOf(const CompactTarget& t);

// What the first pass found of the targets of a run.
struct GlbTargets {
  bool compact = false;               // quantised and compressed where that pays, else floats
  float tolerance = 0.0f;             // CompactTolerance of the rest mesh
  std::vector<float> weights;         // the weight showing frame k (0: the frame has no target)
  std::vector<TargetLayout> layouts;  // primitive q's target of frame k at k * primitives + q
  // A run where nothing ever moves still has one target, the first frame's, at zero: an animation of
  // weights needs one, and the animation carries the sampled times. Its layouts, when frame 0 stands
  // still, and whether the plan uses them (EncodeFrame's keep for frame 0).
  std::vector<TargetLayout> firstKept;
  bool keepFirst = false;
  float positionError = 0.0f;  // the largest position error of any frame, in the mesh's units
  float normalError = 0.0f;
};

// The offsets of count points a from as many points b in glTF's axes: out[i] is the host's a[i] - b[i],
// turned. A frame's targets hold these, compact or not. workers share the work out (none: the calling
// thread).
void GltfOffsets(const Point3* a, const Point3* b, size_t count, std::vector<Point3>& out, Workers* workers);

// The mesh a frame's targets are offsets from.
struct TargetMesh {
  const std::vector<Point3>* rest = nullptr;
  const std::vector<Point3>* restNormals = nullptr;
  const Asset* asset = nullptr;
  std::vector<size_t> primitives;  // PrimitiveParts(*asset)
  float tolerance = 0.0f;
  bool compact = false;  // quantised and compressed where that pays, else floats
};

struct FrameTargets {
  TargetScale scale;
  std::vector<CompactTarget> targets;  // one per primitive, in TargetMesh::primitives' order
};

// Encodes the frame whose points and shown normals are given (aligned with the rest mesh). keep: the
// frame has targets (as floats, at weight 1) even where nothing moves. workers share the work out
// (none: the calling thread), with the same bytes.
void EncodeFrame(const TargetMesh& mesh, const std::vector<Point3>& points, const std::vector<Point3>& normals,
                 Workers* workers, FrameTargets& out, bool keep = false);

}  // namespace app
