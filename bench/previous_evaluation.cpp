#include "bench/previous_evaluation.h"

#include <cmath>

#include "allocation.h"
#include "bench/previous_kernels.h"
#include "kernel_data.h"

namespace bench {
namespace previous {

using ossivane::Affine;
using ossivane::BoneBlend;
using ossivane::kBlockPoints;
using ossivane::PointBlock;

namespace {

inline float Moved(const Affine& a, float x, float y, float z, int c) {
  return ((x * a.m[0][c] + y * a.m[1][c]) + z * a.m[2][c]) + a.m[3][c];
}

inline float Accumulated(float acc, float p, double w) {
  return static_cast<float>(static_cast<double>(acc) + static_cast<double>(p) * w);
}

template <bool kFirst>
inline float Before(const float& acc) {
  return kFirst ? 0.0f : acc;
}

template <bool kFirst>
void PlainMoved(const BoneBlend& bone, int first, const PointBlock& p, PointBlock& acc, int begin, int end) {
  const double* w = bone.weights + first;
  for (int i = begin; i < end; ++i) {
    const float x = p.x[i], y = p.y[i], z = p.z[i];
    acc.x[i] = Accumulated(Before<kFirst>(acc.x[i]), Moved(bone.motion, x, y, z, 0), w[i]);
    acc.y[i] = Accumulated(Before<kFirst>(acc.y[i]), Moved(bone.motion, x, y, z, 1), w[i]);
    acc.z[i] = Accumulated(Before<kFirst>(acc.z[i]), Moved(bone.motion, x, y, z, 2), w[i]);
  }
}

template <bool kFirst>
void PlainStill(const BoneBlend& bone, int first, const PointBlock& p, PointBlock& acc, int begin, int end) {
  const double* w = bone.weights + first;
  for (int i = begin; i < end; ++i) {
    acc.x[i] = Accumulated(Before<kFirst>(acc.x[i]), p.x[i], w[i]);
    acc.y[i] = Accumulated(Before<kFirst>(acc.y[i]), p.y[i], w[i]);
    acc.z[i] = Accumulated(Before<kFirst>(acc.z[i]), p.z[i], w[i]);
  }
}

template <bool kFirst>
void NonFinite(const BoneBlend& bone, int first, const PointBlock& p, PointBlock& acc, int begin, int end) {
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

bool IsFinite(const Affine& a) {
  for (const auto& row : a.m) {
    for (float v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

struct Step {
  BoneBlend bone;
  Blend blend;
};

}  // namespace

const Blend kPlainMoved[2] = {PlainMoved<false>, PlainMoved<true>};
const Blend kPlainStill[2] = {PlainStill<false>, PlainStill<true>};

bool Runs() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

void Deform(TimeValue t, Object& obj, const Tab<INode*>& bones, const ossivane::InfluenceTable& table) {
  const int n = obj.NumPoints();
  const int boneCount = bones.Count();
  if (table.RowLength() != n || table.Rows() != boneCount || boneCount == 0 || n == 0) return;

  void* storage = ossivane::Allocate(2 * sizeof(PointBlock) + static_cast<size_t>(boneCount) * sizeof(Step) +
                                     ossivane::kVectorBytes - 1);
  if (storage == nullptr) return;
  PointBlock* blocks = static_cast<PointBlock*>(ossivane::AlignUp(storage, ossivane::kVectorBytes));
  PointBlock& points = blocks[0];
  PointBlock& acc = blocks[1];
  Step* steps = reinterpret_cast<Step*>(blocks + 2);

  for (int b = 0; b < boneCount; ++b) {
    INode* bone = bones[b];
    if (bone == nullptr) {
      steps[b] = Step{BoneBlend{Affine{}, table.Row(b)}, kAvx2Still[b == 0]};
      continue;
    }
    const Matrix3 now = bone->GetNodeTM(t, nullptr);
    const Matrix3 rest = bone->GetNodeTM(0, nullptr);
    const Affine motion = ossivane::AffineOf(Inverse(rest) * now);
    const Blend blend = IsFinite(motion) ? kAvx2Moved[b == 0] : (b == 0 ? NonFinite<true> : NonFinite<false>);
    steps[b] = Step{BoneBlend{motion, table.Row(b)}, blend};
  }

  // The points are read and written as the present evaluation reads and writes them: only the blends
  // differ.
  const ossivane::ObjectPoints object(obj);
  for (int first = 0; first < n; first += kBlockPoints) {
    const int count = n - first < kBlockPoints ? n - first : kBlockPoints;
    object.Read(first, count, points);
    for (int b = 0; b < boneCount; ++b) steps[b].blend(steps[b].bone, first, points, acc, 0, count);
    object.Write(first, count, acc);
  }
  ossivane::Release(storage);
}

}  // namespace previous
}  // namespace bench
