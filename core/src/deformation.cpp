#include "core/deformation.h"

#include <cmath>

#include "allocation.h"
#include "kernel_data.h"
#include "kernels.h"
#include "sdk/debug.h"

namespace ossivane {

namespace {

// Whether there is anything to move: a table that fits the object, with at least one bone and one
// point. A table that does not fit is traced.
bool Validate(const InfluenceTable& table, int boneCount, int n) {
  if (table.RowLength() != n || table.Rows() != boneCount) {
    DebugPrint(
        "Ossivane: the influence table holds %d bones by %d points, the object %d bones by %d "
        "points; the points are left as they are\n",
        table.Rows(), table.RowLength(), boneCount, n);
    return false;
  }
  // With no bone left there is no motion to follow.
  return boneCount > 0 && n > 0;
}

// A bone's part in the evaluation: its motion and row, and the kernel that blends it in.
struct BoneStep {
  BoneBlend bone;
  BlendKernel blend;
};

bool IsFinite(const Affine& a) {
  for (const auto& row : a.m) {
    for (float v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

// The blend of a bone whose motion is not finite (a singular rest transform, keys holding NaN or
// infinities): it moves only the points it weighs on. The kernels add w * (p * motion) to every point,
// and NaN * 0 is NaN, which would carry the bad bone into every point of the mesh. Elsewhere the same
// operations as the plain kernel; first tells whether this is the list's first bone, whose acc holds
// nothing yet.
template <bool kFirst>
void BlendNonFinite(const BoneBlend& bone, int first, const PointBlock& p, PointBlock& acc, PointBlock&, int begin,
                    int end) {
  const float(&m)[4][3] = bone.motion.m;
  const double* w = bone.weights + first;
  float* out[3] = {acc.x, acc.y, acc.z};
  for (int i = begin; i < end; ++i) {
    if (w[i] == 0.0) {
      if (kFirst) acc.x[i] = acc.y[i] = acc.z[i] = 0.0f;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      const float moved = ((p.x[i] * m[0][c] + p.y[i] * m[1][c]) + p.z[i] * m[2][c]) + m[3][c];
      const double before = kFirst ? 0.0 : static_cast<double>(out[c][i]);
      out[c][i] = static_cast<float>(before + static_cast<double>(moved) * w[i]);
    }
  }
}

// The blocks the evaluation works in. The moved block is set off from the others by a part of a page:
// otherwise some accumulators would share the low twelve bits of their addresses with the moved
// values of the same points, and the processor, which first compares those bits, would hold each load
// of a moved value until the store to the accumulator just before it had been told apart.
struct BlendBlocks {
  PointBlock points;
  PointBlock acc;
  char gap[512];
  PointBlock moved;
};

}  // namespace

// The points are taken a block at a time, and each block through every bone in list order before the
// next: the block, its accumulators and the points moved by the bone at hand stay in the level-1 cache
// while the table's rows stream past, and each point still sums its bones in list order. The literal
// form, bone by bone over all points, gives the same bits (tests/support/literal.h keeps it).
void Deform(TimeValue t, Object& obj, const Tab<INode*>& bones, const InfluenceTable& table) {
  const int n = obj.NumPoints();
  const int boneCount = bones.Count();
  if (!Validate(table, boneCount, n)) return;

  // Everything the evaluation needs besides the table (the blocks, and a step for each of however
  // many bones) is one allocation, so that running out of storage is met here, before any point moves.
  void* storage = Allocate(sizeof(BlendBlocks) + static_cast<size_t>(boneCount) * sizeof(BoneStep) + kVectorBytes - 1);
  if (storage == nullptr) return;
  BlendBlocks* blocks = static_cast<BlendBlocks*>(AlignUp(storage, kVectorBytes));
  PointBlock& points = blocks->points;
  PointBlock& acc = blocks->acc;
  PointBlock& moved = blocks->moved;
  BoneStep* steps = reinterpret_cast<BoneStep*>(blocks + 1);

  const Kernels& kernels = ActiveKernels();
  for (int b = 0; b < boneCount; ++b) {
    INode* bone = bones[b];
    if (bone == nullptr) {
      steps[b] = BoneStep{BoneBlend{Affine{}, table.Row(b)}, kernels.blendStill[b == 0]};
      continue;
    }
    const Matrix3 now = bone->GetNodeTM(t, nullptr);
    const Matrix3 rest = bone->GetNodeTM(0, nullptr);
    const Affine motion = AffineOf(Inverse(rest) * now);
    const BlendKernel blend =
        IsFinite(motion) ? kernels.blendMoved[b == 0] : (b == 0 ? BlendNonFinite<true> : BlendNonFinite<false>);
    steps[b] = BoneStep{BoneBlend{motion, table.Row(b)}, blend};
  }

  const ObjectPoints object(obj);
  for (int first = 0; first < n; first += kBlockPoints) {
    const int count = n - first < kBlockPoints ? n - first : kBlockPoints;
    object.Read(first, count, points);
    // The next block's points, which the bones' passes over this one leave time to bring in: a share
    // of its lines after each bone's pass. Asked for all at once, the requests would queue behind one
    // another at the start of the block, beside the requests for the rows.
    const int next = first + count;
    const int nextCount = next < n ? (n - next < kBlockPoints ? n - next : kBlockPoints) : 0;
    for (int b = 0; b < boneCount; ++b) {
      steps[b].blend(steps[b].bone, first, points, acc, moved, 0, count);
      object.Prefetch(next, nextCount, b, boneCount);
    }
    object.Write(first, count, acc);
  }
  Release(storage);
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
