// Hostile numbers: points and bones that hold NaN, infinities, huge values or a singular transform.
// Nothing may crash or read out of bounds (the sanitizers watch), and a bad point or a bad bone must
// not spread into the points that neither it nor its bone touches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "hostcore/mesh.h"
#include "support/message_capture.h"
#include "support/owned.h"
#include "support/rig.h"

namespace {

using testing_support::MessageCapture;
using testing_support::Owned;
using testing_support::Rig;

constexpr TimeValue kFrame = TICKS_PER_FRAME;
constexpr TimeValue kMoved = 12 * kFrame;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Strictly inside the box bone C, which therefore takes them whole: every other bone's weight there
// is exactly 0, so no other bone touches them.
const std::vector<Point3> kInsideC = {Point3(0, 0, 1), Point3(1, 1, 2), Point3(-1.5f, 0.5f, 3.5f),
                                      Point3(0.25f, -1, 0.5f)};
// Shared between the sphere A and the cylinder B.
const std::vector<Point3> kOutsideC = {Point3(9, 0, 0), Point3(10, 2, 0), Point3(12, 0, 1), Point3(0, 9, 1),
                                       Point3(1, 11, 2), Point3(5, 5, 5)};

bool SameBits(const Point3& a, const Point3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

host::TriObject* Cloud(const std::vector<Point3>& points) {
  host::Mesh m;
  m.verts = points;
  return new host::TriObject(m);
}

// Three moving bones: a sphere A, a cylinder B and a box C.
void AddGoodBones(Rig& rig) {
  host::Node* a = rig.Bone("A", host::CreateSphere(1.0f), Point3(10, 0, 0));
  a->GetTMController()->SetPositionKey(20 * kFrame, Point3(11, 1, 0));
  host::Node* b = rig.Bone("B", host::CreateCylinder(1.0f, 3.0f), Point3(0, 10, 0));
  b->GetTMController()->SetRotationKey(20 * kFrame, QFromAngAxis(0.5f, Point3(0, 0, 1)));
  host::Node* c = rig.Bone("C", host::CreateBox(4.0f, 4.0f, 4.0f));
  c->GetTMController()->SetPositionKey(0, Point3(0, 0, 0));
  c->GetTMController()->SetPositionKey(20 * kFrame, Point3(0.5f, -1, 2));
  c->GetTMController()->SetScaleKey(20 * kFrame, Point3(1, 1.25f, 1));
  rig.Assign({a, b, c});
}

// Builds the table and answers the points at kMoved.
std::vector<Point3> Deformed(Rig& rig, const std::vector<Point3>& points) {
  Owned<Object> rest(Cloud(points));
  rig.Build(rest.get());
  Owned<Object> moved(Cloud(points));
  rig.Evaluate(kMoved, moved.get());
  std::vector<Point3> out;
  for (int j = 0; j < moved->NumPoints(); ++j) out.push_back(moved->GetPoint(j));
  return out;
}

// ---------------------------------------------------------------------------------------------------
// A bad point among good ones: every other point comes out bit for bit as it does without it.

struct BadPoint {
  const char* name;
  Point3 p;
  bool itselfFinite;  // whether the bad point itself must come out finite
};

// By name: GoogleTest would otherwise print the case's bytes, padding included.
void PrintTo(const BadPoint& c, std::ostream* os) { *os << c.name; }

class HostilePoints : public ::testing::TestWithParam<BadPoint> {};

TEST_P(HostilePoints, LeaveEveryOtherPointAsItIsWithoutThem) {
  const BadPoint& c = GetParam();
  MessageCapture capture;
  std::vector<Point3> good = kInsideC;
  good.insert(good.end(), kOutsideC.begin(), kOutsideC.end());
  Rig plain;
  AddGoodBones(plain);
  const std::vector<Point3> expected = Deformed(plain, good);

  // The bad point first, in the middle and last: its place must not matter to anyone else.
  for (size_t at : {size_t{0}, good.size() / 2, good.size()}) {
    std::vector<Point3> points = good;
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(at), c.p);
    Rig rig;
    AddGoodBones(rig);
    const std::vector<Point3> got = Deformed(rig, points);
    ASSERT_EQ(got.size(), points.size());
    for (size_t j = 0, k = 0; j < got.size(); ++j) {
      if (j == at) {
        if (c.itselfFinite) {
          EXPECT_TRUE(Finite(got[j])) << "the point itself, at " << at;
        }
        continue;
      }
      EXPECT_TRUE(SameBits(got[j], expected[k])) << "point " << k << " with the bad point at " << at;
      ++k;
    }
  }
  EXPECT_EQ(capture.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, HostilePoints,
    ::testing::Values(BadPoint{"NaN", Point3(kNaN, kNaN, kNaN), false},
                      BadPoint{"NaNInOneCoordinate", Point3(1, kNaN, 2), false},
                      BadPoint{"PlusInfinity", Point3(kInf, 0, 0), false},
                      BadPoint{"MinusInfinity", Point3(0, -kInf, 1), false},
                      BadPoint{"InfinitiesOfBothSigns", Point3(kInf, -kInf, kInf), false},
                      BadPoint{"Huge", Point3(1e30f, 1e30f, 1e30f), true},
                      BadPoint{"HugeNegative", Point3(-1e30f, 0, 1e30f), true},
                      BadPoint{"Largest", Point3(3.4e38f, -3.4e38f, 0), false},
                      BadPoint{"Denormal", Point3(1e-40f, -1e-42f, 1e-45f), true}),
    [](const ::testing::TestParamInfo<BadPoint>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// A bad bone far from the box C: the points inside C, which C takes whole, come out bit for bit as
// they do without the bad bone.

struct BadBone {
  const char* name;
  std::function<Object*()> make;
  std::function<void(host::Node*)> spoil;  // sets the keys that make the bone bad
};

void PrintTo(const BadBone& c, std::ostream* os) { *os << c.name; }

class HostileBones : public ::testing::TestWithParam<BadBone> {};

TEST_P(HostileBones, DoNotSpreadIntoPointsTheyDoNotTouch) {
  const BadBone& c = GetParam();
  MessageCapture capture;
  std::vector<Point3> points = kInsideC;
  points.insert(points.end(), kOutsideC.begin(), kOutsideC.end());
  Rig plain;
  AddGoodBones(plain);
  const std::vector<Point3> expected = Deformed(plain, points);

  Rig rig;
  AddGoodBones(rig);
  host::Node* bad = rig.Bone("X", c.make(), Point3(-20, 0, 0));
  c.spoil(bad);
  rig.Assign({bad});
  // Every point is evaluated whatever it becomes: the sanitizers see each read.
  const std::vector<Point3> got = Deformed(rig, points);
  ASSERT_EQ(got.size(), points.size());
  ASSERT_NE(rig.mod->weights, nullptr);
  ASSERT_EQ(rig.mod->weights->Rows(), 4);
  EXPECT_EQ(capture.Count(), 0);

  std::vector<std::string> spread;
  for (size_t j = 0; j < kInsideC.size(); ++j) {
    const double w = rig.Weight(3, static_cast<int>(j));
    if (w != 0.0) spread.push_back("point " + std::to_string(j) + " weighs " + std::to_string(w) + " on the bad bone");
    if (!SameBits(got[j], expected[j]))
      spread.push_back("point " + std::to_string(j) + " moved to (" + std::to_string(got[j].x) + ", " +
                       std::to_string(got[j].y) + ", " + std::to_string(got[j].z) + ")");
  }
  for (const std::string& s : spread) ADD_FAILURE() << s;
}

void ScaleAtRest(host::Node* n, const Point3& s) { n->GetTMController()->SetScaleKey(0, s); }

INSTANTIATE_TEST_SUITE_P(
    Reliability, HostileBones,
    ::testing::Values(
        BadBone{"SphereWithScaleZeroAtRest", [] { return host::CreateSphere(1.0f); },
                [](host::Node* n) { ScaleAtRest(n, Point3(0, 0, 0)); }},
        BadBone{"BoxWithScaleZeroAtRest", [] { return host::CreateBox(1, 1, 1); },
                [](host::Node* n) { ScaleAtRest(n, Point3(0, 0, 0)); }},
        BadBone{"CylinderFlatAtRest", [] { return host::CreateCylinder(1, 1); },
                [](host::Node* n) { ScaleAtRest(n, Point3(1, 1, 0)); }},
        BadBone{"BoxWithScaleZeroWhenMoved", [] { return host::CreateBox(1, 1, 1); },
                [](host::Node* n) {
                  n->GetTMController()->SetScaleKey(0, Point3(1, 1, 1));
                  n->GetTMController()->SetScaleKey(kMoved, Point3(0, 0, 0));
                }},
        BadBone{"SphereAtNaN", [] { return host::CreateSphere(1.0f); },
                [](host::Node* n) { n->GetTMController()->SetPositionKey(0, Point3(kNaN, 0, 0)); }},
        BadBone{"BoxAtNaN", [] { return host::CreateBox(1, 1, 1); },
                [](host::Node* n) { n->GetTMController()->SetPositionKey(0, Point3(0, kNaN, 0)); }},
        BadBone{"BoxTurnedByNaN", [] { return host::CreateBox(1, 1, 1); },
                [](host::Node* n) { n->GetTMController()->SetRotationKey(0, Quat(kNaN, 0, 0, 1)); }},
        BadBone{"SphereGoingToNaN", [] { return host::CreateSphere(1.0f); },
                [](host::Node* n) {
                  n->GetTMController()->SetPositionKey(0, Point3(-20, 0, 0));
                  n->GetTMController()->SetPositionKey(kMoved, Point3(kNaN, kNaN, kNaN));
                }},
        BadBone{"BoxAtInfinity", [] { return host::CreateBox(1, 1, 1); },
                [](host::Node* n) { n->GetTMController()->SetPositionKey(0, Point3(-kInf, 0, 0)); }},
        BadBone{"SphereFarAway", [] { return host::CreateSphere(1.0f); },
                [](host::Node* n) { n->GetTMController()->SetPositionKey(0, Point3(-1e30f, 1e30f, 0)); }},
        BadBone{"BoxFarAwayAndMoving", [] { return host::CreateBox(1, 1, 1); },
                [](host::Node* n) {
                  n->GetTMController()->SetPositionKey(0, Point3(1e30f, 0, 0));
                  n->GetTMController()->SetPositionKey(20 * kFrame, Point3(-1e30f, 1e30f, 0));
                }},
        BadBone{"HugeBox", [] { return host::CreateBox(1e30f, 1e30f, 1e30f); },
                [](host::Node* n) { n->GetTMController()->SetPositionKey(0, Point3(-2e30f, 0, 0)); }},
        BadBone{"SphereOfNaNRadius", [] { return host::CreateSphere(kNaN); }, [](host::Node*) {}},
        BadBone{"BoxOfInfiniteSize", [] { return host::CreateBox(kInf, kInf, kInf); },
                [](host::Node* n) { n->GetTMController()->SetPositionKey(0, Point3(-1e6f, 0, 0)); }}),
    [](const ::testing::TestParamInfo<BadBone>& info) { return std::string(info.param.name); });

}  // namespace
