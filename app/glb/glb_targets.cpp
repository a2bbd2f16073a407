/*
 * Encodes a frame as one morph target per primitive and reduces the result to a layout by which
 * two encodings can be compared. EncodeFrame goes over the primitives twice: first for the frame's
 * largest offset components, from which ScaleFor gets the one scale they share, then to encode
 * each primitive at that scale. LayoutOf keeps sizes, flags and bounds but no data, so a run's
 * layouts can all be held at once.
 */
#include "glb/glb_targets.h"

#include <algorithm>
#include <cmath>

#include "glb/glb_plan.h"
#include "model/axes.h"
#include "sdk/box3.h"

namespace app {

namespace {

constexpr size_t kChunk = 16384;

// An empty view gives an all-zero array, which FileBytes counts as nothing. The exponential flag
// is dropped where nothing is compressed, so it cannot make two raw arrays differ.
TargetLayout::Array ArrayOf(const CompactView& v) {
  TargetLayout::Array a;
  if (v.raw.empty()) return a;
  a.rawBytes = v.raw.size();
  a.stride = static_cast<uint32_t>(v.stride);
  a.compressed = !v.compressed.empty();
  a.exponential = a.compressed && v.exponential;
  a.bytes = a.compressed ? v.compressed.size() : v.raw.size();
  return a;
}

bool SameArray(const TargetLayout::Array& a, const TargetLayout::Array& b) {
  return a.bytes == b.bytes && a.rawBytes == b.rawBytes && a.stride == b.stride && a.compressed == b.compressed &&
         a.exponential == b.exponential;
}

}  // namespace

void GltfOffsets(const Point3* a, const Point3* b, size_t count, std::vector<Point3>& out, Workers* workers) {
  out.resize(count);
  // out has its full size before the work is shared, so the chunks fill their own elements without
  // moving the storage.
  ForEachChunk(workers, count, kChunk, [&](size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) out[i] = kGltfAxes.FromHost(a[i] - b[i]);
  });
}

float CompactTolerance(const std::vector<Point3>& rest) {
  Box3 box;
  for (const Point3& p : rest) box += p;
  // No points give 0. Extents of 2, 8 and 4 give 8 / 16384, about 0.00049.
  if (box.IsEmpty()) return 0.0f;
  const Point3 size = box.pmax - box.pmin;
  return kCompactTolerance * std::max({size.x, size.y, size.z});
}

std::vector<size_t> PrimitiveParts(const Asset& asset) {
  std::vector<size_t> out;
  for (size_t q = 0; q < asset.parts.size(); ++q)
    if (asset.parts[q].faces > 0) out.push_back(q);
  return out;
}

uint64_t TargetLayout::FileBytes() const {
  // Each array is rounded up by itself: 10, 25 and 6 bytes take 12 + 28 + 8 = 48, where rounding
  // their sum of 41 once would give 44.
  return Aligned4(indices.bytes) + Aligned4(positions.bytes) + Aligned4(normals.bytes);
}

bool TargetLayout::operator==(const TargetLayout& o) const {
  // The bounds are compared exactly, so a change in them is noticed even where all sizes stay the
  // same.
  for (int c = 0; c < 3; ++c)
    if (min[c] != o.min[c] || max[c] != o.max[c]) return false;
  return holds == o.holds && quantised == o.quantised && sparse == o.sparse && count == o.count &&
         SameArray(indices, o.indices) && SameArray(positions, o.positions) && SameArray(normals, o.normals);
}

TargetLayout LayoutOf(const CompactTarget& t) {
  TargetLayout l;
  l.holds = t.Holds();
  // The default layout stands for no target, so two still frames compare equal.
  if (!l.holds) return l;
  l.quantised = t.quantised;
  l.sparse = t.sparse;
  l.count = t.positions.count;
  std::copy(t.min, t.min + 3, l.min);
  std::copy(t.max, t.max + 3, l.max);
  l.indices = ArrayOf(t.indices);
  l.positions = ArrayOf(t.positions);
  l.normals = ArrayOf(t.normals);
  return l;
}

void EncodeFrame(const TargetMesh& mesh, const std::vector<Point3>& points, const std::vector<Point3>& normals,
                 Workers* workers, FrameTargets& out, bool keep) {
  const std::vector<Point3>& rest = *mesh.rest;
  const std::vector<Point3>& restNormals = *mesh.restNormals;
  const std::vector<Part>& parts = mesh.asset->parts;
  // The frame's scale comes from every primitive's offsets; turning them to glTF's axes changes no
  // component's size.
  float largest = 0.0f, largestNormal = 0.0f;
  std::vector<Point3> offsets, normalOffsets;
  // Both offset vectors are overwritten for each primitive, so after the loop they hold the last
  // one's only.
  for (size_t q : mesh.primitives) {
    const Part& part = parts[q];
    GltfOffsets(points.data() + part.firstPoint, rest.data() + part.firstPoint, part.points, offsets, workers);
    GltfOffsets(normals.data() + part.firstPoint, restNormals.data() + part.firstPoint, part.points, normalOffsets,
                workers);
    largest = std::max(largest, LargestComponent(offsets.data(), offsets.size(), workers));
    largestNormal = std::max(largestNormal, LargestComponent(normalOffsets.data(), normalOffsets.size(), workers));
  }
  out.scale = ScaleFor(largest, largestNormal, mesh.tolerance, mesh.compact);
  // Applies only to a frame ScaleFor gave no weight; a frame that moves keeps its own scale
  // whatever keep says.
  if (keep && !(out.scale.weight > 0.0f)) out.scale = TargetScale{1.0f, false};
  out.targets.assign(mesh.primitives.size(), CompactTarget());
  CompactOptions options;
  options.tolerance = mesh.tolerance;
  options.quantise = options.compress = mesh.compact;
  for (size_t i = 0; i < mesh.primitives.size(); ++i) {
    const Part& part = parts[mesh.primitives[i]];
    // A mesh of one primitive still holds its offsets from the loop above.
    if (mesh.primitives.size() > 1) {
      GltfOffsets(points.data() + part.firstPoint, rest.data() + part.firstPoint, part.points, offsets, workers);
      GltfOffsets(normals.data() + part.firstPoint, restNormals.data() + part.firstPoint, part.points, normalOffsets,
                  workers);
    }
    out.targets[i] = EncodeTarget(offsets.data(), normalOffsets.data(), part.points, out.scale, options, workers);
  }
}

}  // namespace app
