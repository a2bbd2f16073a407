#include "core/proximity.h"

#include <cmath>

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

void BoxDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row) {
  const Matrix3 toBone = Inverse(boneTM);
  Box3 box;
  bone->obj->GetDeformBBox(0, box, nullptr, FALSE);
  const Point3 lo = box.pmin;
  const Point3 hi = box.pmax;

  Object* obj = os->obj;
  const int n = obj->NumPoints();
  for (int j = 0; j < n; ++j) {
    const Point3 q = obj->GetPoint(j) * toBone;
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
      if (q[axis] < lo[axis]) {
        const double d = static_cast<double>(lo[axis]) - static_cast<double>(q[axis]);
        sum += d * d;
      }
      if (q[axis] > hi[axis]) {
        const double d = static_cast<double>(q[axis]) - static_cast<double>(hi[axis]);
        sum += d * d;
      }
    }
    row[j] = std::sqrt(sum);
  }
}

void SphereDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row) {
  float radius = 0.0f;
  if (!ReadParameter(bone->obj, 0, radius)) {
    BoxDistance(os, bone, boneTM, row);
    return;
  }
  const Point3 centre = boneTM.GetTrans();
  const double r = radius;

  Object* obj = os->obj;
  const int n = obj->NumPoints();
  for (int j = 0; j < n; ++j) {
    const Point3 p = obj->GetPoint(j);
    const Point3 d(p.x - centre.x, p.y - centre.y, p.z - centre.z);
    row[j] = static_cast<double>(Length(d)) - r;
  }
}

void CylinderDistance(ObjectState* os, ObjectState* bone, const Matrix3& boneTM, double* row) {
  float radius = 0.0f;
  float height = 0.0f;
  if (!ReadParameter(bone->obj, 0, radius) || !ReadParameter(bone->obj, 1, height)) {
    BoxDistance(os, bone, boneTM, row);
    return;
  }
  const Matrix3 toBone = Inverse(boneTM);
  const double R = radius;
  const double H = height;

  Object* obj = os->obj;
  const int n = obj->NumPoints();
  for (int j = 0; j < n; ++j) {
    const Point3 q = obj->GetPoint(j) * toBone;
    const double x = q.x;
    const double y = q.y;
    const double z = q.z;
    const double r = std::sqrt(x * x + y * y);
    const double e = r > R ? r - R : 0.0;
    double value;
    if (q.z < 0.0f) {
      value = R > r ? -z : std::sqrt(z * z + e * e);
    } else if (q.z <= height) {
      value = e;
    } else if (R > r) {
      value = z - H;
    } else {
      const double a = static_cast<float>(q.z - height);  // the axial excess is held in single precision
      value = std::sqrt(a * a + e * e);
    }
    row[j] = value;
  }
}

}  // namespace ossivane
