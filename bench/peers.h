// The peers that have no place in the module: what the evaluation and the build are measured against
// besides the literal loops (bench/literal.h).
#pragma once

#include <cstddef>

namespace bench {

// Reads every byte of the rows and of the values once, in whole vectors of the widest kind this
// processor has, and answers their sum, so that no read can be left out: what any evaluation must do
// at least, as it reads the table and the points.
double ReadAll(const double* const* rows, int rowCount, int rowLength, const float* values, size_t valueCount);

// The same with SSE2 and with AVX2; the latter only where the processor has it.
double ReadAllSse2(const double* const* rows, int rowCount, int rowLength, const float* values, size_t valueCount);
double ReadAllAvx2(const double* const* rows, int rowCount, int rowLength, const float* values, size_t valueCount);

}  // namespace bench
