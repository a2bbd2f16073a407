// The stored form of a frame's morph target, in the two forms of the bake: as floats, exactly (the
// plain bake, which needs no glTF extension), or quantised to 16-bit integers (KHR_mesh_quantization)
// and compressed with meshoptimizer's vertex codec (EXT_meshopt_compression), the meshopt bake. In both,
// a target where few points move is a sparse accessor listing those.
//
// Quantised positions are plain (not normalised) 16-bit integers counting steps of the frame's weight:
// a viewer adds weight * stored = the offset, and the step is the frame's largest position offset
// component divided by 32767, so that the largest offset takes the largest integer. The weight is
// then at most 1 (a frame whose step would be larger keeps its floats): viewers that keep a shape's
// weight to [0, 1] or scale a slider from it show the frame as it is. glTF gives an accessor no scale
// of its own, and the rest mesh is left as it is, float and bit for bit, so the scale can go nowhere
// else. The normals' offsets of a quantised frame are floats divided by the same weight (glTF allows
// quantised normal offsets only normalised, which would cap them at the weight). Where the meshopt
// bake compresses them, they pass meshoptimizer's exponential filter first, every value at one step of
// 2^-12 of a unit normal (ample for shading), which lets the codec store them in about as few bytes as
// integers.
// glTF gives a mesh one
// weight per target for all its primitives, so the weight and the choice of integers or floats belong
// to a frame (TargetScale), and each primitive's target is encoded at it.
//
// Quantising moves a value by at most half a step, and a reader's single-precision product by a
// little more (QuantisingError). A frame is quantised only where that is within the tolerance the
// caller gives (a fraction of the mesh's size); otherwise it keeps its floats, which move nothing.
// The vertex codec itself is lossless, and is used only where it saves bytes.
//
// A frame where nothing moves has no target at all (weight 0). In a frame that moves, every primitive
// has a target that holds data, even one whose points all stand still: some readers refuse an
// accessor without data, so such a target lists its first point, at zero.
//
// The encoding depends on the offsets alone: the same offsets give the same bytes, whatever threads
// share the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "sdk/point3.h"

namespace app {

// One stored array of a target: its bytes as a reader decodes them (raw: what an uncompressed file
// holds, and what the compressed bytes decode to), and the vertex codec's bytes of them (empty when
// the array is not compressed: sparse lists are small, the codec wants a stride of 4 bytes or more,
// and an array it would not make smaller is kept as it is).
struct CompactView {
  std::vector<unsigned char> raw;
  bool integers = false;  // 16-bit integers (each element padded to four, eight bytes when dense), else floats
  size_t stride = 0;      // bytes per element of raw
  size_t count = 0;       // elements
  std::vector<unsigned char> compressed;
  // The compressed bytes decode to floats passed through meshoptimizer's exponential filter (the
  // meshopt bake's normals): raw holds what the filter decodes to.
  bool exponential = false;
};

// How every primitive's target of one frame is stored.
struct TargetScale {
  float weight = 0.0f;     // what the animation shows the frame's targets at; 0: the frame has no target
  bool quantised = false;  // integers (weight: their step, at most 1), else floats (weight 1)
};

struct CompactTarget {
  // The frame's weight; 0 when the frame has no target.
  float weight = 0.0f;
  // The positions stored as 16-bit integers, the normals as floats divided by the weight; else floats.
  bool quantised = false;
  // Only the points that move are stored, with their indices (unsigned 32-bit, ascending); where none
  // of them moves, the first, at zero.
  bool sparse = false;
  // The stored position values' bounds, as the accessor's min and max say them: glTF bounds are the
  // stored numbers themselves, so for integers the integers, for floats the floats.
  double min[3] = {0.0, 0.0, 0.0};
  double max[3] = {0.0, 0.0, 0.0};
  CompactView positions;  // empty when the frame has no target
  CompactView normals;    // empty when the target has no normal offsets
  CompactView indices;    // sparse only
  // The largest difference, over every point and component, between an offset and what a reader makes
  // of it (weight times the stored value, in single precision).
  float positionError = 0.0f;
  float normalError = 0.0f;

  // Whether the target is there at all.
  bool Holds() const { return !positions.raw.empty(); }
};

struct CompactOptions {
  // The largest position error quantising may bring, in the mesh's units.
  float tolerance = 0.0f;
  // Whether to quantise where the tolerance allows, and compress the dense arrays with the vertex
  // codec; else every target keeps its floats, uncompressed.
  bool quantise = true;
  bool compress = true;
  // Store sparsely when at most this fraction of the points move.
  float sparseFraction = 0.25f;
};

// The most quantising can move a position of a target whose weight (its integers' step) is weight.
float QuantisingError(float weight);

// The largest absolute component of n vectors (0 for none).
float LargestComponent(const Point3* values, size_t n, Workers* workers = nullptr);

// The scale of a frame whose largest offset components, over every primitive, are largest (of the
// points) and largestNormal (of the normals): integers where quantise asks for them and they stay
// within tolerance with a weight of at most 1, else floats at weight 1; weight 0 where nothing moves.
TargetScale ScaleFor(float largest, float largestNormal, float tolerance, bool quantise = true);

// The stored form of the offsets of n points (normalOffsets: none, or n of them), at the frame's scale:
// every position offset's component is at most 32767 steps of scale.weight in size when quantised. At
// weight 0 the target holds nothing; else it holds data, the first point at least. workers share the
// work out (none: the calling thread alone), with the same bytes.
CompactTarget EncodeTarget(const Point3* offsets, const Point3* normalOffsets, size_t n, const TargetScale& scale,
                           const CompactOptions& options, Workers* workers = nullptr);

// The same for a mesh of one primitive: at the scale of its own largest components and
// options.tolerance (a target of zeros then holds nothing).
CompactTarget EncodeTarget(const Point3* offsets, const Point3* normalOffsets, size_t n, const CompactOptions& options);

// What a reader makes of a target's positions (or normals) before the weight, for each of the n points:
// decompresses and reads the stored numbers as a viewer would. For tests and for checking a file;
// false when the compressed bytes do not decode.
bool DecodeTargetView(const CompactTarget& target, const CompactView& view, size_t n, std::vector<Point3>& out);

}  // namespace app
