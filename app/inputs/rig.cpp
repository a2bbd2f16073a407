/*
 * Builds a described scene in the host, puts a world-space modifier on its skin and gives it bones
 * by working its panel. BuildRig makes the nodes in the description's order, lets AssignBones
 * press the button and answer the dialog, then asks FindRig which nodes the modifier really
 * references. FindRig needs only a scene, so it works equally on one that was loaded. The KeySpan
 * functions reduce key times, from a scene or a description, to a range of whole frames through
 * one shared helper.
 */
#include "inputs/rig.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "hostcore/edit_panel.h"
#include "inputs/transforms.h"
#include "sdk/win32.h"

namespace app {

namespace {
// The control id of the "Assign Ossivane" button on the modifier's page, as its dialog template
// gives it; the host knows the page only through its controls.
constexpr int kAssignButton = 1000;

// Null means either that no object was asked for or that the host could not make one; BuildRig
// tells them apart by the kind. The caller owns the object until a node takes it.
Object* MakeObject(const ObjectDesc& o) {
  switch (o.kind) {
    case ObjectKind::None: return nullptr;
    case ObjectKind::MeshFile: return new host::TriObject(o.mesh);
    case ObjectKind::Tube: return new host::TriObject(host::MakeTube(o.size[0], o.size[1], o.count[0], o.count[1]));
    case ObjectKind::Grid: return new host::TriObject(host::MakeGrid(o.size[0], o.size[1], o.count[0], o.count[1]));
    case ObjectKind::UVSphere: return new host::TriObject(host::MakeUVSphere(o.size[0], o.count[0], o.count[1]));
    case ObjectKind::Sphere: return host::CreateSphere(o.size[0], o.count[0]);
    case ObjectKind::GeoSphere: return host::CreateGeoSphere(o.size[0], o.count[0]);
    case ObjectKind::Cylinder: return host::CreateCylinder(o.size[0], o.size[1], o.count[0]);
    case ObjectKind::Box: return host::CreateBox(o.size[0], o.size[1], o.size[2]);
    case ObjectKind::Light: return host::CreateLight();
    case ObjectKind::Camera: return host::CreateCamera();
  }
  return nullptr;
}
}  // namespace

// The loader is constructed from directory, so directory must stay declared before it in the
// class.
PluginSet::PluginSet(const std::string& folder) { loader.LoadFolder(folder); }

// The name must match exactly, case included, and the first match wins. The entry is looked up
// again by class id so that the pointer returned does not hang on the list being walked.
const host::ClassEntry* PluginSet::FindModifier(const std::string& className) const {
  for (const host::ClassEntry& e : directory.List())
    if (e.desc->SuperClassID() == WSM_CLASS_ID && className == e.desc->ClassName())
      return directory.Find(WSM_CLASS_ID, e.desc->ClassID());
  return nullptr;
}

std::string PluginSet::ModifierNames() const {
  std::string names;
  for (const host::ClassEntry& e : directory.List())
    if (e.desc->SuperClassID() == WSM_CLASS_ID) names += std::string(names.empty() ? "" : ", ") + e.desc->ClassName();
  return names.empty() ? "none" : names;
}

bool AssignBones(host::Scene& scene, Modifier& modifier, const std::string& className,
                 const std::vector<std::string>& names, std::string& error) {
  host::EditPanel panel(scene);
  panel.SetTime(0);
  // Each way out from here must call EndEditParams while the panel still exists.
  modifier.BeginEditParams(&panel, 0, nullptr);
  const std::vector<HWND> pages = panel.Pages();
  // The button is sought on the last page only; a modifier that adds pages after it would not be
  // found to have one.
  HWND button = pages.empty() ? nullptr : GetDlgItem(pages.back(), kAssignButton);
  if (button == nullptr) {
    modifier.EndEditParams(&panel, 0, nullptr);
    error = std::string("the panel of \"") + className + "\" has no assign button";
    return false;
  }
  // The answer has to be waiting before the click, because the press is what opens the dialog.
  host::PickAnswer answer;
  answer.names = names;
  panel.QueuePick(answer);
  host::ClickButton(button);
  modifier.EndEditParams(&panel, 0, nullptr);

  const std::vector<host::PickRecord>& picks = panel.Picks();
  // No record means the press opened nothing; more than one means a dialog beyond the single
  // answer queued.
  if (picks.size() != 1) {
    error = "pressing the assign button opened " + std::to_string(picks.size()) + " select-by-name dialogs, not one";
    return false;
  }
  if (!picks[0].error.empty() || !picks[0].confirmed) {
    error = "the select-by-name dialog could not pick the bones: " +
            (picks[0].error.empty() ? std::string("it was cancelled") : picks[0].error);
    return false;
  }
  return true;
}

bool BuildRig(const SceneDescription& desc, const host::ClassEntry& entry, host::Scene& scene, Rig& rig,
              std::string& error) {
  std::map<std::string, host::Node*> byName;
  for (const NodeDesc& n : desc.nodes) {
    // The host answers a lack of room with no object or no node.
    Object* object = MakeObject(n.object);
    // A node of kind None is made without an object. When an object was wanted but is missing,
    // CreateNode is skipped, so both failures end in the branch below.
    const bool wanted = n.object.kind != ObjectKind::None;
    host::Node* node = wanted && object == nullptr ? nullptr : scene.CreateNode(n.name.c_str(), object);
    if (node == nullptr) {
      // No node took the object, so it is still ours to delete.
      if (object != nullptr) object->DeleteThis();
      error = "out of memory while building the scene: the host could not make the node \"" + n.name + "\"";
      return false;
    }
    // Names must be unique and parents listed first: looking up a parent not yet built would
    // insert a null node and pass that to SetParent.
    byName[n.name] = node;
    // Parents were placed before their children.
    if (!n.parent.empty()) node->SetParent(byName[n.parent]);
    if (node->GetTMController() != nullptr) SetKeys(n, *node->GetTMController());
  }
  rig = Rig{};
  // The description must name one of its own nodes here, as the skin is used below without a null
  // test.
  rig.skin = byName[desc.modifier.node];
  for (const NodeDesc& n : desc.nodes)
    if (n.name == desc.modifier.node) rig.asset = n.object.asset;
  ReferenceTarget* made = static_cast<ReferenceTarget*>(entry.desc->Create(FALSE));
  // The class is checked before the cast to Modifier, which is unchecked itself.
  if (made == nullptr || made->SuperClassID() != WSM_CLASS_ID) {
    error = std::string("the class \"") + entry.desc->ClassName() + "\" did not create a world-space modifier";
    return false;
  }
  rig.modifier = static_cast<Modifier*>(made);
  rig.skin->AddWSModifier(rig.modifier);

  if (!AssignBones(scene, *rig.modifier, entry.desc->ClassName(), desc.modifier.bones, error)) return false;
  // A separate Rig, because FindRig resets the one it is given and would lose the asset. It takes
  // the first modifier in the scene, which is why the scene must start out empty.
  Rig found;
  if (!FindRig(scene, found, error)) return false;
  rig.bones = found.bones;
  return true;
}

bool FindRig(host::Scene& scene, Rig& rig, std::string& error) {
  rig = Rig{};
  // A pipeline may hold empty slots (a modifier that was removed keeps its place for a while).
  for (int i = 0; i < scene.NumNodes() && rig.skin == nullptr; ++i) {
    host::Node* n = scene.GetNode(i);
    for (int m = 0; m < n->NumWSModifiers() && rig.modifier == nullptr; ++m) rig.modifier = n->GetWSModifier(m);
    if (rig.modifier != nullptr) rig.skin = n;
  }
  // The skin is set only along with a modifier, so past this test both are there.
  if (rig.skin == nullptr) {
    error = "no node of the scene has a world-space modifier";
    return false;
  }
  // The host knows a modifier's bones the way it knows any plug-in's dependencies: by its references,
  // those that are nodes of this scene.
  std::unordered_set<ReferenceTarget*> inScene;
  for (int i = 0; i < scene.NumNodes(); ++i) inScene.insert(scene.GetNode(i));
  // References keep their order, and a node referenced twice is listed twice. Being in the scene's
  // own set is also what makes the cast to host::Node valid. Finding no bones is still a success.
  for (int r = 0; r < rig.modifier->NumRefs(); ++r) {
    ReferenceTarget* t = rig.modifier->GetReference(r);
    if (t == nullptr || t->SuperClassID() != BASENODE_CLASS_ID || inScene.count(t) == 0) continue;
    rig.bones.push_back(static_cast<host::Node*>(t));
  }
  return true;
}

namespace {

// Tracks the earliest and latest of the key times seen.
struct TimeSpan {
  // Until a time is seen both ends are 0, which gives frame 0 alone. The first time replaces them:
  // keys at 4800 and 9600 must not give a span starting at 0.
  bool any = false;
  TimeValue lo = 0, hi = 0;
  void See(TimeValue t) {
    lo = any ? std::min(lo, t) : t;
    hi = any ? std::max(hi, t) : t;
    any = true;
  }
  FrameRange Frames() const {
    FrameRange r;
    // A scene file may hold keys at any tick; only frames whose ticks fit are sampled.
    const double limit = kMaxFrame;
    // Rounded outwards so that keys between frames are covered: if a frame had 160 ticks, keys at
    // 200 and 500 (1.25 and 3.125) would give frames 1 to 4. Floor also takes -1.25 to -2, where
    // integer division would stop at -1. Clamping comes before the cast, as an int cannot hold
    // every double.
    r.first = static_cast<int>(std::clamp(std::floor(static_cast<double>(lo) / TICKS_PER_FRAME), -limit, limit));
    r.last = static_cast<int>(std::clamp(std::ceil(static_cast<double>(hi) / TICKS_PER_FRAME), -limit, limit));
    r.step = 1;
    // A span that is too long loses its end, not its start: with a limit of 100, a range from 10
    // would stop at 109.
    if (r.Count() > kMaxSampledFrames) r.last = r.first + kMaxSampledFrames - 1;
    return r;
  }
};

}  // namespace

FrameRange KeySpan(const host::Scene& scene) {
  TimeSpan span;
  for (int i = 0; i < scene.NumNodes(); ++i) {
    // A node without a controller stands still: it has no keys to span.
    host::TransformController* c = scene.GetNode(i)->GetTMController();
    if (c == nullptr) continue;
    // The three tracks are keyed separately, so any of them may hold the earliest or latest time.
    for (const host::PositionKey& k : c->PositionKeys()) span.See(k.t);
    for (const host::RotationKey& k : c->RotationKeys()) span.See(k.t);
    for (const host::ScaleKey& k : c->ScaleKeys()) span.See(k.t);
  }
  return span.Frames();
}

FrameRange KeySpan(const SceneDescription& desc) {
  // The same helper as for a scene, so rounding and limits agree between the two.
  TimeSpan span;
  for (const NodeDesc& n : desc.nodes)
    for (const KeyDesc& k : n.keys) span.See(k.t);
  return span.Frames();
}

}  // namespace app
