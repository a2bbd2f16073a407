// The defaults of the object, modifier and class-descriptor base classes.

#include <vector>

#include <gtest/gtest.h>

#include "host/printers.h"
#include "hostcore/logs.h"
#include "sdk/classdesc.h"
#include "sdk/modifier.h"

namespace {

// A geometric object with the points it is given and nothing else of its own.
class Points : public GeomObject {
 public:
  explicit Points(std::vector<Point3> p) : pts(std::move(p)) {}
  int NumPoints() override { return static_cast<int>(pts.size()); }
  Point3 GetPoint(int i) override { return pts[static_cast<size_t>(i)]; }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override { return REF_SUCCEED; }
  std::vector<Point3> pts;
};

TEST(ObjectDefaults, AnswerTheBaseValues) {
  Points o({});
  EXPECT_EQ(o.SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_EQ(o.GetCreateMouseCallBack(), nullptr);
  EXPECT_STREQ(o.GetObjectName(), "");
  EXPECT_EQ(o.GetParamBlock(), nullptr);
  EXPECT_FALSE(o.IsDeformable());
  // The base object has no points to read or write.
  GeomObject& base = o;
  EXPECT_EQ(base.Object::NumPoints(), 0);
  EXPECT_EQ(base.Object::GetPoint(3), Point3());
  base.Object::SetPoint(0, Point3(1, 2, 3));
  EXPECT_EQ(base.Object::GetPointArray(), nullptr);
}

TEST(DeformBBox, HoldsEveryPoint) {
  Points o({Point3(1, -2, 3), Point3(-1, 4, 0), Point3(0, 0, 5)});
  Box3 box;
  o.GetDeformBBox(0, box);
  EXPECT_EQ(box.Min(), Point3(-1, -2, 0));
  EXPECT_EQ(box.Max(), Point3(1, 4, 5));
  // Selection makes no difference to an object without one.
  Box3 selected;
  o.GetDeformBBox(0, selected, nullptr, TRUE);
  EXPECT_EQ(selected.Min(), box.Min());
  EXPECT_EQ(selected.Max(), box.Max());
}

TEST(DeformBBox, AroundTheTransformedPoints) {
  Points o({Point3(1, -2, 3), Point3(-1, 4, 0)});
  Matrix3 tm = ScaleMatrix(Point3(2, 1, -1)) * TransMatrix(Point3(10, 0, 0));
  Box3 box;
  o.GetDeformBBox(0, box, &tm);
  EXPECT_EQ(box.Min(), Point3(8, -2, -3));
  EXPECT_EQ(box.Max(), Point3(12, 4, 0));
}

TEST(DeformBBox, EmptyWithoutPoints) {
  Points o({});
  Box3 box(Point3(0, 0, 0), Point3(1, 1, 1));
  o.GetDeformBBox(0, box);
  EXPECT_TRUE(box.IsEmpty());
}

TEST(ChannelValidity, StartsForeverAndNarrows) {
  Points o({});
  EXPECT_EQ(o.ChannelValidity(0, GEOM_CHAN_NUM), FOREVER);
  EXPECT_EQ(o.ChannelValidity(0, TOPO_CHAN_NUM), FOREVER);
  o.UpdateValidity(GEOM_CHAN_NUM, Interval(0, 320));
  o.UpdateValidity(GEOM_CHAN_NUM, Interval(160, 480));
  EXPECT_EQ(o.ChannelValidity(0, GEOM_CHAN_NUM), Interval(160, 320));
  EXPECT_EQ(o.ChannelValidity(0, TOPO_CHAN_NUM), FOREVER);
  o.UpdateValidity(GEOM_CHAN_NUM, Interval(400, 480));
  EXPECT_EQ(o.ChannelValidity(0, GEOM_CHAN_NUM), NEVER);
  o.SetChannelValidity(GEOM_CHAN_NUM, Interval(1, 2));
  EXPECT_EQ(o.ChannelValidity(0, GEOM_CHAN_NUM), Interval(1, 2));
}

TEST(ChannelValidity, BadChannelIsReportedAndChangesNothing) {
  host::ClearAssertionLog();
  Points o({});
  o.UpdateValidity(2, NEVER);
  o.SetChannelValidity(-1, NEVER);
  EXPECT_EQ(o.ChannelValidity(0, 5), NEVER);
  EXPECT_EQ(host::AssertionLog().size(), 3u);
  EXPECT_EQ(o.ChannelValidity(0, TOPO_CHAN_NUM), FOREVER);
  EXPECT_EQ(o.ChannelValidity(0, GEOM_CHAN_NUM), FOREVER);
}

class Mod : public WSModifier {
 public:
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override { return REF_SUCCEED; }
  ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
  ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
  void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
  Class_ID InputType() override { return defObjectClassID; }
};

TEST(ModifierDefaults, AnswerTheBaseValues) {
  Mod m;
  ModContext mc;
  EXPECT_EQ(m.SuperClassID(), WSM_CLASS_ID);
  EXPECT_EQ(m.Save(nullptr), IO_OK);
  EXPECT_EQ(m.Load(nullptr), IO_OK);
  EXPECT_TRUE(m.ChangeTopology());
  EXPECT_EQ(m.LocalValidity(160), FOREVER);
  EXPECT_FALSE(m.DependOnTopology(mc));
  m.NotifyInputChanged(FOREVER, PART_ALL, REFMSG_CHANGE, &mc);
  EXPECT_TRUE(m.IsEnabled());
  m.DisableMod();
  EXPECT_FALSE(m.IsEnabled());
  m.EnableMod();
  EXPECT_TRUE(m.IsEnabled());
}

class Desc : public ClassDesc {
 public:
  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return nullptr; }
  const char* ClassName() override { return "Test"; }
  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(1, 2); }
  const char* Category() override { return "Tests"; }
};

TEST(ClassDescDefaults, AnswerTheBaseValues) {
  Desc d;
  EXPECT_EQ(d.BeginCreate(nullptr), 0);
  EXPECT_EQ(d.EndCreate(nullptr), 0);
  EXPECT_TRUE(d.OkToCreate(nullptr));
  EXPECT_FALSE(d.HasClassParams());
  d.EditClassParams(nullptr);
  d.ResetClassParams(FALSE);
  EXPECT_FALSE(d.NeedsToSave());
  EXPECT_EQ(d.Save(nullptr), IO_OK);
  EXPECT_EQ(d.Load(nullptr), IO_OK);
}

}  // namespace
