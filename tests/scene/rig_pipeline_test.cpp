// A skinned tube in a scene: the host's pipeline evaluates the modifier with animated sphere and
// cylinder bones, and the points are checked against positions worked out here in double precision,
// with none of the module's or the host's math.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "hostcore/mesh.h"
#include "hostcore/scene.h"
#include "modifier/ossivane_mod.h"

namespace {

using Vec = std::array<double, 3>;

constexpr TimeValue kFrame = TICKS_PER_FRAME;
constexpr TimeValue kEnd = 10 * kFrame;

Vec Rotate(const Vec& p, const Vec& axis, double angle) {  // Rodrigues, axis of unit length
  const double c = std::cos(angle), s = std::sin(angle);
  const double d = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
  const Vec x = {axis[1] * p[2] - axis[2] * p[1], axis[2] * p[0] - axis[0] * p[2], axis[0] * p[1] - axis[1] * p[0]};
  Vec out;
  for (int i = 0; i < 3; ++i) out[i] = p[i] * c + x[i] * s + axis[i] * d * (1 - c);
  return out;
}

// A bone keyed at 0 and kEnd: from rest position p0 with no rotation to p1 turned by angle about axis.
struct BoneMotion {
  Vec p0, p1, axis;
  double angle;

  double U(TimeValue t) const {
    const double u = static_cast<double>(t) / kEnd;
    return u < 0 ? 0 : (u > 1 ? 1 : u);
  }
  Vec Apply(const Vec& p, TimeValue t) const {
    const double u = U(t);
    const Vec local = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
    const Vec turned = Rotate(local, axis, angle * u);
    Vec out;
    for (int i = 0; i < 3; ++i) out[i] = turned[i] + p0[i] + (p1[i] - p0[i]) * u;
    return out;
  }
};

double SphereDistance(const Vec& p, const Vec& c, double r) {
  return std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2])) - r;
}

double CylinderDistance(const Vec& p, const Vec& base, double r, double h) {
  const double x = p[0] - base[0], y = p[1] - base[1], z = p[2] - base[2];
  const double radial = std::max(0.0, std::sqrt(x * x + y * y) - r);
  const double axial = z < 0 ? -z : (z > h ? z - h : 0.0);
  return std::sqrt(radial * radial + axial * axial);
}

TEST(RigPipelineTest, TubeFollowsAnimatedSphereAndCylinderBones) {
  host::Scene scene;
  host::Node* skin = scene.CreateNode("skin", new host::TriObject(host::MakeTube(1.0f, 10.0f, 8, 10)));

  const BoneMotion ballMotion{{0, 0, 8}, {3, 0, 8}, {0, 0, 1}, 0.6};
  const BoneMotion cylMotion{{0, 0, -1}, {0, 0, -1}, {0, 1, 0}, 0.4};
  host::Node* ball = scene.CreateNode("ball", host::CreateSphere(1.5f));
  host::Node* cyl = scene.CreateNode("cyl", host::CreateCylinder(1.2f, 5.0f));
  for (auto [node, motion] : {std::make_pair(ball, ballMotion), std::make_pair(cyl, cylMotion)}) {
    host::TransformController* c = node->GetTMController();
    c->SetPositionKey(0, Point3(motion.p0[0], motion.p0[1], motion.p0[2]));
    c->SetPositionKey(kEnd, Point3(motion.p1[0], motion.p1[1], motion.p1[2]));
    c->SetRotationKey(0, Quat());
    c->SetRotationKey(kEnd, QFromAngAxis(static_cast<float>(motion.angle),
                                         Point3(motion.axis[0], motion.axis[1], motion.axis[2])));
  }

  OssivaneMod* mod = new OssivaneMod();
  skin->AddWSModifier(mod);
  mod->MakeRefByID(FOREVER, 0, ball);
  mod->MakeRefByID(FOREVER, 1, cyl);
  mod->flags |= RECOMPUTE_INFLUENCES;
  mod->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);

  // The rest points, in world space (the skin node does not move).
  const host::Mesh& rest = static_cast<host::TriObject*>(skin->GetObjectRef())->mesh;
  std::vector<Vec> points;
  for (const Point3& p : rest.verts) points.push_back({p.x, p.y, p.z});

  // Weights from distances at time 0, 1 / (d / dmin)^10 normalised.
  std::vector<std::array<double, 2>> weights;
  for (const Vec& p : points) {
    const double d[2] = {SphereDistance(p, ballMotion.p0, 1.5), CylinderDistance(p, cylMotion.p0, 1.2, 5.0)};
    const double dmin = std::min(d[0], d[1]);
    std::array<double, 2> w;
    double sum = 0;
    for (int b = 0; b < 2; ++b) {
      w[b] = d[b] > dmin ? 1.0 / std::pow(d[b] / dmin, 10.0) : 1.0;
      sum += w[b];
    }
    weights.push_back({w[0] / sum, w[1] / sum});
  }

  for (TimeValue t : {0, 3 * kFrame, 7 * kFrame, kEnd, 14 * kFrame}) {
    const ObjectState& os = skin->EvalWorldState(t);
    ASSERT_NE(os.obj, nullptr);
    ASSERT_EQ(os.obj->NumPoints(), static_cast<int>(points.size()));
    for (size_t j = 0; j < points.size(); ++j) {
      const Vec a = ballMotion.Apply(points[j], t);
      const Vec b = cylMotion.Apply(points[j], t);
      const Point3 got = os.obj->GetPoint(static_cast<int>(j));
      for (int c = 0; c < 3; ++c) {
        const double expected = weights[j][0] * a[c] + weights[j][1] * b[c];
        EXPECT_NEAR(got[c], expected, 2e-4) << "t " << t << " point " << j << " axis " << c;
      }
    }
  }
  ASSERT_NE(mod->weights, nullptr);
  EXPECT_EQ(mod->weights->Rows(), 2);
}

}  // namespace
