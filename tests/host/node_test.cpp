// Transform controllers (keys, interpolation, validity) and nodes (references, hierarchy, node and
// object transforms).

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/printers.h"
#include "hostcore/logs.h"
#include "hostcore/node.h"
#include "hostcore/scene.h"
#include "support/owned.h"

using host::Node;
using host::TransformController;
using testing_support::Owned;

namespace {

constexpr float kHalfPi = 1.57079632679489662f;
const Point3 kZ(0, 0, 1);

// The angle in the xy plane that the x axis is turned to.
double TurnOfX(const Matrix3& m) {
  const Point3 x = VectorTransform(m, Point3(1, 0, 0));
  return std::atan2(static_cast<double>(x.y), static_cast<double>(x.x));
}

void ExpectNear(const Point3& a, const Point3& b, float tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what << ": " << ::testing::PrintToString(a);
  EXPECT_NEAR(a.y, b.y, tol) << what << ": " << ::testing::PrintToString(a);
  EXPECT_NEAR(a.z, b.z, tol) << what << ": " << ::testing::PrintToString(a);
}

// A maker that holds one target and counts the change messages it hears.
class ChangeCounter : public ReferenceMaker {
 public:
  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? held : nullptr; }
  void SetReference(int i, RefTargetHandle t) override {
    if (i == 0) held = t;
  }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage msg) override {
    if (msg == REFMSG_CHANGE) ++changes;
    return REF_SUCCEED;
  }
  RefTargetHandle held = nullptr;
  int changes = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------

class KeyInterpolation : public ::testing::Test {
 protected:
  TransformController c;
};

TEST_F(KeyInterpolation, PositionIsLinearBetweenKeysAndHeldOutside) {
  c.SetPositionKey(0, Point3(0, 0, 0));
  c.SetPositionKey(100, Point3(10, 20, -4));
  const struct {
    TimeValue t;
    Point3 p;
  } cases[] = {{-50, Point3(0, 0, 0)},   {0, Point3(0, 0, 0)},        {25, Point3(2.5f, 5, -1)},
               {50, Point3(5, 10, -2)},  {100, Point3(10, 20, -4)},   {400, Point3(10, 20, -4)}};
  for (const auto& k : cases) {
    const Matrix3 m = c.GetValue(k.t, nullptr);
    EXPECT_EQ(m.GetTrans(), k.p) << k.t;
    EXPECT_EQ(m.GetRow(0), Point3(1, 0, 0)) << k.t;
  }
}

TEST_F(KeyInterpolation, ScaleIsLinearBetweenKeys) {
  c.SetScaleKey(0, Point3(1, 1, 1));
  c.SetScaleKey(100, Point3(3, 1, 2));
  const Matrix3 m = c.GetValue(50, nullptr);
  EXPECT_EQ(m.GetRow(0), Point3(2, 0, 0));
  EXPECT_EQ(m.GetRow(1), Point3(0, 1, 0));
  EXPECT_EQ(m.GetRow(2), Point3(0, 0, 1.5f));
}

// A quarter of the way from no rotation to a quarter turn about z is a sixteenth of a turn along the
// arc; blending the quaternions linearly would give about 21.6 degrees instead of 22.5.
TEST_F(KeyInterpolation, RotationFollowsTheArc) {
  c.SetRotationKey(0, Quat());
  c.SetRotationKey(100, QFromAngAxis(kHalfPi, kZ));
  const struct {
    TimeValue t;
    double degrees;
  } cases[] = {{0, 0.0}, {25, 22.5}, {50, 45.0}, {100, 90.0}};
  for (const auto& k : cases) {
    const Matrix3 m = c.GetValue(k.t, nullptr);
    EXPECT_NEAR(TurnOfX(m) * 180.0 / 3.14159265358979323846, k.degrees, 1e-4) << k.t;
    EXPECT_NEAR(VectorTransform(m, kZ).z, 1.0f, 1e-6) << k.t;
  }
  ExpectNear(Point3(1, 0, 0) * c.GetValue(50, nullptr), Point3(std::sqrt(0.5f), std::sqrt(0.5f), 0), 1e-6f,
             "half way");
}

TEST_F(KeyInterpolation, RotationTakesTheShorterWay) {
  c.SetRotationKey(0, Quat());
  c.SetRotationKey(100, QFromAngAxis(3.0f * kHalfPi, kZ));  // three quarters one way: one quarter the other
  EXPECT_NEAR(TurnOfX(c.GetValue(50, nullptr)) * 180.0 / 3.14159265358979323846, -45.0, 1e-4);
}

// Scale first, then rotation, then translation: x of length 1 becomes 2 long, turns onto y, then moves.
TEST_F(KeyInterpolation, ScaleThenRotationThenTranslation) {
  c.SetScaleKey(0, Point3(2, 1, 1));
  c.SetRotationKey(0, QFromAngAxis(kHalfPi, kZ));
  c.SetPositionKey(0, Point3(10, 0, 0));
  ExpectNear(Point3(1, 0, 0) * c.GetValue(0, nullptr), Point3(10, 2, 0), 1e-6f, "x");
  ExpectNear(Point3(0, 1, 0) * c.GetValue(0, nullptr), Point3(9, 0, 0), 1e-6f, "y");
}

TEST_F(KeyInterpolation, NoKeysIsTheIdentity) { EXPECT_TRUE(c.GetValue(1234, nullptr).IsIdentity()); }

// ---------------------------------------------------------------------------------------------------

TEST(TransformKeys, KeptSortedAndReplacedAtTheSameTime) {
  TransformController c;
  c.SetPositionKey(100, Point3(1, 0, 0));
  c.SetPositionKey(0, Point3(2, 0, 0));
  c.SetPositionKey(50, Point3(3, 0, 0));
  c.SetPositionKey(50, Point3(4, 0, 0));
  std::vector<TimeValue> times;
  for (const host::PositionKey& k : c.PositionKeys()) times.push_back(k.t);
  EXPECT_EQ(times, (std::vector<TimeValue>{0, 50, 100}));
  EXPECT_EQ(c.PositionKeys()[1].v, Point3(4, 0, 0));
  EXPECT_EQ(c.GetValue(50, nullptr).GetTrans(), Point3(4, 0, 0));

  c.SetRotationKey(10, Quat());
  c.SetRotationKey(10, QFromAngAxis(1.0f, kZ));
  c.SetScaleKey(5, Point3(2, 2, 2));
  c.SetScaleKey(-5, Point3(3, 3, 3));
  EXPECT_EQ(c.RotationKeys().size(), 1u);
  EXPECT_EQ(c.RotationKeys()[0].q, QFromAngAxis(1.0f, kZ));
  ASSERT_EQ(c.ScaleKeys().size(), 2u);
  EXPECT_EQ(c.ScaleKeys()[0].t, -5);
}

TEST(TransformKeys, EveryEditTellsTheDependents) {
  TransformController c;
  ChangeCounter counter;
  counter.MakeRefByID(FOREVER, 0, &c);
  c.SetPositionKey(0, Point3(1, 0, 0));
  c.SetRotationKey(0, Quat());
  c.SetScaleKey(0, Point3(1, 1, 1));
  c.SetPositionKey(0, Point3(2, 0, 0));
  EXPECT_EQ(counter.changes, 4);
  c.ClearKeys();
  EXPECT_EQ(counter.changes, 5);
  EXPECT_TRUE(c.PositionKeys().empty() && c.RotationKeys().empty() && c.ScaleKeys().empty());
  counter.DeleteAllRefsFromMe();
}

// ---------------------------------------------------------------------------------------------------
// Validity: one table of key layouts, each laid on every track in turn. A value v is a position of
// (v, 0, 0), a rotation by v radians about z and a scale of 1 + v.

namespace {

struct ValidityCase {
  const char* what;
  std::vector<std::pair<TimeValue, float>> keys;
  TimeValue t;
  Interval expected;
};

const ValidityCase kValidityCases[] = {
    {"no keys", {}, 50, FOREVER},
    {"one key, before it", {{10, 1}}, 0, FOREVER},
    {"one key, after it", {{10, 1}}, 50, FOREVER},
    {"before the first key", {{0, 0}, {100, 1}}, -50, Interval(TIME_NegInfinity, 0)},
    {"at the first key", {{0, 0}, {100, 1}}, 0, Interval(TIME_NegInfinity, 0)},
    {"after the last key", {{0, 0}, {100, 1}}, 150, Interval(100, TIME_PosInfinity)},
    {"at the last key", {{0, 0}, {100, 1}}, 100, Interval(100, TIME_PosInfinity)},
    {"between differing keys", {{0, 0}, {100, 1}}, 50, Interval(50, 50)},
    {"between equal keys", {{0, 1}, {100, 1}, {200, 2}}, 50, Interval(0, 100)},
    {"at a key after an equal one", {{0, 1}, {100, 1}, {200, 2}}, 100, Interval(0, 100)},
    {"at a key before an equal one", {{0, 2}, {100, 1}, {200, 1}}, 100, Interval(100, 200)},
    {"after the equal span", {{0, 1}, {100, 1}, {200, 2}}, 150, Interval(150, 150)},
    {"at a key between differing ones", {{0, 0}, {100, 1}, {200, 2}}, 100, Interval(100, 100)},
    {"at a key inside an equal run", {{0, 1}, {100, 1}, {200, 1}}, 100, Interval(0, 200)},
    {"at the first key of an equal pair", {{0, 1}, {100, 1}}, 0, Interval(TIME_NegInfinity, 100)},
    {"between equal keys of an equal run", {{0, 1}, {100, 1}, {200, 1}}, 150, Interval(100, 200)},
};

void LayKeys(TransformController& c, int track, const std::vector<std::pair<TimeValue, float>>& keys) {
  for (const auto& k : keys) {
    if (track == 0) c.SetPositionKey(k.first, Point3(k.second, 0, 0));
    if (track == 1) c.SetRotationKey(k.first, QFromAngAxis(k.second, kZ));
    if (track == 2) c.SetScaleKey(k.first, Point3(1 + k.second, 1 + k.second, 1 + k.second));
  }
}

}  // namespace

TEST(TransformValidity, NarrowedToTheSpanAroundT) {
  const char* const tracks[] = {"position", "rotation", "scale"};
  for (int track = 0; track < 3; ++track) {
    for (const ValidityCase& c : kValidityCases) {
      TransformController ctl;
      LayKeys(ctl, track, c.keys);
      Interval valid = FOREVER;
      ctl.GetValue(c.t, &valid);
      EXPECT_EQ(valid, c.expected) << tracks[track] << ": " << c.what;
    }
  }
}

// q and -q are one rotation: between them nothing turns.
TEST(TransformValidity, OppositeQuaternionsAreTheSameRotation) {
  TransformController c;
  const Quat q = QFromAngAxis(1.0f, kZ);
  c.SetRotationKey(0, q);
  c.SetRotationKey(100, Quat(-q.x, -q.y, -q.z, -q.w));
  Interval valid = FOREVER;
  const Matrix3 m = c.GetValue(50, &valid);
  EXPECT_EQ(valid, Interval(0, 100));
  Matrix3 expected;
  q.MakeMatrix(expected);
  EXPECT_EQ(m, expected);
}

TEST(TransformValidity, TracksIntersect) {
  TransformController c;
  c.SetPositionKey(0, Point3(1, 0, 0));
  c.SetPositionKey(100, Point3(1, 0, 0));  // [0, 100] at 50
  c.SetRotationKey(-100, Quat());
  c.SetRotationKey(30, QFromAngAxis(1.0f, kZ));  // [30, +inf) at 50
  c.SetScaleKey(80, Point3(1, 1, 1));
  c.SetScaleKey(120, Point3(2, 2, 2));  // (-inf, 80] at 50
  Interval valid = FOREVER;
  c.GetValue(50, &valid);
  EXPECT_EQ(valid, Interval(30, 80));
}

TEST(TransformValidity, TheCallersIntervalIsNarrowedNotReplaced) {
  TransformController c;
  c.SetPositionKey(0, Point3(0, 0, 0));
  c.SetPositionKey(100, Point3(0, 0, 0));
  const struct {
    Interval given, expected;
  } cases[] = {{FOREVER, Interval(0, 100)},
               {Interval(40, 60), Interval(40, 60)},
               {Interval(-10, 50), Interval(0, 50)},
               {Interval(200, 300), NEVER}};
  for (const auto& k : cases) {
    Interval valid = k.given;
    c.GetValue(50, &valid);
    EXPECT_EQ(valid, k.expected) << ::testing::PrintToString(k.given);
  }
}

// ---------------------------------------------------------------------------------------------------

class NodeTransforms : public ::testing::Test {
 protected:
  Node* Make(const char* name, const Point3& pos, float turnAboutZ = 0.0f) {
    Node* n = scene.CreateNode(name, nullptr);
    n->GetTMController()->SetPositionKey(0, pos);
    if (turnAboutZ != 0.0f) n->GetTMController()->SetRotationKey(0, QFromAngAxis(turnAboutZ, kZ));
    return n;
  }
  host::Scene scene;
};

// The child's local transform is applied first, then the parent's: the parent turns the child's offset.
TEST_F(NodeTransforms, ParentChainComposesLocalFirst) {
  Node* parent = Make("parent", Point3(10, 0, 0), kHalfPi);
  Node* child = Make("child", Point3(1, 0, 0));
  Node* grandchild = Make("grandchild", Point3(0, 0, 5));
  child->SetParent(parent);
  grandchild->SetParent(child);
  ExpectNear(child->GetNodeTM(0).GetTrans(), Point3(10, 1, 0), 1e-6f, "child");
  ExpectNear(grandchild->GetNodeTM(0).GetTrans(), Point3(10, 1, 5), 1e-6f, "grandchild");
  ExpectNear(Point3(1, 0, 0) * grandchild->GetNodeTM(0), Point3(10, 2, 5), 1e-6f, "x of the grandchild");
  EXPECT_EQ(grandchild->GetParentNode(), child);
  EXPECT_EQ(parent->GetParentNode(), nullptr);
}

TEST_F(NodeTransforms, ValidityNarrowsThroughTheParents) {
  Node* parent = Make("parent", Point3(0, 0, 0));
  parent->GetTMController()->SetPositionKey(100, Point3(10, 0, 0));
  Node* child = Make("child", Point3(1, 0, 0));
  child->SetParent(parent);
  const struct {
    TimeValue t;
    Interval expected;
  } cases[] = {{50, Interval(50, 50)}, {150, Interval(100, TIME_PosInfinity)}, {-1, Interval(TIME_NegInfinity, 0)}};
  for (const auto& k : cases) {
    Interval node = FOREVER, object = FOREVER;
    child->GetNodeTM(k.t, &node);
    child->GetObjectTM(k.t, &object);
    EXPECT_EQ(node, k.expected) << k.t;
    EXPECT_EQ(object, k.expected) << k.t;
  }
  EXPECT_EQ(child->GetNodeTM(50).GetTrans(), Point3(6, 0, 0));
}

TEST_F(NodeTransforms, WithoutKeysEverythingHoldsForever) {
  Node* n = scene.CreateNode("still", nullptr);
  Interval valid = FOREVER;
  EXPECT_TRUE(n->GetNodeTM(77, &valid).IsIdentity());
  EXPECT_EQ(valid, FOREVER);
}

// The offset places the object relative to the node: it is applied in the node's own coordinates and
// leaves the node's transform, and so its children, alone.
TEST_F(NodeTransforms, ObjectOffsetComesBeforeTheNodeTransform) {
  Node* n = Make("n", Point3(5, 0, 0), kHalfPi);
  Node* child = Make("child", Point3(1, 0, 0));
  child->SetParent(n);
  const Matrix3 nodeBefore = n->GetNodeTM(0);
  n->SetObjectOffset(Point3(1, 0, 0), Quat(), Point3(2, 2, 2));
  EXPECT_EQ(n->GetNodeTM(0), nodeBefore);
  ExpectNear(n->GetObjectTM(0).GetTrans(), Point3(5, 1, 0), 1e-6f, "object origin");
  ExpectNear(Point3(1, 0, 0) * n->GetObjectTM(0), Point3(5, 3, 0), 1e-6f, "object x");
  ExpectNear(child->GetObjectTM(0).GetTrans(), Point3(5, 1, 0), 1e-6f, "child, unaffected by the offset");
  const Matrix3 offset = n->GetObjectOffset();
  EXPECT_EQ(offset.GetTrans(), Point3(1, 0, 0));
  EXPECT_EQ(offset.GetRow(0), Point3(2, 0, 0));
}

TEST_F(NodeTransforms, OffsetScaleThenRotationThenTranslation) {
  Node* n = scene.CreateNode("n", nullptr);
  n->SetObjectOffset(Point3(0, 0, 3), QFromAngAxis(kHalfPi, kZ), Point3(2, 1, 1));
  ExpectNear(Point3(1, 0, 0) * n->GetObjectTM(0), Point3(0, 2, 3), 1e-6f, "x");
}

// ---------------------------------------------------------------------------------------------------

class NodeHierarchy : public ::testing::Test {
 protected:
  Node* Make(const char* name, const Point3& pos) {
    Node* n = scene.CreateNode(name, nullptr);
    n->GetTMController()->SetPositionKey(0, pos);
    return n;
  }
  host::Scene scene;
};

TEST_F(NodeHierarchy, SetParentKeepsTheLocalTransform) {
  Node* a = Make("a", Point3(10, 0, 0));
  Node* b = Make("b", Point3(0, 20, 0));
  Node* c = Make("c", Point3(1, 0, 0));
  c->SetParent(a);
  EXPECT_EQ(c->GetNodeTM(0).GetTrans(), Point3(11, 0, 0));
  c->SetParent(b);
  EXPECT_EQ(c->GetNodeTM(0).GetTrans(), Point3(1, 20, 0));
  c->SetParent(nullptr);
  EXPECT_EQ(c->GetNodeTM(0).GetTrans(), Point3(1, 0, 0));
}

TEST_F(NodeHierarchy, ChildrenListsFollowTheLinks) {
  Node* a = Make("a", Point3());
  Node* b = Make("b", Point3());
  Node* c = Make("c", Point3());
  Node* d = Make("d", Point3());
  c->SetParent(a);
  d->SetParent(a);
  EXPECT_EQ(a->Children(), (std::vector<Node*>{c, d}));
  c->SetParent(b);
  EXPECT_EQ(a->Children(), (std::vector<Node*>{d}));
  EXPECT_EQ(b->Children(), (std::vector<Node*>{c}));
  c->SetParent(b);  // already there: listed once
  EXPECT_EQ(b->Children().size(), 1u);
  d->SetParent(nullptr);
  EXPECT_TRUE(a->Children().empty());
}

TEST_F(NodeHierarchy, ALoopIsRefused) {
  Node* a = Make("a", Point3());
  Node* b = Make("b", Point3());
  Node* c = Make("c", Point3());
  b->SetParent(a);
  c->SetParent(b);
  host::ClearAssertionLog();
  a->SetParent(c);
  a->SetParent(a);
  EXPECT_EQ(host::AssertionLog().size(), 2u);
  EXPECT_EQ(a->GetParentNode(), nullptr);
  EXPECT_TRUE(c->Children().empty());
  host::ClearAssertionLog();
}

// A node deleted on its own (not through a scene) leaves no link behind: its children go to the top
// level and its controller and object go with it.
TEST(NodeLifetime, DeletedOnItsOwnItLetsGoOfEverything) {
  Owned<Node> parent(new Node("parent"));
  Owned<Node> child(new Node("child"));
  child->SetParent(parent.get());
  ChangeCounter holder;
  holder.MakeRefByID(FOREVER, 0, parent.get());
  parent.reset();
  EXPECT_EQ(holder.held, nullptr);
  EXPECT_EQ(child->GetParentNode(), nullptr);
}

TEST(NodeReferences, SlotsHoldControllerObjectAndModifiers) {
  host::Scene scene;
  Object* light = host::CreateLight();
  Node* n = scene.CreateNode("lamp", light);
  EXPECT_EQ(n->NumRefs(), 2);
  EXPECT_EQ(n->GetReference(0), n->GetTMController());
  EXPECT_EQ(n->GetReference(1), light);
  EXPECT_EQ(n->GetObjectRef(), light);
  EXPECT_EQ(n->GetReference(2), nullptr);
  EXPECT_EQ(n->GetTMController()->NumDependents(), 1);
  EXPECT_EQ(n->GetTMController()->GetDependent(0), n);
  EXPECT_EQ(light->NumDependents(), 1);
  EXPECT_EQ(n->SuperClassID(), BASENODE_CLASS_ID);
  EXPECT_STREQ(n->GetName(), "lamp");
  n->SetName("lantern");
  EXPECT_STREQ(n->GetName(), "lantern");
}

TEST(NodeReferences, ReplacedObjectGoesWhenNobodyElseHoldsIt) {
  host::Scene scene;
  Node* n = scene.CreateNode("n", host::CreateLight());
  Object* kept = host::CreateCamera();
  ChangeCounter other;
  other.MakeRefByID(FOREVER, 0, kept);
  n->SetObject(kept);
  EXPECT_EQ(n->GetObjectRef(), kept);
  // The camera is still held by `other`: replacing it must leave it alive for that holder.
  n->SetObject(host::CreateLight());
  EXPECT_EQ(kept->NumDependents(), 1);
  EXPECT_EQ(other.held, kept);
  other.DeleteAllRefsFromMe();
  kept->DeleteThis();
}
