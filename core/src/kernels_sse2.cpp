// The kernels for SSE2, which every x86-64 processor has: four floats or two doubles at a time.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "kernels_simd.h"

namespace ossivane {

namespace {

struct Sse2 {
  using F = __m128;
  using D = __m128d;
  using M = __m128d;
  static constexpr int kFloats = 4;
  static constexpr int kDoubles = 2;

  static F LoadF(const float* p) { return _mm_loadu_ps(p); }
  static void StoreF(float* p, F a) { _mm_storeu_ps(p, a); }
  static F SplatF(float v) { return _mm_set1_ps(v); }
  static D LoadD(const double* p) { return _mm_loadu_pd(p); }
  static void StoreD(double* p, D a) { _mm_storeu_pd(p, a); }
  static D SplatD(double v) { return _mm_set1_pd(v); }

  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Sqrt(F a) { return _mm_sqrt_ps(a); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm_div_pd(a, b); }
  static D Sqrt(D a) { return _mm_sqrt_pd(a); }

  static D Low(F a) { return _mm_cvtps_pd(a); }
  static D High(F a) { return _mm_cvtps_pd(_mm_movehl_ps(a, a)); }

  // Two floats, moved as one 64-bit integer.
  static D WidenLoad(const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  static void NarrowStore(float* p, D a) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(a)));
  }
  static void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

  static D Less(D a, D b) { return _mm_cmplt_pd(a, b); }
  static D Greater(D a, D b) { return _mm_cmpgt_pd(a, b); }
  static D LessEqual(D a, D b) { return _mm_cmple_pd(a, b); }
  static D Equal(D a, D b) { return _mm_cmpeq_pd(a, b); }
  static D And(D m, D a) { return _mm_and_pd(m, a); }
  static D AndNot(D m, D a) { return _mm_andnot_pd(m, a); }
  static D Select(D m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
  static D Abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
  static D Negate(D a) { return _mm_xor_pd(_mm_set1_pd(-0.0), a); }
  static D Min(D a, D b) { return _mm_min_pd(a, b); }
  static int Bits(D m) { return _mm_movemask_pd(m); }
};

}  // namespace

extern const Kernels kSse2Kernels;
const Kernels kSse2Kernels = MakeKernels<Sse2>("sse2");

}  // namespace ossivane
