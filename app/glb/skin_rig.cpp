#include "glb/skin_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/axes.h"

namespace app {

namespace {

constexpr size_t kProofChunk = 4096;

// A pose's matrix in double precision, from the floats the file holds.
Affine4 PoseAffine(const JointPose& pose) {
  const double x = pose.r[0], y = pose.r[1], z = pose.r[2], w = pose.r[3];
  const double s[3] = {pose.s[0], pose.s[1], pose.s[2]};
  const double rot[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  Affine4 a;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a.m[r][c] = rot[r][c] * s[c];
    a.m[r][3] = pose.t[r];
  }
  return a;
}

// Joint b's global transform at sampled frame k (skin_rig.h), exact.
Affine4 JointAt(const RunInfo& info, size_t b, int k) {
  const Affine4 b0 = GltfOfHost(info.bonesAtZero[b]);
  const Affine4 skinMotion = GltfOfHost(info.skinTMs[static_cast<size_t>(k)]) * InverseOf(GltfOfHost(info.skinAtZero));
  return GltfOfHost(info.boneTMs[b][static_cast<size_t>(k)]) * InverseOf(b0) * skinMotion * b0;
}

std::string ShearLine(const RunInfo& info, size_t b, int frame, double shear) {
  const std::string bone = "the bone \"" + info.bones[b].name + "\" at frame " + std::to_string(frame);
  // Refused without shear: a scale of nothing along an axis, or a pose past single precision.
  if (!(shear > kShearTolerance))
    return bone + " is scaled to nothing along an axis or moves beyond single precision, which a glTF skin cannot play";
  char text[64];
  std::snprintf(text, sizeof text, "%.3g", shear);
  return bone + " moves by more than a translation, rotation and scale (it shears: columns at cosine " + text +
         ", above 1e-05), which a glTF skin cannot play";
}

}  // namespace

const std::vector<Point3>& BindPoints(const RunInfo& info) {
  return info.bindPoints.empty() ? info.rest : info.bindPoints;
}
const std::vector<Point3>& BindNormals(const RunInfo& info) {
  return info.bindPoints.empty() ? info.restNormals : info.bindNormals;
}

bool MakeInfluences(const BoneWeights& w, int limit, SkinInfluences& out, std::string& why) {
  out = SkinInfluences{};
  out.points = w.points;
  out.wideJoints = w.bones > 256;
  std::vector<std::pair<float, int>> held;
  auto gather = [&](size_t i) {
    held.clear();
    for (int b = 0; b < w.bones; ++b) {
      const float v = w.At(b, i);
      if (v > 0.0f) held.emplace_back(v, b);
    }
    // Strongest first, a tie by the bone's place in the rig.
    std::sort(held.begin(), held.end(), [](const std::pair<float, int>& a, const std::pair<float, int>& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
  };
  // How many sets the file needs: counting a point's weights needs no order.
  for (size_t i = 0; i < w.points; ++i) {
    int weighing = 0;
    for (int b = 0; b < w.bones; ++b) weighing += w.At(b, i) > 0.0f;
    if (weighing == 0) {
      why = "the module gives point " + std::to_string(i) + " no weight for any bone";
      return false;
    }
    out.mostOfAll = std::max(out.mostOfAll, weighing);
  }
  out.most = limit > 0 ? std::min(limit, out.mostOfAll) : out.mostOfAll;
  out.sets = (out.most + 3) / 4;
  const size_t places = static_cast<size_t>(out.sets) * 4;
  out.joints.assign(places * w.points, 0);
  out.weights.assign(places * w.points, 0.0f);
  std::vector<float> kept(places);
  for (size_t i = 0; i < w.points; ++i) {
    gather(i);
    const size_t n = std::min(held.size(), static_cast<size_t>(out.most));
    double sum = 0.0;
    for (size_t c = 0; c < n; ++c) sum += held[c].first;
    for (size_t c = 0; c < n; ++c) kept[c] = static_cast<float>(held[c].first / sum);
    // The weights must add to 1 as a reader adds them, in single precision and in order: what is
    // left over goes to the strongest, which it changes least.
    for (int round = 0; round < 4; ++round) {
      float total = 0.0f;
      for (size_t c = 0; c < n; ++c) total += kept[c];
      if (total == 1.0f) break;
      kept[0] = static_cast<float>(static_cast<double>(kept[0]) + (1.0 - static_cast<double>(total)));
    }
    for (size_t c = 0; c < n; ++c) {
      const size_t at = ((c / 4) * w.points + i) * 4 + c % 4;
      out.joints[at] = static_cast<uint16_t>(held[c].second);
      out.weights[at] = kept[c];
    }
  }
  return true;
}

bool MakeJoints(const RunInfo& info, SkinBind& bind, SkinAnimation& anim, std::string& why) {
  const size_t joints = info.bonesAtZero.size();
  bind = SkinBind{};
  anim = SkinAnimation{};
  anim.frames = info.frames;
  anim.joints = joints;
  for (size_t b = 0; b < joints; ++b) {
    bind.names.push_back(info.bones[b].name);
    JointPose pose;
    double shear = 0.0;
    if (!DecomposePose(GltfOfHost(info.bonesAtZero[b]), pose, shear)) {
      why = ShearLine(info, b, 0, shear);
      return false;
    }
    bind.rest.push_back(pose);
    const Affine4 inverse = InverseOf(PoseAffine(pose));
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) bind.inverseBinds.push_back(static_cast<float>(inverse.m[r][c]));
  }
  const int count = info.frames.Count();
  anim.poses.resize(static_cast<size_t>(count) * joints);
  for (int k = 0; k < count; ++k)
    for (size_t b = 0; b < joints; ++b) {
      double shear = 0.0;
      if (!DecomposePose(JointAt(info, b, k), anim.poses[static_cast<size_t>(k) * joints + b], shear)) {
        why = ShearLine(info, b, info.frames.Frame(k), shear);
        return false;
      }
    }
  return true;
}

SkinProof::SkinProof(const RunInfo& info, const std::vector<Point3>& rest, const SkinInfluences& influences,
                     const SkinBind& bind, const SkinAnimation& anim, const BoneWeights* exact)
    : info(info), rest(rest), influences(influences), bind(bind), anim(anim), exact(exact) {
  Box3 box;
  for (const Point3& p : rest) box += p;
  if (!box.IsEmpty()) {
    const Point3 d = box.pmax - box.pmin;
    size = std::max({static_cast<double>(d.x), static_cast<double>(d.y), static_cast<double>(d.z)});
  }
  if (!(size > 0.0)) size = 1.0;
}

void SkinProof::Check(int k, const std::vector<Point3>& frame, Workers* workers) {
  const size_t joints = anim.joints;
  // Each joint's matrix as a client makes it, in single precision: its pose's, times its inverse bind.
  std::vector<float> matrices(joints * 16);
  for (size_t j = 0; j < joints; ++j) {
    float pose[16];
    PoseMatrix(anim.poses[static_cast<size_t>(k) * joints + j], pose);
    const float* inv = &bind.inverseBinds[j * 16];
    float* out = &matrices[j * 16];
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        float v = 0.0f;
        for (int i = 0; i < 4; ++i) v += pose[i * 4 + r] * inv[c * 4 + i];
        out[c * 4 + r] = v;
      }
  }
  // The bones' exact motions since frame 0, for what the influences the file leaves out would add.
  std::vector<Affine4> motions;
  if (exact != nullptr)
    for (size_t b = 0; b < joints; ++b) motions.push_back(JointAt(info, b, k) * InverseOf(JointAt(info, b, 0)));

  const size_t n = rest.size();
  const size_t chunks = (n + kProofChunk - 1) / kProofChunk;
  std::vector<double> worst(chunks, 0.0), worstInfluence(chunks, 0.0);
  const size_t places = static_cast<size_t>(influences.sets) * 4;
  ForEachChunk(workers, n, kProofChunk, [&](size_t first, size_t last) {
    double e = 0.0, f = 0.0;
    for (size_t i = first; i < last; ++i) {
      const Point3 r = kGltfAxes.FromHost(rest[i]);
      // The skin matrix, column-major as the joints' (its last row blended too, and unused: sixteen
      // lanes in a row are what the compiler's vectors take).
      float skin[16] = {};
      for (size_t c = 0; c < places; ++c) {
        const size_t at = ((c / 4) * n + i) * 4 + c % 4;
        const float w = influences.weights[at];
        if (w == 0.0f) continue;
        const float* jm = &matrices[influences.joints[at] * 16u];
        for (int q = 0; q < 16; ++q) skin[q] += w * jm[q];
      }
      double p[3];
      for (int row = 0; row < 3; ++row)
        p[row] = static_cast<double>(skin[row] * r.x + skin[4 + row] * r.y + skin[8 + row] * r.z + skin[12 + row]);
      const Point3 moduleAt = kGltfAxes.FromHost(frame[i]);
      double ref[3] = {moduleAt.x, moduleAt.y, moduleAt.z};
      if (exact != nullptr) {
        // What the file's weights move the point by, less what the module's own move it by.
        double d[3] = {0, 0, 0};
        auto add = [&](size_t b, double w) {
          const Affine4& a = motions[b];
          for (int row = 0; row < 3; ++row)
            d[row] += w * (a.m[row][0] * r.x + a.m[row][1] * r.y + a.m[row][2] * r.z + a.m[row][3]);
        };
        for (size_t c = 0; c < places; ++c) {
          const size_t at = ((c / 4) * n + i) * 4 + c % 4;
          if (influences.weights[at] != 0.0f) add(influences.joints[at], influences.weights[at]);
        }
        for (int b = 0; b < exact->bones; ++b)
          if (exact->At(b, i) > 0.0f) add(static_cast<size_t>(b), -static_cast<double>(exact->At(b, i)));
        for (int row = 0; row < 3; ++row) ref[row] += d[row];
        f = std::max(f, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
      }
      const double dx = p[0] - ref[0], dy = p[1] - ref[1], dz = p[2] - ref[2];
      const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
      // A NaN is the largest error of all.
      e = std::isnan(dist) ? INFINITY : std::max(e, dist);
    }
    worst[first / kProofChunk] = e;
    worstInfluence[first / kProofChunk] = f;
  });
  for (size_t c = 0; c < chunks; ++c) {
    if (worst[c] > error) {
      error = worst[c];
      errorFrame = info.frames.Frame(k);
    }
    influenceError = std::max(influenceError, worstInfluence[c]);
  }
}

}  // namespace app
