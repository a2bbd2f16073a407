// The modifier's bone list as its reference table: the slot protocol, removal of bones and deleted
// nodes, cloning and destruction.
#include <gtest/gtest.h>

#include <vector>

#include "hostcore/logs.h"
#include "support/owned.h"
#include "support/rig.h"

using testing_support::Owned;
using testing_support::PointCloud;
using testing_support::Rig;

namespace {

class BoneReferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = rig.Bone("A", host::CreateSphere(1.0f), Point3(3, 0, 0));
    b = rig.Bone("B", host::CreateSphere(1.0f), Point3(0, 3, 0));
    c = rig.Bone("C", host::CreateSphere(1.0f), Point3(0, 0, 3));
  }

  // How many links the host keeps from node to the modifier.
  int LinksToMod(host::Node* node) const {
    int links = 0;
    for (int i = 0; i < node->NumDependents(); ++i) links += node->GetDependent(i) == rig.mod;
    return links;
  }

  Rig rig;
  host::Node* a = nullptr;
  host::Node* b = nullptr;
  host::Node* c = nullptr;
};

TEST_F(BoneReferencesTest, NewModifierHasOnlyTheEmptySlot) {
  EXPECT_EQ(rig.mod->NumRefs(), 1);
  EXPECT_EQ(rig.mod->GetReference(0), nullptr);
  EXPECT_EQ(rig.mod->bones.Count(), 0);
  EXPECT_EQ(rig.mod->flags, 0u);
  EXPECT_EQ(rig.mod->weights, nullptr);
  EXPECT_EQ(rig.mod->falloff, 2.0f);
}

TEST_F(BoneReferencesTest, SetReferenceAtOrBeyondTheCountAppends) {
  rig.mod->SetReference(0, a);
  rig.mod->SetReference(1, b);     // at the count
  rig.mod->SetReference(1 + 5, c);  // beyond it: still lands at the count
  EXPECT_EQ(rig.Bones(), (std::vector<INode*>{a, b, c}));
  EXPECT_EQ(rig.mod->NumRefs(), 4);
  EXPECT_EQ(rig.mod->GetReference(3), nullptr);
  EXPECT_EQ(rig.mod->GetReference(-1), nullptr);
  EXPECT_EQ(rig.mod->flags, 0u) << "setting a reference requests nothing";
}

TEST_F(BoneReferencesTest, ClearingAnEntryKeepsTheCount) {
  rig.Assign({a, b});
  rig.mod->SetReference(0, nullptr);
  EXPECT_EQ(rig.mod->bones.Count(), 2);
  EXPECT_EQ(rig.mod->GetReference(0), nullptr);
  EXPECT_EQ(rig.mod->GetReference(1), b);
}

TEST_F(BoneReferencesTest, OnlyNodesBecomeBones) {
  Owned<Object> notANode(PointCloud({Point3()}));
  rig.mod->SetReference(0, notANode.get());
  EXPECT_EQ(rig.mod->bones.Count(), 1);
  EXPECT_EQ(rig.mod->GetReference(0), nullptr);
}

TEST_F(BoneReferencesTest, AppendsGrowTheStorageTenEntriesAtATime) {
  rig.Assign({a});
  EXPECT_EQ(rig.mod->bones.Capacity(), 11);
}

TEST_F(BoneReferencesTest, RemoveBoneShiftsLaterEntriesAndGivesUpTheReference) {
  rig.Assign({a, b, c});
  rig.mod->RemoveBone(1);
  EXPECT_EQ(rig.Bones(), (std::vector<INode*>{a, c}));
  EXPECT_EQ(rig.mod->NumRefs(), 3);
  EXPECT_EQ(rig.mod->GetReference(1), c);
  EXPECT_EQ(rig.mod->FindRef(c), 1);
  EXPECT_EQ(rig.mod->FindRef(b), -1);
  EXPECT_EQ(LinksToMod(b), 0);
  EXPECT_EQ(LinksToMod(a), 1);
}

TEST_F(BoneReferencesTest, DeletingAMiddleBonesNodeRequestsATableForTheRest) {
  rig.Assign({a, b, c});
  Owned<Object> obj(PointCloud({Point3(0, 0, 0), Point3(1, 1, 1)}));
  rig.Build(obj.get());
  ASSERT_EQ(rig.mod->weights->Rows(), 3);

  rig.scene.DeleteNode(b);
  EXPECT_EQ(rig.Bones(), (std::vector<INode*>{a, c}));
  EXPECT_EQ(rig.mod->weights, nullptr);
  EXPECT_NE(rig.mod->flags & RECOMPUTE_INFLUENCES, 0u);
  EXPECT_EQ(rig.mod->NumRefs(), 3);

  rig.Evaluate(TICKS_PER_FRAME, obj.get());
  ASSERT_NE(rig.mod->weights, nullptr);
  EXPECT_EQ(rig.mod->weights->Rows(), 2);
  EXPECT_EQ(rig.mod->flags, 0u);
}

TEST_F(BoneReferencesTest, DeletingTheOnlyBonesNodeLeavesAnEmptyList) {
  rig.Assign({a});
  rig.scene.DeleteNode(a);
  EXPECT_EQ(rig.mod->bones.Count(), 0);
  EXPECT_NE(rig.mod->flags & RECOMPUTE_INFLUENCES, 0u);
  EXPECT_EQ(rig.mod->NumRefs(), 1);
}

TEST_F(BoneReferencesTest, DeletionOfANodeThatIsNoBoneChangesNothing) {
  rig.Assign({a, b});
  Owned<Object> obj(PointCloud({Point3(0, 0, 0)}));
  rig.Build(obj.get());
  PartID part = PART_ALL;
  EXPECT_EQ(rig.mod->NotifyRefChanged(FOREVER, c, part, REFMSG_TARGET_DELETED), REF_SUCCEED);
  EXPECT_EQ(rig.mod->NotifyRefChanged(FOREVER, a, part, REFMSG_CHANGE), REF_SUCCEED);
  EXPECT_EQ(rig.Bones(), (std::vector<INode*>{a, b}));
  EXPECT_NE(rig.mod->weights, nullptr);
  EXPECT_EQ(rig.mod->flags, 0u);
}

TEST_F(BoneReferencesTest, CloneStartsFresh) {
  rig.Assign({a, b});
  Owned<Object> obj(PointCloud({Point3(0, 0, 0)}));
  rig.Build(obj.get());
  rig.mod->falloff = 7.0f;

  struct NoRemap : RemapDir {
    RefTargetHandle FindMapping(RefTargetHandle) override { return nullptr; }
    void AddEntry(RefTargetHandle, RefTargetHandle) override {}
    RefTargetHandle CloneRef(RefTargetHandle) override { return nullptr; }
  } remap;
  Owned<OssivaneMod> clone(static_cast<OssivaneMod*>(rig.mod->Clone(remap)));
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone.get(), rig.mod);
  EXPECT_EQ(clone->NumRefs(), 1);
  EXPECT_EQ(clone->bones.Count(), 0);
  EXPECT_EQ(clone->weights, nullptr);
  EXPECT_EQ(clone->flags, 0u);
  EXPECT_EQ(clone->falloff, 2.0f);
  EXPECT_EQ(LinksToMod(a), 1) << "the original keeps its bones";
}

TEST_F(BoneReferencesTest, DestructionDropsEveryLinkBothWays) {
  rig.Assign({a, b});
  host::Node* skin = rig.scene.CreateNode("skin", PointCloud({Point3()}));
  skin->AddWSModifier(rig.mod);
  Owned<Object> obj(PointCloud({Point3(0, 0, 0)}));
  rig.Build(obj.get());

  OssivaneMod* mod = rig.mod;
  rig.mod = nullptr;
  mod->DeleteThis();
  EXPECT_EQ(a->NumDependents(), 0);
  EXPECT_EQ(b->NumDependents(), 0);
  EXPECT_EQ(skin->FindRef(mod), -1) << "the node no longer holds the modifier";
}

TEST(ModifierIdentityTest, AnswersTheHostsQuestions) {
  Rig rig;
  OssivaneMod& mod = *rig.mod;
  CStr name;
  mod.GetClassName(name);
  EXPECT_STREQ(name.data(), "Ossivane");
  EXPECT_STREQ(mod.GetObjectName(), "Ossivane");
  EXPECT_EQ(mod.ClassID(), Class_ID(0x74305EB3, 0x02A5108E));
  EXPECT_EQ(mod.SuperClassID(), WSM_CLASS_ID);
  EXPECT_EQ(mod.ChannelsUsed(), GEOM_CHANNEL);
  EXPECT_EQ(mod.ChannelsChanged(), GEOM_CHANNEL);
  EXPECT_EQ(mod.InputType(), defObjectClassID);
  ModContext mc;
  EXPECT_FALSE(mod.DependOnTopology(mc));
  EXPECT_FALSE(mod.ChangeTopology());
  EXPECT_EQ(mod.GetCreateMouseCallBack(), nullptr);
}

TEST(ModifierIdentityTest, IsSubClassOfOnlyItsOwnClass) {
  Rig rig;
  struct Case {
    Class_ID id;
    bool expected;
  };
  const Case cases[] = {
      {Class_ID(0x74305EB3, 0x02A5108E), true},
      {Class_ID(0x74305EB3, 0), false},
      {Class_ID(0, 0x02A5108E), false},
      {Class_ID(0x02A5108E, 0x74305EB3), false},
      {Class_ID(0, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.mod->IsSubClassOf(c.id) != FALSE, c.expected) << std::hex << c.id.PartA() << "," << c.id.PartB();
  }
}

TEST(BoneListTest, SetCountThenWriteFillsInIndexOrder) {
  Tab<INode*> list;
  host::Scene scene;
  INode* nodes[] = {scene.CreateNode("x", nullptr), scene.CreateNode("y", nullptr), scene.CreateNode("z", nullptr)};
  ASSERT_TRUE(list.SetCount(3));
  for (int i = 0; i < 3; ++i) list[i] = nodes[i];
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i], nodes[i]);
  list.ZeroCount();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_GE(list.Capacity(), 3);
  for (INode* n : {nodes[2], nodes[0]}) list.Append(1, &n);
  EXPECT_EQ(list[0], nodes[2]);
  EXPECT_EQ(list[1], nodes[0]);
}

}  // namespace
