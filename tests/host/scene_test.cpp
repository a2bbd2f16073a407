// The scene: nodes by name, and what deleting a node does to its dependents, its children and what it
// referenced. Natively the sanitizers turn any link left dangling into a failure.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/printers.h"
#include "hostcore/mesh.h"
#include "hostcore/scene.h"

using host::Node;
using host::Scene;

namespace {

// A modifier that counts its destructions. It may use a node as a bone (slot 0); told of the bone's
// deletion it empties its slot and leaves cutting the link to the host, answering REF_SUCCEED as
// modifiers do.
class Counted : public WSModifier {
 public:
  explicit Counted(int* deaths) : deaths(deaths) {}
  ~Counted() override { ++*deaths; }
  ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
  ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
  Class_ID InputType() override { return defObjectClassID; }
  void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? bone : nullptr; }
  void SetReference(int i, RefTargetHandle t) override {
    if (i == 0) bone = t;
  }
  RefResult NotifyRefChanged(Interval, RefTargetHandle from, PartID&, RefMessage msg) override {
    if (msg == REFMSG_TARGET_DELETED && from == bone) bone = nullptr;
    return REF_SUCCEED;
  }
  int* deaths;
  RefTargetHandle bone = nullptr;
};

// A mesh that counts its destructions.
class CountedMesh : public host::TriObject {
 public:
  explicit CountedMesh(int* deaths) : deaths(deaths) {}
  ~CountedMesh() override { ++*deaths; }
  int* deaths;
};

// A maker that references one node, as a modifier using it as a bone does, and notes what it learns of
// the node's deletion while the node is still there. With letGo it gives up the reference itself.
class BoneUser : public ReferenceMaker {
 public:
  BoneUser(Scene& s, bool letGo) : scene(s), letGo(letGo) {}
  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? bone : nullptr; }
  void SetReference(int i, RefTargetHandle t) override {
    if (i == 0) bone = static_cast<INode*>(t);
  }
  RefResult NotifyRefChanged(Interval, RefTargetHandle from, PartID&, RefMessage msg) override {
    if (msg == REFMSG_CHANGE) ++changes;
    if (msg != REFMSG_TARGET_DELETED) return REF_SUCCEED;
    Told t;
    t.from = from;
    auto* n = static_cast<INode*>(from);
    t.name = n->GetName();
    t.stillInScene = scene.FindNode(t.name.c_str()) == n;
    t.stillHasObject = n->GetObjectRef() != nullptr;
    told.push_back(t);
    if (letGo) DeleteReference(0);
    return REF_SUCCEED;
  }
  struct Told {
    RefTargetHandle from = nullptr;
    std::string name;
    bool stillInScene = false;
    bool stillHasObject = false;
  };
  Scene& scene;
  bool letGo;
  INode* bone = nullptr;
  std::vector<Told> told;
  int changes = 0;
};

}  // namespace

TEST(SceneNodes, CreatedInOrderAndFoundByName) {
  Scene scene;
  Node* a = scene.CreateNode("a", nullptr);
  Node* b = scene.CreateNode("b", host::CreateSphere(1));
  Node* a2 = scene.CreateNode("a", nullptr);
  ASSERT_EQ(scene.NumNodes(), 3);
  EXPECT_EQ(scene.GetNode(0), a);
  EXPECT_EQ(scene.GetNode(1), b);
  EXPECT_EQ(scene.GetNode(2), a2);
  EXPECT_EQ(scene.FindNode("a"), a);
  EXPECT_EQ(scene.FindNode("b"), b);
  EXPECT_EQ(scene.FindNode("c"), nullptr);
  EXPECT_EQ(scene.FindNode(nullptr), nullptr);
  EXPECT_EQ(b->GetObjectRef()->NumDependents(), 1);
  scene.DeleteNode(a);
  EXPECT_EQ(scene.FindNode("a"), a2);
}

TEST(SceneDeleteNode, DependentsAreToldWhileTheNodeIsWhole) {
  for (bool letGo : {true, false}) {
    Scene scene;
    Node* bone = scene.CreateNode("bone", host::CreateBox(1, 1, 1));
    BoneUser user(scene, letGo);
    ASSERT_EQ(user.MakeRefByID(FOREVER, 0, bone), REF_SUCCEED);
    scene.DeleteNode(bone);
    ASSERT_EQ(user.told.size(), 1u) << letGo;
    EXPECT_EQ(user.told[0].from, bone) << letGo;
    EXPECT_EQ(user.told[0].name, "bone") << letGo;
    EXPECT_TRUE(user.told[0].stillInScene) << letGo;
    EXPECT_TRUE(user.told[0].stillHasObject) << letGo;
    // Whether or not the user let go itself, nothing of the node is left with it.
    EXPECT_EQ(user.bone, nullptr) << letGo;
    EXPECT_EQ(scene.NumNodes(), 0) << letGo;
  }
}

// The modifier hears of its bone's deletion and answers as modifiers do; the deletion must not travel on
// in the modifier's name to the node it is applied to, which would then drop a modifier that is alive.
TEST(SceneDeleteNode, ABoneUsersPipelineKeepsItsModifier) {
  int deaths = 0;
  Scene scene;
  Node* skin = scene.CreateNode("skin", new host::TriObject(host::MakeGrid(1, 1, 1, 1)));
  Node* bone = scene.CreateNode("bone", host::CreateSphere(1));
  auto* mod = new Counted(&deaths);
  skin->AddWSModifier(mod);
  mod->MakeRefByID(FOREVER, 0, bone);
  skin->EvalWorldState(0);

  scene.DeleteNode(bone);
  EXPECT_EQ(mod->bone, nullptr);
  ASSERT_EQ(skin->NumWSModifiers(), 1);
  EXPECT_EQ(skin->GetWSModifier(0), mod);
  EXPECT_EQ(mod->NumDependents(), 1);
  EXPECT_EQ(deaths, 0);
  // The skin's result was made with the bone: it has to be made again.
  EXPECT_EQ(skin->CachedValidity(), NEVER);
  scene.DeleteNode(skin);
  EXPECT_EQ(deaths, 1);
}

// Losing its object changes a node; the node itself is not going, and whoever uses it keeps it.
TEST(SceneDeleteNode, AnObjectsDeletionIsAChangeOfItsNode) {
  Scene scene;
  Object* light = host::CreateLight();
  Node* n = scene.CreateNode("lamp", light);
  BoneUser user(scene, true);
  user.MakeRefByID(FOREVER, 0, n);
  light->NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED);
  light->DeleteThis();
  EXPECT_EQ(n->GetObjectRef(), nullptr);
  EXPECT_EQ(n->NumRefs(), 2);
  EXPECT_TRUE(user.told.empty());
  EXPECT_EQ(user.changes, 1);
  EXPECT_EQ(user.bone, n);
}

TEST(SceneDeleteNode, ChildrenMoveToTheTopKeepingTheirLocalTransform) {
  Scene scene;
  Node* parent = scene.CreateNode("parent", nullptr);
  parent->GetTMController()->SetPositionKey(0, Point3(10, 0, 0));
  Node* child = scene.CreateNode("child", new host::TriObject(host::MakeGrid(1, 1, 1, 1)));
  child->GetTMController()->SetPositionKey(0, Point3(1, 0, 0));
  child->SetParent(parent);
  Node* grandchild = scene.CreateNode("grandchild", nullptr);
  grandchild->SetParent(child);

  // A skin that uses the grandchild as a bone: the bone jumps when its grandparent goes.
  Node* skin = scene.CreateNode("skin", new host::TriObject(host::MakeGrid(1, 1, 1, 1)));
  int deaths = 0;
  auto* mod = new Counted(&deaths);
  skin->AddWSModifier(mod);
  mod->MakeRefByID(FOREVER, 0, grandchild);
  skin->EvalWorldState(0);

  child->EvalWorldState(0);
  scene.DeleteNode(parent);
  EXPECT_EQ(skin->CachedValidity(), NEVER);
  EXPECT_EQ(child->GetParentNode(), nullptr);
  EXPECT_EQ(grandchild->GetParentNode(), child);
  EXPECT_EQ(child->GetNodeTM(0).GetTrans(), Point3(1, 0, 0));
  EXPECT_EQ(child->CachedValidity(), NEVER);
  EXPECT_EQ(scene.NumNodes(), 3);
}

TEST(SceneDeleteNode, TheNodeLeavesItsParent) {
  Scene scene;
  Node* top = scene.CreateNode("top", nullptr);
  Node* a = scene.CreateNode("a", nullptr);
  Node* b = scene.CreateNode("b", nullptr);
  a->SetParent(top);
  b->SetParent(top);
  scene.DeleteNode(a);
  EXPECT_EQ(top->Children(), (std::vector<Node*>{b}));
}

TEST(SceneDeleteNode, WhatOnlyTheNodeHeldGoesWithIt) {
  int modDeaths = 0, meshDeaths = 0;
  Scene scene;
  Node* n = scene.CreateNode("n", new CountedMesh(&meshDeaths));
  n->AddWSModifier(new Counted(&modDeaths));
  n->AddWSModifier(new Counted(&modDeaths));
  n->EvalWorldState(0);
  scene.DeleteNode(n);
  EXPECT_EQ(modDeaths, 2);
  EXPECT_EQ(meshDeaths, 1);
}

TEST(SceneDeleteNode, WhatOthersStillHoldStays) {
  int modDeaths = 0, meshDeaths = 0;
  Scene scene;
  auto* mesh = new CountedMesh(&meshDeaths);
  auto* mod = new Counted(&modDeaths);
  Node* a = scene.CreateNode("a", mesh);
  Node* b = scene.CreateNode("b", mesh);  // an instance of the same mesh
  a->AddWSModifier(mod);
  b->AddWSModifier(mod);
  a->AddWSModifier(mod);  // twice on a: still one modifier to delete

  scene.DeleteNode(a);
  EXPECT_EQ(modDeaths, 0);
  EXPECT_EQ(meshDeaths, 0);
  EXPECT_EQ(mod->NumDependents(), 1);
  EXPECT_EQ(mesh->NumDependents(), 1);
  EXPECT_EQ(b->GetWSModifier(0), mod);

  scene.DeleteNode(b);
  EXPECT_EQ(modDeaths, 1);
  EXPECT_EQ(meshDeaths, 1);
}

TEST(SceneDeleteNode, ANodeOfAnotherSceneIsLeftAlone) {
  Scene mine, theirs;
  Node* n = theirs.CreateNode("n", nullptr);
  mine.DeleteNode(n);
  mine.DeleteNode(nullptr);
  EXPECT_EQ(theirs.NumNodes(), 1);
  EXPECT_EQ(theirs.FindNode("n"), n);
}

TEST(SceneClear, EveryNodeGoesAndEveryDependentIsTold) {
  int modDeaths = 0;
  Scene scene;
  Node* a = scene.CreateNode("a", host::CreateSphere(1));
  Node* b = scene.CreateNode("b", host::CreateCylinder(1, 2));
  b->SetParent(a);
  b->AddWSModifier(new Counted(&modDeaths));
  BoneUser user(scene, false);
  user.MakeRefByID(FOREVER, 0, a);
  scene.Clear();
  EXPECT_EQ(scene.NumNodes(), 0);
  EXPECT_EQ(modDeaths, 1);
  ASSERT_EQ(user.told.size(), 1u);
  EXPECT_EQ(user.bone, nullptr);
}

TEST(SceneClear, TheSceneDeletesItsNodesWhenItGoes) {
  int modDeaths = 0;
  {
    Scene scene;
    scene.CreateNode("n", host::CreateBox(1, 1, 1))->AddWSModifier(new Counted(&modDeaths));
  }
  EXPECT_EQ(modDeaths, 1);
}
