/*
 * Turns host bone transforms into the translation, rotation and scale floats a glTF joint holds,
 * and back into a matrix. Transforms enter through GltfOfHost, are combined in double precision
 * with operator* and InverseOf, and are rounded to floats only at the end of DecomposePose.
 * PoseMatrix goes the other way in single precision, so the proof in skin_rig.cpp meets the
 * rounding a client would. The functions share no state.
 */
#include "glb/skin_pose.h"

#include <algorithm>
#include <cmath>

#include "model/axes.h"

namespace app {

// In column form the right-hand factor acts first, so chains such as JointAt's read from right to
// left.
Affine4 Affine4::operator*(const Affine4& b) const {
  Affine4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double v = 0.0;
      for (int k = 0; k < 4; ++k) v += m[r][k] * b.m[k][c];
      out.m[r][c] = v;
    }
  return out;
}

Affine4 GltfOfHost(const Matrix3& tm) {
  // Column form of the host's row form: entry (r, c) of the linear part is tm.m[c][r], the
  // translation is tm.m[3]. Then A * M * A^T for the turn A, which sends host component c to glTF
  // component from[c], negated where negate[c].
  Affine4 host;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) host.m[r][c] = tm.m[c][r];
    host.m[r][3] = tm.m[3][r];
  }
  const AxisMap& a = kGltfAxes;
  Affine4 out;
  for (int r = 0; r < 3; ++r) {
    const double sr = a.negate[r] ? -1.0 : 1.0;
    for (int c = 0; c < 3; ++c) {
      const double sc = a.negate[c] ? -1.0 : 1.0;
      // The turn acts on both sides, so an entry takes both signs. Where a map sends host y to
      // glTF z negated and host z to glTF y, host (2, 1) lands at (1, 2) with its sign flipped.
      out.m[a.from[r]][a.from[c]] = sr * sc * host.m[r][c];
    }
    // A translation is turned once, by its row alone.
    out.m[a.from[r]][3] = sr * host.m[r][3];
  }
  return out;
}

Affine4 InverseOf(const Affine4& a) {
  const double(&m)[4][4] = a.m;
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  // The first row's cofactors give the determinant and also serve as the inverse's first column.
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  Affine4 inv;
  inv.m[0][0] = c00 / det;
  inv.m[1][0] = c01 / det;
  inv.m[2][0] = c02 / det;
  inv.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  // The inverse's translation is -(L^-1 * t), so this has to follow the nine linear entries it
  // reads.
  for (int r = 0; r < 3; ++r) inv.m[r][3] = -(inv.m[r][0] * m[0][3] + inv.m[r][1] * m[1][3] + inv.m[r][2] * m[2][3]);
  return inv;
}

bool DecomposePose(const Affine4& a, JointPose& pose, double& shear) {
  shear = 0.0;
  double col[3][3], s[3];
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) col[c][r] = a.m[r][c];
    s[c] = std::sqrt(col[c][0] * col[c][0] + col[c][1] * col[c][1] + col[c][2] * col[c][2]);
    // Written as a negated test so that a NaN length is refused too.
    if (!(s[c] > 0.0) || !std::isfinite(s[c])) return false;
    for (double& v : col[c]) v /= s[c];
  }
  // Flattened: what is left of an axis is rounding, whose direction means nothing.
  if (std::min({s[0], s[1], s[2]}) < kFlatScale * std::max({s[0], s[1], s[2]})) return false;
  // A scale of (2, 1, 1) applied after a 45 degree turn about z gives two columns at cosine 0.6,
  // far past the tolerance.
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      shear = std::max(shear, std::fabs(col[i][0] * col[j][0] + col[i][1] * col[j][1] + col[i][2] * col[j][2]));
  if (shear > kShearTolerance) return false;
  // A mirror: x's column turned back, and its scale negative.
  const double det = col[0][0] * (col[1][1] * col[2][2] - col[2][1] * col[1][2]) -
                     col[1][0] * (col[0][1] * col[2][2] - col[2][1] * col[0][2]) +
                     col[2][0] * (col[0][1] * col[1][2] - col[1][1] * col[0][2]);
  // Negating both the column and its scale leaves R * S unchanged but makes R a proper rotation,
  // which the quaternion formulas need. diag(1, 1, -1) becomes scale (-1, 1, 1) with a half turn
  // about y.
  if (det < 0.0) {
    s[0] = -s[0];
    for (double& v : col[0]) v = -v;
  }
  // The rotation's quaternion from its matrix R (R[r][c] = col[c][r]), by its largest component.
  auto R = [&](int r, int c) { return col[c][r]; };
  const double trace = R(0, 0) + R(1, 1) + R(2, 2);
  double q[4];  // x, y, z, w
  // The trace is 4w^2 - 1, so here w exceeds one half; otherwise the largest of x, y, z is at
  // least one half. Either way the divisor stays well away from zero, even for a half turn, where
  // w is 0.
  if (trace > 0.0) {
    const double k = 0.5 / std::sqrt(trace + 1.0);
    q[3] = 0.25 / k;
    q[0] = (R(2, 1) - R(1, 2)) * k;
    q[1] = (R(0, 2) - R(2, 0)) * k;
    q[2] = (R(1, 0) - R(0, 1)) * k;
  } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
    const double k = 2.0 * std::sqrt(1.0 + R(0, 0) - R(1, 1) - R(2, 2));
    q[3] = (R(2, 1) - R(1, 2)) / k;
    q[0] = 0.25 * k;
    q[1] = (R(0, 1) + R(1, 0)) / k;
    q[2] = (R(0, 2) + R(2, 0)) / k;
  } else if (R(1, 1) > R(2, 2)) {
    const double k = 2.0 * std::sqrt(1.0 + R(1, 1) - R(0, 0) - R(2, 2));
    q[3] = (R(0, 2) - R(2, 0)) / k;
    q[0] = (R(0, 1) + R(1, 0)) / k;
    q[1] = 0.25 * k;
    q[2] = (R(1, 2) + R(2, 1)) / k;
  } else {
    const double k = 2.0 * std::sqrt(1.0 + R(2, 2) - R(0, 0) - R(1, 1));
    q[3] = (R(1, 0) - R(0, 1)) / k;
    q[0] = (R(0, 2) + R(2, 0)) / k;
    q[1] = (R(1, 2) + R(2, 1)) / k;
    q[2] = 0.25 * k;
  }
  // Columns within the shear tolerance are not exactly orthogonal, so the quaternion is brought
  // back to unit length.
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  const double sign = q[3] < 0.0 ? -1.0 : 1.0;
  for (int i = 0; i < 4; ++i) pose.r[i] = static_cast<float>(sign * q[i] / length);
  for (int i = 0; i < 3; ++i) {
    pose.t[i] = static_cast<float>(a.m[i][3]);
    pose.s[i] = static_cast<float>(s[i]);
  }
  // A finite double can still exceed a float's range, and the translation has not been tested
  // before. The pose is already written when this fails.
  return std::isfinite(pose.t[0]) && std::isfinite(pose.t[1]) && std::isfinite(pose.t[2]) && std::isfinite(pose.s[0]) &&
         std::isfinite(pose.s[1]) && std::isfinite(pose.s[2]);
}

void PoseMatrix(const JointPose& pose, float m[16]) {
  // The formulas hold for a unit quaternion, as DecomposePose leaves it.
  const float x = pose.r[0], y = pose.r[1], z = pose.r[2], w = pose.r[3];
  const float x2 = x + x, y2 = y + y, z2 = z + z;
  const float xx = x * x2, xy = x * y2, xz = x * z2, yy = y * y2, yz = y * z2, zz = z * z2;
  const float wx = w * x2, wy = w * y2, wz = w * z2;
  const float sx = pose.s[0], sy = pose.s[1], sz = pose.s[2];
  m[0] = (1.0f - (yy + zz)) * sx;
  m[1] = (xy + wz) * sx;
  m[2] = (xz - wy) * sx;
  m[3] = 0.0f;
  m[4] = (xy - wz) * sy;
  m[5] = (1.0f - (xx + zz)) * sy;
  m[6] = (yz + wx) * sy;
  m[7] = 0.0f;
  m[8] = (xz + wy) * sz;
  m[9] = (yz - wx) * sz;
  m[10] = (1.0f - (xx + yy)) * sz;
  m[11] = 0.0f;
  m[12] = pose.t[0];
  m[13] = pose.t[1];
  m[14] = pose.t[2];
  m[15] = 1.0f;
}

}  // namespace app
