// Running out of memory at every allocation of the table build and of the evaluation, one at a time,
// through a node's pipeline: what the user is told, what is held afterwards, and that the rig works
// again once memory is there. Natively LeakSanitizer checks that everything a failed step took is
// given back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_testing/allocation_failer.h"
#include "hostcore/mesh.h"
#include "hostcore/scene.h"
#include "modifier/ossivane_mod.h"
#include "support/allocation_faults.h"
#include "support/message_capture.h"

namespace {

using testing_support::AllocationFaults;
using testing_support::MessageCapture;
using testing_support::MessageIs;

constexpr TimeValue kFrame = TICKS_PER_FRAME;
constexpr TimeValue kMoved = 12 * kFrame;

// Sizes of every allocation asked for while the object lives.
class AllocationSizes {
 public:
  AllocationSizes() {
    sizes().clear();
    previous = ossivane::SetAllocationFailer(&Record);
  }
  ~AllocationSizes() { ossivane::SetAllocationFailer(previous); }
  AllocationSizes(const AllocationSizes&) = delete;
  AllocationSizes& operator=(const AllocationSizes&) = delete;
  static std::vector<size_t>& sizes() {
    static std::vector<size_t> s;
    return s;
  }

 private:
  static bool Record(size_t bytes) {
    sizes().push_back(bytes);
    return false;
  }
  ossivane::AllocationFailer previous = nullptr;
};

// A tube on a node, deformed by three moving bones of the three measures; the modifier is the test's
// own, so that its allocations are the ones the faults reach.
class PipelineAllocationFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    skin = scene.CreateNode("skin", new host::TriObject(host::MakeTube(1.0f, 12.0f, 8, 10)));
    host::Node* a = scene.CreateNode("A", host::CreateSphere(1.5f));
    host::Node* b = scene.CreateNode("B", host::CreateCylinder(1.2f, 4.0f));
    host::Node* c = scene.CreateNode("C", host::CreateBox(2.0f, 2.0f, 3.0f));
    a->GetTMController()->SetPositionKey(0, Point3(0, 0, 10));
    a->GetTMController()->SetPositionKey(20 * kFrame, Point3(4, 1, 9));
    b->GetTMController()->SetRotationKey(20 * kFrame, QFromAngAxis(0.8f, Point3(1, 0, 0)));
    c->GetTMController()->SetPositionKey(0, Point3(0, 0, 5));
    c->GetTMController()->SetPositionKey(20 * kFrame, Point3(1, 0, 5));
    bones = {a, b, c};
    mod = new OssivaneMod();
    skin->AddWSModifier(mod);
    for (size_t i = 0; i < bones.size(); ++i) mod->MakeRefByID(FOREVER, static_cast<int>(i), bones[i]);
    points = skin->GetObjectRef()->NumPoints();
    rest = Evaluate(kMoved);  // no table was asked for yet: the points as the mesh holds them
  }

  void RequestTable() {
    mod->flags |= RECOMPUTE_INFLUENCES;
    mod->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
  }

  std::vector<Point3> Evaluate(TimeValue t) {
    const ObjectState& os = skin->EvalWorldState(t);
    std::vector<Point3> out;
    for (int j = 0; j < os.obj->NumPoints(); ++j) out.push_back(os.obj->GetPoint(j));
    return out;
  }

  static bool SameBits(const std::vector<Point3>& a, const std::vector<Point3>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Point3)) == 0;
  }

  // The table build's allocations, counted on a build that succeeds.
  int CountBuildAllocations() {
    RequestTable();
    AllocationFaults counter(-1);
    Evaluate(0);
    return counter.Seen();
  }

  host::Scene scene;
  host::Node* skin = nullptr;
  std::vector<INode*> bones;
  OssivaneMod* mod = nullptr;
  int points = 0;
  std::vector<Point3> rest;
};

TEST_F(PipelineAllocationFaults, EachAllocationOfTheTableBuildFailsCleanlyInTurn) {
  const int count = CountBuildAllocations();
  ASSERT_GE(count, 2 + static_cast<int>(bones.size())) << "the table, its row array and one row per bone";
  mod->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
  const std::vector<Point3> deformed = Evaluate(kMoved);
  ASSERT_FALSE(SameBits(deformed, rest)) << "the rig must move the points";
  {
    AllocationSizes sizes;
    RequestTable();
    Evaluate(0);
    ASSERT_EQ(static_cast<int>(AllocationSizes::sizes().size()), count);
  }
  const std::vector<size_t> sizes = AllocationSizes::sizes();
  // A row is a weight per point. What the build takes before its first row is the table and its row
  // array, whose failure the user hears of; the rows and any working storage fail silently.
  const size_t rowSize = static_cast<size_t>(points) * sizeof(double);
  int firstRow = 0;
  while (firstRow < count && sizes[static_cast<size_t>(firstRow)] != rowSize) ++firstRow;
  ASSERT_LT(firstRow, count) << "no allocation of the build has the size of a row";
  ASSERT_GE(firstRow, 1) << "the row array comes before the rows";

  for (int failAt = 0; failAt < count; ++failAt) {
    SCOPED_TRACE(::testing::Message() << "allocation " << failAt << " of " << count << ", " << sizes[static_cast<size_t>(failAt)] << " bytes");
    const bool toldToUser = failAt < firstRow;
    MessageCapture capture;
    RequestTable();
    {
      AllocationFaults faults(failAt);
      const std::vector<Point3> atRest = Evaluate(0);
      EXPECT_TRUE(SameBits(atRest, rest)) << "a failed build changes no point";
    }
    EXPECT_EQ(mod->weights, nullptr);
    EXPECT_EQ(mod->flags & RECOMPUTE_INFLUENCES, 0u) << "a failed build is not tried again at every evaluation";
    ASSERT_EQ(mod->bones.Count(), 3) << "the bone list is as it was";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mod->bones[i], bones[static_cast<size_t>(i)]);
    if (toldToUser) {
      EXPECT_THAT(capture.Messages(),
                  ::testing::ElementsAre(MessageIs("Uh oh", "Can't allocate space for the influencing data.")));
    } else {
      EXPECT_EQ(capture.Count(), 0);
    }
    // Without a table the points do not move at any time.
    skin->InvalidateCache();
    EXPECT_TRUE(SameBits(Evaluate(kMoved), rest));

    // With memory back, a new request builds the same table as before the fault.
    RequestTable();
    Evaluate(0);
    ASSERT_NE(mod->weights, nullptr);
    EXPECT_TRUE(SameBits(Evaluate(kMoved), deformed));
  }
}

TEST_F(PipelineAllocationFaults, EachAllocationOfTheEvaluationFailsCleanlyInTurn) {
  RequestTable();
  Evaluate(0);
  ASSERT_NE(mod->weights, nullptr);
  int count = 0;
  std::vector<Point3> deformed;
  {
    AllocationFaults counter(-1);
    deformed = Evaluate(kMoved);
    count = counter.Seen();
  }
  ASSERT_GE(count, 1) << "the accumulators";
  ASSERT_FALSE(SameBits(deformed, rest));

  for (int failAt = 0; failAt < count; ++failAt) {
    SCOPED_TRACE(::testing::Message() << "allocation " << failAt << " of " << count);
    MessageCapture capture;
    skin->InvalidateCache();
    {
      AllocationFaults faults(failAt);
      EXPECT_TRUE(SameBits(Evaluate(kMoved), rest)) << "the points are left unchanged";
    }
    EXPECT_EQ(capture.Count(), 0);
    ASSERT_NE(mod->weights, nullptr) << "the table survives a failed evaluation";
    skin->InvalidateCache();
    EXPECT_TRUE(SameBits(Evaluate(kMoved), deformed)) << "and the next evaluation deforms again";
  }
}

TEST_F(PipelineAllocationFaults, EveryAllocationFailingFromAnyPointOnLosesNothing) {
  // A machine that runs out of memory and stays so: from allocation k on, everything fails.
  const int count = CountBuildAllocations();
  for (int failFrom = 0; failFrom < count; ++failFrom) {
    SCOPED_TRACE(::testing::Message() << "from allocation " << failFrom);
    MessageCapture capture;
    RequestTable();
    AllocationFaults faults(failFrom, true);
    EXPECT_TRUE(SameBits(Evaluate(0), rest));
    EXPECT_TRUE(SameBits(Evaluate(kMoved), rest));
    EXPECT_EQ(mod->weights, nullptr);
    EXPECT_EQ(mod->bones.Count(), 3);
    EXPECT_LE(capture.Count(), 1);
  }
}

}  // namespace
