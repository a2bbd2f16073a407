// The host's scene nodes: a name, a place in the hierarchy, an animated transform, an object and the
// world-space modifiers applied to it, with the pipeline that evaluates them.
#pragma once

#include <string>
#include <vector>

#include "hostcore/mesh.h"
#include "sdk/inode.h"
#include "sdk/modifier.h"
#include "sdk/quat.h"

namespace host {

// Keys of a transform: position and scale are interpolated linearly, rotation along the shorter arc.
// Before the first key a track holds the first key's value, after the last key the last one's; a
// track without keys holds its default (zero position, no rotation, unit scale).
struct PositionKey {
  TimeValue t;
  Point3 v;
};
struct RotationKey {
  TimeValue t;
  Quat q;
};
struct ScaleKey {
  TimeValue t;
  Point3 s;
};

// The validity of a keyed track at t: the whole time line for a track with fewer than two keys; before
// the first key, up to it; after the last, from it on; between two keys that hold the same value, the
// span between them; anywhere else, only the instant t, because the value changes there.
class HOSTCORE_API TransformController : public ReferenceTarget {
 public:
  TransformController();
  ~TransformController() override;
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override;

  // Keys are kept sorted by time; a key at a time that already has one replaces it. Dependents are
  // told of the change.
  void SetPositionKey(TimeValue t, const Point3& p);
  void SetRotationKey(TimeValue t, const Quat& q);
  void SetScaleKey(TimeValue t, const Point3& s);
  void ClearKeys();

  const std::vector<PositionKey>& PositionKeys() const { return pos; }
  const std::vector<RotationKey>& RotationKeys() const { return rot; }
  const std::vector<ScaleKey>& ScaleKeys() const { return scl; }

  // The local transform at t, scale then rotation then translation; valid (when given) is narrowed.
  Matrix3 GetValue(TimeValue t, Interval* valid);

 private:
  std::vector<PositionKey> pos;
  std::vector<RotationKey> rot;
  std::vector<ScaleKey> scl;
};

// A scene node. References: 0 its transform controller, 1 its object, 2 onwards its world-space
// modifiers in pipeline order.
class HOSTCORE_API Node : public INode {
 public:
  explicit Node(const char* name);
  ~Node() override;

  // INode
  const char* GetName() override;
  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) override;
  Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) override;
  const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE) override;
  Object* GetObjectRef() override;
  INode* GetParentNode() override;

  // ReferenceMaker
  void GetClassName(CStr& s) override;
  Class_ID ClassID() override;
  int NumRefs() override;
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle rtarg) override;
  RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message) override;

  void SetName(const char* name);
  // Links the node under parent (none for the scene's top level); its local transform stays.
  void SetParent(Node* parent);
  const std::vector<Node*>& Children() const { return children; }

  // The transform controller (the node makes one at construction).
  TransformController* GetTMController();
  // The object offset: the object's transform relative to the node, scale then rotation then
  // translation.
  void SetObjectOffset(const Point3& pos, const Quat& rot, const Point3& scale);
  Matrix3 GetObjectOffset() const;
  // The object offset as a whole matrix, as a scene file restores it: recomposing it from a position,
  // rotation and scale would not give back the same bits.
  void SetObjectOffset(const Matrix3& tm) {
    offset = tm;
    InvalidateCache();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  }

  // Replaces the node's object; the previous object is deleted when nothing else references it.
  void SetObject(Object* obj);
  // Applies a world-space modifier at the end of the pipeline.
  void AddWSModifier(Modifier* mod);
  int NumWSModifiers() const { return static_cast<int>(mods.size()); }
  Modifier* GetWSModifier(int i) const;
  // Removes modifier i from the pipeline; it is deleted when nothing else references it.
  void DeleteWSModifier(int i);

  bool IsHidden() const { return hidden; }
  void Hide(bool on);
  bool IsFrozen() const { return frozen; }
  void Freeze(bool on);

  // Drops the cached pipeline result; the next EvalWorldState evaluates again.
  void InvalidateCache();
  // The interval over which the cached result holds; empty when nothing is cached.
  Interval CachedValidity() const;

 private:
  // Reads evaluations for the tests (hostcore_testing/evaluations.h).
  friend struct NodeRecords;

  std::string name;
  Node* parent = nullptr;
  std::vector<Node*> children;
  TransformController* tmc = nullptr;
  Object* object = nullptr;
  std::vector<Modifier*> mods;
  Matrix3 offset;
  bool hidden = false;
  bool frozen = false;

  // The pipeline's cache.
  TriObject* worldObject = nullptr;  // the deformable copy the modifiers work on
  ObjectState state;
  Interval cacheValid;
  TimeValue cacheTime = 0;
  bool cached = false;
  int evaluations = 0;  // how many times the pipeline was evaluated rather than answered from the cache
};

}  // namespace host
