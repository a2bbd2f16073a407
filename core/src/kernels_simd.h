// The SIMD form of every kernel, written once over an instruction set's vector operations V.
//
// Included only by kernels_sse2.cpp, kernels_avx2.cpp and kernels_avx512.cpp, each with its own V. Everything here sits in
// an unnamed namespace, so each of them compiles its own copy for its own instruction set and no copy
// is shared between them (see kernels.h).
//
// Each kernel follows its plain form in kernels.cpp operation for operation, lane by lane: the same
// roundings in the same order. A branch of the plain form becomes a choice between lanes computed both
// ways; where the plain form skips an addition, the lane adds +0, which leaves a sum that is never -0
// unchanged.
//
// V provides, for kFloats single-precision lanes and kDoubles = kFloats / 2 double-precision ones:
//   F, D                  the vector types
//   M                     a comparison's answer, one flag per double lane: D itself where the
//                         instruction set compares into a vector, a mask register where it has them
//   LoadF, LoadD          unaligned loads; StoreF, StoreD unaligned stores; SplatF, SplatD
//   Add, Sub, Mul, Div    on F and on D; Sqrt on F and on D, correctly rounded
//   Low(F), High(F)       the lower and upper lanes converted to double
//   WidenLoad(p)          kDoubles floats from p, in double precision; NarrowStore(p, d) back to floats
//   Prefetch(p)           a hint that p's cache line will be read soon
//   Less, Greater, LessEqual, Equal   ordered comparisons of D, answering M
//   And(m, a) = m ? a : +0, AndNot(m, n) = ~m & n of two masks, Select(m, a, b) = m ? a : b
//   Abs, Negate           the sign bit cleared, flipped
//   Min(a, b) = a < b ? a : b: the x86 instruction's own rule
//   Bits(m)               one bit per lane, lane 0 lowest
#pragma once

#include <stdint.h>

#include "kernels.h"

namespace ossivane {
namespace {

// The motion's twelve elements, each in every lane.
template <class V>
struct AffineLanes {
  typename V::F m[4][3];

  explicit AffineLanes(const Affine& a) {
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] = V::SplatF(a.m[r][c]);
    }
  }

  // Component c of p * a in the host's order: ((x * m0 + y * m1) + z * m2) + m3.
  typename V::F Moved(typename V::F x, typename V::F y, typename V::F z, int c) const {
    return V::Add(V::Add(V::Add(V::Mul(x, m[0][c]), V::Mul(y, m[1][c])), V::Mul(z, m[2][c])), m[3][c]);
  }
};

// kFloats points of a block, from point i, moved by a motion: each component in the host's order.
template <class V>
struct MovedLanes {
  typename V::F x, y, z;

  MovedLanes(const AffineLanes<V>& m, const PointBlock& p, int i) {
    const typename V::F px = V::LoadF(p.x + i);
    const typename V::F py = V::LoadF(p.y + i);
    const typename V::F pz = V::LoadF(p.z + i);
    x = m.Moved(px, py, pz, 0);
    y = m.Moved(px, py, pz, 1);
    z = m.Moved(px, py, pz, 2);
  }
};

// The end of the part of [begin, end) that whole vectors of step lanes cover.
inline int WholeVectors(int begin, int end, int step) { return begin + (end - begin) / step * step; }

// The evaluation takes a block in two passes for each bone. The first moves the block's points by the
// bone, in single precision and the host's order, into the moved block, and converts nothing. The
// second widens each moved value and each accumulator as it loads it (the processor converts a value
// it loads in one step, one already in a register in two), multiplies by the weight, adds and narrows
// the sum as it stores it. Each pass's loop then carries short chains of its own, where one pass made
// every vector of points wait for its transform, conversions, product and sum in turn.
template <class V>
void MoveBlock(const Affine& motion, const PointBlock& p, PointBlock& moved, int begin, int end) {
  const AffineLanes<V> m(motion);
  for (int i = begin; i < end; i += V::kFloats) {
    const MovedLanes<V> q(m, p, i);
    V::StoreF(moved.x + i, q.x);
    V::StoreF(moved.y + i, q.y);
    V::StoreF(moved.z + i, q.z);
  }
}

// The points the second pass takes at a time: one cache line of weights.
constexpr int kLinePoints = 64 / sizeof(double);

// The accumulators of kDoubles points, or 0 before the first bone.
template <class V, bool kFirst>
inline typename V::D Before(const float* acc) {
  return kFirst ? V::SplatD(0.0) : V::WidenLoad(acc);
}

// The rows are read a block segment at a time, one row after another, which the processor's own
// prefetcher does not follow: the second pass asks for its row's segment of the next block, a line
// for each line it reads, which the other bones' passes over this block leave time to arrive.
template <class V>
inline void PrefetchNextBlock(const double* w) {
  // Formed as an integer: past the row's end the address points nowhere, as a prefetch may.
  V::Prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(w) + kBlockPoints * sizeof(double)));
}

// acc = acc + v * w for the points [begin, end), a multiple of kLinePoints long, whose weights are w.
template <class V, bool kFirst>
void Accumulate(const double* w, const PointBlock& v, PointBlock& acc, int begin, int end) {
  for (int i = begin; i < end; i += kLinePoints) {
    PrefetchNextBlock<V>(w + i);
    for (int h = 0; h < kLinePoints; h += V::kDoubles) {
      const int j = i + h;
      const typename V::D wj = V::LoadD(w + j);
      V::NarrowStore(acc.x + j, V::Add(Before<V, kFirst>(acc.x + j), V::Mul(V::WidenLoad(v.x + j), wj)));
      V::NarrowStore(acc.y + j, V::Add(Before<V, kFirst>(acc.y + j), V::Mul(V::WidenLoad(v.y + j), wj)));
      V::NarrowStore(acc.z + j, V::Add(Before<V, kFirst>(acc.z + j), V::Mul(V::WidenLoad(v.z + j), wj)));
    }
  }
}

template <class V, bool kFirst>
void BlendMoved(const BoneBlend& bone, int first, const PointBlock& p, PointBlock& acc, PointBlock& moved, int begin,
                int end) {
  const int whole = WholeVectors(begin, end, kLinePoints);
  MoveBlock<V>(bone.motion, p, moved, begin, whole);
  Accumulate<V, kFirst>(bone.weights + first, moved, acc, begin, whole);
  if (whole < end) kPlainKernels.blendMoved[kFirst](bone, first, p, acc, moved, whole, end);
}

// A bone that has not moved: the block's points are accumulated as they are.
template <class V, bool kFirst>
void BlendStill(const BoneBlend& bone, int first, const PointBlock& p, PointBlock& acc, PointBlock& moved, int begin,
                int end) {
  const int whole = WholeVectors(begin, end, kLinePoints);
  Accumulate<V, kFirst>(bone.weights + first, p, acc, begin, whole);
  if (whole < end) kPlainKernels.blendStill[kFirst](bone, first, p, acc, moved, whole, end);
}

// Stores a vector of distances and keeps each point's nearest.
template <class V>
inline void StoreDistances(double* row, double* nearest, typename V::D d) {
  V::StoreD(row, d);
  V::StoreD(nearest, V::Min(d, V::LoadD(nearest)));
}

// sum plus the squared excess of q below lo and above hi, the lower one first.
template <class V>
inline typename V::D AddOutside(typename V::D sum, typename V::D q, typename V::D lo, typename V::D hi) {
  const typename V::D under = V::Sub(lo, q);
  sum = V::Add(sum, V::And(V::Less(q, lo), V::Mul(under, under)));
  const typename V::D over = V::Sub(q, hi);
  return V::Add(sum, V::And(V::Greater(q, hi), V::Mul(over, over)));
}

template <class V>
inline typename V::D BoxLanes(typename V::D x, typename V::D y, typename V::D z, const typename V::D (&lo)[3],
                              const typename V::D (&hi)[3]) {
  typename V::D sum = V::SplatD(0.0);
  sum = AddOutside<V>(sum, x, lo[0], hi[0]);
  sum = AddOutside<V>(sum, y, lo[1], hi[1]);
  sum = AddOutside<V>(sum, z, lo[2], hi[2]);
  return V::Sqrt(sum);
}

template <class V>
void BoxDistance(const Solid& s, const PointBlock& p, double* row, double* nearest, int begin, int end) {
  const AffineLanes<V> toBone(s.toBone);
  typename V::D lo[3];
  typename V::D hi[3];
  for (int axis = 0; axis < 3; ++axis) {
    lo[axis] = V::SplatD(s.lo[axis]);
    hi[axis] = V::SplatD(s.hi[axis]);
  }
  const int whole = WholeVectors(begin, end, V::kFloats);
  for (int i = begin; i < whole; i += V::kFloats) {
    const MovedLanes<V> q(toBone, p, i);
    StoreDistances<V>(row + i, nearest + i, BoxLanes<V>(V::Low(q.x), V::Low(q.y), V::Low(q.z), lo, hi));
    StoreDistances<V>(row + i + V::kDoubles, nearest + i + V::kDoubles,
                      BoxLanes<V>(V::High(q.x), V::High(q.y), V::High(q.z), lo, hi));
  }
  kPlainKernels.measure[static_cast<int>(SolidKind::Box)](s, p, row, nearest, whole, end);
}

template <class V>
void SphereDistance(const Solid& s, const PointBlock& p, double* row, double* nearest, int begin, int end) {
  const typename V::F cx = V::SplatF(s.centre[0]);
  const typename V::F cy = V::SplatF(s.centre[1]);
  const typename V::F cz = V::SplatF(s.centre[2]);
  const typename V::D r = V::SplatD(s.radius);
  const int whole = WholeVectors(begin, end, V::kFloats);
  for (int i = begin; i < whole; i += V::kFloats) {
    const typename V::F dx = V::Sub(V::LoadF(p.x + i), cx);
    const typename V::F dy = V::Sub(V::LoadF(p.y + i), cy);
    const typename V::F dz = V::Sub(V::LoadF(p.z + i), cz);
    const typename V::F length = V::Sqrt(V::Add(V::Add(V::Mul(dx, dx), V::Mul(dy, dy)), V::Mul(dz, dz)));
    StoreDistances<V>(row + i, nearest + i, V::Sub(V::Low(length), r));
    StoreDistances<V>(row + i + V::kDoubles, nearest + i + V::kDoubles, V::Sub(V::High(length), r));
  }
  kPlainKernels.measure[static_cast<int>(SolidKind::Sphere)](s, p, row, nearest, whole, end);
}

// The cylinder's five cases, each lane taking its own: below the base (inside the radius or beside
// it), within the height, above the top (inside or beside). The two slanted cases share one square
// root, of the axial excess chosen per lane.
template <class V>
inline typename V::D CylinderLanes(typename V::D x, typename V::D y, typename V::D z, typename V::D excess,
                                   typename V::D R, typename V::D H) {
  const typename V::D zero = V::SplatD(0.0);
  const typename V::D r = V::Sqrt(V::Add(V::Mul(x, x), V::Mul(y, y)));
  const typename V::D e = V::And(V::Greater(r, R), V::Sub(r, R));
  const typename V::M below = V::Less(z, zero);
  const typename V::M within = V::AndNot(below, V::LessEqual(z, H));
  const typename V::M inside = V::Greater(R, r);
  const typename V::D a = V::Select(below, z, excess);
  const typename V::D slant = V::Sqrt(V::Add(V::Mul(a, a), V::Mul(e, e)));
  const typename V::D axial = V::Select(below, V::Negate(z), V::Sub(z, H));
  return V::Select(within, e, V::Select(inside, axial, slant));
}

template <class V>
void CylinderDistance(const Solid& s, const PointBlock& p, double* row, double* nearest, int begin, int end) {
  const AffineLanes<V> toBone(s.toBone);
  const typename V::F height = V::SplatF(s.height);
  const typename V::D R = V::SplatD(s.radius);
  const typename V::D H = V::SplatD(s.height);
  const int whole = WholeVectors(begin, end, V::kFloats);
  for (int i = begin; i < whole; i += V::kFloats) {
    const MovedLanes<V> q(toBone, p, i);
    const typename V::F excess = V::Sub(q.z, height);  // held in single precision, as in the plain form
    StoreDistances<V>(row + i, nearest + i,
                      CylinderLanes<V>(V::Low(q.x), V::Low(q.y), V::Low(q.z), V::Low(excess), R, H));
    StoreDistances<V>(row + i + V::kDoubles, nearest + i + V::kDoubles,
                      CylinderLanes<V>(V::High(q.x), V::High(q.y), V::High(q.z), V::High(excess), R, H));
  }
  kPlainKernels.measure[static_cast<int>(SolidKind::Cylinder)](s, p, row, nearest, whole, end);
}

// For each mask of kDoubles lanes, the lanes that are set, lowest first: how a vector's listed points
// are appended without a branch.
template <int kLanes>
struct SetLanes {
  int lane[1 << kLanes][kLanes];
  int count[1 << kLanes];

  constexpr SetLanes() : lane(), count() {
    for (int bits = 0; bits < (1 << kLanes); ++bits) {
      for (int l = 0; l < kLanes; ++l) {
        if ((bits >> l) & 1) lane[bits][count[bits]++] = l;
      }
    }
  }
};

template <class V>
int ListFarther(double* row, const double* nearest, int* farther, int begin, int end) {
  static constexpr SetLanes<V::kDoubles> kSet{};
  const typename V::D one = V::SplatD(1.0);
  const typename V::D infinity = V::SplatD(__builtin_inf());
  int listed = 0;
  const int whole = WholeVectors(begin, end, V::kDoubles);
  for (int i = begin; i < whole; i += V::kDoubles) {
    const typename V::D measured = V::LoadD(row + i);
    const typename V::D d = V::Select(V::Equal(measured, measured), measured, infinity);  // NaN: infinitely far
    const typename V::M beyond = V::Greater(d, V::LoadD(nearest + i));
    V::StoreD(row + i, V::Select(beyond, V::Div(d, V::LoadD(nearest + i)), one));
    const int bits = V::Bits(beyond);
    // Every lane's slot is written; only the set lanes' count.
    for (int l = 0; l < V::kDoubles; ++l) farther[listed + l] = i + kSet.lane[bits][l];
    listed += kSet.count[bits];
  }
  return listed + kPlainKernels.listFarther(row, nearest, farther + listed, whole, end);
}

template <class V>
void SumRaw(double* row, PointColumns& c, int begin, int end) {
  const typename V::D one = V::SplatD(1.0);
  const typename V::D infinity = V::SplatD(__builtin_inf());
  const int whole = WholeVectors(begin, end, V::kDoubles);
  for (int i = begin; i < whole; i += V::kDoubles) {
    const typename V::D raw = V::Div(one, V::LoadD(row + i));
    V::StoreD(row + i, raw);
    V::StoreD(c.sum + i, V::Add(V::LoadD(c.sum + i), raw));
    V::StoreD(c.infinite + i, V::Add(V::LoadD(c.infinite + i), V::And(V::Equal(V::Abs(raw), infinity), one)));
  }
  kPlainKernels.sumRaw(row, c, whole, end);
}

template <class V>
void Normalise(double* row, const PointColumns& c, int begin, int end) {
  const typename V::D zero = V::SplatD(0.0);
  const int whole = WholeVectors(begin, end, V::kDoubles);
  for (int i = begin; i < whole; i += V::kDoubles) {
    const typename V::D w = V::LoadD(row + i);
    const typename V::M bounded = V::Equal(V::LoadD(c.infinite + i), zero);
    V::StoreD(row + i, V::Select(bounded, V::Div(w, V::LoadD(c.sum + i)), w));
  }
  kPlainKernels.normalise(row, c, whole, end);
}

template <class V>
constexpr Kernels MakeKernels(const char* name) {
  return Kernels{name,
                 {BlendMoved<V, false>, BlendMoved<V, true>},
                 {BlendStill<V, false>, BlendStill<V, true>},
                 {BoxDistance<V>, SphereDistance<V>, CylinderDistance<V>},
                 ListFarther<V>,
                 SumRaw<V>,
                 Normalise<V>};
}

}  // namespace
}  // namespace ossivane
