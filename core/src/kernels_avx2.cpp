// The kernels for AVX2: eight floats or four doubles at a time.
//
// This unit is compiled for AVX2 and runs only where the processor has it (kernels.cpp asks), so it
// includes nothing but the kernels and the intrinsics: see kernels.h.
#include <immintrin.h>

#include "kernels_simd.h"

namespace ossivane {

namespace {

struct Avx2 {
  using F = __m256;
  using D = __m256d;
  using M = __m256d;
  static constexpr int kFloats = 8;
  static constexpr int kDoubles = 4;

  static F LoadF(const float* p) { return _mm256_loadu_ps(p); }
  static void StoreF(float* p, F a) { _mm256_storeu_ps(p, a); }
  static F SplatF(float v) { return _mm256_set1_ps(v); }
  static D LoadD(const double* p) { return _mm256_loadu_pd(p); }
  static void StoreD(double* p, D a) { _mm256_storeu_pd(p, a); }
  static D SplatD(double v) { return _mm256_set1_pd(v); }

  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Sqrt(F a) { return _mm256_sqrt_ps(a); }
  static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm256_div_pd(a, b); }
  static D Sqrt(D a) { return _mm256_sqrt_pd(a); }

  static D Low(F a) { return _mm256_cvtps_pd(_mm256_castps256_ps128(a)); }
  static D High(F a) { return _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)); }

  static D WidenLoad(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static void NarrowStore(float* p, D a) { _mm_storeu_ps(p, _mm256_cvtpd_ps(a)); }
  static void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

  static D Less(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static D Greater(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static D LessEqual(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static D Equal(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static D And(D m, D a) { return _mm256_and_pd(m, a); }
  static D AndNot(D m, D a) { return _mm256_andnot_pd(m, a); }
  static D Select(D m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
  static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  static D Negate(D a) { return _mm256_xor_pd(_mm256_set1_pd(-0.0), a); }
  static D Min(D a, D b) { return _mm256_min_pd(a, b); }
  static int Bits(D m) { return _mm256_movemask_pd(m); }
};

}  // namespace

extern const Kernels kAvx2Kernels;
const Kernels kAvx2Kernels = MakeKernels<Avx2>("avx2");

}  // namespace ossivane
