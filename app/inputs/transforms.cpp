#include "inputs/transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "hostcore/scene.h"

namespace app {

void SetKeys(const NodeDesc& node, host::TransformController& controller) {
  for (const KeyDesc& k : node.keys) {
    if (k.position) controller.SetPositionKey(k.t, *k.position);
    if (k.rotation) controller.SetRotationKey(k.t, *k.rotation);
    if (k.scale) controller.SetScaleKey(k.t, *k.scale);
  }
}

namespace {

// The bones are assigned at frame 0: where they stand then is the rest pose.
constexpr TimeValue kRest = 0;

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool LinearFinite(const Matrix3& m) { return Finite(m[0]) && Finite(m[1]) && Finite(m[2]); }
bool Finite(const Matrix3& m) { return LinearFinite(m) && Finite(m[3]); }
// The host's inverse answers a singular matrix with NaN, and one too close to singular overflows.
bool Invertible(const Matrix3& m) { return Finite(Inverse(m)); }

bool HasGeometry(ObjectKind k) { return k != ObjectKind::None && k != ObjectKind::Light && k != ObjectKind::Camera; }

std::string FrameText(TimeValue t) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(t) / TICKS_PER_FRAME);
  return text;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

struct Box {
  Point3 lo, hi;
};

// A box holding every point of the object, in its own coordinates: the extents the generators of
// hostcore/mesh.h give each kind (their points are rounded from double, never past these), or the
// points of a mesh file.
Box Bounds(const ObjectDesc& o) {
  const float* s = o.size;
  switch (o.kind) {
    case ObjectKind::MeshFile: {
      Box b{o.mesh.verts.empty() ? Point3() : o.mesh.verts[0], o.mesh.verts.empty() ? Point3() : o.mesh.verts[0]};
      for (const Point3& p : o.mesh.verts)
        for (int c = 0; c < 3; ++c) {
          b.lo[c] = std::min(b.lo[c], p[c]);
          b.hi[c] = std::max(b.hi[c], p[c]);
        }
      return b;
    }
    case ObjectKind::Tube:
    case ObjectKind::Cylinder: return Box{Point3(-s[0], -s[0], 0.0f), Point3(s[0], s[0], s[1])};
    case ObjectKind::Grid: return Box{Point3(-s[0] / 2, -s[1] / 2, 0.0f), Point3(s[0] / 2, s[1] / 2, 0.0f)};
    case ObjectKind::UVSphere:
    case ObjectKind::Sphere:
    case ObjectKind::GeoSphere: return Box{Point3(-s[0], -s[0], -s[0]), Point3(s[0], s[0], s[0])};
    case ObjectKind::Box: return Box{Point3(-s[1] / 2, -s[0] / 2, 0.0f), Point3(s[1] / 2, s[0] / 2, s[2])};
    default: return Box{};
  }
}

// The box's corners through m, and the box they span; false when a corner is not finite. Each
// component of the host's p * m is a chain of roundings of products and sums, monotonic in each of
// p's coordinates, so every point of b lands inside the corners' box, and is finite when they are.
bool Through(const Box& b, const Matrix3& m, Box& out) {
  for (int k = 0; k < 8; ++k) {
    const Point3 corner((k & 1) ? b.hi.x : b.lo.x, (k & 2) ? b.hi.y : b.lo.y, (k & 4) ? b.hi.z : b.lo.z);
    const Point3 p = corner * m;
    if (!Finite(p)) return false;
    for (int c = 0; c < 3; ++c) {
      out.lo[c] = k == 0 ? p[c] : std::min(out.lo[c], p[c]);
      out.hi[c] = k == 0 ? p[c] : std::max(out.hi[c], p[c]);
    }
  }
  return true;
}

enum class Track { Position, Rotation, Scale, Any };

bool Sets(const KeyDesc& k, Track track) {
  switch (track) {
    case Track::Position: return k.position.has_value();
    case Track::Rotation: return k.rotation.has_value();
    case Track::Scale: return k.scale.has_value();
    case Track::Any: return true;
  }
  return false;
}

bool HasTrack(const NodeDesc& n, Track track) {
  return std::any_of(n.keys.begin(), n.keys.end(), [&](const KeyDesc& k) { return Sets(k, track); });
}

// The JSON path of the key whose value of track holds at t: the track's key at t, else the last one
// before it, else its first. The node's own path when the track has no key.
std::string KeyPath(const NodeDesc& n, Track track, TimeValue t) {
  int held = -1, first = -1;
  for (size_t i = 0; i < n.keys.size(); ++i) {
    const KeyDesc& k = n.keys[i];
    if (!Sets(k, track)) continue;
    const int at = static_cast<int>(i);
    if (k.t <= t && (held < 0 || k.t > n.keys[static_cast<size_t>(held)].t)) held = at;
    if (first < 0 || k.t < n.keys[static_cast<size_t>(first)].t) first = at;
  }
  const int key = held >= 0 ? held : first;
  std::string path = "nodes[" + std::to_string(n.index) + "]";
  if (key < 0) return path;
  static const char* const kField[] = {".position", ".rotation", ".scale", ""};
  return path + ".keys[" + std::to_string(key) + "]" + kField[static_cast<int>(track)];
}

// The described nodes built with their transforms alone, exactly as the rig is built, and checked.
class Checker {
 public:
  Checker(const SceneDescription& desc, DescriptionError& error) : desc(desc), error(error) {
    std::map<std::string, size_t> byName;
    for (size_t k = 0; k < desc.nodes.size(); ++k) {
      const NodeDesc& n = desc.nodes[k];
      host::Node* node = scene.CreateNode(n.name.c_str(), nullptr);
      // Parents come before their children.
      if (!n.parent.empty()) {
        const size_t p = byName.at(n.parent);
        node->SetParent(nodes[p]);
        parentOf.push_back(static_cast<int>(p));
      } else {
        parentOf.push_back(-1);
      }
      if (node->GetTMController() != nullptr) SetKeys(n, *node->GetTMController());
      byName[n.name] = k;
      nodes.push_back(node);
    }
    skin = byName.at(desc.modifier.node);
    for (const std::string& b : desc.modifier.bones)
      if (HasGeometry(desc.nodes[byName.at(b)].object.kind)) bones.push_back(byName.at(b));
  }

  bool Check() {
    // The module measures and inverts each bone where it stands at frame 0.
    for (size_t b : bones) {
      if (!WorldFinite(b, kRest, "the bone")) return false;
      if (!RestInvertible(b)) return false;
    }
    std::vector<Matrix3> restInverse;
    for (size_t b : bones) restInverse.push_back(Inverse(nodes[b]->GetNodeTM(kRest)));
    const Box object = Bounds(desc.nodes[skin].object);
    for (TimeValue t : Times()) {
      if (!WorldFinite(skin, t, "the node")) return false;
      Box world;
      if (!Through(object, nodes[skin]->GetObjectTM(t), world))
        return Fail(NearestKey(skin, t), "the points of " + Quoted(Name(skin)) + " are not finite at frame " +
                                             FrameText(t) + " once placed by its transform");
      for (size_t i = 0; i < bones.size(); ++i) {
        const size_t b = bones[i];
        if (!WorldFinite(b, t, "the bone")) return false;
        // What the module applies to the points: the bone's motion from its rest pose.
        const Matrix3 motion = restInverse[i] * nodes[b]->GetNodeTM(t);
        Box moved;
        if (!Finite(motion))
          return Fail(NearestKey(b, t), "the bone " + Quoted(Name(b)) + " moves too far from its rest pose at frame " +
                                            FrameText(t) + " for single precision");
        if (!Through(world, motion, moved))
          return Fail(NearestKey(b, t), "the motion of the bone " + Quoted(Name(b)) + " at frame " + FrameText(t) +
                                            " takes the points of " + Quoted(Name(skin)) + " past single precision");
      }
    }
    return true;
  }

 private:
  const std::string& Name(size_t k) const { return desc.nodes[k].name; }

  // k's transform relative to its parent.
  Matrix3 Local(size_t k, TimeValue t) const {
    host::TransformController* c = nodes[k]->GetTMController();
    return c != nullptr ? c->GetValue(t, nullptr) : Matrix3();
  }

  // k and its ancestors, the top one first.
  std::vector<size_t> Chain(size_t k) const {
    std::vector<size_t> chain;
    for (int at = static_cast<int>(k); at >= 0; at = parentOf[static_cast<size_t>(at)])
      chain.push_back(static_cast<size_t>(at));
    std::reverse(chain.begin(), chain.end());
    return chain;
  }

  // Frame 0 and every key time of the skin, the bones and their ancestors, in order.
  std::set<TimeValue> Times() const {
    std::set<TimeValue> times{kRest};
    std::vector<size_t> ends = bones;
    ends.push_back(skin);
    for (size_t e : ends)
      for (size_t k : Chain(e))
        for (const KeyDesc& key : desc.nodes[k].keys) times.insert(key.t);
    return times;
  }

  // How the culprit c stands to the node k whose transform is at fault.
  std::string Relation(size_t k, size_t c) const {
    return std::string(static_cast<int>(c) == parentOf[k] ? "its parent " : "its ancestor ") + Quoted(Name(c));
  }

  // The key nearest to k on its chain that holds at t: the place to look when k moves too far.
  std::string NearestKey(size_t k, TimeValue t) const {
    const std::vector<size_t> chain = Chain(k);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if (!desc.nodes[*it].keys.empty()) return KeyPath(desc.nodes[*it], Track::Any, t);
    return "nodes[" + std::to_string(desc.nodes[k].index) + "]";
  }

  // k's world transform at t is finite. Each node's world transform is its local one composed with
  // its parent's, so the first node down the chain whose transform is not finite is the one whose
  // own key overflows: its position when only the translation is lost, else its scale (or its
  // rotation, turning a parent's scale that is near the limit).
  bool WorldFinite(size_t k, TimeValue t, const char* what) {
    if (Finite(nodes[k]->GetNodeTM(t))) return true;
    size_t c = k;
    for (size_t n : Chain(k))
      if (!Finite(nodes[n]->GetNodeTM(t))) {
        c = n;
        break;
      }
    const NodeDesc& cd = desc.nodes[c];
    Track track = Track::Position;
    if (!LinearFinite(nodes[c]->GetNodeTM(t)))
      track = HasTrack(cd, Track::Scale) || !HasTrack(cd, Track::Rotation) ? Track::Scale : Track::Rotation;
    static const char* const kField[] = {"position", "rotation", "scale"};
    const std::string field = kField[static_cast<int>(track)];
    const std::string owner = c == k ? "its " + field : "the " + field + " of " + Relation(k, c);
    // Keys hold finite values, so a local transform that is not finite was interpolated between two
    // keys whose difference overflows.
    std::string how = " overflows single precision";
    if (!Finite(Local(c, t))) {
      how += " between " + std::string(c == k ? "its" : "the") + " keys";
    } else if (parentOf[c] >= 0) {
      how += c == k ? " once composed with its parents" : " once composed with the parents of " + Quoted(cd.name);
    }
    return Fail(KeyPath(cd, track, t), std::string(what) + " " + Quoted(Name(k)) + " is not finite at frame " +
                                           FrameText(t) + ": " + owner + how);
  }

  // Bone b's rest transform can be inverted. Rotations cannot make a transform singular, so the
  // first node down the chain whose transform is singular holds the scale to blame.
  bool RestInvertible(size_t b) {
    if (Invertible(nodes[b]->GetNodeTM(kRest))) return true;
    size_t c = b;
    for (size_t n : Chain(b))
      if (!Invertible(nodes[n]->GetNodeTM(kRest))) {
        c = n;
        break;
      }
    const Matrix3 local = Local(c, kRest);
    // A scale of 0 on an axis leaves that row of the linear part all zero, whatever the rotation.
    std::string axes;
    for (int r = 0; r < 3; ++r)
      if (local[r] == Point3()) axes += std::string(axes.empty() ? "" : " and ") + "xyz"[r];
    std::string why;
    if (!axes.empty()) {
      why = (c == b ? "" : Relation(b, c) + " has ") + "scale 0 on " + axes;
    } else {
      why = (c == b ? "its scale" : "the scale of " + Relation(b, c)) + " is too small to invert in single precision";
      if (Invertible(local))
        why += c == b ? " once composed with its parents" : " once composed with the parents of " + Quoted(Name(c));
    }
    return Fail(KeyPath(desc.nodes[c], Track::Scale, kRest),
                "the bone " + Quoted(Name(b)) + " has a singular rest transform at frame 0 (" + why + ")");
  }

  bool Fail(const std::string& where, const std::string& what) {
    error.where = where;
    error.what = what;
    return false;
  }

  const SceneDescription& desc;
  DescriptionError& error;
  host::Scene scene;
  std::vector<host::Node*> nodes;  // nodes[k] is built from desc.nodes[k]
  std::vector<int> parentOf;       // the index of each node's parent, -1 at the top level
  size_t skin = 0;
  std::vector<size_t> bones;  // those with geometry
};

}  // namespace

bool CheckTransforms(const SceneDescription& desc, DescriptionError& error) {
  Checker checker(desc, error);
  return checker.Check();
}

}  // namespace app
