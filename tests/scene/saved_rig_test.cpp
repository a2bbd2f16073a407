// A rig saved to a scene file on disk and loaded again through the real module file deforms exactly
// as it did before saving.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostcore/class_directory.h"
#include "hostcore/mesh.h"
#include "hostcore/plugins.h"
#include "hostcore/scene.h"
#include "hostcore/scene_file.h"
#include "modifier/ossivane_mod.h"
#include "support/paths.h"

namespace {

constexpr TimeValue kFrame = TICKS_PER_FRAME;

class SavedRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loader.LoadModule(testing_support::ExecutableDir() + "plugins/Ossivane.dlm"));
    entry = directory.Find(WSM_CLASS_ID, OSSIVANE_CLASS_ID);
    ASSERT_NE(entry, nullptr);
    path = testing_support::ExecutableDir() + "saved_rig_test.scn";
  }
  void TearDown() override { std::remove(path.c_str()); }

  // A tube skinned to a sphere, a cylinder and a box, each animated differently.
  void BuildRig(host::Scene& scene) {
    host::Node* skin = scene.CreateNode("skin", new host::TriObject(host::MakeTube(1.0f, 12.0f, 10, 24)));
    host::Node* a = scene.CreateNode("A", host::CreateSphere(1.5f));
    host::Node* b = scene.CreateNode("B", host::CreateCylinder(1.2f, 4.0f));
    host::Node* c = scene.CreateNode("C", host::CreateBox(2.0f, 2.0f, 3.0f));
    a->GetTMController()->SetPositionKey(0, Point3(0, 0, 10));
    a->GetTMController()->SetPositionKey(20 * kFrame, Point3(4, 1, 9));
    b->GetTMController()->SetRotationKey(0, Quat());
    b->GetTMController()->SetRotationKey(20 * kFrame, QFromAngAxis(0.8f, Point3(1, 0, 0)));
    c->GetTMController()->SetPositionKey(0, Point3(0, 0, 5));
    c->GetTMController()->SetScaleKey(10 * kFrame, Point3(1, 1, 1));
    c->GetTMController()->SetScaleKey(20 * kFrame, Point3(1.5f, 1.5f, 1));

    ReferenceTarget* made = static_cast<ReferenceTarget*>(entry->desc->Create(FALSE));
    ASSERT_NE(made, nullptr);
    Modifier* mod = static_cast<Modifier*>(made);
    skin->AddWSModifier(mod);
    // What the panel's assignment does: the picked nodes become references 0, 1, 2 and a table is asked for.
    mod->MakeRefByID(FOREVER, 0, a);
    mod->MakeRefByID(FOREVER, 1, b);
    mod->MakeRefByID(FOREVER, 2, c);
    static_cast<OssivaneMod*>(mod)->flags |= RECOMPUTE_INFLUENCES;
    mod->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
  }

  static std::vector<Point3> Evaluate(host::Scene& scene, TimeValue t) {
    const ObjectState& os = scene.FindNode("skin")->EvalWorldState(t);
    std::vector<Point3> out;
    for (int j = 0; j < os.obj->NumPoints(); ++j) out.push_back(os.obj->GetPoint(j));
    return out;
  }

  host::ClassDirectory directory;
  host::PluginLoader loader{directory};
  const host::ClassEntry* entry = nullptr;
  std::string path;
};

TEST_F(SavedRigTest, LoadedRigDeformsBitForBitAsBeforeSaving) {
  const TimeValue times[] = {5 * kFrame, 0, 13 * kFrame, 20 * kFrame, -3 * kFrame, 31 * kFrame};
  host::Scene original;
  BuildRig(original);
  std::vector<std::vector<Point3>> before;
  for (TimeValue t : times) before.push_back(Evaluate(original, t));
  ASSERT_NE(before[0], before[1]) << "the rig must actually move the points";

  const host::SceneFileResult saved = host::SaveScene(original, path);
  ASSERT_TRUE(saved.ok) << saved.error;

  host::Scene loaded;
  const host::SceneFileResult result = host::LoadScene(loaded, path, directory);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.warnings.empty());
  ASSERT_NE(loaded.FindNode("skin"), nullptr);
  ASSERT_EQ(loaded.FindNode("skin")->NumWSModifiers(), 1);

  auto* mod = static_cast<OssivaneMod*>(loaded.FindNode("skin")->GetWSModifier(0));
  ASSERT_EQ(mod->ClassID(), OSSIVANE_CLASS_ID);
  ASSERT_EQ(mod->bones.Count(), 3);
  EXPECT_STREQ(mod->bones[0]->GetName(), "A");
  EXPECT_STREQ(mod->bones[1]->GetName(), "B");
  EXPECT_STREQ(mod->bones[2]->GetName(), "C");
  EXPECT_EQ(mod->NumRefs(), 4);

  for (size_t k = 0; k < std::size(times); ++k) {
    const std::vector<Point3> after = Evaluate(loaded, times[k]);
    ASSERT_EQ(after.size(), before[k].size());
    EXPECT_EQ(0, std::memcmp(after.data(), before[k].data(), after.size() * sizeof(Point3))) << "t " << times[k];
  }
}

}  // namespace
