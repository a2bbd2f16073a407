// Compiled for AVX-512 (its foundation) and called only where the machine runs it; it includes nothing
// but the intrinsics, so no inline function of another unit is compiled here for AVX-512.
// GCC 12 warns (maybe-)uninitialized inside its own AVX-512 intrinsics once they are inlined: their
// "undefined" pass-through operands, which a full mask never reads. The warning is reported at the
// header's lines, so it is silenced for those lines alone and stays an error in the code below.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "bench/peers.h"

namespace bench {

namespace {

struct alignas(64) Block {
  float x[kComputeFloorPoints];
  float y[kComputeFloorPoints];
  float z[kComputeFloorPoints];
};

// The blocks the floor works in, apart by a part of a page as the module's are.
struct Blocks {
  Block points;
  Block acc;
  char gap[512];
  Block moved;
};

// ((x * m0 + y * m1) + z * m2) + m3 for coordinate c, in single precision.
inline __m512 Moved(const __m512 (&m)[12], __m512 x, __m512 y, __m512 z, int c) {
  return _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, m[c]), _mm512_mul_ps(y, m[3 + c])),
                                     _mm512_mul_ps(z, m[6 + c])),
                       m[9 + c]);
}

// acc + v * w for eight points, the widenings from memory; before the first bone acc is 0.
template <bool kFirst>
inline void Accumulate8(float* acc, const float* v, __m512d w) {
  const __m512d before = kFirst ? _mm512_setzero_pd() : _mm512_cvtps_pd(_mm256_loadu_ps(acc));
  _mm256_storeu_ps(acc,
                   _mm512_cvtpd_ps(_mm512_add_pd(before, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(v)), w))));
}

template <bool kFirst>
void Bone(const float (&motion)[12], const double* w, Blocks& b, int count) {
  __m512 m[12];
  for (int k = 0; k < 12; ++k) m[k] = _mm512_set1_ps(motion[k]);
  for (int i = 0; i < count; i += 16) {
    const __m512 x = _mm512_loadu_ps(b.points.x + i);
    const __m512 y = _mm512_loadu_ps(b.points.y + i);
    const __m512 z = _mm512_loadu_ps(b.points.z + i);
    _mm512_storeu_ps(b.moved.x + i, Moved(m, x, y, z, 0));
    _mm512_storeu_ps(b.moved.y + i, Moved(m, x, y, z, 1));
    _mm512_storeu_ps(b.moved.z + i, Moved(m, x, y, z, 2));
  }
  for (int i = 0; i < count; i += 8) {
    const __m512d wi = _mm512_loadu_pd(w + i);
    Accumulate8<kFirst>(b.acc.x + i, b.moved.x + i, wi);
    Accumulate8<kFirst>(b.acc.y + i, b.moved.y + i, wi);
    Accumulate8<kFirst>(b.acc.z + i, b.moved.z + i, wi);
  }
}

}  // namespace

double ComputeOnlyAvx512(const float (*motions)[12], int bones, const float* points, const double* weights, int n) {
  static Blocks b;  // in static storage: no store to it can be left out
  for (int i = 0; i < kComputeFloorPoints; ++i) {
    b.points.x[i] = points[3 * i];
    b.points.y[i] = points[3 * i + 1];
    b.points.z[i] = points[3 * i + 2];
  }
  double sum = 0.0;
  for (int first = 0; first < n; first += kComputeFloorPoints) {
    // The last block as far as whole vectors of 16 points cover it.
    const int count = n - first < kComputeFloorPoints ? (n - first + 15) / 16 * 16 : kComputeFloorPoints;
    Bone<true>(motions[0], weights, b, count);
    for (int bone = 1; bone < bones; ++bone) Bone<false>(motions[bone], weights, b, count);
    sum += b.acc.x[first / kComputeFloorPoints % count];
  }
  return sum;
}

double DivideOnlyAvx512(long divisions, long doubleRoots, long floatRoots) {
  // 64 values of each kind, in static storage: no result can be left out.
  alignas(64) static double x[64], y[64], q[64];
  alignas(64) static float f[64], r[64];
  for (int j = 0; j < 64; ++j) {
    x[j] = 1.0 + j / 64.0;
    y[j] = 2.0 - j / 128.0;
    f[j] = 1.0f + static_cast<float>(j);
  }
  for (long k = 0; k < (divisions + 7) / 8; ++k) {
    const int j = static_cast<int>(k & 7) * 8;
    _mm512_store_pd(q + j, _mm512_div_pd(_mm512_load_pd(x + j), _mm512_load_pd(y + j)));
  }
  for (long k = 0; k < (doubleRoots + 7) / 8; ++k) {
    const int j = static_cast<int>(k & 7) * 8;
    _mm512_store_pd(x + j, _mm512_sqrt_pd(_mm512_load_pd(y + j)));
  }
  for (long k = 0; k < (floatRoots + 15) / 16; ++k) {
    const int j = static_cast<int>(k & 3) * 16;
    _mm512_store_ps(r + j, _mm512_sqrt_ps(_mm512_load_ps(f + j)));
  }
  return q[7] + x[5] + r[3];
}

}  // namespace bench
