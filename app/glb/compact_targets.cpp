#include "glb/compact_targets.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace app {

namespace {

// The step the normals' offsets are stored at, in the units of a unit normal, through the
// exponential filter: 2^-12, so within 2^-13 (1.2e-4) of the offset, well below what shading shows.
constexpr int kNormalStepExponent = -12;
// The largest integer of a quantised position; a frame's largest offset component takes it.
constexpr float kUnit = 32767.0f;
// Points a task takes at a time: fixed, so that the work's pieces do not depend on the threads.
constexpr size_t kChunk = 16384;
// The smallest step a frame is quantised at: its normals' offsets are stored divided by it, and must
// stay far from overflowing. A frame that moves less keeps its floats.
const float kSmallestStep = std::ldexp(1.0f, -100);

// A position offset as steps of weight, rounded to the nearest (in double: the very nearest).
int16_t Quantise(float v, float weight) {
  const double steps = std::round(static_cast<double>(v) / static_cast<double>(weight));
  return static_cast<int16_t>(std::clamp(steps, -32767.0, 32767.0));
}

// What one piece of a stored array found: its largest error and the bounds of what it stored.
struct PieceResult {
  float error = 0.0f;
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  bool any = false;
};

// Stores the values of the listed points (all of them when list is empty) into view, as 16-bit
// integers counting steps of weight (integers) or as floats divided by weight, and answers the largest
// error a reader will see (weight times the stored value, in single precision); lo and hi (when
// given) get the bounds of the stored numbers.
float Store(const Point3* values, const std::vector<uint32_t>& list, size_t n, bool integers, float weight, bool padded,
            CompactView& view, double* lo, double* hi, Workers* workers) {
  const size_t count = list.empty() ? n : list.size();
  view.count = count;
  view.integers = integers;
  view.stride = integers ? (padded ? 8 : 6) : 12;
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
        if (integers) {
          const int16_t q = Quantise(v[c], weight);
          std::memcpy(out + c * sizeof q, &q, sizeof q);
          read = weight * static_cast<float>(q);
          stored = q;
        } else {
          // At weight 1 (every float frame) the very offset.
          const float f = weight == 1.0f ? v[c] : v[c] / weight;
          std::memcpy(out + c * sizeof(float), &f, sizeof(float));
          read = weight * f;
          stored = f;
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

// Compresses input, the bytes of view's elements, with the vertex codec into view where that makes
// them smaller than view's own; else leaves view uncompressed.
void Compress(CompactView& view, const std::vector<unsigned char>& input) {
  // The format every decoder of the extension reads; set once, before any thread encodes.
  static std::once_flag version;
  std::call_once(version, [] { meshopt_encodeVertexVersion(0); });
  view.compressed.resize(meshopt_encodeVertexBufferBound(view.count, view.stride));
  const size_t size =
      meshopt_encodeVertexBuffer(view.compressed.data(), view.compressed.size(), input.data(), view.count, view.stride);
  // Values the codec cannot make smaller are stored as they are.
  if (size == 0 || size >= view.raw.size()) {
    view.compressed = std::vector<unsigned char>();
    return;
  }
  view.compressed.resize(size);
  view.compressed.shrink_to_fit();
}

// A view of floats (values divided by weight) through meshoptimizer's exponential filter, whose every
// 32-bit value is an exponent E (its top byte) and a 24-bit signed integer M, read as M x 2^E: into
// filtered, and what a reader decodes (M x 2^E, exactly) into decoded; answers the largest error of
// weight times those against values. All of a view's values take one exponent, the largest step
// within 2^kNormalStepExponent of a unit normal once the reader multiplies by weight: the top bytes are
// then all alike and the integers small, which the codec stores in about as few bytes as 16-bit
// integers. workers share the work out.
float FilterExponential(const CompactView& view, const Point3* values, const std::vector<uint32_t>& list, float weight,
                        std::vector<unsigned char>& filtered, std::vector<unsigned char>& decoded, Workers* workers) {
  // The exponent is at least -12 (weights are at most 1) and below 90 (kSmallestStep): a byte, and both
  // 2^E and 2^-E are floats, so the scaling below is exact.
  const int e = std::ilogb(std::ldexp(1.0, kNormalStepExponent) / static_cast<double>(weight));
  const float down = std::ldexp(1.0f, -e), up = std::ldexp(1.0f, e);
  const uint32_t top = static_cast<uint32_t>(e) << 24;
  filtered.resize(view.raw.size());
  decoded.resize(view.raw.size());
  std::vector<float> pieces((view.count + kChunk - 1) / kChunk, 0.0f);
  ForEachChunk(workers, view.count, kChunk, [&](size_t first, size_t last) {
    float worst = 0.0f;
    for (size_t el = first; el < last; ++el) {
      const Point3& v = values[list.empty() ? el : list[el]];
      for (int c = 0; c < 3; ++c) {
        const size_t at = el * view.stride + static_cast<size_t>(c) * sizeof(float);
        float f;
        std::memcpy(&f, view.raw.data() + at, sizeof f);
        const long m = std::clamp(std::lrint(f * down), -8388607L, 8388607L);
        const uint32_t word = top | (static_cast<uint32_t>(m) & 0xFFFFFFu);
        const float read = static_cast<float>(m) * up;
        std::memcpy(filtered.data() + at, &word, sizeof word);
        std::memcpy(decoded.data() + at, &read, sizeof read);
        worst = std::max(worst, std::fabs(weight * read - v[c]));
      }
    }
    pieces[first / kChunk] = worst;
  });
  float error = 0.0f;
  for (float w : pieces) error = std::max(error, w);
  return error;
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

// Half a step, and the reader's single-precision product of up to 32767 steps: half a unit in the last
// place of 32767 * weight, under 2^-9 of a step.
float QuantisingError(float weight) { return 0.5f * weight + std::ldexp(weight, -9); }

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

TargetScale ScaleFor(float largest, float largestNormal, float tolerance, bool quantise) {
  TargetScale s;
  if (!(largest > 0.0f) && !(largestNormal > 0.0f)) return s;  // nothing moves: the frame has no target
  // The step that gives the largest offset the largest integer, rounded up where it falls short of it.
  float step = largest / kUnit;
  if (static_cast<double>(step) * kUnit < static_cast<double>(largest)) step = std::nextafter(step, 2.0f);
  s.quantised =
      quantise && largest > 0.0f && step >= kSmallestStep && step <= 1.0f && QuantisingError(step) <= tolerance;
  s.weight = s.quantised ? step : 1.0f;
  return s;
}

CompactTarget EncodeTarget(const Point3* offsets, const Point3* normalOffsets, size_t n, const TargetScale& scale,
                           const CompactOptions& options, Workers* workers) {
  CompactTarget t;
  t.weight = scale.weight;
  t.quantised = scale.quantised;
  if (!(scale.weight > 0.0f)) return t;

  if (n == 0) return t;
  std::vector<uint32_t> moved = Moved(offsets, normalOffsets, n, workers);
  // A primitive standing still while others move still holds data: its first point, at zero.
  if (moved.empty()) moved.push_back(0);
  t.sparse = static_cast<float>(moved.size()) <= options.sparseFraction * static_cast<float>(n);
  if (!t.sparse) moved = std::vector<uint32_t>();

  const bool padded = !t.sparse;  // the codec wants whole 32-bit words per element
  t.positionError = Store(offsets, moved, n, t.quantised, t.weight, padded, t.positions, t.min, t.max, workers);
  if (normalOffsets != nullptr)
    t.normalError = Store(normalOffsets, moved, n, false, t.weight, padded, t.normals, nullptr, nullptr, workers);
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
    // The normals' floats pass the exponential filter (shading needs far fewer bits than they hold);
    // the positions keep theirs (integers, or floats that are exact). The filter is shared out, then
    // the two views are compressed side by side.
    std::vector<unsigned char> filtered, decoded;
    const float normalError = normalOffsets != nullptr ? FilterExponential(t.normals, normalOffsets, moved, t.weight,
                                                                           filtered, decoded, workers)
                                                       : 0.0f;
    auto compress = [&](size_t v) {
      if (v == 0)
        Compress(t.positions, t.positions.raw);
      else
        Compress(t.normals, filtered);
    };
    const size_t count = normalOffsets != nullptr ? 2 : 1;
    if (workers != nullptr && count > 1)
      workers->Run(count, compress);
    else
      for (size_t v = 0; v < count; ++v) compress(v);
    if (!t.normals.compressed.empty()) {
      t.normals.raw.swap(decoded);
      t.normals.exponential = true;
      t.normalError = normalError;
    }
  }
  return t;
}

CompactTarget EncodeTarget(const Point3* offsets, const Point3* normalOffsets, size_t n,
                           const CompactOptions& options) {
  const float largestNormal = normalOffsets != nullptr ? LargestComponent(normalOffsets, n) : 0.0f;
  return EncodeTarget(offsets, normalOffsets, n,
                      ScaleFor(LargestComponent(offsets, n), largestNormal, options.tolerance, options.quantise),
                      options);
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
  if (!view.compressed.empty() && view.exponential) meshopt_decodeFilterExp(raw.data(), view.count, view.stride);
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
      if (view.integers) {
        int16_t q;
        std::memcpy(&q, at + c * sizeof q, sizeof q);
        out[i][c] = static_cast<float>(q);
      } else {
        std::memcpy(&out[i][c], at + c * sizeof(float), sizeof(float));
      }
    }
  }
  return true;
}

}  // namespace app
