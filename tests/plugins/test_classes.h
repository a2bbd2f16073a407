// The classes a test module files: a descriptor told its identity when it is made, and the trivial
// world-space modifier it creates.
#pragma once

#include "plugins/test_module.h"
#include "sdk/classdesc.h"
#include "sdk/modifier.h"

namespace test_modules {

class TestDesc : public ClassDesc {
 public:
  TestDesc(const char* name, const char* category, SClass_ID sclass, Class_ID cid, Point3 offset);
  ~TestDesc() override;
  int IsPublic() override;
  void* Create(BOOL loading = FALSE) override;
  const char* ClassName() override;
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  const char* Category() override;

  const Point3 offset;

 private:
  const char* name;
  const char* category;
  SClass_ID sclass;
  Class_ID cid;
};

// Moves every point of the object passing through by its descriptor's offset.
class Warp : public WSModifier {
 public:
  explicit Warp(TestDesc& desc);
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message) override;
  ChannelMask ChannelsUsed() override;
  ChannelMask ChannelsChanged() override;
  void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;
  Class_ID InputType() override;

 private:
  TestDesc& desc;
};

}  // namespace test_modules
