// The modifier's panel and the assignment of bones, driven as a person would drive them: the host
// loads the module file, applies the modifier, opens its page, clicks, picks names and evaluates.
// Natively the page is the POSIX stand-in's; under Wine it is a real Win32 dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostcore/class_directory.h"
#include "hostcore/edit_panel.h"
#include "hostcore/mesh.h"
#include "hostcore/plugins.h"
#include "hostcore/scene.h"
#include "hostcore_testing/controls.h"
#include "modifier/ossivane_mod.h"
#include "resources/resource.h"
#include "support/message_capture.h"
#include "support/paths.h"
#include "support/rig.h"

using testing_support::MessageCapture;
using testing_support::PointCloud;

namespace {

constexpr TimeValue kFrame = TICKS_PER_FRAME;

// Counts the change messages a target sends to its dependents.
class ChangeListener : public ReferenceMaker {
 public:
  explicit ChangeListener(ReferenceTarget* target) { MakeRefByID(FOREVER, 0, target); }
  ~ChangeListener() override { DeleteAllRefsFromMe(); }
  SClass_ID SuperClassID() override { return 0x7F00; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return target; }
  void SetReference(int, RefTargetHandle t) override { target = t; }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage message) override {
    if (message == REFMSG_CHANGE) ++changes;
    return REF_SUCCEED;
  }
  RefTargetHandle target = nullptr;
  int changes = 0;
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loader.LoadModule(testing_support::ExecutableDir() + "plugins/Ossivane.dlm"));
    const host::ClassEntry* entry = directory.Find(WSM_CLASS_ID, OSSIVANE_CLASS_ID);
    ASSERT_NE(entry, nullptr);
    desc = entry->desc;
    skin = scene.CreateNode("skin", PointCloud({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 0, 9)}));
    mod = NewModifier();
    skin->AddWSModifier(mod);
  }
  void TearDown() override {
    if (page != nullptr) Close();
  }

  OssivaneMod* NewModifier() { return static_cast<OssivaneMod*>(static_cast<ReferenceTarget*>(desc->Create(FALSE))); }

  host::Node* Bone(const char* name, const Point3& pos) {
    host::Node* n = scene.CreateNode(name, host::CreateSphere(1.0f));
    n->GetTMController()->SetPositionKey(0, pos);
    return n;
  }

  void Open() {
    mod->BeginEditParams(&panel, 0, nullptr);
    ASSERT_FALSE(panel.Pages().empty());
    page = panel.Pages().back();
    combo = GetDlgItem(page, IDC_BONE_COMBO);
    button = GetDlgItem(page, IDC_ASSIGN);
    edit = GetDlgItem(page, IDC_FALLOFF_EDIT);
    spinner = GetDlgItem(page, IDC_FALLOFF_SPIN);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(button, nullptr);
  }
  void Close() {
    mod->EndEditParams(&panel, 0, nullptr);
    page = nullptr;
  }

  // Presses "Assign Ossivane" and answers the select-by-name dialog with names, or cancels.
  void Assign(const std::vector<std::string>& names, bool cancel = false) {
    host::PickAnswer answer;
    answer.cancel = cancel;
    answer.names = names;
    panel.QueuePick(answer);
    host::ClickButton(button);
  }

  std::vector<std::string> ComboItems() const {
    std::vector<std::string> items;
    const int n = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char text[256] = {};
      SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.emplace_back(text);
    }
    return items;
  }
  int ComboSelection() const { return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }

  std::vector<INode*> Bones() const {
    std::vector<INode*> out;
    for (int i = 0; i < mod->bones.Count(); ++i) out.push_back(mod->bones[i]);
    return out;
  }

  bool ButtonPressedIn() const {
    ICustButton* b = GetICustButton(button);
    const bool in = b != nullptr && b->IsChecked();
    ReleaseICustButton(b);
    return in;
  }

  host::ClassDirectory directory;
  host::PluginLoader loader{directory};
  ClassDesc* desc = nullptr;
  host::Scene scene;
  host::EditPanel panel{scene};
  host::Node* skin = nullptr;
  OssivaneMod* mod = nullptr;
  HWND page = nullptr, combo = nullptr, button = nullptr, edit = nullptr, spinner = nullptr;
};

TEST_F(PanelTest, PageIsTitledAndBuiltFromTheModulesTemplate) {
  Open();
  EXPECT_EQ(panel.PageTitle(page), "Ossivane");
  EXPECT_EQ(host::WindowText(button), "Assign Ossivane");
  EXPECT_EQ(host::WindowClassName(button), "CustButton");
  EXPECT_EQ(host::WindowClassName(edit), "CustEdit");
  EXPECT_EQ(host::WindowClassName(spinner), "SpinnerControl");
}

TEST_F(PanelTest, EmptyBoneListShowsOnlyNoneSelected) {
  Open();
  EXPECT_EQ(ComboItems(), (std::vector<std::string>{"< None >"}));
  EXPECT_EQ(ComboSelection(), 0);
}

TEST_F(PanelTest, BoneNamesAreListedInTheComboBoxesOrderNotTheBoneLists) {
  for (const char* name : {"b", "A", "c"}) mod->MakeRefByID(FOREVER, mod->bones.Count(), Bone(name, Point3()));
  Open();
  EXPECT_EQ(ComboItems(), (std::vector<std::string>{"< None >", "A", "b", "c"}));
  EXPECT_EQ(ComboSelection(), 0);
}

TEST_F(PanelTest, ChoosingAComboEntryChangesNothing) {
  INode* a = Bone("A", Point3(3, 0, 0));
  mod->MakeRefByID(FOREVER, 0, a);
  Open();
  host::ChooseComboItem(combo, 1);
  EXPECT_EQ(Bones(), (std::vector<INode*>{a}));
  EXPECT_EQ(mod->flags, 0u);
  EXPECT_EQ(mod->weights, nullptr);
}

TEST_F(PanelTest, NewModifiersFalloffShowsTwoAndTheSpinnerKeepsItsRange) {
  Open();
  EXPECT_EQ(host::WindowText(edit), "2.0");
  host::EnterSpinnerValue(spinner, 500.0f);
  EXPECT_EQ(host::WindowText(edit), "100.0");
  EXPECT_EQ(mod->falloff, 100.0f);
  host::EnterSpinnerValue(spinner, -3.0f);
  EXPECT_EQ(host::WindowText(edit), "0.01");
  EXPECT_EQ(mod->falloff, 0.01f);
  host::EnterSpinnerValue(spinner, 7.5f);
  Close();
  Open();
  EXPECT_EQ(host::WindowText(edit), "7.5") << "the page shows the user's value again";
}

TEST_F(PanelTest, EveryOpeningsSpinnerInterfaceIsGivenBack) {
  const int obtained = host::SpinnerInterfacesObtained();
  const int outstanding = host::OutstandingSpinnerInterfaces();
  for (int i = 0; i < 3; ++i) {
    Open();
    EXPECT_EQ(host::OutstandingSpinnerInterfaces(), outstanding + 1);
    Close();
  }
  EXPECT_EQ(host::SpinnerInterfacesObtained(), obtained + 3);
  EXPECT_EQ(host::OutstandingSpinnerInterfaces(), outstanding);
  EXPECT_EQ(host::OutstandingButtonInterfaces(), 0);
}

TEST_F(PanelTest, TheButtonStandsOutAfterEveryPick) {
  Bone("A", Point3(3, 0, 0));
  Open();
  Assign({"A"});
  EXPECT_FALSE(ButtonPressedIn()) << "after a confirmed pick";
  Assign({}, true);
  EXPECT_FALSE(ButtonPressedIn()) << "after a cancelled pick";
  EXPECT_EQ(host::OutstandingButtonInterfaces(), 0);
}

TEST_F(PanelTest, TheNodeTheModifierIsAppliedToIsNotOffered) {
  Bone("A", Point3(3, 0, 0));
  Bone("B", Point3(-3, 0, 0));
  Open();
  MessageCapture capture;
  Assign({"B"});
  EXPECT_EQ(capture.Count(), 0);
  ASSERT_EQ(panel.Picks().size(), 1u);
  const host::PickRecord& pick = panel.Picks()[0];
  EXPECT_EQ(pick.title, "Select bones");
  EXPECT_EQ(pick.button, "These");
  EXPECT_EQ(pick.offered, (std::vector<std::string>{"A", "B"}));
}

TEST_F(PanelTest, SharedByTwoNodesTheFirstFoundIsKeptOut) {
  host::Node* second = scene.CreateNode("second", PointCloud({Point3()}));
  second->AddWSModifier(mod);
  Bone("A", Point3(3, 0, 0));
  Open();
  MessageCapture capture;
  Assign({"second"});
  ASSERT_EQ(capture.Count(), 1);
  EXPECT_EQ(capture.Messages()[0].caption, "Help!");
  EXPECT_EQ(capture.Messages()[0].text, "I don't know what to do when editing more than one node at a time.");
  ASSERT_EQ(panel.Picks().size(), 1u);
  EXPECT_EQ(panel.Picks()[0].offered, (std::vector<std::string>{"second", "A"}));
  EXPECT_TRUE(panel.Picks()[0].confirmed);
}

TEST_F(PanelTest, WithoutADependentNodeTheUserIsToldAndMayStillPick) {
  OssivaneMod* loose = NewModifier();
  Bone("A", Point3(3, 0, 0));
  std::swap(mod, loose);
  Open();
  MessageCapture capture;
  Assign({"A"});
  ASSERT_EQ(capture.Count(), 1);
  EXPECT_EQ(capture.Messages()[0].caption, "Help!");
  EXPECT_EQ(capture.Messages()[0].text, "Hey, what's going on here?");
  EXPECT_EQ(mod->bones.Count(), 1);
  Close();
  std::swap(mod, loose);
  loose->DeleteThis();
}

TEST_F(PanelTest, ConfirmedPickReplacesTheBonesInTheDialogsOrder) {
  host::Node* old = Bone("old", Point3(0, 5, 0));
  mod->MakeRefByID(FOREVER, 0, old);
  host::Node* a = Bone("A", Point3(3, 0, 0));
  host::Node* b = Bone("B", Point3(-3, 0, 0));
  host::Node* c = Bone("C", Point3(0, 0, 12));
  ChangeListener listener(mod);
  panel.SetTime(7 * kFrame);
  Open();
  const int redraws = panel.RedrawCount();
  Assign({"C", "A", "B"});

  EXPECT_EQ(Bones(), (std::vector<INode*>{c, a, b}));
  EXPECT_EQ(mod->GetReference(0), c);
  EXPECT_EQ(mod->GetReference(1), a);
  EXPECT_EQ(mod->GetReference(2), b);
  EXPECT_EQ(mod->NumRefs(), 4);
  EXPECT_EQ(old->NumDependents(), 0) << "the earlier bone is no longer referenced";
  EXPECT_EQ(ComboItems(), (std::vector<std::string>{"< None >", "A", "B", "C"}));
  EXPECT_NE(mod->flags & RECOMPUTE_INFLUENCES, 0u);
  EXPECT_EQ(mod->weights, nullptr);
  EXPECT_EQ(listener.changes, 1);
  EXPECT_EQ(panel.RedrawCount(), redraws + 1);
  EXPECT_EQ(panel.LastRedrawTime(), 7 * kFrame);
}

TEST_F(PanelTest, ConfirmingTheSameBonesStillRebuildsTheTable) {
  Bone("A", Point3(3, 0, 0));
  Open();
  Assign({"A"});
  skin->EvalWorldState(kFrame);
  ASSERT_NE(mod->weights, nullptr);
  Assign({"A"});
  EXPECT_EQ(mod->weights, nullptr);
  EXPECT_NE(mod->flags & RECOMPUTE_INFLUENCES, 0u);
}

TEST_F(PanelTest, ConfirmingNoNodeEmptiesTheListAndRequestsATable) {
  mod->MakeRefByID(FOREVER, 0, Bone("A", Point3(3, 0, 0)));
  Open();
  Assign({});
  EXPECT_EQ(mod->bones.Count(), 0);
  EXPECT_EQ(mod->NumRefs(), 1);
  EXPECT_EQ(ComboItems(), (std::vector<std::string>{"< None >"}));
  EXPECT_NE(mod->flags & RECOMPUTE_INFLUENCES, 0u);
}

TEST_F(PanelTest, CancelLeavesTheModifierBoundAsItWas) {
  host::Node* a = Bone("A", Point3(3, 0, 0));
  Bone("B", Point3(-3, 0, 0));
  Open();
  Assign({"A"});
  skin->EvalWorldState(kFrame);
  ossivane::InfluenceTable* table = mod->weights;
  ASSERT_NE(table, nullptr);
  ChangeListener listener(mod);
  const int redraws = panel.RedrawCount();

  for (int press = 0; press < 2; ++press) {
    Assign({}, true);
    EXPECT_EQ(Bones(), (std::vector<INode*>{a}));
    EXPECT_EQ(mod->weights, table) << "the table is kept";
    EXPECT_EQ(mod->flags, 0u);
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"< None >", "A"}));
  }
  EXPECT_EQ(listener.changes, 0);
  EXPECT_EQ(panel.RedrawCount(), redraws);
}

TEST_F(PanelTest, APickOfAFilteredOutNodeIsRefusedAndChangesNothing) {
  host::Node* a = Bone("A", Point3(3, 0, 0));
  Open();
  Assign({"A"});
  Assign({"skin"});
  ASSERT_EQ(panel.Picks().size(), 2u);
  EXPECT_FALSE(panel.Picks()[1].confirmed);
  EXPECT_FALSE(panel.Picks()[1].error.empty());
  EXPECT_EQ(Bones(), (std::vector<INode*>{a}));
}

// A rig made entirely through the panel: two sphere bones far apart, points around each; one bone
// rises, and the points around it rise with it while the others stay.
TEST_F(PanelTest, UserRigsAMeshThroughThePanel) {
  host::Node* rising = Bone("rising", Point3(0, 0, 0));
  rising->GetTMController()->SetPositionKey(10 * kFrame, Point3(0, 0, 5));
  Bone("resting", Point3(0, 0, 9));
  Open();
  Assign({"rising", "resting"});
  Close();

  struct Case {
    TimeValue t;
    float rise;
  };
  for (const Case& c : {Case{0, 0.0f}, Case{5 * kFrame, 2.5f}, Case{10 * kFrame, 5.0f}, Case{20 * kFrame, 5.0f}}) {
    const ObjectState& os = skin->EvalWorldState(c.t);
    ASSERT_EQ(os.obj->NumPoints(), 3);
    EXPECT_NEAR(os.obj->GetPoint(0).z, 0.0f + c.rise, 1e-3) << c.t;
    EXPECT_NEAR(os.obj->GetPoint(1).x, 1.0f, 1e-3) << c.t;
    EXPECT_NEAR(os.obj->GetPoint(1).z, 0.0f + c.rise, 1e-3) << c.t;
    EXPECT_NEAR(os.obj->GetPoint(2).z, 9.0f, 1e-3) << c.t;
  }
  ASSERT_NE(mod->weights, nullptr);
  EXPECT_EQ(mod->weights->Rows(), 2);
}

}  // namespace
