// What a skinned glTF binary shows beside its rest mesh, as plain data: each point's influences, the
// joints' bind (their inverse bind matrices and rest poses) and their poses at every sampled frame,
// made from a run's RunInfo and the module's weights; and the proof that a client playing them puts
// every point where the module did.
//
// The module moves a world-space point p of the skin at frame t by the sum over the bones of
// w_b * (p * B_b(0)^-1 * B_b(t)) (row vectors, B the bone's node transform), where p itself is the
// rest point r (frame 0) carried by the skin's own motion, p = r * O(0)^-1 * O(t). A glTF client puts
// it at the sum of w_b * G_b(t) * IBM_b * r (column vectors), G the joint's global transform. So joint
// b's global transform is G_b(t) = B_b(t) B_b(0)^-1 O(t) O(0)^-1 B_b(0) in column terms, and IBM_b =
// G_b(0)^-1: where the skin stands still, the joint is the bone itself. The joints are children of one
// root node that stays at the identity, so each joint's pose is its global transform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/workers.h"
#include "glb/skin_pose.h"
#include "model/bone_weights.h"
#include "stream/frame_sink.h"

namespace app {

// Each point's influences in sets of four, strongest first: point i's c-th influence of set s is at
// (s * points + i) * 4 + c. An unused place holds joint 0 and weight 0. A point's weights, added in
// single precision in that order as the validator adds them, make 1.
struct SkinInfluences {
  size_t points = 0;
  int sets = 0;             // sets of four: the most influences any point has, over four, rounded up
  int most = 0;             // the most influences a point has in the file
  int mostOfAll = 0;        // the most the module gives a point, before --influences
  bool wideJoints = false;  // joint numbers as 16 bits: more than 256 joints
  std::vector<uint16_t> joints;
  std::vector<float> weights;
};

// The strongest influences of each point (at most limit, 0 for all), renormalised. False, with why,
// where a point has no weight at all (a skin point the module does not move with any bone).
bool MakeInfluences(const BoneWeights& w, int limit, SkinInfluences& out, std::string& why);

// The joints at frame 0: their inverse bind matrices (column-major, as the file holds them) and the
// poses their nodes rest in.
struct SkinBind {
  std::vector<std::string> names;   // the bones'
  std::vector<float> inverseBinds;  // 16 a joint
  std::vector<JointPose> rest;
};

// The joints' poses at each sampled frame: poses[k * joints + j].
struct SkinAnimation {
  FrameRange frames;
  size_t joints = 0;
  std::vector<JointPose> poses;
};

// The joints' bind and poses of info's rig. False, with why (one line naming the bone and the frame),
// where a joint's transform at a frame is not a translation, rotation and scale (pose.h).
bool MakeJoints(const RunInfo& info, SkinBind& bind, SkinAnimation& anim, std::string& why);

// The rest points a skinned file holds: the skin at frame 0.
const std::vector<Point3>& BindPoints(const RunInfo& info);
const std::vector<Point3>& BindNormals(const RunInfo& info);

// Every sampled frame rebuilt from the file's floats as a client computes it, in single precision,
// against the module's frame.
class SkinProof {
 public:
  // rest: the bind points (host axes); influences as written; exact: every influence the module gives
  // (the weights measured), for the error that fewer influences cause; none when the file keeps them
  // all. The three must outlive the proof.
  SkinProof(const RunInfo& info, const std::vector<Point3>& rest, const SkinInfluences& influences,
            const SkinBind& bind, const SkinAnimation& anim, const BoneWeights* exact);

  // Frame k's points (host axes, the module's) against the file's skin at k. The reference is the
  // module's frame itself, moved by what dropping influences changes (computed in double precision
  // from the same motions) where the file keeps fewer: the proof holds what is written to what the
  // module does with the file's weights, and InfluenceError says how far those are from its own.
  void Check(int k, const std::vector<Point3>& frame, Workers* workers);

  // The largest distance, over the frames checked, relative to the mesh's size (its largest extent
  // along an axis at frame 0), and the frame where it was.
  double Error() const { return error / size; }
  int ErrorFrame() const { return errorFrame; }
  double InfluenceError() const { return influenceError / size; }

 private:
  const RunInfo& info;
  const std::vector<Point3>& rest;
  const SkinInfluences& influences;
  const SkinBind& bind;
  const SkinAnimation& anim;
  const BoneWeights* exact;
  double size = 1.0;
  double error = 0.0, influenceError = 0.0;
  int errorFrame = 0;
};

// The proof's limit: a skin whose frames are further from the module's than this, relative to the
// mesh's size, is not written.
constexpr double kSkinTolerance = 1e-5;

}  // namespace app
