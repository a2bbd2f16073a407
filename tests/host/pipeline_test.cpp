// A node's pipeline: the base object, the world-space copy the modifiers change, and the cache with
// its validity and its invalidation through the reference graph.

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/printers.h"
#include "hostcore/mesh.h"
#include "hostcore/scene.h"
#include "hostcore_testing/evaluations.h"

using host::Node;
using host::Primitive;

namespace {

constexpr float kHalfPi = 1.57079632679489662f;

// A world-space modifier that applies op to every point, narrows the geometry's validity to `narrow`,
// and may reference a bone node (slot 0). It records what the pipeline handed it.
class PointOp : public WSModifier {
 public:
  explicit PointOp(std::function<Point3(const Point3&)> f, Interval n = FOREVER) : op(std::move(f)), narrow(n) {}

  Class_ID ClassID() override { return Class_ID(0x7E57, 1); }
  ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
  ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
  Class_ID InputType() override { return defObjectClassID; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? bone : nullptr; }
  void SetReference(int i, RefTargetHandle t) override {
    if (i == 0) bone = t;
  }
  RefResult NotifyRefChanged(Interval, RefTargetHandle from, PartID&, RefMessage msg) override {
    if (msg == REFMSG_TARGET_DELETED && from == bone) DeleteReference(0);
    return REF_SUCCEED;
  }

  void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override {
    Call c;
    c.t = t;
    c.node = node;
    c.defaultContext = mc.box == nullptr && mc.tm == nullptr && mc.localData == nullptr;
    c.obj = os->obj;
    for (int i = 0; i < os->obj->NumPoints(); ++i) c.seen.push_back(os->obj->GetPoint(i));
    calls.push_back(c);
    if (during) during(node);
    for (int i = 0; i < os->obj->NumPoints(); ++i) os->obj->SetPoint(i, op(os->obj->GetPoint(i)));
    os->obj->UpdateValidity(GEOM_CHAN_NUM, narrow);
  }

  struct Call {
    TimeValue t = 0;
    INode* node = nullptr;
    bool defaultContext = false;
    Object* obj = nullptr;
    std::vector<Point3> seen;
  };

  std::function<Point3(const Point3&)> op;
  Interval narrow;
  RefTargetHandle bone = nullptr;
  std::vector<Call> calls;
  std::function<void(INode*)> during;
};

Point3 AddX(const Point3& p) { return p + Point3(1, 0, 0); }
Point3 Double(const Point3& p) { return p * 2.0f; }

// A deformable geometric object that is not one of the host's own: the pipeline cannot copy it.
class ForeignPoints : public GeomObject {
 public:
  int NumPoints() override { return 1; }
  Point3 GetPoint(int) override { return Point3(1, 1, 1); }
  BOOL IsDeformable() override { return TRUE; }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override { return REF_SUCCEED; }
};

std::vector<Point3> PointsOf(Object* o) {
  std::vector<Point3> v;
  for (int i = 0; i < o->NumPoints(); ++i) v.push_back(o->GetPoint(i));
  return v;
}

class Pipeline : public ::testing::Test {
 protected:
  // A two-point mesh on a node at (10, 0, 0), scaled by 2.
  void SetUp() override {
    host::Mesh m;
    m.verts = {Point3(1, 2, 3), Point3(0, 0, 0)};
    base = new host::TriObject(m);
    skin = scene.CreateNode("skin", base);
    skin->GetTMController()->SetPositionKey(0, Point3(10, 0, 0));
    skin->GetTMController()->SetScaleKey(0, Point3(2, 2, 2));
  }
  PointOp* Apply(std::function<Point3(const Point3&)> op, Interval narrow = FOREVER) {
    auto* mod = new PointOp(std::move(op), narrow);
    skin->AddWSModifier(mod);
    return mod;
  }

  host::Scene scene;
  host::TriObject* base = nullptr;
  Node* skin = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------

TEST_F(Pipeline, WithoutModifiersTheBaseObjectItself) {
  const ObjectState& os = skin->EvalWorldState(0);
  EXPECT_EQ(os.obj, base);
  EXPECT_EQ(PointsOf(os.obj), (std::vector<Point3>{Point3(1, 2, 3), Point3(0, 0, 0)}));
  EXPECT_EQ(skin->CachedValidity(), FOREVER);
}

TEST_F(Pipeline, ModifierSeesWorldPointsAndItsResultComesOut) {
  PointOp* mod = Apply(AddX);
  const ObjectState& os = skin->EvalWorldState(0);
  ASSERT_EQ(mod->calls.size(), 1u);
  EXPECT_EQ(mod->calls[0].seen, (std::vector<Point3>{Point3(12, 4, 6), Point3(10, 0, 0)}));
  EXPECT_EQ(mod->calls[0].node, skin);
  EXPECT_TRUE(mod->calls[0].defaultContext);
  ASSERT_NE(os.obj, nullptr);
  EXPECT_NE(os.obj, base);
  EXPECT_EQ(os.obj, mod->calls[0].obj);
  EXPECT_EQ(os.obj->ClassID(), Class_ID(TRIOBJ_CLASS_ID, 0));
  EXPECT_EQ(PointsOf(os.obj), (std::vector<Point3>{Point3(13, 4, 6), Point3(11, 0, 0)}));
  // The base object is never changed by the pipeline.
  EXPECT_EQ(PointsOf(base), (std::vector<Point3>{Point3(1, 2, 3), Point3(0, 0, 0)}));
}

TEST_F(Pipeline, ModifiersRunInOrder) {
  Apply(AddX);
  Apply(Double);
  EXPECT_EQ(skin->EvalWorldState(0).obj->GetPoint(1), Point3(22, 0, 0));  // (10 + 1) * 2, not 10 * 2 + 1
}

TEST_F(Pipeline, DisabledModifiersAreSkipped) {
  PointOp* off = Apply(Double);
  off->DisableMod();
  // Nothing enabled: the base object, as without modifiers.
  EXPECT_EQ(skin->EvalWorldState(0).obj, base);
  EXPECT_TRUE(off->calls.empty());

  PointOp* on = Apply(AddX);
  skin->InvalidateCache();
  EXPECT_EQ(skin->EvalWorldState(0).obj->GetPoint(1), Point3(11, 0, 0));
  EXPECT_TRUE(off->calls.empty());
  EXPECT_EQ(on->calls.size(), 1u);
}

TEST_F(Pipeline, WorldPointsFollowTheRotationAndTheOffset) {
  skin->GetTMController()->SetRotationKey(0, QFromAngAxis(kHalfPi, Point3(0, 0, 1)));
  skin->SetObjectOffset(Point3(0, 0, 1), Quat(), Point3(1, 1, 1));
  PointOp* mod = Apply(AddX);
  skin->EvalWorldState(0);
  const Point3 p = mod->calls[0].seen[0];  // (1, 2, 4) scaled by 2, turned onto (-4, 2, 8), moved by 10
  EXPECT_NEAR(p.x, 6.0f, 1e-5f);
  EXPECT_NEAR(p.y, 2.0f, 1e-5f);
  EXPECT_NEAR(p.z, 8.0f, 1e-5f);
}

TEST_F(Pipeline, PointsComeFromTheEvaluatedTime) {
  skin->GetTMController()->SetPositionKey(100, Point3(20, 0, 0));
  PointOp* mod = Apply(AddX);
  skin->EvalWorldState(50);
  EXPECT_EQ(mod->calls[0].t, 50);
  EXPECT_EQ(mod->calls[0].seen[1], Point3(15, 0, 0));
}

TEST(PipelineObjects, WhatCannotBeCopiedPassesUnmodified) {
  struct Case {
    const char* what;
    std::function<Object*()> make;
  };
  const Case cases[] = {
      {"light", host::CreateLight},
      {"camera", host::CreateCamera},
      {"deformable but foreign", [] { return new ForeignPoints(); }},
  };
  for (const Case& c : cases) {
    host::Scene scene;
    Object* obj = c.make();
    Node* n = scene.CreateNode(c.what, obj);
    auto* mod = new PointOp(AddX);
    n->AddWSModifier(mod);
    EXPECT_EQ(n->EvalWorldState(0).obj, obj) << c.what;
    EXPECT_TRUE(mod->calls.empty()) << c.what;
  }
}

TEST(PipelineObjects, PrimitivesAreDeformedThroughTheCopy) {
  host::Scene scene;
  Primitive* box = host::CreateBox(2, 2, 2);
  Node* n = scene.CreateNode("box", box);
  n->AddWSModifier(new PointOp(AddX));
  const ObjectState& os = n->EvalWorldState(0);
  EXPECT_NE(os.obj, box);
  EXPECT_EQ(os.obj->GetPoint(7), Point3(2, 1, 2));
  EXPECT_EQ(box->GetPoint(7), Point3(1, 1, 2));
}

TEST(PipelineObjects, NodeWithoutObject) {
  host::Scene scene;
  Node* n = scene.CreateNode("empty", nullptr);
  n->AddWSModifier(new PointOp(AddX));
  EXPECT_EQ(n->EvalWorldState(0).obj, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// The cache

TEST_F(Pipeline, InsideItsValidityTheCacheAnswers) {
  PointOp* mod = Apply(AddX, Interval(0, 100));
  const ObjectState* first = &skin->EvalWorldState(0);
  const Object* obj = first->obj;
  EXPECT_EQ(host::EvaluationCount(*skin), 1);
  EXPECT_EQ(skin->CachedValidity(), Interval(0, 100));

  for (TimeValue t : {50, 100, 0}) {
    const ObjectState& again = skin->EvalWorldState(t);
    EXPECT_EQ(&again, first) << t;
    EXPECT_EQ(again.obj, obj) << t;
    EXPECT_EQ(again.obj->GetPoint(0), Point3(13, 4, 6)) << t;
  }
  EXPECT_EQ(host::EvaluationCount(*skin), 1);
  EXPECT_EQ(mod->calls.size(), 1u);

  skin->EvalWorldState(101);
  EXPECT_EQ(host::EvaluationCount(*skin), 2);
  EXPECT_EQ(mod->calls.back().t, 101);
  // A modifier that runs again works on fresh world points, not on its last result.
  EXPECT_EQ(skin->EvalWorldState(101).obj->GetPoint(0), Point3(13, 4, 6));
}

struct CacheCase {
  const char* what;
  std::vector<std::pair<TimeValue, float>> keys;  // position keys (x) of the skin
  Interval narrow;                                 // what the modifier narrows to; NEVER for no modifier
  bool modified;
  TimeValue t;
  Interval expected;
};

TEST_F(Pipeline, ValidityJoinsTransformObjectAndModifiers) {
  const CacheCase cases[] = {
      {"still, unmodified", {}, FOREVER, false, 50, FOREVER},
      {"moving, unmodified", {{0, 0}, {100, 10}}, FOREVER, false, 50, Interval(50, 50)},
      {"after the keys, unmodified", {{0, 0}, {100, 10}}, FOREVER, false, 150, Interval(100, TIME_PosInfinity)},
      {"still, modifier narrows", {}, Interval(-10, 10), true, 0, Interval(-10, 10)},
      {"keys and modifier", {{0, 5}, {100, 5}}, Interval(50, 500), true, 60, Interval(50, 100)},
      {"modifier holds nowhere", {}, NEVER, true, 0, NEVER},
  };
  for (const CacheCase& c : cases) {
    host::Scene s;
    Node* n = s.CreateNode(c.what, new host::TriObject(host::MakeGrid(1, 1, 1, 1)));
    for (const auto& k : c.keys) n->GetTMController()->SetPositionKey(k.first, Point3(k.second, 0, 0));
    if (c.modified) n->AddWSModifier(new PointOp(AddX, c.narrow));
    n->EvalWorldState(c.t);
    EXPECT_EQ(n->CachedValidity(), c.expected) << c.what;
  }
}

TEST_F(Pipeline, ObjectChannelValidityNarrowsTheUnmodifiedState) {
  base->SetChannelValidity(GEOM_CHAN_NUM, Interval(0, 30));
  skin->EvalWorldState(10);
  EXPECT_EQ(skin->CachedValidity(), Interval(0, 30));
  skin->EvalWorldState(31);
  EXPECT_EQ(host::EvaluationCount(*skin), 2);
}

TEST_F(Pipeline, EmptyValidityEvaluatesEveryTime) {
  Apply(AddX, NEVER);
  skin->EvalWorldState(0);
  skin->EvalWorldState(0);
  EXPECT_EQ(host::EvaluationCount(*skin), 2);
}

TEST_F(Pipeline, ChangeMessagesDropTheCache) {
  host::Scene& s = scene;
  Node* bone = s.CreateNode("bone", host::CreateSphere(1));
  Node* boneParent = s.CreateNode("bone parent", nullptr);
  Node* boneGrandparent = s.CreateNode("bone grandparent", nullptr);
  bone->SetParent(boneParent);
  boneParent->SetParent(boneGrandparent);
  PointOp* mod = Apply(AddX);
  mod->MakeRefByID(FOREVER, 0, bone);

  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"the modifier", [&] { mod->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }},
      {"the bone node", [&] { bone->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }},
      {"a key of the bone", [&] { bone->GetTMController()->SetPositionKey(0, Point3(3, 0, 0)); }},
      {"a key of the bone's parent", [&] { boneParent->GetTMController()->SetPositionKey(0, Point3(0, 3, 0)); }},
      {"a key of the bone's grandparent",
       [&] { boneGrandparent->GetTMController()->SetPositionKey(0, Point3(0, 0, 3)); }},
      {"the bone's parameters", [&] { static_cast<Primitive*>(bone->GetObjectRef())->SetParam(0, 2.0f); }},
      {"a key of the skin", [&] { skin->GetTMController()->SetPositionKey(0, Point3(1, 0, 0)); }},
      {"the skin's object offset", [&] { skin->SetObjectOffset(Point3(0, 1, 0), Quat(), Point3(1, 1, 1)); }},
      {"the skin's object", [&] { base->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE); }},
      {"the bone's new parent", [&] { bone->SetParent(nullptr); }},
  };
  for (const auto& c : cases) {
    skin->EvalWorldState(0);
    ASSERT_EQ(skin->CachedValidity(), FOREVER) << c.what;
    const int before = host::EvaluationCount(*skin);
    c.change();
    EXPECT_EQ(skin->CachedValidity(), NEVER) << c.what;
    skin->EvalWorldState(0);
    EXPECT_EQ(host::EvaluationCount(*skin), before + 1) << c.what;
  }
}

TEST_F(Pipeline, ParentKeysReachTheChildsCache) {
  Node* parent = scene.CreateNode("parent", nullptr);
  skin->SetParent(parent);
  Apply(AddX);
  EXPECT_EQ(skin->EvalWorldState(0).obj->GetPoint(1), Point3(11, 0, 0));
  parent->GetTMController()->SetPositionKey(0, Point3(0, 0, 7));
  EXPECT_EQ(skin->CachedValidity(), NEVER);
  EXPECT_EQ(skin->EvalWorldState(0).obj->GetPoint(1), Point3(11, 0, 7));
}

TEST_F(Pipeline, ReplacingTheObjectReevaluates) {
  Apply(AddX);
  skin->EvalWorldState(0);
  host::Mesh m;
  m.verts = {Point3(0, 0, 1)};
  skin->SetObject(new host::TriObject(m));
  EXPECT_EQ(skin->CachedValidity(), NEVER);
  EXPECT_EQ(PointsOf(skin->EvalWorldState(0).obj), (std::vector<Point3>{Point3(11, 0, 2)}));
}

// ---------------------------------------------------------------------------------------------------
// Modifiers leaving the pipeline

TEST_F(Pipeline, ADeletedModifierLeavesItsSlot) {
  PointOp* gone = Apply(Double);
  PointOp* kept = Apply(AddX);
  skin->EvalWorldState(0);
  gone->NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED);
  gone->DeleteThis();
  ASSERT_EQ(skin->NumWSModifiers(), 1);
  EXPECT_EQ(skin->GetWSModifier(0), kept);
  EXPECT_EQ(skin->GetReference(2), kept);
  EXPECT_EQ(skin->EvalWorldState(0).obj->GetPoint(1), Point3(11, 0, 0));
}

TEST_F(Pipeline, DeleteWSModifierKeepsAModifierHeldElsewhere) {
  PointOp* shared = Apply(AddX);
  Node* other = scene.CreateNode("other", new host::TriObject());
  other->AddWSModifier(shared);
  skin->DeleteWSModifier(0);
  EXPECT_EQ(skin->NumWSModifiers(), 0);
  EXPECT_EQ(skin->EvalWorldState(0).obj, base);
  ASSERT_EQ(other->NumWSModifiers(), 1);
  EXPECT_EQ(shared->NumDependents(), 1);
  skin->DeleteWSModifier(5);  // no such modifier: nothing happens
  EXPECT_EQ(other->GetWSModifier(0), shared);
}

// A modifier that evaluates the node it is applied to gets the node as it was before this evaluation
// (the base object) instead of re-entering it.
TEST_F(Pipeline, AModifierReadingItsOwnNodeDoesNotReenter) {
  PointOp* mod = Apply(AddX);
  Object* seen = nullptr;
  mod->during = [&seen](INode* n) { seen = n->EvalWorldState(0).obj; };
  skin->EvalWorldState(0);
  EXPECT_EQ(seen, base);
  EXPECT_EQ(host::EvaluationCount(*skin), 1);
  EXPECT_EQ(mod->calls.size(), 1u);
}
