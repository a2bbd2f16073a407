#include <emmintrin.h>

#include "bench/peers.h"

namespace bench {

double ReadAll(const double* const* rows, int rowCount, int rowLength, const float* values, size_t valueCount) {
  __builtin_cpu_init();
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  return avx2 ? ReadAllAvx2(rows, rowCount, rowLength, values, valueCount)
              : ReadAllSse2(rows, rowCount, rowLength, values, valueCount);
}

// Four sums at a time, so that the additions' latency never holds up the loads.
double ReadAllSse2(const double* const* rows, int rowCount, int rowLength, const float* values, size_t valueCount) {
  __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  double rest = 0.0;
  for (int b = 0; b < rowCount; ++b) {
    const double* w = rows[b];
    int i = 0;
    for (; i + 8 <= rowLength; i += 8) {
      s0 = _mm_add_pd(s0, _mm_loadu_pd(w + i));
      s1 = _mm_add_pd(s1, _mm_loadu_pd(w + i + 2));
      s2 = _mm_add_pd(s2, _mm_loadu_pd(w + i + 4));
      s3 = _mm_add_pd(s3, _mm_loadu_pd(w + i + 6));
    }
    for (; i < rowLength; ++i) rest += w[i];
  }
  __m128 f0 = _mm_setzero_ps(), f1 = f0, f2 = f0, f3 = f0;
  size_t i = 0;
  for (; i + 16 <= valueCount; i += 16) {
    f0 = _mm_add_ps(f0, _mm_loadu_ps(values + i));
    f1 = _mm_add_ps(f1, _mm_loadu_ps(values + i + 4));
    f2 = _mm_add_ps(f2, _mm_loadu_ps(values + i + 8));
    f3 = _mm_add_ps(f3, _mm_loadu_ps(values + i + 12));
  }
  for (; i < valueCount; ++i) rest += values[i];
  double d[2];
  _mm_storeu_pd(d, _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3)));
  float f[4];
  _mm_storeu_ps(f, _mm_add_ps(_mm_add_ps(f0, f1), _mm_add_ps(f2, f3)));
  return rest + d[0] + d[1] + f[0] + f[1] + f[2] + f[3];
}

}  // namespace bench
