#include <emmintrin.h>

#include "bench/peers.h"
#include "kernels.h"

namespace bench {

namespace {

struct alignas(16) Block {
  float x[kComputeFloorPoints];
  float y[kComputeFloorPoints];
  float z[kComputeFloorPoints];
};

struct Blocks {
  Block points;
  Block acc;
  char gap[512];
  Block moved;
};

inline __m128 Moved(const __m128 (&m)[12], __m128 x, __m128 y, __m128 z, int c) {
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m[c]), _mm_mul_ps(y, m[3 + c])), _mm_mul_ps(z, m[6 + c])),
                    m[9 + c]);
}

inline __m128d Widen(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

template <bool kFirst>
inline void Accumulate2(float* acc, const float* v, __m128d w) {
  const __m128d before = kFirst ? _mm_setzero_pd() : Widen(acc);
  const __m128d sum = _mm_add_pd(before, _mm_mul_pd(Widen(v), w));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(acc), _mm_castps_si128(_mm_cvtpd_ps(sum)));
}

template <bool kFirst>
void Bone(const float (&motion)[12], const double* w, Blocks& b, int count) {
  __m128 m[12];
  for (int k = 0; k < 12; ++k) m[k] = _mm_set1_ps(motion[k]);
  for (int i = 0; i < count; i += 4) {
    const __m128 x = _mm_loadu_ps(b.points.x + i);
    const __m128 y = _mm_loadu_ps(b.points.y + i);
    const __m128 z = _mm_loadu_ps(b.points.z + i);
    _mm_storeu_ps(b.moved.x + i, Moved(m, x, y, z, 0));
    _mm_storeu_ps(b.moved.y + i, Moved(m, x, y, z, 1));
    _mm_storeu_ps(b.moved.z + i, Moved(m, x, y, z, 2));
  }
  for (int i = 0; i < count; i += 2) {
    const __m128d wi = _mm_loadu_pd(w + i);
    Accumulate2<kFirst>(b.acc.x + i, b.moved.x + i, wi);
    Accumulate2<kFirst>(b.acc.y + i, b.moved.y + i, wi);
    Accumulate2<kFirst>(b.acc.z + i, b.moved.z + i, wi);
  }
}

}  // namespace

// The widest vectors the machine runs, asked as the module asks (core/src/kernels.h): the floors take the
// same instructions as the module's best kernels.
namespace {
bool RunsAvx512() { return ossivane::KernelVariant(3) != nullptr; }
bool RunsAvx2() { return ossivane::KernelVariant(2) != nullptr; }
}  // namespace

double ComputeOnly(const float (*motions)[12], int bones, const float* points, const double* weights, int n) {
  if (RunsAvx512()) return ComputeOnlyAvx512(motions, bones, points, weights, n);
  if (RunsAvx2()) return ComputeOnlyAvx2(motions, bones, points, weights, n);
  return ComputeOnlySse2(motions, bones, points, weights, n);
}

double ComputeOnlySse2(const float (*motions)[12], int bones, const float* points, const double* weights, int n) {
  static Blocks b;  // in static storage: no store to it can be left out
  for (int i = 0; i < kComputeFloorPoints; ++i) {
    b.points.x[i] = points[3 * i];
    b.points.y[i] = points[3 * i + 1];
    b.points.z[i] = points[3 * i + 2];
  }
  double sum = 0.0;
  for (int first = 0; first < n; first += kComputeFloorPoints) {
    // The last block as far as whole vectors of 8 points cover it.
    const int count = n - first < kComputeFloorPoints ? (n - first + 7) / 8 * 8 : kComputeFloorPoints;
    Bone<true>(motions[0], weights, b, count);
    for (int bone = 1; bone < bones; ++bone) Bone<false>(motions[bone], weights, b, count);
    sum += b.acc.x[first / kComputeFloorPoints % count];
  }
  return sum;
}

double DivideOnly(long divisions, long doubleRoots, long floatRoots) {
  if (RunsAvx512()) return DivideOnlyAvx512(divisions, doubleRoots, floatRoots);
  if (RunsAvx2()) return DivideOnlyAvx2(divisions, doubleRoots, floatRoots);
  return DivideOnlySse2(divisions, doubleRoots, floatRoots);
}

double DivideOnlySse2(long divisions, long doubleRoots, long floatRoots) {
  // 64 values of each kind, in static storage: no result can be left out.
  alignas(16) static double x[64], y[64], q[64];
  alignas(16) static float f[64], r[64];
  for (int j = 0; j < 64; ++j) {
    x[j] = 1.0 + j / 64.0;
    y[j] = 2.0 - j / 128.0;
    f[j] = 1.0f + static_cast<float>(j);
  }
  for (long k = 0; k < (divisions + 1) / 2; ++k) {
    const int j = static_cast<int>(k & 31) * 2;
    _mm_store_pd(q + j, _mm_div_pd(_mm_load_pd(x + j), _mm_load_pd(y + j)));
  }
  for (long k = 0; k < (doubleRoots + 1) / 2; ++k) {
    const int j = static_cast<int>(k & 31) * 2;
    _mm_store_pd(x + j, _mm_sqrt_pd(_mm_load_pd(y + j)));
  }
  for (long k = 0; k < (floatRoots + 3) / 4; ++k) {
    const int j = static_cast<int>(k & 15) * 4;
    _mm_store_ps(r + j, _mm_sqrt_ps(_mm_load_ps(f + j)));
  }
  return q[7] + x[5] + r[3];
}

}  // namespace bench
