// The host's points and transforms in the forms the kernels take (kernels.h).
//
// ObjectPoints reads and writes an object's points one block at a time: through the object's point
// array where it has one (a pass over memory), through GetPoint and SetPoint where it has not. Either
// way each point is read once per block, however many bones the pass then measures or blends.
#pragma once

#include "kernels.h"
#include "sdk/matrix3.h"
#include "sdk/object.h"

namespace ossivane {

// m's rows, as the kernels apply them.
inline Affine AffineOf(const Matrix3& m) {
  Affine a;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) a.m[r][c] = m[r][c];
  }
  return a;
}

class ObjectPoints {
 public:
  explicit ObjectPoints(Object& obj) : object(obj), array(obj.GetPointArray()) {}

  // Points first to first + count - 1 into the block's first count places; count <= kBlockPoints.
  void Read(int first, int count, PointBlock& block) const;
  // Asks the processor to bring points first to first + count - 1 into the cache, where they are read
  // from the point array: of the cache lines that hold them, cut into `shares` nearly equal runs, the
  // run numbered `share`, so that the requests can be spread over the work that leaves them time to
  // arrive.
  void Prefetch(int first, int count, int share, int shares) const;
  // The block's first count places back into points first to first + count - 1.
  void Write(int first, int count, const PointBlock& block) const;

 private:
  Object& object;
  Point3* const array;
};

}  // namespace ossivane
