// The kernels for AVX-512: sixteen floats or eight doubles at a time.
//
// This unit is compiled for AVX-512 (its foundation instructions alone) and runs only where the
// processor has them and the system saves their registers (kernels.cpp asks), so it includes nothing
// but the kernels and the intrinsics: see kernels.h.
//
// Comparisons answer a mask register, one bit a lane, where SSE2 and AVX2 answer a vector: And and
// Select become masked moves and blends, and Bits is the mask itself. A blend of eight doubles takes
// its eight weights, one cache line, in a single load.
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

#include "kernels_simd.h"

namespace ossivane {

namespace {

struct Avx512 {
  using F = __m512;
  using D = __m512d;
  using M = __mmask8;
  static constexpr int kFloats = 16;
  static constexpr int kDoubles = 8;

  static F LoadF(const float* p) { return _mm512_loadu_ps(p); }
  static void StoreF(float* p, F a) { _mm512_storeu_ps(p, a); }
  static F SplatF(float v) { return _mm512_set1_ps(v); }
  static D LoadD(const double* p) { return _mm512_loadu_pd(p); }
  static void StoreD(double* p, D a) { _mm512_storeu_pd(p, a); }
  static D SplatD(double v) { return _mm512_set1_pd(v); }

  static F Add(F a, F b) { return _mm512_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F Sqrt(F a) { return _mm512_sqrt_ps(a); }
  static D Add(D a, D b) { return _mm512_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm512_div_pd(a, b); }
  static D Sqrt(D a) { return _mm512_sqrt_pd(a); }

  static D Low(F a) { return _mm512_cvtps_pd(_mm512_castps512_ps256(a)); }
  static D High(F a) {
    return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a), 1)));
  }

  static D WidenLoad(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
  static void NarrowStore(float* p, D a) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(a)); }
  static void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

  static M Less(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static M Greater(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static M LessEqual(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static M Equal(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  static D And(M m, D a) { return _mm512_maskz_mov_pd(m, a); }
  static M AndNot(M m, M a) { return static_cast<M>(~m & a); }
  static D Select(M m, D a, D b) { return _mm512_mask_blend_pd(m, b, a); }
  static D Abs(D a) { return _mm512_abs_pd(a); }
  static D Negate(D a) {
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(INT64_MIN)));
  }
  static D Min(D a, D b) { return _mm512_min_pd(a, b); }
  static int Bits(M m) { return m; }
};

}  // namespace

extern const Kernels kAvx512Kernels;
const Kernels kAvx512Kernels = MakeKernels<Avx512>("avx512");

}  // namespace ossivane
