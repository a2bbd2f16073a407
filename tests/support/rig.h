// A small rig for tests: a scene of bone nodes and an OssivaneMod that holds them as references.
#pragma once

#include <initializer_list>
#include <vector>

#include "hostcore/mesh.h"
#include "hostcore/scene.h"
#include "modifier/ossivane_mod.h"

namespace testing_support {

// A triangle mesh made of loose points (no faces): the modifier only reads and writes points.
inline host::TriObject* PointCloud(std::initializer_list<Point3> points) {
  host::Mesh m;
  m.verts.assign(points.begin(), points.end());
  return new host::TriObject(m);
}

class Rig {
 public:
  Rig() : mod(new OssivaneMod()) {}
  ~Rig() {
    if (mod != nullptr) mod->DeleteThis();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // A node holding obj, placed at pos with no rotation and unit scale, without keys.
  host::Node* Bone(const char* name, Object* obj, const Point3& pos = Point3()) {
    host::Node* n = scene.CreateNode(name, obj);
    if (pos != Point3()) n->GetTMController()->SetPositionKey(0, pos);
    return n;
  }

  // Appends node to the modifier's bone list through the host's reference system.
  void Assign(std::initializer_list<INode*> nodes) {
    for (INode* n : nodes) mod->MakeRefByID(FOREVER, mod->bones.Count(), n);
  }

  // Requests a table and evaluates the modifier at t on obj, as the pipeline would.
  void Evaluate(TimeValue t, Object* obj) {
    ObjectState os(obj);
    ModContext mc;
    mod->ModifyObject(t, mc, &os, nullptr);
  }
  void Build(Object* obj) {
    mod->flags |= RECOMPUTE_INFLUENCES;
    mod->ReleaseInfluences();
    Evaluate(0, obj);
  }

  // Weight of bone b at point j; the table must be held.
  double Weight(int b, int j) const { return mod->weights->Row(b)[j]; }

  std::vector<INode*> Bones() const {
    std::vector<INode*> out;
    for (int i = 0; i < mod->bones.Count(); ++i) out.push_back(mod->bones[i]);
    return out;
  }

  host::Scene scene;
  OssivaneMod* mod;
};

}  // namespace testing_support
