#include "glb/compact_targets.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace app {

namespace {

constexpr float kUnit = 32767.0f;
// Points a task takes at a time: fixed, so that the work's pieces do not depend on the threads.
constexpr size_t kChunk = 16384;

// A value of [-1, 1] as a normalised 16-bit integer, rounded to the nearest.
int16_t Quantise(float v) {
  const float scaled = std::round(v * kUnit);
  return static_cast<int16_t>(std::clamp(scaled, -kUnit, kUnit));
}

// What a reader makes of one: glTF's rule for normalised signed integers.
float Dequantise(int16_t c) { return std::max(static_cast<float>(c) / kUnit, -1.0f); }

// What one piece of a stored array found: its largest error and the bounds of what it stored.
struct PieceResult {
  float error = 0.0f;
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  bool any = false;
};

// Stores the values of the listed points (all of them when list is empty) into view, and answers the
// largest error a reader will see; lo and hi (when given) get the bounds of the stored numbers.
float Store(const Point3* values, const std::vector<uint32_t>& list, size_t n, bool quantised, float weight,
            bool padded, CompactView& view, double* lo, double* hi, Workers* workers) {
  const size_t count = list.empty() ? n : list.size();
  view.count = count;
  view.stride = quantised ? (padded ? 8 : 6) : 12;
  view.raw.assign(count * view.stride, 0);  // the padding stays zero
  std::vector<PieceResult> pieces((count + kChunk - 1) / kChunk);
  ForEachChunk(workers, count, kChunk, [&](size_t first, size_t last) {
    // Found in the task's own storage and stored once: neighbouring pieces share cache lines.
    PieceResult r;
    for (size_t e = first; e < last; ++e) {
      const Point3& v = values[list.empty() ? e : list[e]];
      unsigned char* out = view.raw.data() + e * view.stride;
      for (int c = 0; c < 3; ++c) {
        float read;
        double stored;
        if (quantised) {
          const int16_t q = Quantise(v[c] / weight);
          std::memcpy(out + c * sizeof q, &q, sizeof q);
          read = weight * Dequantise(q);
          stored = q;
        } else {
          std::memcpy(out + c * sizeof(float), &v[c], sizeof(float));
          read = v[c];
          stored = v[c];
        }
        r.error = std::max(r.error, std::fabs(read - v[c]));
        r.lo[c] = r.any ? std::min(r.lo[c], stored) : stored;
        r.hi[c] = r.any ? std::max(r.hi[c], stored) : stored;
      }
      r.any = true;
    }
    pieces[first / kChunk] = r;
  });
  float error = 0.0f;
  bool any = false;
  for (const PieceResult& r : pieces) {
    error = std::max(error, r.error);
    if (lo == nullptr || !r.any) continue;
    for (int c = 0; c < 3; ++c) {
      lo[c] = any ? std::min(lo[c], r.lo[c]) : r.lo[c];
      hi[c] = any ? std::max(hi[c], r.hi[c]) : r.hi[c];
    }
    any = true;
  }
  return error;
}

void Compress(CompactView& view) {
  // The format every decoder of the extension reads; set once, before any thread encodes.
  static std::once_flag version;
  std::call_once(version, [] { meshopt_encodeVertexVersion(0); });
  view.compressed.resize(meshopt_encodeVertexBufferBound(view.count, view.stride));
  const size_t size = meshopt_encodeVertexBuffer(view.compressed.data(), view.compressed.size(), view.raw.data(),
                                                 view.count, view.stride);
  // Values the codec cannot make smaller are stored as they are.
  if (size == 0 || size >= view.raw.size()) {
    view.compressed = std::vector<unsigned char>();
    return;
  }
  view.compressed.resize(size);
  view.compressed.shrink_to_fit();
}

// The points of n with an offset (or a normal offset) other than zero, ascending.
std::vector<uint32_t> Moved(const Point3* offsets, const Point3* normalOffsets, size_t n, Workers* workers) {
  std::vector<std::vector<uint32_t>> pieces((n + kChunk - 1) / kChunk);
  const Point3 zero;
  ForEachChunk(workers, n, kChunk, [&](size_t first, size_t last) {
    // Gathered in the task's own vector and moved in once: neighbouring pieces share cache lines.
    std::vector<uint32_t> moved;
    for (size_t i = first; i < last; ++i)
      if (offsets[i] != zero || (normalOffsets != nullptr && normalOffsets[i] != zero))
        moved.push_back(static_cast<uint32_t>(i));
    pieces[first / kChunk] = std::move(moved);
  });
  std::vector<uint32_t> moved;
  for (const std::vector<uint32_t>& p : pieces) moved.insert(moved.end(), p.begin(), p.end());
  return moved;
}

}  // namespace

float QuantisingError(float weight) { return weight / (2.0f * kUnit) + std::ldexp(weight, -22); }

float LargestComponent(const Point3* p, size_t n, Workers* workers) {
  std::vector<float> pieces((n + kChunk - 1) / kChunk, 0.0f);
  ForEachChunk(workers, n, kChunk, [&](size_t first, size_t last) {
    float m = 0.0f;
    for (size_t i = first; i < last; ++i) m = std::max({m, std::fabs(p[i].x), std::fabs(p[i].y), std::fabs(p[i].z)});
    pieces[first / kChunk] = m;
  });
  float m = 0.0f;
  for (float v : pieces) m = std::max(m, v);
  return m;
}

TargetScale ScaleFor(float largest, float tolerance) {
  TargetScale s;
  if (!(largest > 0.0f)) return s;  // nothing moves: a target of zeros needs no data
  // Quantising moves a value by half a step of weight / 32767 at most, and the reader's single-precision
  // product by a few units in the last place of the weight more.
  s.quantised = QuantisingError(largest) <= tolerance;
  s.weight = s.quantised ? largest : 1.0f;
  return s;
}

CompactTarget EncodeTarget(const Point3* offsets, const Point3* normalOffsets, size_t n, const TargetScale& scale,
                           const CompactOptions& options, Workers* workers) {
  CompactTarget t;
  t.weight = scale.weight;
  t.quantised = scale.quantised;
  if (!(scale.weight > 0.0f)) return t;

  std::vector<uint32_t> moved = Moved(offsets, normalOffsets, n, workers);
  if (moved.empty()) return t;  // this primitive stands still while others move
  t.sparse = static_cast<float>(moved.size()) <= options.sparseFraction * static_cast<float>(n);
  if (!t.sparse) moved = std::vector<uint32_t>();

  const bool padded = !t.sparse;  // the codec wants whole 32-bit words per element
  t.positionError = Store(offsets, moved, n, t.quantised, t.weight, padded, t.positions, t.min, t.max, workers);
  if (normalOffsets != nullptr)
    t.normalError = Store(normalOffsets, moved, n, t.quantised, t.weight, padded, t.normals, nullptr, nullptr, workers);
  if (t.sparse) {
    // The points left out hold zeros, which the bounds then include.
    if (moved.size() < n)
      for (int c = 0; c < 3; ++c) {
        t.min[c] = std::min(t.min[c], 0.0);
        t.max[c] = std::max(t.max[c], 0.0);
      }
    t.indices.count = moved.size();
    t.indices.stride = sizeof(uint32_t);
    t.indices.raw.resize(moved.size() * sizeof(uint32_t));
    std::memcpy(t.indices.raw.data(), moved.data(), t.indices.raw.size());
  } else if (options.compress) {
    CompactView* views[2] = {&t.positions, &t.normals};
    const size_t count = normalOffsets != nullptr ? 2 : 1;
    if (workers != nullptr && count > 1)
      workers->Run(count, [&](size_t v) { Compress(*views[v]); });
    else
      for (size_t v = 0; v < count; ++v) Compress(*views[v]);
  }
  return t;
}

CompactTarget EncodeTarget(const Point3* offsets, const Point3* normalOffsets, size_t n,
                           const CompactOptions& options) {
  const float largest =
      std::max(LargestComponent(offsets, n), normalOffsets != nullptr ? LargestComponent(normalOffsets, n) : 0.0f);
  return EncodeTarget(offsets, normalOffsets, n, ScaleFor(largest, options.tolerance), options);
}

bool DecodeTargetView(const CompactTarget& target, const CompactView& view, size_t n, std::vector<Point3>& out) {
  out.assign(n, Point3());
  if (target.weight == 0.0f || !target.Holds()) return true;
  // Compressed views are read from their compressed bytes alone, as a viewer reads them.
  std::vector<unsigned char> raw =
      view.compressed.empty() ? view.raw : std::vector<unsigned char>(view.count * view.stride);
  if (!view.compressed.empty() && meshopt_decodeVertexBuffer(raw.data(), view.count, view.stride,
                                                             view.compressed.data(), view.compressed.size()) != 0)
    return false;
  for (size_t e = 0; e < view.count; ++e) {
    size_t i = e;
    if (target.sparse) {
      uint32_t index;
      std::memcpy(&index, target.indices.raw.data() + e * sizeof index, sizeof index);
      i = index;
    }
    if (i >= n) return false;
    const unsigned char* at = raw.data() + e * view.stride;
    for (int c = 0; c < 3; ++c) {
      if (target.quantised) {
        int16_t q;
        std::memcpy(&q, at + c * sizeof q, sizeof q);
        out[i][c] = Dequantise(q);
      } else {
        std::memcpy(&out[i][c], at + c * sizeof(float), sizeof(float));
      }
    }
  }
  return true;
}

}  // namespace app
