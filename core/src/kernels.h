// The hot loops of the evaluation and of the table build, over one block of points at a time.
//
// Each loop exists in one variant per instruction set: plain C++, SSE2 (the x86-64 baseline), AVX2 and
// AVX-512 (its foundation). The best one the machine runs is chosen when the module first needs it, so
// that one module binary runs everywhere: a variant runs where the processor has its instructions
// (CPUID) and the system saves its registers for every thread (XGETBV). Every variant computes each value by the same IEEE operations, in the same order, as
// the plain one, which is written as the evaluation and the build were first written point by point:
// all variants give the same bits. They differ only in how many points they take at once and in the
// order they go through a block's work, and each hands the points left over at the end of a block to
// the plain variant.
//
// The AVX2 and AVX-512 variants' translation units are compiled for their instruction sets and
// include this header, so this header
// holds plain data and declarations only. An inline function of external linkage here would be
// compiled there with their instructions, and the linker may keep that copy for the whole module.
#pragma once

namespace ossivane {

// Points per block. A multiple of every variant's width. The build keeps the segments of every row
// for one block in the level-2 cache between its passes: 2 KiB a bone.
constexpr int kBlockPoints = 256;

// The widest variant's vector, in bytes; blocks are aligned to it.
constexpr int kVectorBytes = 64;

// The points of one block, one array per coordinate.
struct alignas(kVectorBytes) PointBlock {
  float x[kBlockPoints];
  float y[kBlockPoints];
  float z[kBlockPoints];
};

// An affine transform in the host's layout (Matrix3's rows): rows 0 to 2 the linear part, row 3 the
// translation. Point p goes to ((p.x * m[0][c] + p.y * m[1][c]) + p.z * m[2][c]) + m[3][c], the
// host's own order of operations.
struct Affine {
  float m[4][3];
};

// A bone's solid at time 0, reduced to the numbers its measure reads (see proximity.h).
enum class SolidKind { Box, Sphere, Cylinder };
constexpr int kSolidKinds = 3;

struct Solid {
  SolidKind kind;
  Affine toBone;  // box, cylinder: from world to the bone object's coordinates
  float lo[3];    // box: its corners, in the bone object's coordinates
  float hi[3];
  float centre[3];  // sphere: the bone object's origin in world coordinates
  float radius;     // sphere, cylinder
  float height;     // cylinder
};

// What the build keeps for each point of a block while it turns distances into weights.
struct alignas(kVectorBytes) PointColumns {
  double nearest[kBlockPoints];   // the smallest distance to any bone so far
  double sum[kBlockPoints];       // the raw weights summed in bone-list order
  double infinite[kBlockPoints];  // how many raw weights are infinite
  int farther[kBlockPoints];      // of one bone's segment: the points beyond their nearest distance
};

// A bone as the evaluation blends it: its motion since time 0 and its row of the table.
struct BoneBlend {
  Affine motion;
  const double* weights;
};

// Every kernel works on the points [begin, end) of a block whose first point is point first of the
// object, so that a block's weights are bone.weights + first. A row argument of the build points at
// the block's first point in the table's row. A blend kernel may use moved as it likes (the SIMD
// variants keep the block's points moved by the bone there between their two passes); it holds
// nothing the caller needs.
using BlendKernel = void (*)(const BoneBlend& bone, int first, const PointBlock& p, PointBlock& acc, PointBlock& moved,
                             int begin, int end);
using MeasureKernel = void (*)(const Solid& solid, const PointBlock& p, double* row, double* nearest, int begin,
                               int end);

struct Kernels {
  const char* name;

  // acc = acc + w * (p * motion), per coordinate: the product and the sum in double precision, acc
  // kept in single precision. Entry [1] is for the list's first bone, whose acc is 0: it writes
  // acc = 0 + w * (p * motion) without reading acc.
  BlendKernel blendMoved[2];
  // acc = acc + w * p, the same way: the share of an entry without a node, a bone that has not moved.
  // motion is not read.
  BlendKernel blendStill[2];

  // Writes each point's distance d to the solid into row, by SolidKind, and keeps
  // nearest = d < nearest ? d : nearest.
  MeasureKernel measure[kSolidKinds];
  // Where row > nearest, row becomes row / nearest, the quotient whose power the raw weight needs,
  // and the point is listed in farther; elsewhere row becomes 1, so that its raw weight comes out as
  // 1, a nearest bone's. A distance that cannot be measured (NaN) counts as infinitely far. Returns
  // how many points were listed.
  int (*listFarther)(double* row, const double* nearest, int* farther, int begin, int end);
  // row = 1 / row, the raw weight once the listed quotients have been raised to their power; it is
  // added to its point's sum, and counted if infinite.
  void (*sumRaw)(double* row, PointColumns& c, int begin, int end);
  // row = row / sum where none of the point's raw weights is infinite; elsewhere row is left for the
  // point's own sharing.
  void (*normalise)(double* row, const PointColumns& c, int begin, int end);
};

// The plain variant, which the others use for the points left over at the end of a block.
extern const Kernels kPlainKernels;

// Every variant built, plainest first: plain, sse2, avx2, avx512. Those the machine cannot run are
// listed too; run only what KernelVariant answers.
constexpr int kKernelVariants = 4;
const Kernels* const* KernelVariants();

// Variant i of KernelVariants() if this machine runs it, else null (and null past the last): variant
// 0 is the plain one, and the plain and SSE2 ones run on every x86-64 machine.
const Kernels* KernelVariant(int i);

// Why this machine cannot run variant i, in a few words (what the processor or the system lacks), or
// null where it can.
const char* KernelVariantMissing(int i);

// The variant the evaluation and the build use: the processor's best, unless a test or a benchmark
// chose another (core_testing/kernel_choice.h).
const Kernels& ActiveKernels();

}  // namespace ossivane
