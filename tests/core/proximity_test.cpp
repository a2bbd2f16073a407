// The three proximity measures, against distances worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hostcore/mesh.h"
#include "hostcore/scene.h"
#include "proximity.h"
#include "support/owned.h"
#include "support/rig.h"

using ossivane::BoxDistance;
using ossivane::CylinderDistance;
using ossivane::SphereDistance;
using testing_support::Owned;
using testing_support::PointCloud;

constexpr double kPi = 3.14159265358979323846;

namespace {

using MeasureFn = void (*)(ObjectState*, ObjectState*, const Matrix3&, double*);

// Measures every point against the bone held by node, as the table's builder does.
std::vector<double> Measure(MeasureFn measure, INode* bone, const std::vector<Point3>& points) {
  host::Mesh m;
  m.verts = points;
  Owned<host::TriObject> obj(new host::TriObject(m));
  ObjectState os(obj.get());
  ObjectState boneState = bone->EvalWorldState(0, TRUE);
  std::vector<double> row(points.size(), -12345.0);
  measure(&os, &boneState, bone->GetObjectTM(0, nullptr), row.data());
  return row;
}

struct Case {
  const char* what;
  Point3 point;
  double distance;
};

class SphereDistanceTest : public ::testing::Test {
 protected:
  host::Scene scene;
};

TEST_F(SphereDistanceTest, RadiusFiveAroundTheBoneOrigin) {
  host::Node* bone = scene.CreateNode("ball", host::CreateSphere(5.0f));
  bone->GetTMController()->SetPositionKey(0, Point3(10, 0, 0));
  const Case cases[] = {
      {"centre", Point3(10, 0, 0), -5.0},
      {"surface", Point3(15, 0, 0), 0.0},
      {"three outside", Point3(10, 8, 0), 3.0},
      {"half way in", Point3(10, 0, 2.5f), -2.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Measure(SphereDistance, bone, {c.point})[0], c.distance) << c.what;
  }
}

TEST_F(SphereDistanceTest, ScaleAndRotationOfTheNodePlayNoPart) {
  host::Node* bone = scene.CreateNode("ball", host::CreateSphere(5.0f));
  bone->GetTMController()->SetPositionKey(0, Point3(10, 0, 0));
  bone->GetTMController()->SetScaleKey(0, Point3(2, 2, 2));
  bone->GetTMController()->SetRotationKey(0, QFromAngAxis(0.7f, Point3(0, 0, 1)));
  EXPECT_EQ(Measure(SphereDistance, bone, {Point3(22, 0, 0)})[0], 7.0);
}

TEST_F(SphereDistanceTest, GeosphereAndClassZeroAreBallsToo) {
  host::Node* geo = scene.CreateNode("geo", host::CreateGeoSphere(2.0f));
  host::Node* zero = scene.CreateNode("zero", host::CreateNullClassBall(2.0f));
  EXPECT_EQ(Measure(SphereDistance, geo, {Point3(0, 0, 5)})[0], 3.0);
  EXPECT_EQ(Measure(SphereDistance, zero, {Point3(0, -6, 0)})[0], 4.0);
}

TEST(CylinderDistanceTest, RadiusTwoHeightFour) {
  host::Scene scene;
  INode* bone = scene.CreateNode("cyl", host::CreateCylinder(2.0f, 4.0f));
  const Case cases[] = {
      {"inside", Point3(0.5f, 0.5f, 1), 0.0},
      {"on the mantle", Point3(2, 0, 3), 0.0},
      {"on the base", Point3(1, 0, 0), 0.0},
      {"on the top", Point3(0, 1, 4), 0.0},
      {"below the base on the axis", Point3(0, 0, -2), 2.0},
      {"above the top on the axis", Point3(0, 0, 7), 3.0},
      {"beside the mantle", Point3(0, -5, 2), 3.0},
      {"below and outside the rim", Point3(6, 0, -3), 5.0},
      {"above and outside the rim", Point3(0, 5, 8), 5.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Measure(CylinderDistance, bone, {c.point})[0], c.distance) << c.what;
  }
}

TEST(CylinderDistanceTest, NegativeHeightHasNoSpan) {
  host::Scene scene;
  INode* bone = scene.CreateNode("cyl", host::CreateCylinder(2.0f, -4.0f));
  const Case cases[] = {
      {"at the base is above the top", Point3(0, 0, 0), 4.0},
      {"above the base is above the top", Point3(1, 0, 1), 5.0},
      {"below the base", Point3(0, 0, -1), 1.0},
      {"outside the rim, above", Point3(3, 0, 1), std::sqrt(26.0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Measure(CylinderDistance, bone, {c.point})[0], c.distance) << c.what;
  }
}

TEST(CylinderDistanceTest, MeasuredInTheBoneObjectsCoordinates) {
  host::Scene scene;
  host::Node* bone = scene.CreateNode("cyl", host::CreateCylinder(1.0f, 2.0f));
  // Lying along world x: the object's z axis is turned onto x.
  bone->GetTMController()->SetRotationKey(0, QFromAngAxis(static_cast<float>(kPi / 2), Point3(0, 1, 0)));
  bone->GetTMController()->SetPositionKey(0, Point3(0, 0, 10));
  const std::vector<double> d = Measure(CylinderDistance, bone, {Point3(1, 0, 10), Point3(1, 0, 13)});
  EXPECT_NEAR(d[0], 0.0, 1e-6);
  EXPECT_NEAR(d[1], 2.0, 1e-5);
}

TEST(BoxDistanceTest, FacesEdgesAndCorners) {
  host::Scene scene;
  // Width (x) 2, length (y) 2, height (z) 2: the box from (-1, -1, 0) to (1, 1, 2).
  INode* bone = scene.CreateNode("box", host::CreateBox(2.0f, 2.0f, 2.0f));
  const Case cases[] = {
      {"inside", Point3(0, 0, 1), 0.0},
      {"on a face", Point3(1, 0, 1), 0.0},
      {"on a corner", Point3(-1, -1, 0), 0.0},
      {"beyond the +x face", Point3(3, 0, 1), 2.0},
      {"beyond the -z face", Point3(0, 0.5f, -4), 4.0},
      {"beyond an edge", Point3(4, 5, 1), 5.0},
      {"beyond a corner", Point3(2, 2, 3), std::sqrt(3.0)},
      {"beyond the opposite corner", Point3(-2, -3, -2), 3.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Measure(BoxDistance, bone, {c.point})[0], c.distance) << c.what;
  }
}

TEST(BoxDistanceTest, UniformScaleByTwoGivesHalfTheWorldDistance) {
  host::Scene scene;
  host::Node* bone = scene.CreateNode("box", host::CreateBox(2.0f, 2.0f, 2.0f));
  bone->GetTMController()->SetScaleKey(0, Point3(2, 2, 2));
  // World (6, 0, 2) is (3, 0, 1) in the box's coordinates: 4 world units from the face, 2 in its own.
  EXPECT_EQ(Measure(BoxDistance, bone, {Point3(6, 0, 2)})[0], 2.0);
}

TEST(BoxDistanceTest, AnyGeometryIsMeasuredByItsBox) {
  host::Scene scene;
  INode* bone = scene.CreateNode("mesh", PointCloud({Point3(-1, 0, 0), Point3(3, 2, 1)}));
  const std::vector<double> d = Measure(BoxDistance, bone, {Point3(5, 1, 0.5f), Point3(0, -3, 0)});
  EXPECT_EQ(d[0], 2.0);
  EXPECT_EQ(d[1], 3.0);
}

TEST(ProximityFallbackTest, PrimitiveWithoutParameterBlockIsMeasuredByItsBox) {
  host::Scene scene;
  host::Node* bone = scene.CreateNode("odd", host::CreateBlocklessSphere(1.0f));
  Box3 box;
  bone->EvalWorldState(0, TRUE).obj->GetDeformBBox(0, box, nullptr, FALSE);
  const Point3 p(3, 3, 0);
  const double dx = static_cast<double>(p.x) - box.pmax.x;
  const double dy = static_cast<double>(p.y) - box.pmax.y;
  const double expected = std::sqrt(dx * dx + dy * dy);
  EXPECT_EQ(Measure(SphereDistance, bone, {p})[0], expected);
  EXPECT_EQ(Measure(CylinderDistance, bone, {p})[0], expected);
}

TEST(ProximityEmptyObjectTest, NothingIsWrittenForAnObjectWithoutPoints) {
  host::Scene scene;
  INode* bones[] = {scene.CreateNode("b", host::CreateBox(1, 1, 1)),
                    scene.CreateNode("s", host::CreateSphere(1)),
                    scene.CreateNode("c", host::CreateCylinder(1, 1))};
  const MeasureFn measures[] = {BoxDistance, SphereDistance, CylinderDistance};
  Owned<host::TriObject> empty(new host::TriObject());
  ObjectState os(empty.get());
  for (int k = 0; k < 3; ++k) {
    double sentinel = 42.0;
    ObjectState boneState = bones[k]->EvalWorldState(0, TRUE);
    measures[k](&os, &boneState, bones[k]->GetObjectTM(0, nullptr), &sentinel);
    EXPECT_EQ(sentinel, 42.0) << bones[k]->GetName();
  }
}

}  // namespace
