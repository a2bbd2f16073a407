// The choice of the kernels' variant, for tests and benchmarks only, which compare the variants on one
// machine: the module itself always runs the processor's best.
#pragma once

#include "kernels.h"

namespace ossivane {

// Makes k the active variant (none: the processor's best again); returns the one chosen before, or
// none if that was the processor's best.
const Kernels* UseKernels(const Kernels* k);

}  // namespace ossivane
