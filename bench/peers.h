// The peers that have no place in the module: what the evaluation and the build are measured against
// besides the literal loops (bench/literal.h).
#pragma once

#include <cstddef>

namespace bench {

// Rows the memory floor reads at once, a cache line of each in turn: the processor follows that many
// streams at full speed, where row after row, or every row at once, it reads at a fraction of it.
constexpr int kFloorRowsAtOnce = 4;
// How far ahead of its reads the memory floor asks for each row, in bytes: the next line, which
// measured faster on this project's machine than asking further ahead or not at all.
constexpr int kFloorAhead = 64;

// Reads every byte of the rows and of the values once, in whole vectors of the widest kind this
// processor has, kFloorRowsAtOnce rows at a time, and answers their sum, so that no read can be left
// out: the fastest read of what any evaluation must read, the table and the points.
double ReadAll(const double* const* rows, int rowCount, int rowLength, const float* values, size_t valueCount);

// The same with SSE2 and with AVX2; the latter only where the processor has it.
double ReadAllSse2(const double* const* rows, int rowCount, int rowLength, const float* values, size_t valueCount);
double ReadAllAvx2(const double* const* rows, int rowCount, int rowLength, const float* values, size_t valueCount);

// The points the compute floor works on, again and again.
constexpr int kComputeFloorPoints = 256;

// The arithmetic of an evaluation of n points by bones bones and nothing else: for every point and
// bone, the point moved by the bone's motion (motions[b], Matrix3's rows one after another) in single
// precision and the host's order, both widenings, the product by the weight and the sum in double
// precision, and the narrowing, each in its cheapest form (the widenings from memory). It works on
// the first kComputeFloorPoints points (points: x, y, z for each) and weights, in blocks that stay in
// the level-1 cache, so that no table streams past and no point is read or written: what any
// evaluation that keeps the rule must compute at least. Answers accumulated values, so that nothing
// can be left out.
double ComputeOnly(const float (*motions)[12], int bones, const float* points, const double* weights, int n);

// The same with SSE2, AVX2 and AVX-512; each of the last two only where the machine runs it.
double ComputeOnlySse2(const float (*motions)[12], int bones, const float* points, const double* weights, int n);
double ComputeOnlyAvx2(const float (*motions)[12], int bones, const float* points, const double* weights, int n);
double ComputeOnlyAvx512(const float (*motions)[12], int bones, const float* points, const double* weights, int n);

// The divisions and square roots of a table build and nothing else: divisions double-precision
// divisions, doubleRoots double-precision and floatRoots single-precision square roots, a whole vector
// of the widest kind at a time (the cheapest way to take many), on values in the level-1 cache.
// Answers a value of the results, so that none can be left out.
double DivideOnly(long divisions, long doubleRoots, long floatRoots);

// The same with SSE2, AVX2 and AVX-512; each of the last two only where the machine runs it.
double DivideOnlySse2(long divisions, long doubleRoots, long floatRoots);
double DivideOnlyAvx2(long divisions, long doubleRoots, long floatRoots);
double DivideOnlyAvx512(long divisions, long doubleRoots, long floatRoots);

}  // namespace bench
