// The blend kernels of the evaluation as the module had them before its kernels were split into two
// passes (previous_evaluation.h). Plain data and declarations only, as core/src/kernels.h: the AVX2 unit
// includes this header.
#pragma once

#include "kernels.h"

namespace bench {
namespace previous {

// One bone's blend over the points [begin, end) of a block, as the module's kernels took it then.
using Blend = void (*)(const ossivane::BoneBlend& bone, int first, const ossivane::PointBlock& p,
                       ossivane::PointBlock& acc, int begin, int end);

// The one-pass AVX2 kernels, [1] for the list's first bone (previous_evaluation_avx2.cpp).
extern const Blend kAvx2Moved[2];
extern const Blend kAvx2Still[2];

// The plain kernels the AVX2 ones hand the points left over at the end of a block to.
extern const Blend kPlainMoved[2];
extern const Blend kPlainStill[2];

}  // namespace previous
}  // namespace bench
