#include "core/deformation.h"

#include "core/allocation.h"
#include "sdk/debug.h"

namespace ossivane {

namespace {

struct Accumulator {
  float x, y, z;
};

// accumulator + p * weight, with the product and the sum formed in double precision and the result
// kept in single precision, one bone at a time.
inline void Accumulate(Accumulator& a, const Point3& p, double weight) {
  a.x = static_cast<float>(static_cast<double>(a.x) + static_cast<double>(p.x) * weight);
  a.y = static_cast<float>(static_cast<double>(a.y) + static_cast<double>(p.y) * weight);
  a.z = static_cast<float>(static_cast<double>(a.z) + static_cast<double>(p.z) * weight);
}

}  // namespace

void Deform(TimeValue t, Object& obj, const Tab<INode*>& bones, const InfluenceTable& table) {
  const int n = obj.NumPoints();
  const int boneCount = bones.Count();
  if (table.RowLength() != n || table.Rows() != boneCount) {
    DebugPrint("Ossivane: the influence table holds %d bones by %d points, the object %d bones by %d "
               "points; the points are left as they are\n",
               table.Rows(), table.RowLength(), boneCount, n);
    return;
  }
  // With no bone left there is no motion to follow.
  if (boneCount == 0 || n == 0) return;

  Accumulator* acc = AllocateArray<Accumulator>(static_cast<size_t>(n));
  if (acc == nullptr) return;
  for (int j = 0; j < n; ++j) acc[j] = Accumulator{0.0f, 0.0f, 0.0f};

  for (int b = 0; b < boneCount; ++b) {
    const double* w = table.Row(b);
    INode* bone = bones[b];
    if (bone == nullptr) {
      for (int j = 0; j < n; ++j) Accumulate(acc[j], obj.GetPoint(j), w[j]);
      continue;
    }
    const Matrix3 now = bone->GetNodeTM(t, nullptr);
    const Matrix3 rest = bone->GetNodeTM(0, nullptr);
    const Matrix3 motion = Inverse(rest) * now;
    for (int j = 0; j < n; ++j) Accumulate(acc[j], obj.GetPoint(j) * motion, w[j]);
  }

  for (int j = 0; j < n; ++j) obj.SetPoint(j, Point3(acc[j].x, acc[j].y, acc[j].z));
  Release(acc);
}

Interval BoneValidity(TimeValue t, const Tab<INode*>& bones) {
  Interval valid = FOREVER;
  for (int b = 0; b < bones.Count(); ++b) {
    INode* bone = bones[b];
    if (bone != nullptr) bone->GetObjectTM(t, &valid);
  }
  return valid;
}

}  // namespace ossivane
