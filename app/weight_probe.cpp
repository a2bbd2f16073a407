#include "weight_probe.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace app {

namespace {

// Probe times, in ticks: nothing moves at kStill; bone j moves at TimeOf(j) only, its keys on the ticks
// either side holding it still.
constexpr TimeValue kStill = 1;
TimeValue TimeOf(size_t j) { return static_cast<TimeValue>(2 * (j + 1)); }

bool ReadPoints(host::Node& skin, TimeValue t, std::vector<Point3>& out) {
  const ObjectState& os = skin.EvalWorldState(t);
  if (os.obj == nullptr) return false;
  const int n = os.obj->NumPoints();
  out.resize(static_cast<size_t>(n));
  if (const Point3* p = os.obj->GetPointArray()) {
    std::copy(p, p + n, out.begin());
  } else {
    for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = os.obj->GetPoint(i);
  }
  return true;
}

// A name not yet taken in the probe scene, so that the select-by-name dialog picks the node meant.
std::string Unique(const std::string& name, std::set<std::string>& taken) {
  std::string n = name;
  for (int k = 2; taken.count(n) > 0; ++k) n = name + " (" + std::to_string(k) + ")";
  taken.insert(n);
  return n;
}

// The probe's translation: a power of two no smaller than the skin's extent from the origin, where the
// module measures from (the skin's points at time 0, in world space), so that the offsets read back
// divide by it exactly.
float ProbeStep(const host::Mesh& mesh, const Matrix3& skinTM) {
  float reach = 1.0f;
  for (const Point3& p : mesh.verts) {
    const Point3 w = p * skinTM;
    reach = std::max({reach, std::fabs(w.x), std::fabs(w.y), std::fabs(w.z)});
  }
  return std::exp2(std::ceil(std::log2(reach)));
}

// The bones with geometry placed in the probe, each standing still but at its own probe time, where it
// is moved by step along x. probes: each rig bone's probe node (none for a bone without geometry);
// names: the probe bones' names, in the rig's order.
bool PlaceBones(const Rig& rig, float step, host::Scene& probe, std::set<std::string>& taken,
                std::vector<host::Node*>& probes, std::vector<std::string>& names, std::string& error) {
  probes.assign(rig.bones.size(), nullptr);
  for (size_t b = 0; b < rig.bones.size(); ++b) {
    host::Node* real = rig.bones[b];
    if (real->NumWSModifiers() > 0) {
      error = std::string("the bone \"") + real->GetName() + "\" is deformed by a modifier of its own";
      return false;
    }
    Object* obj = real->GetObjectRef();
    if (obj == nullptr || obj->SuperClassID() != GEOMOBJECT_CLASS_ID) continue;
    host::Node* n = probe.CreateNode(Unique(real->GetName(), taken).c_str(), obj);
    n->SetObjectOffset(real->GetObjectTM(0));
    if (!(n->GetObjectTM(0) == real->GetObjectTM(0))) {
      error = std::string("the bone \"") + real->GetName() + "\" cannot be placed where it stands at frame 0";
      return false;
    }
    host::TransformController& keys = *n->GetTMController();
    const TimeValue t = TimeOf(names.size());
    keys.SetPositionKey(0, Point3());
    keys.SetPositionKey(t - 1, Point3());
    keys.SetPositionKey(t, Point3(step, 0.0f, 0.0f));
    keys.SetPositionKey(t + 1, Point3());
    probes[b] = n;
    names.emplace_back(n->GetName());
  }
  return true;
}

// A new modifier of the class on the probe skin, given the probe bones through its panel.
bool ApplyModifier(host::Scene& probe, host::Node& skin, const host::ClassEntry& modifierClass,
                   const std::vector<std::string>& names, std::string& error) {
  ReferenceTarget* made = static_cast<ReferenceTarget*>(modifierClass.desc->Create(FALSE));
  if (made == nullptr || made->SuperClassID() != WSM_CLASS_ID) {
    error = std::string("the class \"") + modifierClass.desc->ClassName() + "\" did not create a world-space modifier";
    return false;
  }
  skin.AddWSModifier(static_cast<Modifier*>(made));
  return AssignBones(probe, *static_cast<Modifier*>(made), modifierClass.desc->ClassName(), names, error);
}

// Each probe bone's weights, its row of w, read from how far its probe time moves the skin's points.
bool ReadWeights(host::Node& skin, const std::vector<host::Node*>& probes, float step, BoneWeights& w,
                 std::string& error) {
  std::vector<Point3> still, moved;
  if (!ReadPoints(skin, kStill, still) || still.size() != w.points) {
    error = "the probe's pipeline gave no points, or not the skin's";
    return false;
  }
  size_t j = 0;
  for (size_t b = 0; b < probes.size(); ++b) {
    if (probes[b] == nullptr) continue;
    if (!ReadPoints(skin, TimeOf(j++), moved) || moved.size() != still.size()) {
      error = "the probe's pipeline gave no points, or not the skin's";
      return false;
    }
    float* row = &w.values[b * w.points];
    for (size_t i = 0; i < still.size(); ++i) {
      const Point3 d = moved[i] - still[i];
      // One bone translated along x moves a point along x by its weight, and nowhere else; anything
      // else means the points do not follow a weighted blend of the bones and have no weights to read.
      const float tolerance = 1e-3f * step;
      if (!std::isfinite(d.x) || std::fabs(d.y) > tolerance || std::fabs(d.z) > tolerance) {
        error = "point " + std::to_string(i) + " does not follow a weighted blend of the bones' motions";
        return false;
      }
      row[i] = d.x / step;
    }
  }
  return true;
}

}  // namespace

bool ProbeWeights(const Rig& rig, const host::ClassEntry& modifierClass, BoneWeights& out, std::string& error) {
  Object* skinObject = rig.skin->GetObjectRef();
  auto* geom = dynamic_cast<host::HostGeom*>(skinObject);
  if (geom == nullptr) {
    error = std::string("the node \"") + rig.skin->GetName() + "\" holds no host mesh";
    return false;
  }

  host::Scene probe;
  std::set<std::string> taken;
  host::Node* skin = probe.CreateNode(Unique(rig.skin->GetName(), taken).c_str(), skinObject);
  skin->SetObjectOffset(rig.skin->GetObjectTM(0));
  const host::Mesh& mesh = geom->GetMesh(0);
  const float step = ProbeStep(mesh, rig.skin->GetObjectTM(0));
  std::vector<host::Node*> probes;
  std::vector<std::string> names;
  if (!PlaceBones(rig, step, probe, taken, probes, names, error)) return false;

  BoneWeights w;
  w.bones = static_cast<int>(rig.bones.size());
  w.points = mesh.verts.size();
  w.values.assign(static_cast<size_t>(w.bones) * w.points, 0.0f);
  w.missing.clear();
  // Without a bone to measure there is nothing to ask the module: no bone weighs anything.
  if (!names.empty() &&
      (!ApplyModifier(probe, *skin, modifierClass, names, error) || !ReadWeights(*skin, probes, step, w, error)))
    return false;
  out = std::move(w);
  return true;
}

}  // namespace app
