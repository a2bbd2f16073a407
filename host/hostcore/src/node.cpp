// Transform controllers and scene nodes, with the node's pipeline and its cache.
//
// What invalidates a node's cache. The node references its controller, its object and its modifiers,
// so a change message from any of them reaches it through the reference graph, and from it the node's
// own dependents. A child's transform also depends on its parent's, which is no reference: a change of
// the parent's transform is passed down the hierarchy here, each descendant dropping its cache and
// telling its own dependents.

#include "hostcore/node.h"

#include <algorithm>
#include <new>
#include <utility>

#include "hostcore_testing/evaluations.h"
#include "sdk/debug.h"
#include "walk_counter.h"

namespace host {

namespace {

// Our own class identities for the keyed controller and the node (part B names the host's own classes).
constexpr Class_ID kTransformControllerClassID(CTRL_MATRIX3_CLASS_ID, 0x4B54);
constexpr Class_ID kNodeClassID(BASENODE_CLASS_ID, 0x4E44);

// ---------------------------------------------------------------------------------------------------
// Keyed tracks

const Point3& ValueOf(const PositionKey& k) { return k.v; }
const Quat& ValueOf(const RotationKey& k) { return k.q; }
const Point3& ValueOf(const ScaleKey& k) { return k.s; }

bool Same(const Point3& a, const Point3& b) { return a == b; }
// q and -q are the same rotation, and the shorter arc between them goes nowhere.
bool Same(const Quat& a, const Quat& b) { return a == b || (a.x == -b.x && a.y == -b.y && a.z == -b.z && a.w == -b.w); }

Point3 Blend(const Point3& a, const Point3& b, float u) { return a + (b - a) * u; }
Quat Blend(const Quat& a, const Quat& b, float u) { return Slerp(a, b, u); }

template <class K>
typename std::vector<K>::const_iterator FirstNotBefore(const std::vector<K>& keys, TimeValue t) {
  return std::lower_bound(keys.begin(), keys.end(), t, [](const K& k, TimeValue x) { return k.t < x; });
}

template <class K>
void InsertKey(std::vector<K>& keys, const K& key) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key.t, [](const K& k, TimeValue x) { return k.t < x; });
  if (it != keys.end() && it->t == key.t) {
    *it = key;
  } else {
    keys.insert(it, key);
  }
}

// The track's value at t, narrowing valid as node.h documents. At a key's own time the value holds
// towards each neighbour that carries the same value (and without end beyond the first or last key),
// so the two sides join.
template <class K, class V>
V Sample(const std::vector<K>& keys, TimeValue t, const V& none, Interval& valid) {
  const size_t n = keys.size();
  if (n == 0) return none;
  if (n == 1) return ValueOf(keys[0]);
  if (t < keys[0].t) {
    valid &= Interval(TIME_NegInfinity, keys[0].t);
    return ValueOf(keys[0]);
  }
  if (t > keys[n - 1].t) {
    valid &= Interval(keys[n - 1].t, TIME_PosInfinity);
    return ValueOf(keys[n - 1]);
  }
  const size_t i = static_cast<size_t>(FirstNotBefore(keys, t) - keys.begin());
  if (keys[i].t == t) {
    TimeValue s = t, e = t;
    if (i == 0) {
      s = TIME_NegInfinity;
    } else if (Same(ValueOf(keys[i - 1]), ValueOf(keys[i]))) {
      s = keys[i - 1].t;
    }
    if (i == n - 1) {
      e = TIME_PosInfinity;
    } else if (Same(ValueOf(keys[i]), ValueOf(keys[i + 1]))) {
      e = keys[i + 1].t;
    }
    valid &= Interval(s, e);
    return ValueOf(keys[i]);
  }
  const K& a = keys[i - 1];
  const K& b = keys[i];
  if (Same(ValueOf(a), ValueOf(b))) {
    valid &= Interval(a.t, b.t);
    return ValueOf(a);
  }
  valid &= Interval(t, t);
  // Differences of tick counts taken in double: keys may lie anywhere on the time line.
  const double u = (static_cast<double>(t) - a.t) / (static_cast<double>(b.t) - a.t);
  return Blend(ValueOf(a), ValueOf(b), static_cast<float>(u));
}

Matrix3 ComposeSRT(const Point3& s, const Quat& q, const Point3& p) {
  Matrix3 r;
  q.MakeMatrix(r);
  return ScaleMatrix(s) * r * TransMatrix(p);
}

// ---------------------------------------------------------------------------------------------------
// Hierarchy and ownership helpers

// Every node below n has moved with it: its cached result and whatever depends on it are out of date.
// Depth first, each node before its children and children in order, as a recursion would go; the
// stack is explicit, so a hierarchy of any depth stays off the call stack. A dependent may change the
// hierarchy while it is told, so each level reads its node's children afresh.
void DescendantsMoved(Node* n, Interval changeInt) {
  std::vector<std::pair<Node*, size_t>> stack{{n, 0}};
  uint64_t steps = 0;
  while (!stack.empty()) {
    auto& [at, next] = stack.back();
    if (next >= at->Children().size()) {
      stack.pop_back();
      continue;
    }
    Node* c = at->Children()[next++];
    ++steps;
    c->InvalidateCache();
    c->NotifyDependents(changeInt, PART_ALL, REFMSG_CHANGE);
    stack.emplace_back(c, 0);
  }
  CountWalkSteps(steps);
}

// Removes n from siblings. Looked for from the end: a scene going away, and a file's nodes linked in
// order, take the latest child first.
void Unlink(std::vector<Node*>& siblings, const Node* n) {
  for (size_t i = siblings.size(); i-- > 0;) {
    if (siblings[i] != n) continue;
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// A target nobody references any more belongs to nobody: it is deleted.
void DeleteIfUnreferenced(ReferenceTarget* t) {
  if (t != nullptr && t->NumDependents() == 0) t->DeleteThis();
}

// The nodes whose pipeline is running on this thread. A modifier that evaluates the node it is
// applied to (directly or through other nodes) would otherwise re-enter the evaluation that is
// changing the very object it reads; it gets the node's state as it stood before the evaluation.
thread_local std::vector<const Node*> evaluating;

class EvaluationScope {
 public:
  explicit EvaluationScope(const Node* n) { evaluating.push_back(n); }
  ~EvaluationScope() { evaluating.pop_back(); }
  EvaluationScope(const EvaluationScope&) = delete;
  EvaluationScope& operator=(const EvaluationScope&) = delete;
};

bool Evaluating(const Node* n) { return std::find(evaluating.begin(), evaluating.end(), n) != evaluating.end(); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TransformController

TransformController::TransformController() = default;
TransformController::~TransformController() = default;
SClass_ID TransformController::SuperClassID() { return CTRL_MATRIX3_CLASS_ID; }
Class_ID TransformController::ClassID() { return kTransformControllerClassID; }
RefResult TransformController::NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) { return REF_SUCCEED; }

void TransformController::SetPositionKey(TimeValue t, const Point3& p) {
  InsertKey(pos, PositionKey{t, p});
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void TransformController::SetRotationKey(TimeValue t, const Quat& q) {
  InsertKey(rot, RotationKey{t, q});
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void TransformController::SetScaleKey(TimeValue t, const Point3& s) {
  InsertKey(scl, ScaleKey{t, s});
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void TransformController::ClearKeys() {
  pos.clear();
  rot.clear();
  scl.clear();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

Matrix3 TransformController::GetValue(TimeValue t, Interval* valid) {
  Interval v = FOREVER;
  const Point3 p = Sample(pos, t, Point3(), v);
  const Quat q = Sample(rot, t, Quat(), v);
  const Point3 s = Sample(scl, t, Point3(1.0f, 1.0f, 1.0f), v);
  if (valid != nullptr) *valid &= v;
  return ComposeSRT(s, q, p);
}

// ---------------------------------------------------------------------------------------------------
// Node

// Without a controller (out of memory) the node simply stays where it is: at the identity.
Node::Node(const char* n) : name(n != nullptr ? n : "") {
  TransformController* c = new (std::nothrow) TransformController();
  if (c != nullptr && MakeRefByID(FOREVER, 0, c) != REF_SUCCEED) c->DeleteThis();
}

// A node deleted by its scene has already given up everything; one deleted on its own does it here,
// in the same order (see Scene::DeleteNode), so that no dependent is left holding it.
Node::~Node() {
  if (NumDependents() > 0) {
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED, NOTIFY_ALL, FALSE);
  }
  if (parent != nullptr) {
    Unlink(parent->children, this);
    parent = nullptr;
  }
  for (Node* c : children) {
    c->parent = nullptr;
    c->InvalidateCache();
  }
  children.clear();

  std::vector<ReferenceTarget*> held;
  for (int i = 0; i < NumRefs(); ++i) {
    ReferenceTarget* t = GetReference(i);
    if (t != nullptr && std::find(held.begin(), held.end(), t) == held.end()) held.push_back(t);
  }
  DeleteAllRefs();
  // Modifiers first: one of them may hold the object or the controller too.
  for (auto it = held.rbegin(); it != held.rend(); ++it) DeleteIfUnreferenced(*it);
  if (worldObject != nullptr) worldObject->DeleteThis();
}

const char* Node::GetName() { return name.c_str(); }

void Node::SetName(const char* n) { name = n != nullptr ? n : ""; }

// The local transform composed with each ancestor's, from the top down: the products are taken in
// the order of local * parent's world, so the bits are those of the transform defined that way, and
// the walk is a loop, for a chain of any depth. A node without a controller stands at the identity.
Matrix3 Node::GetNodeTM(TimeValue t, Interval* valid) {
  constexpr size_t kShallow = 32;
  Node* shallow[kShallow];
  std::vector<Node*> deep;
  size_t depth = 0;
  for (Node* a = this; a != nullptr; a = a->parent) {
    if (depth == kShallow) deep.assign(shallow, shallow + kShallow);
    if (depth < kShallow) {
      shallow[depth] = a;
    } else {
      deep.push_back(a);
    }
    ++depth;
  }
  Node* const* chain = depth <= kShallow ? shallow : deep.data();
  CountWalkSteps(depth);
  auto local = [&](Node* a) { return a->tmc != nullptr ? a->tmc->GetValue(t, valid) : Matrix3(); };
  Matrix3 world = local(chain[depth - 1]);
  for (size_t i = depth - 1; i-- > 0;) world = local(chain[i]) * world;
  return world;
}

Matrix3 Node::GetObjectTM(TimeValue t, Interval* valid) { return offset * GetNodeTM(t, valid); }

Object* Node::GetObjectRef() { return object; }
INode* Node::GetParentNode() { return parent; }
void Node::GetClassName(CStr& s) { s = "Node"; }
Class_ID Node::ClassID() { return kNodeClassID; }
int Node::NumRefs() { return 2 + static_cast<int>(mods.size()); }

RefTargetHandle Node::GetReference(int i) {
  if (i == 0) return tmc;
  if (i == 1) return object;
  if (i < 2 || static_cast<size_t>(i - 2) >= mods.size()) return nullptr;
  return mods[static_cast<size_t>(i - 2)];
}

// A modifier slot that is emptied keeps its place: the reference system walks the slots by index while
// it gives them up, and moving later modifiers down would hide one of them from it. Empty slots are
// skipped by the pipeline and removed where the node itself drops a modifier. A slot past the end (a
// scene file restoring its references) extends the pipeline.
void Node::SetReference(int i, RefTargetHandle rtarg) {
  if (i == 0) {
    tmc = dynamic_cast<TransformController*>(rtarg);
  } else if (i == 1) {
    object = dynamic_cast<Object*>(rtarg);
  } else if (i >= 2) {
    const size_t k = static_cast<size_t>(i - 2);
    if (k >= mods.size()) {
      if (rtarg == nullptr) return;
      mods.resize(k + 1, nullptr);
    }
    mods[k] = dynamic_cast<Modifier*>(rtarg);
  }
  InvalidateCache();
}

RefResult Node::NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID&, RefMessage message) {
  if (message == REFMSG_TARGET_DELETED) {
    if (hTarget != nullptr) {
      const bool moved = hTarget == tmc;
      if (hTarget == tmc) DeleteReference(0);
      if (hTarget == object) DeleteReference(1);
      for (size_t k = mods.size(); k-- > 0;) {
        if (mods[k] != hTarget) continue;
        DeleteReference(static_cast<int>(k) + 2);
        mods.erase(mods.begin() + static_cast<std::ptrdiff_t>(k));
      }
      if (moved) DescendantsMoved(this, changeInt);
    }
    // Passed on as it came, the message would tell this node's dependents that the node itself is
    // going; what they need to hear is that it changed.
    InvalidateCache();
    NotifyDependents(changeInt, PART_ALL, REFMSG_CHANGE);
    return REF_STOP;
  }
  if (message == REFMSG_CHANGE) {
    InvalidateCache();
    if (hTarget != nullptr && hTarget == tmc) DescendantsMoved(this, changeInt);
  }
  return REF_SUCCEED;
}

namespace {

// Whether p lies in the subtree of n (n itself included), so that linking n under p would close a
// loop. Two walks go step for step, up from p and down through n's subtree, and the first to finish
// answers: the check costs the smaller of p's depth and n's subtree, so that linking a new node under
// a deep one, or a node with a deep subtree under one near the top, is a step or two.
bool InSubtree(Node* p, Node* n) {
  Node* up = p;
  std::vector<std::pair<Node*, size_t>> down{{n, 0}};
  uint64_t steps = 0;
  bool found = false;
  for (;;) {
    ++steps;
    if (up == n) {
      found = true;
      break;
    }
    up = static_cast<Node*>(up->GetParentNode());
    if (up == nullptr) break;
    // One step down: the next node of the subtree in depth-first order.
    bool stepped = false;
    while (!down.empty() && !stepped) {
      auto& [at, next] = down.back();
      if (next >= at->Children().size()) {
        down.pop_back();
        continue;
      }
      Node* c = at->Children()[next++];
      if (c == p) {
        found = true;
        break;
      }
      down.emplace_back(c, 0);
      stepped = true;
    }
    if (found || down.empty()) break;
  }
  CountWalkSteps(steps);
  return found;
}

}  // namespace

// A parent below this node would close a loop in the hierarchy: that is refused as a caller's fault.
void Node::SetParent(Node* p) {
  if (p == parent) return;
  if (p != nullptr && InSubtree(p, this)) {
    assert1(__LINE__, __FILE__);
    return;
  }
  if (parent != nullptr) Unlink(parent->children, this);
  parent = p;
  if (p != nullptr) p->children.push_back(this);
  InvalidateCache();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  DescendantsMoved(this, FOREVER);
}

TransformController* Node::GetTMController() { return tmc; }

void Node::SetObjectOffset(const Point3& p, const Quat& r, const Point3& s) {
  offset = ComposeSRT(s, r, p);
  InvalidateCache();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

Matrix3 Node::GetObjectOffset() const { return offset; }

void Node::SetObject(Object* obj) {
  if (obj == object) return;
  Object* old = object;
  if (MakeRefByID(FOREVER, 1, obj) != REF_SUCCEED) return;
  DeleteIfUnreferenced(old);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void Node::AddWSModifier(Modifier* mod) {
  if (mod == nullptr) return;
  if (MakeRefByID(FOREVER, NumRefs(), mod) != REF_SUCCEED) return;
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

Modifier* Node::GetWSModifier(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= mods.size()) return nullptr;
  return mods[static_cast<size_t>(i)];
}

void Node::DeleteWSModifier(int i) {
  if (i < 0 || static_cast<size_t>(i) >= mods.size()) return;
  Modifier* m = mods[static_cast<size_t>(i)];
  DeleteReference(i + 2);
  mods.erase(mods.begin() + i);
  DeleteIfUnreferenced(m);
  InvalidateCache();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void Node::Hide(bool on) { hidden = on; }
void Node::Freeze(bool on) { frozen = on; }

// The state itself stays: a modifier may invalidate the node while the node's pipeline runs, and the
// state is what the pipeline hands out when it is re-entered.
void Node::InvalidateCache() {
  cached = false;
  cacheValid = NEVER;
}

Interval Node::CachedValidity() const { return cached ? cacheValid : NEVER; }

// Hidden nodes evaluate like any other: whoever asks (a modifier reading a bone) needs the result.
const ObjectState& Node::EvalWorldState(TimeValue t, BOOL) {
  if (cached && cacheValid.InInterval(t)) return state;
  if (Evaluating(this)) return state;
  const EvaluationScope scope(this);
  ++evaluations;
  cached = false;
  state = ObjectState(object);

  Interval valid = FOREVER;
  const Matrix3 objectTM = GetObjectTM(t, &valid);

  const bool modified =
      std::any_of(mods.begin(), mods.end(), [](Modifier* m) { return m != nullptr && m->IsEnabled(); });
  HostGeom* geom = modified && object != nullptr && object->IsDeformable() ? dynamic_cast<HostGeom*>(object) : nullptr;
  if (geom != nullptr && worldObject == nullptr) worldObject = new (std::nothrow) TriObject();

  if (geom == nullptr || worldObject == nullptr) {
    // Nothing a world-space modifier could work on: the base object is the result, in its own
    // coordinates.
    if (object != nullptr) {
      valid &= object->ChannelValidity(t, GEOM_CHAN_NUM);
      valid &= object->ChannelValidity(t, TOPO_CHAN_NUM);
    }
  } else {
    worldObject->mesh = geom->GetMesh(t);
    for (Point3& p : worldObject->mesh.verts) p = p * objectTM;
    worldObject->SetChannelValidity(GEOM_CHAN_NUM, FOREVER & valid & object->ChannelValidity(t, GEOM_CHAN_NUM));
    worldObject->SetChannelValidity(TOPO_CHAN_NUM, object->ChannelValidity(t, TOPO_CHAN_NUM));

    // A modifier may change the pipeline while it runs; only modifiers still applied are called.
    const std::vector<Modifier*> pipeline = mods;
    ObjectState os(worldObject);
    for (Modifier* m : pipeline) {
      if (m == nullptr || std::find(mods.begin(), mods.end(), m) == mods.end() || !m->IsEnabled()) continue;
      ModContext mc;
      m->ModifyObject(t, mc, &os, this);
      if (os.obj == nullptr) break;
    }
    valid = os.obj != nullptr ? os.obj->ChannelValidity(t, GEOM_CHAN_NUM) : NEVER;
    state = os;
  }

  cacheValid = valid;
  cacheTime = t;
  cached = true;
  return state;
}

// The records of a node that only tests read (hostcore_testing): a friend of Node's.
struct NodeRecords {
  static int Evaluations(const Node& node) { return node.evaluations; }
};

int EvaluationCount(const Node& node) { return NodeRecords::Evaluations(node); }

}  // namespace host
