// The evaluation: the rebuild protocol, the rest pose, the blend of bone motions and the validity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostcore/logs.h"
#include "support/allocation_faults.h"
#include "support/owned.h"
#include "support/rig.h"

using testing_support::AllocationFaults;
using testing_support::Owned;
using testing_support::PointCloud;
using testing_support::Rig;

namespace {

constexpr TimeValue kFrame = TICKS_PER_FRAME;

std::vector<Point3> Points(Object* obj) {
  std::vector<Point3> out;
  for (int j = 0; j < obj->NumPoints(); ++j) out.push_back(obj->GetPoint(j));
  return out;
}

// Bit-for-bit equality, so that -0 and 0 or two NaNs are told apart as the bits are.
void ExpectSameBits(const std::vector<Point3>& a, const std::vector<Point3>& b) {
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(Point3)));
}

const std::vector<Point3> kCloud = {Point3(0, 0, 0), Point3(1, 2, 3), Point3(-4, 0.5f, 2), Point3(3, -3, -1)};

Object* Cloud() {
  host::Mesh m;
  m.verts = kCloud;
  return new host::TriObject(m);
}

// A rig of two bones: a sphere that moves and turns by frame 10, a box that only slides.
class TwoBoneRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ball = rig.Bone("ball", host::CreateSphere(1.0f), Point3(2, 0, 0));
    ball->GetTMController()->SetPositionKey(10 * kFrame, Point3(2, 5, 0));
    ball->GetTMController()->SetRotationKey(0, Quat());
    ball->GetTMController()->SetRotationKey(10 * kFrame, QFromAngAxis(1.0f, Point3(0, 0, 1)));
    box = rig.Bone("box", host::CreateBox(1, 1, 1), Point3(-3, 0, 0));
    box->GetTMController()->SetPositionKey(20 * kFrame, Point3(-3, 0, 4));
    rig.Assign({ball, box});
  }

  Rig rig;
  host::Node* ball = nullptr;
  host::Node* box = nullptr;
};

TEST_F(TwoBoneRig, TimeZeroPassesPointsThroughExactlyAndStillNarrowsValidity) {
  Owned<Object> obj(Cloud());
  rig.Build(obj.get());
  ASSERT_NE(rig.mod->weights, nullptr);
  ExpectSameBits(Points(obj.get()), kCloud);
  EXPECT_EQ(obj->ChannelValidity(0, GEOM_CHAN_NUM), rig.mod->LocalValidity(0));
  EXPECT_NE(rig.mod->LocalValidity(0), FOREVER);

  rig.Evaluate(0, obj.get());
  ExpectSameBits(Points(obj.get()), kCloud);
}

TEST_F(TwoBoneRig, PendingRequestIsConsumedAtTimeZero) {
  Owned<Object> obj(Cloud());
  rig.Build(obj.get());
  EXPECT_EQ(rig.mod->flags & RECOMPUTE_INFLUENCES, 0u);
  EXPECT_EQ(rig.mod->weights->Rows(), 2);
}

TEST_F(TwoBoneRig, PendingRequestIsConsumedEvenWhenTheBuildFails) {
  Owned<Object> obj(Cloud());
  rig.mod->flags |= RECOMPUTE_INFLUENCES;
  {
    AllocationFaults faults(0, true);
    rig.Evaluate(5 * kFrame, obj.get());
  }
  EXPECT_EQ(rig.mod->flags, 0u);
  EXPECT_EQ(rig.mod->weights, nullptr);
  ExpectSameBits(Points(obj.get()), kCloud);
}

TEST_F(TwoBoneRig, WithoutATableNoPointChangesAtAnyTime) {
  for (TimeValue t : {-kFrame, 0, 3 * kFrame, 40 * kFrame}) {
    Owned<Object> obj(Cloud());
    rig.Evaluate(t, obj.get());
    ExpectSameBits(Points(obj.get()), kCloud);
  }
}

TEST_F(TwoBoneRig, EachPointIsTheWeightedSumOfItsPositionsUnderEveryBonesMotion) {
  Owned<Object> obj(Cloud());
  rig.Build(obj.get());
  for (TimeValue t : {-2 * kFrame, 4 * kFrame, 10 * kFrame, 15 * kFrame, 30 * kFrame}) {
    Owned<Object> moved(Cloud());
    rig.Evaluate(t, moved.get());
    const Matrix3 m0 = Inverse(ball->GetNodeTM(0)) * ball->GetNodeTM(t);
    const Matrix3 m1 = Inverse(box->GetNodeTM(0)) * box->GetNodeTM(t);
    for (size_t j = 0; j < kCloud.size(); ++j) {
      const double w0 = rig.Weight(0, static_cast<int>(j));
      const double w1 = rig.Weight(1, static_cast<int>(j));
      const Point3 a = kCloud[j] * m0;
      const Point3 b = kCloud[j] * m1;
      const Point3 got = moved->GetPoint(static_cast<int>(j));
      for (int c = 0; c < 3; ++c) {
        const float first = static_cast<float>(0.0 + static_cast<double>(a[c]) * w0);
        const float expected = static_cast<float>(static_cast<double>(first) + static_cast<double>(b[c]) * w1);
        EXPECT_EQ(got[c], expected) << "t " << t << " point " << j << " axis " << c;
      }
    }
  }
}

TEST_F(TwoBoneRig, BonesBackAtTheirRestPoseReturnThePoints) {
  ball->GetTMController()->SetPositionKey(20 * kFrame, Point3(2, 0, 0));
  ball->GetTMController()->SetRotationKey(20 * kFrame, Quat());
  box->GetTMController()->SetPositionKey(20 * kFrame, Point3(-3, 0, 0));
  Owned<Object> obj(Cloud());
  rig.Build(obj.get());
  Owned<Object> moved(Cloud());
  rig.Evaluate(20 * kFrame, moved.get());
  for (size_t j = 0; j < kCloud.size(); ++j) {
    const Point3 p = moved->GetPoint(static_cast<int>(j));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], kCloud[j][c], 1e-5) << j;
  }
}

TEST(SingleBoneTest, PointsFollowTheirOnlyBoneRigidly) {
  Rig rig;
  host::Node* bone = rig.Bone("arm", host::CreateCylinder(0.5f, 4.0f), Point3(1, 1, 0));
  bone->GetTMController()->SetPositionKey(8 * kFrame, Point3(1, 1, 6));
  bone->GetTMController()->SetRotationKey(0, Quat());
  bone->GetTMController()->SetRotationKey(8 * kFrame, QFromAngAxis(1.5707964f, Point3(0, 0, 1)));
  rig.Assign({bone});
  Owned<Object> obj(Cloud());
  rig.Build(obj.get());
  rig.Evaluate(8 * kFrame, obj.get());
  // A quarter turn about the bone's own z axis through (1, 1), then up by 6.
  for (size_t j = 0; j < kCloud.size(); ++j) {
    const Point3 p = kCloud[j];
    const Point3 expected(1 - (p.y - 1), 1 + (p.x - 1), p.z + 6);
    const Point3 got = obj->GetPoint(static_cast<int>(j));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 1e-5) << j;
  }
}

TEST(BoneValidityTest, NarrowedByKeyedBonesAndForeverWithoutBones) {
  Rig rig;
  EXPECT_EQ(rig.mod->LocalValidity(100), FOREVER);

  host::Node* a = rig.Bone("a", host::CreateSphere(1.0f));
  a->GetTMController()->SetPositionKey(0, Point3(0, 0, 0));
  a->GetTMController()->SetPositionKey(320, Point3(1, 0, 0));
  host::Node* b = rig.Bone("b", host::CreateSphere(1.0f));
  b->GetTMController()->SetPositionKey(400, Point3(0, 0, 0));
  b->GetTMController()->SetPositionKey(800, Point3(0, 2, 0));
  rig.Assign({a, b});

  struct Case {
    TimeValue t;
    Interval valid;
  };
  const Case cases[] = {
      {-100, Interval(TIME_NegInfinity, 0)},
      {500, Interval(500, 500)},
      {1000, Interval(800, TIME_PosInfinity)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.mod->LocalValidity(c.t), c.valid) << c.t;
    Owned<Object> obj(Cloud());
    rig.Evaluate(c.t, obj.get());
    EXPECT_EQ(obj->ChannelValidity(c.t, GEOM_CHAN_NUM), c.valid) << c.t;
  }
}

TEST(EmptyTableTest, AllBonesGoneLeavesThePointsWhereTheyAre) {
  Rig rig;
  host::Node* only = rig.Bone("only", host::CreateSphere(1.0f), Point3(0, 0, 5));
  rig.Assign({only});
  Owned<Object> obj(Cloud());
  rig.Build(obj.get());
  rig.scene.DeleteNode(only);
  EXPECT_EQ(rig.mod->bones.Count(), 0);
  EXPECT_NE(rig.mod->flags & RECOMPUTE_INFLUENCES, 0u);
  EXPECT_EQ(rig.mod->weights, nullptr);

  Owned<Object> moved(Cloud());
  rig.Evaluate(7 * kFrame, moved.get());
  ASSERT_NE(rig.mod->weights, nullptr);
  EXPECT_EQ(rig.mod->weights->Rows(), 0);
  ExpectSameBits(Points(moved.get()), kCloud);
}

class MisfitTest : public TwoBoneRig {};

TEST_F(MisfitTest, AnotherPointCountLeavesThePointsAndTracesOnce) {
  Owned<Object> obj(Cloud());
  rig.Build(obj.get());
  host::ClearDebugLog();
  Owned<Object> bigger(PointCloud({Point3(0, 0, 0), Point3(1, 2, 3), Point3(-4, 0.5f, 2), Point3(3, -3, -1),
                                   Point3(9, 9, 9)}));
  rig.Evaluate(10 * kFrame, bigger.get());
  EXPECT_EQ(bigger->GetPoint(4), Point3(9, 9, 9));
  EXPECT_EQ(bigger->GetPoint(1), Point3(1, 2, 3));
  EXPECT_EQ(host::DebugLog().size(), 1u);
}

TEST_F(MisfitTest, AccumulatorFailureLeavesThePoints) {
  Owned<Object> obj(Cloud());
  rig.Build(obj.get());
  AllocationFaults faults(0);
  rig.Evaluate(10 * kFrame, obj.get());
  EXPECT_EQ(faults.Seen(), 1);
  ExpectSameBits(Points(obj.get()), kCloud);
}

TEST_F(MisfitTest, ObjectWithoutPointsIsOnlyNarrowed) {
  Owned<Object> empty(new host::TriObject());
  rig.Build(empty.get());
  Owned<Object> next(new host::TriObject());
  rig.Evaluate(5 * kFrame, next.get());
  EXPECT_EQ(next->NumPoints(), 0);
  EXPECT_EQ(next->ChannelValidity(5 * kFrame, GEOM_CHAN_NUM), Interval(5 * kFrame, 5 * kFrame));
}

TEST_F(MisfitTest, EmptyEntryCountsAsABoneThatHasNotMoved) {
  Owned<Object> obj(Cloud());
  rig.Build(obj.get());
  rig.mod->SetReference(0, nullptr);  // the ball's entry, as if its reference were never restored
  Owned<Object> moved(Cloud());
  rig.Evaluate(10 * kFrame, moved.get());
  const Matrix3 m1 = Inverse(box->GetNodeTM(0)) * box->GetNodeTM(10 * kFrame);
  for (size_t j = 0; j < kCloud.size(); ++j) {
    const int i = static_cast<int>(j);
    for (int c = 0; c < 3; ++c) {
      const float first = static_cast<float>(0.0 + static_cast<double>(kCloud[j][c]) * rig.Weight(0, i));
      const float expected =
          static_cast<float>(static_cast<double>(first) + static_cast<double>((kCloud[j] * m1)[c]) * rig.Weight(1, i));
      EXPECT_EQ(moved->GetPoint(i)[c], expected);
    }
  }
  // Only the box's keys narrow the validity now.
  EXPECT_EQ(rig.mod->LocalValidity(30 * kFrame), Interval(20 * kFrame, TIME_PosInfinity));
}

}  // namespace
