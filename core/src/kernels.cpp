// The plain variant of the kernels, and the choice of variant for the processor at hand.
//
// The plain kernels are the evaluation's and the build's arithmetic as first written, one point at a
// time; the SIMD variants reproduce them operation for operation (see kernels_simd.h).
#include "kernels.h"

#include "core_testing/kernel_choice.h"

#include <cpuid.h>

#include <cmath>

namespace ossivane {

extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;

namespace {

// Component c of p * a, in the host's order (host/src/math.cpp).
inline float Moved(const Affine& a, float x, float y, float z, int c) {
  return ((x * a.m[0][c] + y * a.m[1][c]) + z * a.m[2][c]) + a.m[3][c];
}

inline float Accumulated(float acc, float p, double w) {
  return static_cast<float>(static_cast<double>(acc) + static_cast<double>(p) * w);
}

// The accumulator before a bone: the one kept so far, or 0 before the first.
template <bool kFirst>
inline float Before(const float& acc) {
  return kFirst ? 0.0f : acc;
}

template <bool kFirst>
void BlendMoved(const BoneBlend& bone, int first, const PointBlock& p, PointBlock& acc, PointBlock&, int begin,
                int end) {
  const double* w = bone.weights + first;
  for (int i = begin; i < end; ++i) {
    const float x = p.x[i], y = p.y[i], z = p.z[i];
    acc.x[i] = Accumulated(Before<kFirst>(acc.x[i]), Moved(bone.motion, x, y, z, 0), w[i]);
    acc.y[i] = Accumulated(Before<kFirst>(acc.y[i]), Moved(bone.motion, x, y, z, 1), w[i]);
    acc.z[i] = Accumulated(Before<kFirst>(acc.z[i]), Moved(bone.motion, x, y, z, 2), w[i]);
  }
}

template <bool kFirst>
void BlendStill(const BoneBlend& bone, int first, const PointBlock& p, PointBlock& acc, PointBlock&, int begin,
                int end) {
  const double* w = bone.weights + first;
  for (int i = begin; i < end; ++i) {
    acc.x[i] = Accumulated(Before<kFirst>(acc.x[i]), p.x[i], w[i]);
    acc.y[i] = Accumulated(Before<kFirst>(acc.y[i]), p.y[i], w[i]);
    acc.z[i] = Accumulated(Before<kFirst>(acc.z[i]), p.z[i], w[i]);
  }
}

inline void KeepNearest(double d, double& nearest) {
  if (d < nearest) nearest = d;
}

void BoxDistance(const Solid& s, const PointBlock& p, double* row, double* nearest, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    const float q[3] = {Moved(s.toBone, p.x[i], p.y[i], p.z[i], 0), Moved(s.toBone, p.x[i], p.y[i], p.z[i], 1),
                        Moved(s.toBone, p.x[i], p.y[i], p.z[i], 2)};
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
      if (q[axis] < s.lo[axis]) {
        const double d = static_cast<double>(s.lo[axis]) - static_cast<double>(q[axis]);
        sum += d * d;
      }
      if (q[axis] > s.hi[axis]) {
        const double d = static_cast<double>(q[axis]) - static_cast<double>(s.hi[axis]);
        sum += d * d;
      }
    }
    row[i] = std::sqrt(sum);
    KeepNearest(row[i], nearest[i]);
  }
}

void SphereDistance(const Solid& s, const PointBlock& p, double* row, double* nearest, int begin, int end) {
  const double r = s.radius;
  for (int i = begin; i < end; ++i) {
    const float dx = p.x[i] - s.centre[0];
    const float dy = p.y[i] - s.centre[1];
    const float dz = p.z[i] - s.centre[2];
    row[i] = static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz)) - r;
    KeepNearest(row[i], nearest[i]);
  }
}

void CylinderDistance(const Solid& s, const PointBlock& p, double* row, double* nearest, int begin, int end) {
  const double R = s.radius;
  const double H = s.height;
  for (int i = begin; i < end; ++i) {
    const float qz = Moved(s.toBone, p.x[i], p.y[i], p.z[i], 2);
    const double x = Moved(s.toBone, p.x[i], p.y[i], p.z[i], 0);
    const double y = Moved(s.toBone, p.x[i], p.y[i], p.z[i], 1);
    const double z = qz;
    const double r = std::sqrt(x * x + y * y);
    const double e = r > R ? r - R : 0.0;
    double value;
    if (qz < 0.0f) {
      value = R > r ? -z : std::sqrt(z * z + e * e);
    } else if (qz <= s.height) {
      value = e;
    } else if (R > r) {
      value = z - H;
    } else {
      const double a = static_cast<float>(qz - s.height);  // the axial excess is held in single precision
      value = std::sqrt(a * a + e * e);
    }
    row[i] = value;
    KeepNearest(value, nearest[i]);
  }
}

int ListFarther(double* row, const double* nearest, int* farther, int begin, int end) {
  int listed = 0;
  for (int i = begin; i < end; ++i) {
    if (std::isnan(row[i])) row[i] = HUGE_VAL;
    if (row[i] > nearest[i]) {
      row[i] = row[i] / nearest[i];
      farther[listed++] = i;
    } else {
      row[i] = 1.0;
    }
  }
  return listed;
}

void SumRaw(double* row, PointColumns& c, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    row[i] = 1.0 / row[i];
    c.sum[i] += row[i];
    if (std::isinf(row[i])) c.infinite[i] += 1.0;
  }
}

void Normalise(double* row, const PointColumns& c, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    if (c.infinite[i] == 0.0) row[i] /= c.sum[i];
  }
}

// The state components the system saves and restores for every thread (XCR0): an instruction set's
// registers are usable only where the system keeps them across a switch of threads, whatever the
// processor offers.
constexpr unsigned kSavesSse = 1u << 1;
constexpr unsigned kSavesYmm = 1u << 2;
constexpr unsigned kSavesOpmask = 1u << 5;
constexpr unsigned kSavesZmmUpper = 1u << 6;  // the upper halves of zmm0 to zmm15
constexpr unsigned kSavesZmmHigh = 1u << 7;   // zmm16 to zmm31

unsigned SavedState() {
  unsigned eax, edx;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return eax;
}

// What the processor and the system offer, and for each variant beyond SSE2 why it cannot run, as
// CPUID and XGETBV tell it (once: they do not change while the module is loaded).
struct Support {
  const char* avx2Missing = nullptr;
  const char* avx512Missing = nullptr;

  Support() {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
      avx2Missing = avx512Missing = "the processor answers no feature flags";
      return;
    }
    const bool osxsave = (ecx & bit_OSXSAVE) != 0, avx = (ecx & bit_AVX) != 0;
    unsigned leaf7ebx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) leaf7ebx = ebx;
    const unsigned saved = osxsave ? SavedState() : 0;
    const bool ymm = (saved & (kSavesSse | kSavesYmm)) == (kSavesSse | kSavesYmm);
    const bool zmm = ymm && (saved & (kSavesOpmask | kSavesZmmUpper | kSavesZmmHigh)) ==
                                (kSavesOpmask | kSavesZmmUpper | kSavesZmmHigh);
    if (!avx || (leaf7ebx & bit_AVX2) == 0) {
      avx2Missing = "the processor has no AVX2";
    } else if (!ymm) {
      avx2Missing = "the system does not save the AVX registers";
    }
    if (avx2Missing != nullptr) {
      avx512Missing = avx2Missing;
    } else if ((leaf7ebx & bit_AVX512F) == 0) {
      avx512Missing = "the processor has no AVX-512";
    } else if (!zmm) {
      avx512Missing = "the system does not save the AVX-512 registers";
    }
  }
};

const Support& Supported() {
  static const Support support;
  return support;
}

const Kernels* chosen = nullptr;

}  // namespace

const Kernels kPlainKernels = {
    "plain",
    {BlendMoved<false>, BlendMoved<true>},
    {BlendStill<false>, BlendStill<true>},
    {BoxDistance, SphereDistance, CylinderDistance},
    ListFarther,
    SumRaw,
    Normalise,
};

const Kernels* KernelVariant(int i) {
  return KernelVariantMissing(i) == nullptr && i >= 0 && i < kKernelVariants ? KernelVariants()[i] : nullptr;
}

const Kernels* const* KernelVariants() {
  static const Kernels* const variants[kKernelVariants] = {&kPlainKernels, &kSse2Kernels, &kAvx2Kernels,
                                                           &kAvx512Kernels};
  return variants;
}

const char* KernelVariantMissing(int i) {
  switch (i) {
    case 0:
    case 1: return nullptr;
    case 2: return Supported().avx2Missing;
    case 3: return Supported().avx512Missing;
    default: return "there is no such variant";
  }
}

const Kernels& ActiveKernels() {
  if (chosen != nullptr) return *chosen;
  static const Kernels* const best = [] {
    int i = kKernelVariants - 1;
    while (KernelVariant(i) == nullptr) --i;
    return KernelVariant(i);
  }();
  return *best;
}

const Kernels* UseKernels(const Kernels* k) {
  const Kernels* previous = chosen;
  chosen = k;
  return previous;
}

}  // namespace ossivane
