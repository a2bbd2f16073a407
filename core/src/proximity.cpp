#include "proximity.h"

#include <cmath>

#include "kernel_data.h"

namespace ossivane {

namespace {

// The primitive's parameter i at time 0, or false when the bone has no block or the block lacks it.
bool ReadParameter(Object* obj, int i, float& value) {
  IParamBlock* block = obj->GetParamBlock();
  if (block == nullptr) return false;
  Interval valid = FOREVER;
  return block->GetValue(i, 0, value, valid) != FALSE;
}

}  // namespace

Solid BoxSolid(ObjectState* bone, const Matrix3& boneTM) {
  Solid s{};
  s.kind = SolidKind::Box;
  s.toBone = AffineOf(Inverse(boneTM));
  Box3 box;
  bone->obj->GetDeformBBox(0, box, nullptr, FALSE);
  bool finite = true;
  for (int axis = 0; axis < 3; ++axis) {
    s.lo[axis] = box.pmin[axis];
    s.hi[axis] = box.pmax[axis];
    finite = finite && std::isfinite(s.lo[axis]) && std::isfinite(s.hi[axis]);
  }
  for (const auto& r : s.toBone.m) {
    for (float v : r) finite = finite && std::isfinite(v);
  }
  // A box that cannot be placed (a singular or non-finite transform, a box of NaN or infinite size)
  // holds no point: every point lies infinitely far from it, so it weighs on none. Measured as it is,
  // every comparison with a NaN is false and the box would seem to hold every point.
  if (!finite) {
    s.toBone = Affine{};
    for (int axis = 0; axis < 3; ++axis) s.lo[axis] = s.hi[axis] = HUGE_VALF;
  }
  return s;
}

Solid SphereSolid(ObjectState* bone, const Matrix3& boneTM) {
  float radius = 0.0f;
  if (!ReadParameter(bone->obj, 0, radius)) return BoxSolid(bone, boneTM);
  Solid s{};
  s.kind = SolidKind::Sphere;
  const Point3 centre = boneTM.GetTrans();
  for (int axis = 0; axis < 3; ++axis) s.centre[axis] = centre[axis];
  s.radius = radius;
  return s;
}

Solid CylinderSolid(ObjectState* bone, const Matrix3& boneTM) {
  float radius = 0.0f;
  float height = 0.0f;
  if (!ReadParameter(bone->obj, 0, radius) || !ReadParameter(bone->obj, 1, height)) {
    return BoxSolid(bone, boneTM);
  }
  Solid s{};
  s.kind = SolidKind::Cylinder;
  s.toBone = AffineOf(Inverse(boneTM));
  s.radius = radius;
  s.height = height;
  return s;
}

void MeasureDistances(const Solid& solid, ObjectState* os, double* row) {
  const MeasureKernel measure = ActiveKernels().measure[static_cast<int>(solid.kind)];
  const ObjectPoints object(*os->obj);
  const int n = os->obj->NumPoints();
  PointBlock block;
  double nearest[kBlockPoints];  // asked for by the kernel, not needed here
  for (int first = 0; first < n; first += kBlockPoints) {
    const int count = n - first < kBlockPoints ? n - first : kBlockPoints;
    object.Read(first, count, block);
    for (int i = 0; i < count; ++i) nearest[i] = 0.0;
    measure(solid, block, row + first, nearest, 0, count);
  }
}

void BoxDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row) {
  MeasureDistances(BoxSolid(bone, boneTM), os, row);
}

void SphereDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row) {
  MeasureDistances(SphereSolid(bone, boneTM), os, row);
}

void CylinderDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row) {
  MeasureDistances(CylinderSolid(bone, boneTM), os, row);
}

}  // namespace ossivane
