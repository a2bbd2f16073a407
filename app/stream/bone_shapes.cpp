#include "stream/bone_shapes.h"

namespace app {

namespace {

bool ReadParameter(Object& obj, int i, float& value) {
  IParamBlock* block = obj.GetParamBlock();
  Interval valid = FOREVER;
  return block != nullptr && block->GetValue(i, 0, value, valid) != FALSE;
}

}  // namespace

BoneShape ShapeOfBone(INode& bone) {
  BoneShape s;
  s.name = bone.GetName();
  Object* obj = bone.EvalWorldState(0, TRUE).obj;
  if (obj == nullptr || obj->SuperClassID() != GEOMOBJECT_CLASS_ID) return s;
  const Class_ID cid = obj->ClassID();
  const bool ball =
      cid == Class_ID(SPHERE_CLASS_ID, 0) || cid == Class_ID(0, GEOSPHERE_CLASS_ID_B) || cid == Class_ID(0, 0);
  if (ball && ReadParameter(*obj, 0, s.radius)) {
    s.kind = BoneShape::Kind::Sphere;
    return s;
  }
  if (cid == Class_ID(CYLINDER_CLASS_ID, 0) && ReadParameter(*obj, 0, s.radius) && ReadParameter(*obj, 1, s.height)) {
    s.kind = BoneShape::Kind::Cylinder;
    return s;
  }
  s.kind = BoneShape::Kind::Box;
  s.radius = s.height = 0.0f;
  obj->GetDeformBBox(0, s.box, nullptr, FALSE);
  return s;
}

std::vector<BoneShape> RigBoneShapes(const Rig& rig, const FrameRange& frames) {
  std::vector<BoneShape> out;
  for (host::Node* b : rig.bones) {
    out.push_back(ShapeOfBone(*b));
    for (int k = 0; k < frames.Count(); ++k)
      out.back().tms.push_back(b->GetObjectTM(FrameTicks(frames.Frame(k))));
  }
  return out;
}

}  // namespace app
