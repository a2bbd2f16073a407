// Compiled for AVX2 and called only where the processor has it; it includes nothing but the
// intrinsics, so no inline function of another unit is compiled here for AVX2.
#include <immintrin.h>

#include "bench/peers.h"

namespace bench {

double ReadAllAvx2(const double* const* rows, int rowCount, int rowLength, const float* values, size_t valueCount) {
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  double rest = 0.0;
  for (int b = 0; b < rowCount; ++b) {
    const double* w = rows[b];
    int i = 0;
    for (; i + 16 <= rowLength; i += 16) {
      s0 = _mm256_add_pd(s0, _mm256_loadu_pd(w + i));
      s1 = _mm256_add_pd(s1, _mm256_loadu_pd(w + i + 4));
      s2 = _mm256_add_pd(s2, _mm256_loadu_pd(w + i + 8));
      s3 = _mm256_add_pd(s3, _mm256_loadu_pd(w + i + 12));
    }
    for (; i < rowLength; ++i) rest += w[i];
  }
  __m256 f0 = _mm256_setzero_ps(), f1 = f0, f2 = f0, f3 = f0;
  size_t i = 0;
  for (; i + 32 <= valueCount; i += 32) {
    f0 = _mm256_add_ps(f0, _mm256_loadu_ps(values + i));
    f1 = _mm256_add_ps(f1, _mm256_loadu_ps(values + i + 8));
    f2 = _mm256_add_ps(f2, _mm256_loadu_ps(values + i + 16));
    f3 = _mm256_add_ps(f3, _mm256_loadu_ps(values + i + 24));
  }
  for (; i < valueCount; ++i) rest += values[i];
  double d[4];
  _mm256_storeu_pd(d, _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
  float f[8];
  _mm256_storeu_ps(f, _mm256_add_ps(_mm256_add_ps(f0, f1), _mm256_add_ps(f2, f3)));
  double total = rest;
  for (double v : d) total += v;
  for (float v : f) total += v;
  return total;
}

}  // namespace bench
