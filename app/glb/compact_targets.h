// The compact form of a morph target: its offsets quantised to 16-bit normalised integers
// (KHR_mesh_quantization), compressed with meshoptimizer's vertex codec (EXT_meshopt_compression),
// and listed sparsely where few points move.
//
// A normalised integer holds a value in [-1, 1], and glTF gives an accessor no scale of its own. The
// scale goes into the target's weight instead: the stored values are the offsets divided by the
// target's weight W (the largest offset component, of the points and of the normals alike), and the
// animation shows the target at weight W rather than 1, so that a viewer adds W * stored = the offset.
// glTF gives a mesh one weight per target for all its primitives, so the weight and the choice of
// integers or floats belong to a frame (TargetScale), and each primitive's target is encoded at it.
// The rest mesh is left as it is, float and bit for bit.
//
// Quantising moves a value by at most W / (2 * 32767), and a reader's single-precision product by a few
// units in the last place of W more (QuantisingError). A frame is quantised only where that is within
// the tolerance the caller gives (a fraction of the mesh's size); otherwise it keeps its floats, which
// move nothing. Either way the vertex codec itself is lossless, and is used only where it saves bytes.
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
  size_t stride = 0;  // bytes per element of raw
  size_t count = 0;   // elements
  std::vector<unsigned char> compressed;
};

// How every primitive's target of one frame is stored.
struct TargetScale {
  float weight = 0.0f;     // what the animation shows the frame's targets at; 0 when nothing moves
  bool quantised = false;  // normalised integers (weight: the largest component), else floats (weight 1)
};

struct CompactTarget {
  // The frame's weight; 0 when nothing of the frame moves.
  float weight = 0.0f;
  // Stored as normalised 16-bit integers (each element padded to four, eight bytes), else as floats.
  bool quantised = false;
  // Only the points that move are stored, with their indices (unsigned 32-bit, ascending).
  bool sparse = false;
  // The stored position values' bounds, as the accessor's min and max say them: glTF bounds are the
  // stored numbers themselves, so for integers the integers (the accessor's normalisation does not
  // apply to them), for floats the floats.
  double min[3] = {0.0, 0.0, 0.0};
  double max[3] = {0.0, 0.0, 0.0};
  CompactView positions;  // empty when none of these points moves: the target is then all zeros
  CompactView normals;    // empty when the target has no normal offsets
  CompactView indices;    // sparse only
  // The largest difference, over every point and component, between an offset and what a reader makes
  // of it (weight times the stored value, in single precision).
  float positionError = 0.0f;
  float normalError = 0.0f;

  // Whether the target has data at all; one that does not reads as zeros.
  bool Holds() const { return !positions.raw.empty(); }
};

struct CompactOptions {
  // The largest position error quantising may bring, in the mesh's units.
  float tolerance = 0.0f;
  // Whether to compress the dense arrays with the vertex codec.
  bool compress = true;
  // Store sparsely when at most this fraction of the points move.
  float sparseFraction = 0.25f;
};

// The most quantising can move a value of a target whose weight is weight (see EncodeTarget).
float QuantisingError(float weight);

// The largest absolute component of n vectors (0 for none).
float LargestComponent(const Point3* values, size_t n, Workers* workers = nullptr);

// The scale of a frame whose largest offset component, over the points and normals of every primitive,
// is largest: integers where quantising them stays within tolerance, else floats; weight 0 where
// nothing moves.
TargetScale ScaleFor(float largest, float tolerance);

// The compact form of the offsets of n points (normalOffsets: none, or n of them), at the frame's
// scale: every offset's component is at most scale.weight in size when quantised. A target of zeros
// holds nothing. workers share the work out (none: the calling thread alone), with the same bytes.
CompactTarget EncodeTarget(const Point3* offsets, const Point3* normalOffsets, size_t n, const TargetScale& scale,
                           const CompactOptions& options, Workers* workers = nullptr);

// The same for a mesh of one primitive: at the scale of its own largest component and
// options.tolerance.
CompactTarget EncodeTarget(const Point3* offsets, const Point3* normalOffsets, size_t n, const CompactOptions& options);

// What a reader makes of a target's positions (or normals) before the weight, for each of the n points:
// decompresses and dequantises as a viewer would. For tests and for checking a file; false when the
// compressed bytes do not decode.
bool DecodeTargetView(const CompactTarget& target, const CompactView& view, size_t n, std::vector<Point3>& out);

}  // namespace app
