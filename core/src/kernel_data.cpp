#include "kernel_data.h"

#include <emmintrin.h>
#include <stdint.h>

namespace ossivane {

// The vector forms below take Point3 as three packed floats.
static_assert(sizeof(Point3) == 3 * sizeof(float), "Point3 is three packed floats");

namespace {

// Four points' coordinates, twelve floats x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3, into one vector per
// coordinate. Shuffles only move bits: every value, a NaN's payload included, arrives as it was.
void Deinterleave(const float* in, float* x, float* y, float* z) {
  const __m128 a = _mm_loadu_ps(in);
  const __m128 b = _mm_loadu_ps(in + 4);
  const __m128 c = _mm_loadu_ps(in + 8);
  const __m128 b2c1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));
  _mm_storeu_ps(x, _mm_shuffle_ps(a, b2c1, _MM_SHUFFLE(2, 0, 3, 0)));
  const __m128 a1b0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));
  const __m128 b3c2 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));
  _mm_storeu_ps(y, _mm_shuffle_ps(a1b0, b3c2, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128 a2b1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));
  const __m128 c0c3 = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0));
  _mm_storeu_ps(z, _mm_shuffle_ps(a2b1, c0c3, _MM_SHUFFLE(2, 0, 2, 0)));
}

// The inverse: one vector per coordinate into four points.
void Interleave(const float* x, const float* y, const float* z, float* out) {
  const __m128 vx = _mm_loadu_ps(x);
  const __m128 vy = _mm_loadu_ps(y);
  const __m128 vz = _mm_loadu_ps(z);
  const __m128 x0y0 = _mm_shuffle_ps(vx, vy, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 z0x1 = _mm_shuffle_ps(vz, vx, _MM_SHUFFLE(1, 1, 0, 0));
  _mm_storeu_ps(out, _mm_shuffle_ps(x0y0, z0x1, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128 y1z1 = _mm_shuffle_ps(vy, vz, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 x2y2 = _mm_shuffle_ps(vx, vy, _MM_SHUFFLE(2, 2, 2, 2));
  _mm_storeu_ps(out + 4, _mm_shuffle_ps(y1z1, x2y2, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128 z2x3 = _mm_shuffle_ps(vz, vx, _MM_SHUFFLE(3, 3, 2, 2));
  const __m128 y3z3 = _mm_shuffle_ps(vy, vz, _MM_SHUFFLE(3, 3, 3, 3));
  _mm_storeu_ps(out + 8, _mm_shuffle_ps(z2x3, y3z3, _MM_SHUFFLE(2, 0, 2, 0)));
}

}  // namespace

void ObjectPoints::Read(int first, int count, PointBlock& block) const {
  if (array != nullptr) {
    const Point3* p = array + first;
    int i = 0;
    for (; i + 4 <= count; i += 4) Deinterleave(&p[i].x, block.x + i, block.y + i, block.z + i);
    for (; i < count; ++i) {
      block.x[i] = p[i].x;
      block.y[i] = p[i].y;
      block.z[i] = p[i].z;
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const Point3 p = object.GetPoint(first + i);
    block.x[i] = p.x;
    block.y[i] = p.y;
    block.z[i] = p.z;
  }
}

void ObjectPoints::Prefetch(int first, int count, int share, int shares) const {
  if (array == nullptr || count <= 0) return;
  const uintptr_t firstLine = reinterpret_cast<uintptr_t>(array + first) / 64;
  const uintptr_t lines = (reinterpret_cast<uintptr_t>(array + first + count) - 1) / 64 + 1 - firstLine;
  const uintptr_t from = firstLine + lines * static_cast<uintptr_t>(share) / static_cast<uintptr_t>(shares);
  const uintptr_t to = firstLine + lines * static_cast<uintptr_t>(share + 1) / static_cast<uintptr_t>(shares);
  for (uintptr_t line = from; line < to; ++line) _mm_prefetch(reinterpret_cast<const char*>(line * 64), _MM_HINT_T0);
}

void ObjectPoints::Write(int first, int count, const PointBlock& block) const {
  if (array != nullptr) {
    Point3* p = array + first;
    int i = 0;
    for (; i + 4 <= count; i += 4) Interleave(block.x + i, block.y + i, block.z + i, &p[i].x);
    for (; i < count; ++i) p[i] = Point3(block.x[i], block.y[i], block.z[i]);
    return;
  }
  for (int i = 0; i < count; ++i) object.SetPoint(first + i, Point3(block.x[i], block.y[i], block.z[i]));
}

}  // namespace ossivane
