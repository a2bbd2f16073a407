#include "plugins/test_classes.h"

#include <new>

namespace test_modules {

TestDesc::TestDesc(const char* n, const char* c, SClass_ID s, Class_ID id, Point3 o)
    : offset(o), name(n), category(c), sclass(s), cid(id) {}
TestDesc::~TestDesc() = default;
int TestDesc::IsPublic() { return TRUE; }
// As the host's convention has it, the instance travels as its ReferenceTarget.
void* TestDesc::Create(BOOL) { return static_cast<ReferenceTarget*>(new (std::nothrow) Warp(*this)); }
const char* TestDesc::ClassName() { return name; }
SClass_ID TestDesc::SuperClassID() { return sclass; }
Class_ID TestDesc::ClassID() { return cid; }
const char* TestDesc::Category() { return category; }

Warp::Warp(TestDesc& d) : desc(d) {}
SClass_ID Warp::SuperClassID() { return desc.SuperClassID(); }
Class_ID Warp::ClassID() { return desc.ClassID(); }
RefResult Warp::NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) { return REF_SUCCEED; }
ChannelMask Warp::ChannelsUsed() { return GEOM_CHANNEL; }
ChannelMask Warp::ChannelsChanged() { return GEOM_CHANNEL; }
void Warp::ModifyObject(TimeValue, ModContext&, ObjectState* os, INode*) {
  for (int i = 0; i < os->obj->NumPoints(); ++i) os->obj->SetPoint(i, os->obj->GetPoint(i) + desc.offset);
}
Class_ID Warp::InputType() { return defObjectClassID; }

}  // namespace test_modules
