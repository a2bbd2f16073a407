// Long runs: the whole life of a rig, over and over, through the real module file: the panel assigns
// bones, the pipeline evaluates, a bone's node is deleted, the scene is saved and loaded, the modifier
// is deleted. Nothing may pile up: the live heap, the references held on the scene's nodes and the
// control interfaces handed out stay where they were after the first cycles. Natively LeakSanitizer
// checks at exit that nothing was lost on the way.
//
// The number of cycles is OSSIVANE_LONG_RUN_CYCLES when set (the valgrind run sets a small one),
// otherwise kDefaultCycles: 10,000 natively; fewer on Windows, where every cycle opens a real dialog
// page (under Wine, a few milliseconds each) and no leak checker watches the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostcore/edit_panel.h"
#include "hostcore/logs.h"
#include "hostcore/scene_file.h"
#include "hostcore_testing/controls.h"
#include "resources/resource.h"
#include "support/message_capture.h"
#include "support/module_rig.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSSIVANE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OSSIVANE_TEST_ASAN 1
#endif

#if defined(OSSIVANE_TEST_ASAN)
// From the sanitizers' allocator interface, whose header not every compiler installs.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using testing_support::kFrame;
using testing_support::ModuleDirectory;

#if defined(_WIN32)
constexpr int kDefaultCycles = 1000;
#else
constexpr int kDefaultCycles = 10000;
#endif
// Cycles run before the heap is first measured: caches and containers reach their working size.
constexpr int kWarmUpCycles = 20;
// What the live heap may differ by between the first measure and the last: far less than one leaked
// object per cycle over a long run.
constexpr long long kHeapSlack = 16 * 1024;

int Cycles() {
  const char* v = std::getenv("OSSIVANE_LONG_RUN_CYCLES");
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : kDefaultCycles;
}

// Bytes of the heap in use now, or -1 where this build cannot tell.
long long LiveHeapBytes() {
#if defined(OSSIVANE_TEST_ASAN)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  return static_cast<long long>(mallinfo2().uordblks);
#else
  return -1;
#endif
}

class LongRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.Ok());
    skin = scene.CreateNode("skin", new host::TriObject(host::MakeTube(1.0f, 12.0f, 6, 8)));
    a = scene.CreateNode("A", host::CreateSphere(1.5f));
    b = scene.CreateNode("B", host::CreateCylinder(1.2f, 4.0f));
    a->GetTMController()->SetPositionKey(0, Point3(0, 0, 10));
    a->GetTMController()->SetPositionKey(20 * kFrame, Point3(4, 1, 9));
    b->GetTMController()->SetRotationKey(20 * kFrame, QFromAngAxis(0.8f, Point3(1, 0, 0)));
  }

  // One life of a rig; false (with a failure recorded) when anything in it went wrong.
  bool Cycle(int i) {
    host::Node* c = scene.CreateNode("C", host::CreateBox(2.0f, 2.0f, 3.0f));
    c->GetTMController()->SetPositionKey(0, Point3(0, 0, 5));
    c->GetTMController()->SetPositionKey(20 * kFrame, Point3(1, 0, 5));

    OssivaneMod* mod = module.NewModifier();
    skin->AddWSModifier(mod);
    // A panel of the cycle's own: the host's panel records every select-by-name dialog it answered
    // (Picks(), for tests), which is not the system's memory.
    host::EditPanel panel{scene};
    // The panel's assignment: open the page, press "Assign Ossivane", pick the bones by name.
    mod->BeginEditParams(&panel, 0, nullptr);
    if (panel.Pages().empty()) return Fail(i, "the page did not open");
    host::PickAnswer answer;
    answer.names = {"A", "B", "C"};
    panel.QueuePick(answer);
    host::ClickButton(GetDlgItem(panel.Pages().back(), IDC_ASSIGN));
    if (mod->bones.Count() != 3) return Fail(i, "the pick assigned " + std::to_string(mod->bones.Count()) + " bones");
    mod->EndEditParams(&panel, 0, nullptr);

    const TimeValue t = (i % 20 + 1) * kFrame;
    skin->EvalWorldState(0);
    const Point3 moved = skin->EvalWorldState(t).obj->GetPoint(0);
    if (mod->weights == nullptr) return Fail(i, "no table was built");

    scene.DeleteNode(c);
    if (mod->bones.Count() != 2) return Fail(i, "deleting a bone's node left " + std::to_string(mod->bones.Count()) + " bones");
    skin->EvalWorldState(t);

    std::vector<unsigned char> bytes;
    const host::SceneFileResult saved = host::SaveSceneToBytes(scene, bytes);
    if (!saved.ok) return Fail(i, "save: " + saved.error);
    const host::SceneFileResult read = host::LoadSceneFromBytes(loaded, bytes, module.directory);
    if (!read.ok) return Fail(i, "load: " + read.error);
    host::Node* loadedSkin = loaded.FindNode("skin");
    if (loadedSkin == nullptr || loadedSkin->NumWSModifiers() != 1) return Fail(i, "the loaded skin lost its modifier");
    loadedSkin->EvalWorldState(t);

    skin->DeleteWSModifier(0);
    if (a->NumDependents() != aDependents || b->NumDependents() != bDependents)
      return Fail(i, "the bones keep references of a deleted modifier");
    if (host::OutstandingButtonInterfaces() != 0 || host::OutstandingSpinnerInterfaces() != 0)
      return Fail(i, "control interfaces are outstanding");
    // The host's logs keep every line and box for the tests that read them; they are not the
    // system's memory.
    host::ClearDebugLog();
    (void)moved;
    return true;
  }

  bool Fail(int i, const std::string& what) {
    ADD_FAILURE() << "cycle " << i << ": " << what;
    return false;
  }

  ModuleDirectory module;
  host::Scene scene;
  host::Scene loaded;
  host::Node* skin = nullptr;
  host::Node* a = nullptr;
  host::Node* b = nullptr;
  int aDependents = 0;
  int bDependents = 0;
};

TEST_F(LongRun, ARigsWholeLifeRepeatedLeavesNothingBehind) {
  testing_support::MessageCapture capture;
  aDependents = a->NumDependents();
  bDependents = b->NumDependents();
  const int cycles = Cycles();
  const int warmUp = cycles > 2 * kWarmUpCycles ? kWarmUpCycles : cycles / 2;
  long long first = -1;
  for (int i = 0; i < cycles; ++i) {
    if (i == warmUp) first = LiveHeapBytes();
    ASSERT_TRUE(Cycle(i));
  }
  const long long last = LiveHeapBytes();
  EXPECT_EQ(capture.Count(), 0);
  EXPECT_EQ(scene.NumNodes(), 3);
  EXPECT_EQ(skin->NumWSModifiers(), 0);
  if (first >= 0 && last >= 0) {
    EXPECT_LE(last - first, kHeapSlack) << "the live heap grew from " << first << " to " << last << " bytes over "
                                        << cycles - warmUp << " cycles";
  }
  RecordProperty("cycles", cycles);
  RecordProperty("heap_growth_bytes", std::to_string(last - first));
}

}  // namespace
