// The host's geometry: primitives (identity, parameters, meshes, boxes), the parameter block, triangle
// meshes, the mesh generators and the objects without points.

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/printers.h"
#include "hostcore/mesh.h"
#include "support/owned.h"

using host::HostGeom;
using host::Primitive;
using testing_support::Owned;

namespace {

// A maker holding one object, recording the change messages that reach it.
class Watcher : public ReferenceMaker {
 public:
  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? held : nullptr; }
  void SetReference(int i, RefTargetHandle t) override {
    if (i == 0) held = t;
  }
  RefResult NotifyRefChanged(Interval, RefTargetHandle from, PartID& part, RefMessage msg) override {
    heard.push_back({msg, part});
    EXPECT_EQ(from, held);
    return REF_SUCCEED;
  }
  RefTargetHandle held = nullptr;
  std::vector<std::pair<RefMessage, PartID>> heard;
};

Box3 BoxOf(HostGeom* g, Matrix3* tm = nullptr) {
  Box3 b;
  g->GetDeformBBox(0, b, tm, FALSE);
  return b;
}

// Whether every edge of the mesh is met exactly once in each direction: a closed surface whose faces all
// turn the same way. Its signed volume is then positive when they face outwards.
::testing::AssertionResult ClosedAndOutward(const host::Mesh& m) {
  const int n = static_cast<int>(m.verts.size());
  std::map<std::pair<int, int>, int> directed;
  double volume = 0.0;
  for (const host::Face& f : m.faces) {
    for (int k = 0; k < 3; ++k) {
      if (f.v[k] < 0 || f.v[k] >= n) return ::testing::AssertionFailure() << "index " << f.v[k] << " of " << n;
      ++directed[{f.v[k], f.v[(k + 1) % 3]}];
    }
    const Point3& a = m.verts[static_cast<size_t>(f.v[0])];
    const Point3& b = m.verts[static_cast<size_t>(f.v[1])];
    const Point3& c = m.verts[static_cast<size_t>(f.v[2])];
    volume += static_cast<double>(DotProd(a, CrossProd(b, c))) / 6.0;
  }
  for (const auto& e : directed) {
    if (e.second != 1) return ::testing::AssertionFailure() << "edge met " << e.second << " times one way";
    auto back = directed.find({e.first.second, e.first.first});
    if (back == directed.end()) return ::testing::AssertionFailure() << "edge without its twin";
  }
  if (!(volume > 0.0)) return ::testing::AssertionFailure() << "faces turned inwards, volume " << volume;
  return ::testing::AssertionSuccess();
}

struct PrimitiveCase {
  const char* what;
  std::function<Primitive*()> make;
  Class_ID cid;
  const char* name;
  std::vector<float> params;
};

// Lambdas, because the factories take their counts as int and the table holds floats.
const PrimitiveCase kPrimitives[] = {
    {"sphere", [] { return host::CreateSphere(2.0f, 16); }, Class_ID(SPHERE_CLASS_ID, 0), "Sphere", {2.0f, 16.0f}},
    {"geosphere", [] { return host::CreateGeoSphere(3.0f, 2); }, Class_ID(0, GEOSPHERE_CLASS_ID_B), "GeoSphere",
     {3.0f, 2.0f}},
    {"cylinder", [] { return host::CreateCylinder(1.0f, 4.0f, 18); }, Class_ID(CYLINDER_CLASS_ID, 0), "Cylinder",
     {1.0f, 4.0f, 18.0f}},
    {"box", [] { return host::CreateBox(2.0f, 4.0f, 6.0f); }, Class_ID(BOXOBJ_CLASS_ID, 0), "Box", {2.0f, 4.0f, 6.0f}},
    {"class zero ball", [] { return host::CreateNullClassBall(1.5f, 12); }, Class_ID(0, 0), "Ball", {1.5f, 12.0f}},
};

}  // namespace

TEST(PrimitiveIdentity, ClassNameAndParameters) {
  for (const PrimitiveCase& c : kPrimitives) {
    Owned<Primitive> p(c.make());
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(p->ClassID(), c.cid) << c.what;
    EXPECT_EQ(p->SuperClassID(), GEOMOBJECT_CLASS_ID) << c.what;
    EXPECT_STREQ(p->GetObjectName(), c.name) << c.what;
    CStr cls;
    p->GetClassName(cls);
    EXPECT_STREQ(cls, c.name) << c.what;
    EXPECT_TRUE(p->IsDeformable()) << c.what;

    IParamBlock* block = p->GetParamBlock();
    ASSERT_NE(block, nullptr) << c.what;
    ASSERT_EQ(block->NumParams(), static_cast<int>(c.params.size())) << c.what;
    for (size_t i = 0; i < c.params.size(); ++i) {
      float v = -1.0f;
      Interval valid(10, 20);
      EXPECT_TRUE(block->GetValue(static_cast<int>(i), 0, v, valid)) << c.what << " " << i;
      EXPECT_EQ(v, c.params[i]) << c.what << " " << i;
      // Constant parameters hold over whatever span was asked about.
      EXPECT_EQ(valid, Interval(10, 20)) << c.what << " " << i;
      EXPECT_EQ(p->Param(static_cast<int>(i)), c.params[i]) << c.what << " " << i;
    }
  }
}

TEST(PrimitiveMesh, SurfacesAreClosedAndFaceOutwards) {
  for (const PrimitiveCase& c : kPrimitives) {
    Owned<Primitive> p(c.make());
    EXPECT_TRUE(ClosedAndOutward(p->GetMesh(0))) << c.what;
  }
}

TEST(PrimitiveMesh, SpherePointsLieOnTheirRadius) {
  struct Ball {
    const char* what;
    std::function<Primitive*()> make;
    float radius;
  };
  const Ball balls[] = {
      {"sphere", [] { return host::CreateSphere(2.0f, 16); }, 2.0f},
      {"odd segments", [] { return host::CreateSphere(2.0f, 7); }, 2.0f},
      {"geosphere", [] { return host::CreateGeoSphere(3.0f, 3); }, 3.0f},
      {"class zero ball", [] { return host::CreateNullClassBall(1.5f); }, 1.5f},
  };
  for (const Ball& b : balls) {
    Owned<Primitive> p(b.make());
    ASSERT_GT(p->NumPoints(), 0) << b.what;
    for (int i = 0; i < p->NumPoints(); ++i)
      EXPECT_NEAR(Length(p->GetPoint(i)), b.radius, 1e-6 * b.radius) << b.what << " point " << i;
  }
}

TEST(PrimitiveMesh, GeosphereSubdividesTheIcosahedron) {
  for (int level = 0; level <= 3; ++level) {
    Owned<Primitive> p(host::CreateGeoSphere(1.0f, level));
    const size_t quads = size_t{1} << (2 * level);
    EXPECT_EQ(p->GetMesh(0).verts.size(), 10 * quads + 2) << level;
    EXPECT_EQ(p->GetMesh(0).faces.size(), 20 * quads) << level;
  }
}

// Boxes are exact: bone measures read a primitive's dimensions from them.
TEST(PrimitiveBox, HoldsTheShapeExactly) {
  struct Case {
    const char* what;
    std::function<HostGeom*()> make;
    Point3 lo, hi;
  };
  const Case cases[] = {
      {"sphere", [] { return host::CreateSphere(2.0f, 16); }, Point3(-2, -2, -2), Point3(2, 2, 2)},
      {"class zero ball", [] { return host::CreateNullClassBall(1.5f, 12); }, Point3(-1.5f, -1.5f, -1.5f),
       Point3(1.5f, 1.5f, 1.5f)},
      // Length along y, width along x, standing on z = 0.
      {"box", [] { return host::CreateBox(2.0f, 4.0f, 6.0f); }, Point3(-2, -1, 0), Point3(2, 1, 6)},
      {"cylinder", [] { return host::CreateCylinder(1.0f, 4.0f, 16); }, Point3(-1, -1, 0), Point3(1, 1, 4)},
      {"cylinder hanging down", [] { return host::CreateCylinder(1.0f, -4.0f, 16); }, Point3(-1, -1, -4),
       Point3(1, 1, 0)},
      {"blockless sphere", [] { return host::CreateBlocklessSphere(1.0f); }, Point3(-1, -1, -1), Point3(1, 1, 1)},
  };
  for (const Case& c : cases) {
    Owned<HostGeom> g(c.make());
    const Box3 b = BoxOf(g.get());
    EXPECT_EQ(b.pmin, c.lo) << c.what;
    EXPECT_EQ(b.pmax, c.hi) << c.what;
  }
}

TEST(PrimitiveBox, CylinderWithFewSidesStillReachesBothEnds) {
  Owned<Primitive> c(host::CreateCylinder(1.0f, 4.0f, 3));
  const Box3 b = BoxOf(c.get());
  EXPECT_EQ(b.pmin.z, 0.0f);
  EXPECT_EQ(b.pmax.z, 4.0f);
  EXPECT_EQ(b.pmax.x, 1.0f);
  EXPECT_LT(b.pmin.x, -0.49f);
}

TEST(PrimitiveBox, GeosphereHasItsPolesOnZ) {
  Owned<Primitive> g(host::CreateGeoSphere(3.0f, 0));
  const Box3 b = BoxOf(g.get());
  EXPECT_EQ(b.pmin.z, -3.0f);
  EXPECT_EQ(b.pmax.z, 3.0f);
  EXPECT_NEAR(b.pmax.x, 6.0 / std::sqrt(5.0), 1e-6);
}

TEST(PrimitiveBox, TransformedBoxHoldsTheMovedPoints) {
  Owned<Primitive> box(host::CreateBox(2.0f, 4.0f, 6.0f));
  Matrix3 tm = ScaleMatrix(Point3(1, 1, 0.5f)) * TransMatrix(Point3(10, 0, -1));
  const Box3 b = BoxOf(box.get(), &tm);
  EXPECT_EQ(b.pmin, Point3(8, -1, -1));
  EXPECT_EQ(b.pmax, Point3(12, 1, 2));
  // useSel changes nothing: host geometry has no selection.
  Box3 sel;
  box->GetDeformBBox(0, sel, &tm, TRUE);
  EXPECT_EQ(sel.pmin, b.pmin);
  EXPECT_EQ(sel.pmax, b.pmax);
}

TEST(PrimitiveParameters, SetParamRebuildsAndTellsDependents) {
  Owned<Primitive> ball(host::CreateSphere(1.0f, 8));
  Watcher w;
  ASSERT_EQ(w.MakeRefByID(FOREVER, 0, ball.get()), REF_SUCCEED);
  EXPECT_EQ(BoxOf(ball.get()).pmax.z, 1.0f);

  ball->SetParam(0, 3.0f);
  ASSERT_EQ(w.heard.size(), 1u);
  EXPECT_EQ(w.heard[0].first, REFMSG_CHANGE);
  EXPECT_EQ(w.heard[0].second, PART_GEOM);
  EXPECT_EQ(ball->Param(0), 3.0f);
  EXPECT_EQ(BoxOf(ball.get()).pmax.z, 3.0f);

  ball->SetParam(1, 16.0f);
  EXPECT_EQ(ball->NumPoints(), 16 * 7 + 2);
  w.DeleteAllRefsFromMe();
}

TEST(PrimitiveParameters, UnknownIndexChangesNothing) {
  Owned<Primitive> ball(host::CreateSphere(1.0f, 8));
  Watcher w;
  w.MakeRefByID(FOREVER, 0, ball.get());
  const int points = ball->NumPoints();
  ball->SetParam(2, 5.0f);
  ball->SetParam(-1, 5.0f);
  EXPECT_TRUE(w.heard.empty());
  EXPECT_EQ(ball->NumPoints(), points);
  EXPECT_EQ(ball->Param(2), 0.0f);
  w.DeleteAllRefsFromMe();
}

// A count can come from a scene file: however large, the mesh stays one that can be built.
TEST(PrimitiveParameters, HugeCountsAreHeldAtTheMostAMeshCanBeBuiltWith) {
  struct Case {
    const char* what;
    Primitive* primitive;
    int countParam;
    int mostPoints;
  };
  const Case cases[] = {
      {"sphere", host::CreateSphere(1.0f), 1, 1024 * 511 + 2},
      {"geosphere", host::CreateGeoSphere(1.0f), 1, 10 * 16384 + 2},
      {"cylinder", host::CreateCylinder(1.0f, 1.0f), 2, 2 * 65536 + 2},
  };
  for (const Case& c : cases) {
    Owned<Primitive> p(c.primitive);
    p->SetParam(c.countParam, 3.0e9f);
    EXPECT_LE(p->NumPoints(), c.mostPoints) << c.what;
    EXPECT_GT(p->NumPoints(), 0) << c.what;
  }
}

// Points written into a primitive last until its parameters regenerate them.
TEST(PrimitiveParameters, WrittenPointsLastUntilTheNextRebuild) {
  Owned<Primitive> box(host::CreateBox(2.0f, 2.0f, 2.0f));
  box->SetPoint(7, Point3(5, 5, 5));
  EXPECT_EQ(box->GetPoint(7), Point3(5, 5, 5));
  EXPECT_EQ(BoxOf(box.get()).pmax, Point3(5, 5, 5));
  box->SetParam(2, 4.0f);
  EXPECT_EQ(box->GetPoint(7), Point3(1, 1, 4));
}

TEST(PrimitiveParameters, BlocklessSphereOffersNoBlock) {
  Owned<HostGeom> odd(host::CreateBlocklessSphere(1.0f));
  EXPECT_EQ(odd->ClassID(), Class_ID(SPHERE_CLASS_ID, 0));
  EXPECT_EQ(odd->GetParamBlock(), nullptr);
  EXPECT_GT(odd->NumPoints(), 0);
}

TEST(SimpleParamBlock, OutOfRangeLeavesEverythingAlone) {
  host::SimpleParamBlock block({1.0f, 2.0f});
  EXPECT_EQ(block.NumParams(), 2);
  for (int i : {-1, 2, 100}) {
    float v = 42.0f;
    Interval valid(5, 6);
    EXPECT_FALSE(block.GetValue(i, 0, v, valid)) << i;
    EXPECT_EQ(v, 42.0f) << i;
    EXPECT_EQ(valid, Interval(5, 6)) << i;
    EXPECT_FALSE(block.SetValue(i, 0, 7.0f)) << i;
  }
  EXPECT_TRUE(block.SetValue(1, 0, 7.0f));
  float v = 0.0f;
  Interval valid = FOREVER;
  EXPECT_TRUE(block.GetValue(1, 160, v, valid));
  EXPECT_EQ(v, 7.0f);
  EXPECT_EQ(valid, FOREVER);
}

TEST(TriObject, IdentityAndPointAccess) {
  host::Mesh m;
  m.verts = {Point3(1, 2, 3), Point3(-1, 0, 4)};
  Owned<host::TriObject> tri(new host::TriObject(m));
  EXPECT_EQ(tri->ClassID(), Class_ID(TRIOBJ_CLASS_ID, 0));
  EXPECT_EQ(tri->SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_STREQ(tri->GetObjectName(), "Mesh");
  EXPECT_EQ(tri->NumPoints(), 2);
  EXPECT_EQ(tri->GetPoint(1), Point3(-1, 0, 4));
  EXPECT_EQ(tri->GetPoint(2), Point3());
  EXPECT_EQ(tri->GetPoint(-1), Point3());
  tri->SetPoint(0, Point3(9, 9, 9));
  tri->SetPoint(5, Point3(7, 7, 7));
  EXPECT_EQ(tri->mesh.verts[0], Point3(9, 9, 9));
  EXPECT_EQ(tri->NumPoints(), 2);
  // The base class reaches the same points through the mesh.
  host::HostGeom& g = *tri;
  EXPECT_EQ(g.HostGeom::GetPoint(0), Point3(9, 9, 9));
  g.HostGeom::SetPoint(1, Point3(0, 0, 1));
  EXPECT_EQ(tri->GetPoint(1), Point3(0, 0, 1));
  EXPECT_EQ(g.HostGeom::NumPoints(), 2);
}

// A modifier may stream the points through the array: it is the mesh's own storage, in point order.
TEST(TriObject, PointArrayIsTheMeshsOwnPoints) {
  Owned<host::TriObject> tri(new host::TriObject(host::MakeGrid(2.0f, 2.0f, 1, 1)));
  Point3* points = tri->GetPointArray();
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points, tri->mesh.verts.data());
  points[2] = Point3(7, 8, 9);
  EXPECT_EQ(tri->GetPoint(2), Point3(7, 8, 9));
  tri->SetPoint(0, Point3(9, 9, 9));
  EXPECT_EQ(points[0], Point3(9, 9, 9));
  Owned<host::TriObject> empty(new host::TriObject());
  EXPECT_EQ(empty->GetPointArray(), nullptr);
  Owned<Object> light(host::CreateLight());
  EXPECT_EQ(light->GetPointArray(), nullptr) << "objects without an array answer none";
  Owned<Primitive> ball(host::CreateSphere(1.0f));
  EXPECT_EQ(ball->GetPointArray(), nullptr) << "a primitive is deformed only through the pipeline's copy";
}

TEST(TriObject, CloneCopiesTheMesh) {
  struct NoRemap : RemapDir {
    RefTargetHandle FindMapping(RefTargetHandle) override { return nullptr; }
    void AddEntry(RefTargetHandle, RefTargetHandle) override {}
    RefTargetHandle CloneRef(RefTargetHandle t) override { return t != nullptr ? t->Clone(*this) : nullptr; }
  } remap;
  Owned<host::TriObject> tri(new host::TriObject(host::MakeGrid(2, 2, 1, 1)));
  Owned<ReferenceTarget> copy(tri->Clone(remap));
  auto* c = dynamic_cast<host::TriObject*>(copy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mesh.verts, tri->mesh.verts);
  ASSERT_EQ(c->mesh.faces.size(), tri->mesh.faces.size());
  c->SetPoint(0, Point3(5, 5, 5));
  EXPECT_NE(tri->GetPoint(0), Point3(5, 5, 5));
}

TEST(PointlessObjects, LightAndCameraAreNotGeometric) {
  struct Case {
    const char* what;
    Object* (*make)();
    SClass_ID sclass;
  };
  const Case cases[] = {{"light", host::CreateLight, LIGHT_CLASS_ID}, {"camera", host::CreateCamera, CAMERA_CLASS_ID}};
  for (const Case& c : cases) {
    Owned<Object> o(c.make());
    ASSERT_NE(o, nullptr) << c.what;
    EXPECT_EQ(o->SuperClassID(), c.sclass) << c.what;
    EXPECT_EQ(dynamic_cast<GeomObject*>(o.get()), nullptr) << c.what;
    EXPECT_FALSE(o->IsDeformable()) << c.what;
    EXPECT_EQ(o->NumPoints(), 0) << c.what;
    EXPECT_EQ(o->GetParamBlock(), nullptr) << c.what;
    Box3 b;
    o->GetDeformBBox(0, b);
    EXPECT_TRUE(b.IsEmpty()) << c.what;
  }
}

TEST(MeshGenerators, TubeRingsRunFromZeroToLength) {
  const host::Mesh m = host::MakeTube(1.0f, 5.0f, 8, 3);
  ASSERT_EQ(m.verts.size(), 24u);
  EXPECT_EQ(m.faces.size(), 32u);
  std::set<float> heights;
  for (const Point3& p : m.verts) {
    heights.insert(p.z);
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 1.0, 1e-6);
  }
  EXPECT_EQ(heights, (std::set<float>{0.0f, 2.5f, 5.0f}));
}

TEST(MeshGenerators, GridIsCentredInTheXYPlane) {
  const host::Mesh m = host::MakeGrid(4.0f, 2.0f, 2, 1);
  ASSERT_EQ(m.verts.size(), 6u);
  EXPECT_EQ(m.faces.size(), 4u);
  Box3 b;
  for (const Point3& p : m.verts) b += p;
  EXPECT_EQ(b.pmin, Point3(-2, -1, 0));
  EXPECT_EQ(b.pmax, Point3(2, 1, 0));
  EXPECT_EQ(m.verts[1], Point3(0, -1, 0));  // along x first
}

TEST(MeshGenerators, UVSphereHasPolesAndRings) {
  const host::Mesh m = host::MakeUVSphere(2.0f, 8, 4);
  ASSERT_EQ(m.verts.size(), 8u * 3u + 2u);
  EXPECT_EQ(m.verts.front(), Point3(0, 0, 2));
  EXPECT_EQ(m.verts.back(), Point3(0, 0, -2));
  EXPECT_TRUE(ClosedAndOutward(m));
}

TEST(MeshGenerators, DegenerateCountsAreRaisedToTheLeastShape) {
  EXPECT_EQ(host::MakeTube(1, 1, 0, 0).verts.size(), 6u);
  EXPECT_EQ(host::MakeGrid(1, 1, 0, -3).verts.size(), 4u);
  EXPECT_TRUE(ClosedAndOutward(host::MakeUVSphere(1, 1, 1)));
}
