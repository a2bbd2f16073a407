// A joint's pose as glTF moves it: a translation, a rotation (a unit quaternion) and a scale, whose
// matrix is T * R * S. The module follows each bone by a whole affine transform; a pose stands for it
// only where that transform is of this form, which a non-uniform scale under a rotation breaks (it
// shears). Matrices here are glTF's: column vectors (p' = M p), m[row][column], in glTF's y-up axes.
#pragma once

#include "sdk/matrix3.h"

namespace app {

// An affine transform in double precision; the last row is (0, 0, 0, 1).
struct Affine4 {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  Affine4 operator*(const Affine4& b) const;
};

// A host transform (row vectors, z up: p' = p * tm) as the same motion in glTF's terms: column
// vectors, y up (axes.h). Exact: the turn only moves and negates entries.
Affine4 GltfOfHost(const Matrix3& tm);
// The inverse of an affine transform; its linear part must not be singular.
Affine4 InverseOf(const Affine4& a);

struct JointPose {
  float t[3] = {0, 0, 0};
  float r[4] = {0, 0, 0, 1};  // x, y, z, w; w >= 0
  float s[3] = {1, 1, 1};
};

// How far a linear part may be from a rotation times a scale, as the largest cosine between two of its
// columns once each is of unit length: beyond it the transform shears. Far above the rounding of a
// composed chain of single-precision transforms (a few 1e-7), far below any shear that shows.
constexpr double kShearTolerance = 1e-5;

// A scale along an axis below this share of the largest is none: the axis is flattened.
constexpr double kFlatScale = 1e-6;

// Splits a into a pose, rounded to the floats a file holds. A mirror (negative determinant) is a
// negative scale along x. The rotation's sign is chosen by the frame alone (w >= 0), never by its
// neighbours, so that poses of a range of frames are those of a longer one. False where a is not of
// the form T * R * S: shear above kShearTolerance (what it was in shear), or an axis flattened (a scale
// below kFlatScale of the largest; shear 0).
bool DecomposePose(const Affine4& a, JointPose& pose, double& shear);

// The matrix of a pose in single precision, column-major (m[column * 4 + row]), as a glTF client
// builds it from the floats: rotation from the quaternion, each column scaled, the translation last.
void PoseMatrix(const JointPose& pose, float m[16]);

}  // namespace app
