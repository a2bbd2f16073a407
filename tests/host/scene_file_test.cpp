// Scene files: scenes that come back as they were saved, plug-in records and their references,
// classes no module provides, damaged files that are refused without touching the scene, saves that
// fail without touching the previous file, and scene files staged with a set of other files.
//
// A scene is compared through the public API only, as a text that holds every float as its bits:
// names, hierarchy, flags, object offsets, keys, objects and their parameters, modifiers, and the
// object transforms and evaluated points at several times. Two scenes are the same when their texts
// are. The test plug-in class is a world-space modifier defined here, filed in a class directory of
// the test's own.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostcore/chunk_stream.h"
#include "hostcore/class_directory.h"
#include "hostcore/mesh.h"
#include "hostcore/scene.h"
#include "hostcore/scene_file.h"
#include "hostcore/staged_files.h"
#include "sdk/iosave.h"
#include "sdk/modifier.h"
#include "support/owned.h"
#include "support/scene_chunks.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

using host::Node;
using host::Scene;
using host::SceneFileResult;
using Bytes = std::vector<unsigned char>;

namespace {

// ---------------------------------------------------------------------------------------------------
// The test's plug-in class

constexpr Class_ID kTaggerClassID(0x51A6E001, 0x0000C0DE);
// The same modifier under a class id that the loading directory may lack.
constexpr Class_ID kGhostClassID(0x6A05D1F2, 0x1B2C3D4E);
constexpr USHORT kTagChunk = 0x0A01;

enum class SaveMode { Normal, Fail, Malformed, Short };

void PutU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t GetU32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Lifts the points it modifies by `lift` along z, and moves them by a quarter of the position of every
// node it references, so that its result depends on its record, its references and the time. It owns
// the objects other than nodes that only it references, as a node owns its object.
class Tagger : public WSModifier {
 public:
  explicit Tagger(Class_ID id) : cid(id) { ++alive; }
  ~Tagger() override {
    --alive;
    const std::vector<RefTargetHandle> held = slots;
    DeleteAllRefsFromMe();
    for (RefTargetHandle t : held)
      if (t != nullptr && dynamic_cast<INode*>(t) == nullptr && t->NumDependents() == 0) t->DeleteThis();
  }

  Class_ID ClassID() override { return cid; }
  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  void GetClassName(CStr& s) override { s = "Tagger"; }

  int NumRefs() override { return static_cast<int>(slots.size()); }
  RefTargetHandle GetReference(int i) override {
    return i >= 0 && i < NumRefs() ? slots[static_cast<size_t>(i)] : nullptr;
  }
  void SetReference(int i, RefTargetHandle t) override {
    if (i < 0) return;
    if (static_cast<size_t>(i) >= slots.size()) slots.resize(static_cast<size_t>(i) + 1, nullptr);
    slots[static_cast<size_t>(i)] = t;
    setCalls.push_back(i);
  }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override { return REF_SUCCEED; }

  IOResult Save(ISave* s) override {
    unsigned char field[8];
    PutU32(field, Bits(lift));
    PutU32(field + 4, static_cast<uint32_t>(slots.size()));
    ULONG n = 0;
    switch (saveMode) {
      case SaveMode::Fail:
        return IO_ERROR;
      case SaveMode::Malformed:
        s->Write(field, 8, &n);  // outside any chunk: the stream refuses it
        return IO_OK;
      case SaveMode::Short:
        s->BeginChunk(kTagChunk);
        s->Write(field, 4, &n);
        s->EndChunk();
        return IO_OK;
      case SaveMode::Normal:
        break;
    }
    s->BeginChunk(kTagChunk);
    const IOResult r = s->Write(field, 8, &n);
    s->EndChunk();
    return r;
  }

  IOResult Load(ILoad* l) override {
    if (failLoad) return IO_ERROR;
    IOResult r;
    while ((r = l->OpenChunk()) == IO_OK) {
      if (l->CurChunkID() == kTagChunk) {
        unsigned char field[8];
        ULONG got = 0;
        if (l->Read(field, 8, &got) != IO_OK) return IO_ERROR;
        lift = FromBits(GetU32(field));
        const uint32_t count = GetU32(field + 4);
        if (count > 64) return IO_ERROR;
        slots.assign(count, nullptr);
        loadedRecord = true;
      }
      if (l->CloseChunk() != IO_OK) return IO_ERROR;
    }
    return r == IO_END ? IO_OK : IO_ERROR;
  }

  ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
  ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
  Class_ID InputType() override { return defObjectClassID; }
  void ModifyObject(TimeValue t, ModContext&, ObjectState* os, INode*) override {
    Point3 shift(0.0f, 0.0f, lift);
    for (RefTargetHandle s : slots)
      if (INode* n = dynamic_cast<INode*>(s)) shift += n->GetNodeTM(t).GetTrans() * 0.25f;
    for (int i = 0; i < os->obj->NumPoints(); ++i) os->obj->SetPoint(i, os->obj->GetPoint(i) + shift);
    os->obj->UpdateValidity(GEOM_CHAN_NUM, Interval(t, t));
  }

  Class_ID cid;
  float lift = 0.0f;
  std::vector<RefTargetHandle> slots;
  std::vector<int> setCalls;  // the slot of every SetReference call, in call order
  bool loadedRecord = false;

  static int alive;
  static SaveMode saveMode;
  static bool failLoad;
};

int Tagger::alive = 0;
SaveMode Tagger::saveMode = SaveMode::Normal;
bool Tagger::failLoad = false;

class TaggerDesc : public ClassDesc {
 public:
  TaggerDesc(Class_ID id, const char* n) : cid(id), name(n) {}
  int IsPublic() override { return TRUE; }
  void* Create(BOOL loading) override {
    lastCreateLoading = loading;
    return static_cast<ReferenceTarget*>(new Tagger(cid));
  }
  const char* ClassName() override { return name; }
  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  Class_ID ClassID() override { return cid; }
  const char* Category() override { return "Scene file tests"; }

  BOOL lastCreateLoading = FALSE;

 private:
  Class_ID cid;
  const char* name;
};

TaggerDesc taggerDesc(kTaggerClassID, "Tagger");
TaggerDesc ghostDesc(kGhostClassID, "Ghost");

Tagger* AddTagger(Node* n, float lift, std::vector<RefTargetHandle> refs, Class_ID cid = kTaggerClassID) {
  Tagger* t = new Tagger(cid);
  t->lift = lift;
  for (size_t i = 0; i < refs.size(); ++i) {
    if (refs[i] != nullptr) {
      t->MakeRefByID(FOREVER, static_cast<int>(i), refs[i]);
    } else {
      t->slots.resize(i + 1, nullptr);
    }
  }
  if (n != nullptr) n->AddWSModifier(t);
  return t;
}

// ---------------------------------------------------------------------------------------------------
// Scenes as text

std::string Hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%08x", static_cast<unsigned>(v));
  return s;
}
std::string F(float f) { return Hex(Bits(f)); }
std::string P(const Point3& p) { return F(p.x) + "," + F(p.y) + "," + F(p.z); }
std::string M(const Matrix3& m) { return P(m[0]) + " " + P(m[1]) + " " + P(m[2]) + " " + P(m[3]); }
std::string Id(Class_ID c) { return Hex(c.PartA()) + ":" + Hex(c.PartB()); }

std::string NameOf(RefTargetHandle t) {
  if (t == nullptr) return "-";
  if (INode* n = dynamic_cast<INode*>(t)) return std::string("node '") + n->GetName() + "'";
  CStr s;
  t->GetClassName(s);
  return std::string(s.data()) + " " + Id(t->ClassID());
}

const TimeValue kTimes[] = {-200, 0, 80, 160, 250, 480, 2000};

std::string DescribeObject(Object* o) {
  if (o == nullptr) return "no object\n";
  CStr cls;
  o->GetClassName(cls);
  std::string out = "object " + Hex(o->SuperClassID()) + " " + Id(o->ClassID()) + " '" + cls.data() + "' '" +
                    o->GetObjectName() + "'";
  if (IParamBlock* pb = o->GetParamBlock()) {
    out += " params";
    for (int i = 0; i < pb->NumParams(); ++i) {
      float v = 0.0f;
      Interval iv = FOREVER;
      pb->GetValue(i, 0, v, iv);
      out += " " + F(v);
    }
  } else {
    out += " no block";
  }
  if (host::Primitive* prim = dynamic_cast<host::Primitive*>(o)) out += " first " + F(prim->Param(0));
  if (host::HostGeom* g = dynamic_cast<host::HostGeom*>(o)) {
    const host::Mesh& m = g->GetMesh(0);
    out += "\n  mesh " + std::to_string(m.verts.size()) + " points, faces";
    for (const host::Face& f : m.faces)
      out += " " + std::to_string(f.v[0]) + "/" + std::to_string(f.v[1]) + "/" + std::to_string(f.v[2]);
  }
  return out + "\n";
}

std::string Describe(Scene& s) {
  std::map<Object*, std::string> firstHolder;
  std::string out;
  for (int i = 0; i < s.NumNodes(); ++i) {
    Node* n = s.GetNode(i);
    out += "node '" + std::string(n->GetName()) + "' parent " + NameOf(n->GetParentNode()) + " children";
    for (Node* c : n->Children()) out += " '" + std::string(c->GetName()) + "'";
    out += std::string(" hidden ") + (n->IsHidden() ? "1" : "0") + " frozen " + (n->IsFrozen() ? "1" : "0") + "\n";
    out += "  offset " + M(n->GetObjectOffset()) + "\n";
    if (host::TransformController* c = n->GetTMController()) {
      out += "  position keys";
      for (const host::PositionKey& k : c->PositionKeys()) out += " " + std::to_string(k.t) + "@" + P(k.v);
      out += "\n  rotation keys";
      for (const host::RotationKey& k : c->RotationKeys())
        out += " " + std::to_string(k.t) + "@" + F(k.q.x) + "," + F(k.q.y) + "," + F(k.q.z) + "," + F(k.q.w);
      out += "\n  scale keys";
      for (const host::ScaleKey& k : c->ScaleKeys()) out += " " + std::to_string(k.t) + "@" + P(k.s);
      out += "\n";
    } else {
      out += "  no controller\n";
    }
    Object* o = n->GetObjectRef();
    auto held = firstHolder.find(o);
    if (o != nullptr && held != firstHolder.end()) {
      out += "  the object of " + held->second + "\n";
    } else {
      if (o != nullptr) firstHolder.emplace(o, "'" + std::string(n->GetName()) + "'");
      out += "  " + DescribeObject(o);
    }
    for (int m = 0; m < n->NumWSModifiers(); ++m) {
      Modifier* mod = n->GetWSModifier(m);
      if (mod == nullptr) {
        out += "  modifier -\n";
        continue;
      }
      out += "  modifier " + NameOf(mod) + (mod->IsEnabled() ? " enabled" : " disabled");
      if (Tagger* t = dynamic_cast<Tagger*>(mod)) {
        out += " lift " + F(t->lift) + " slots";
        for (RefTargetHandle r : t->slots) out += " [" + NameOf(r) + "]";
      }
      out += "\n";
    }
    for (TimeValue t : kTimes) {
      out += "  at " + std::to_string(t) + " tm " + M(n->GetObjectTM(t)) + "\n   points";
      const ObjectState& os = n->EvalWorldState(t);
      if (os.obj != nullptr)
        for (int k = 0; k < os.obj->NumPoints(); ++k) out += " " + P(os.obj->GetPoint(k));
      out += "\n";
    }
  }
  return out;
}

std::vector<std::string> NodeNames(const Scene& s) {
  std::vector<std::string> names;
  for (int i = 0; i < s.NumNodes(); ++i) names.push_back(s.GetNode(i)->GetName());
  return names;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A scene holding every kind of host object, a hierarchy whose children are not in scene order, keys
// on every track (one holding a negative zero), flags and object offsets.
void BuildHostScene(Scene& s) {
  Node* root = s.CreateNode("root", host::CreateSphere(2.0f, 12));
  host::TransformController* c = root->GetTMController();
  c->SetPositionKey(0, Point3(1.0f, -0.0f, 3.0f));
  c->SetPositionKey(160, Point3(4.0f, -2.0f, 0.5f));
  c->SetRotationKey(0, Quat());
  c->SetRotationKey(320, QFromAngAxis(1.2f, Point3(0.3f, 1.0f, 0.2f)));
  c->SetScaleKey(80, Point3(1.0f, 2.0f, 0.5f));

  Node* arm = s.CreateNode("arm", host::CreateCylinder(0.5f, 3.0f, 10));
  arm->SetObjectOffset(Point3(0.1f, 0.2f, 0.3f), QFromEuler(0.1f, 0.2f, 0.3f), Point3(1.5f, 1.0f, 1.0f));
  arm->GetTMController()->SetPositionKey(0, Point3(0.0f, 0.0f, 2.0f));
  arm->Hide(true);

  Node* hand = s.CreateNode("hand", host::CreateBox(1.0f, 2.0f, 0.5f));
  hand->GetTMController()->SetRotationKey(0, QFromEuler(0.0f, 0.0f, 0.7f));
  hand->GetTMController()->SetRotationKey(480, QFromEuler(0.4f, 0.0f, -0.7f));
  hand->Freeze(true);

  host::Primitive* geo = host::CreateGeoSphere(1.5f, 1);
  geo->SetParam(1, 1.5f);  // a count that is not a whole number stays as it is
  Node* globe = s.CreateNode("globe", geo);
  s.CreateNode("ball", host::CreateNullClassBall(0.75f, 8));
  s.CreateNode("plain", host::CreateBlocklessSphere(1.25f));

  host::Mesh grid = host::MakeGrid(4.0f, 3.0f, 4, 3);
  grid.verts[5].z = 0.375f;
  host::TriObject* sheetMesh = new host::TriObject(grid);
  Node* sheet = s.CreateNode("sheet", sheetMesh);
  sheet->GetTMController()->SetScaleKey(0, Point3(1.0f, 1.0f, 1.0f));
  sheet->GetTMController()->SetScaleKey(240, Point3(2.0f, 1.0f, 1.0f));
  s.CreateNode("twin", sheetMesh);  // an instance: the same mesh in two nodes
  s.CreateNode("lamp", host::CreateLight());
  s.CreateNode("eye", host::CreateCamera());
  s.CreateNode("empty", nullptr);

  globe->SetParent(root);
  arm->SetParent(root);  // root's children: globe, then arm
  hand->SetParent(arm);
  sheet->SetParent(hand);
}

// A skinned sheet with two bones and the test modifier: slots [b1, empty, b2, a box no node holds],
// and a second, disabled, modifier without references.
void BuildRiggedScene(Scene& s, Class_ID cid = kTaggerClassID) {
  Node* b1 = s.CreateNode("b1", host::CreateSphere(0.5f));
  b1->GetTMController()->SetPositionKey(0, Point3(-1.0f, 0.0f, 0.0f));
  b1->GetTMController()->SetPositionKey(160, Point3(-1.0f, 2.0f, 0.0f));
  Node* b2 = s.CreateNode("b2", host::CreateCylinder(0.25f, 2.0f));
  b2->GetTMController()->SetPositionKey(80, Point3(1.0f, 0.0f, 0.5f));
  Node* skin = s.CreateNode("skin", new host::TriObject(host::MakeGrid(2.0f, 2.0f, 2, 2)));
  AddTagger(skin, 0.5f, {b1, nullptr, b2, host::CreateBox(1.0f, 1.0f, 1.0f)}, cid);
  AddTagger(skin, -1.0f, {})->DisableMod();
}

Bytes Save(Scene& s) {
  Bytes b;
  const SceneFileResult r = host::SaveSceneToBytes(s, b);
  EXPECT_TRUE(r.ok) << r.error;
  return b;
}

class SceneFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tagger::saveMode = SaveMode::Normal;
    Tagger::failLoad = false;
    directory.Add(&taggerDesc, "tagger.dlm");
    directory.Add(&ghostDesc, "ghost.dlm");
  }
  void TearDown() override {
    Tagger::saveMode = SaveMode::Normal;
    Tagger::failLoad = false;
  }

  // Loads b into a scene of its own and expects it to load.
  void LoadInto(Scene& s, const Bytes& b, const host::ClassDirectory& dir) {
    const SceneFileResult r = host::LoadSceneFromBytes(s, b, dir);
    ASSERT_TRUE(r.ok) << r.error;
  }

  host::ClassDirectory directory;
};

// ---------------------------------------------------------------------------------------------------

using SceneFileRoundTrip = SceneFileTest;

TEST_F(SceneFileRoundTrip, AHostSceneComesBackAsItWasSaved) {
  Scene original;
  BuildHostScene(original);
  const std::string before = Describe(original);
  const Bytes bytes = Save(original);

  Scene loaded;
  loaded.CreateNode("old", host::CreateBox(1.0f, 1.0f, 1.0f));
  const SceneFileResult r = host::LoadSceneFromBytes(loaded, bytes, directory);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(loaded.FindNode("old"), nullptr);  // the loaded scene replaced what was there
  EXPECT_EQ(Describe(loaded), before);
  EXPECT_EQ(loaded.FindNode("sheet")->GetObjectRef(), loaded.FindNode("twin")->GetObjectRef());
}

TEST_F(SceneFileRoundTrip, SavingALoadedSceneGivesTheSameBytes) {
  Scene original;
  BuildHostScene(original);
  BuildRiggedScene(original);
  const Bytes first = Save(original);
  Scene loaded;
  LoadInto(loaded, first, directory);
  EXPECT_EQ(Save(loaded), first);
}

TEST_F(SceneFileRoundTrip, TheScenesOwnDataComesBackByteForByte) {
  Scene original;
  BuildRiggedScene(original);
  const Bytes without = Save(original);
  const std::string binary("\0\xff\n", 3);
  original.SetData("ossivane-host.frames", "0:24:2");
  original.SetData("z", binary);
  original.SetData("empty", "");
  const Bytes with = Save(original);

  Scene loaded;
  LoadInto(loaded, with, directory);
  EXPECT_EQ(loaded.Data(), original.Data());
  ASSERT_NE(loaded.FindData("z"), nullptr);
  EXPECT_EQ(*loaded.FindData("z"), binary);
  EXPECT_EQ(Save(loaded), with);

  // A file without data leaves a scene without data, whatever the scene held before.
  LoadInto(loaded, without, directory);
  EXPECT_TRUE(loaded.Data().empty());
  EXPECT_EQ(Save(loaded), without);
}

TEST_F(SceneFileRoundTrip, AnEmptySceneIsAFileToo) {
  Scene empty;
  const Bytes bytes = Save(empty);
  Scene loaded;
  loaded.CreateNode("old", nullptr);
  LoadInto(loaded, bytes, directory);
  EXPECT_EQ(loaded.NumNodes(), 0);
}

struct ObjectCase {
  const char* what;
  std::function<Object*()> make;
};
void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.what; }

class SceneFileObjects : public SceneFileTest, public ::testing::WithParamInterface<ObjectCase> {};

// Each kind alone, so that a failure names the kind.
TEST_P(SceneFileObjects, ComeBackWithTheirClassAndValues) {
  Scene original;
  Node* n = original.CreateNode("it", GetParam().make());
  n->GetTMController()->SetPositionKey(10, Point3(0.5f, 0.25f, -3.0f));
  const Bytes bytes = Save(original);
  Scene loaded;
  LoadInto(loaded, bytes, directory);
  ASSERT_EQ(loaded.NumNodes(), 1);
  EXPECT_EQ(Describe(loaded), Describe(original));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SceneFileObjects,
    ::testing::Values(ObjectCase{"Sphere", [] { return host::CreateSphere(1.5f, 7); }},
                      ObjectCase{"GeoSphere", [] { return host::CreateGeoSphere(2.5f, 2); }},
                      ObjectCase{"Cylinder", [] { return host::CreateCylinder(0.5f, 4.0f, 5); }},
                      ObjectCase{"Box", [] { return host::CreateBox(1.0f, 2.0f, 3.0f); }},
                      ObjectCase{"NullClassBall", [] { return host::CreateNullClassBall(0.3f, 5); }},
                      ObjectCase{"BlocklessSphere", [] { return host::CreateBlocklessSphere(0.8f); }},
                      ObjectCase{"Mesh", [] { return new host::TriObject(host::MakeUVSphere(1.0f, 6, 4)); }},
                      ObjectCase{"EmptyMesh", [] { return new host::TriObject(); }},
                      ObjectCase{"Light", [] { return host::CreateLight(); }},
                      ObjectCase{"Camera", [] { return host::CreateCamera(); }},
                      ObjectCase{"Nothing", []() -> Object* { return nullptr; }}),
    [](const ::testing::TestParamInfo<ObjectCase>& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------------------------------

using SceneFilePlugins = SceneFileTest;

TEST_F(SceneFilePlugins, RecordAndReferencesComeBackAndTheResultIsTheSame) {
  Scene original;
  BuildRiggedScene(original);
  const std::string before = Describe(original);
  const Bytes bytes = Save(original);

  Scene loaded;
  taggerDesc.lastCreateLoading = FALSE;
  LoadInto(loaded, bytes, directory);
  EXPECT_EQ(taggerDesc.lastCreateLoading, TRUE);
  EXPECT_EQ(Describe(loaded), before);

  Node* skin = loaded.FindNode("skin");
  ASSERT_EQ(skin->NumWSModifiers(), 2);
  Tagger* t = dynamic_cast<Tagger*>(skin->GetWSModifier(0));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->loadedRecord);
  EXPECT_EQ(Bits(t->lift), Bits(0.5f));
  ASSERT_EQ(t->slots.size(), 4u);
  EXPECT_EQ(t->slots[0], loaded.FindNode("b1"));
  EXPECT_EQ(t->slots[1], nullptr);
  EXPECT_EQ(t->slots[2], loaded.FindNode("b2"));
  host::Primitive* box = dynamic_cast<host::Primitive*>(t->slots[3]);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->ClassID(), Class_ID(BOXOBJ_CLASS_ID, 0));
  // Through SetReference, in ascending slot order, the empty slot skipped.
  EXPECT_EQ(t->setCalls, (std::vector<int>{0, 2, 3}));
  // The host's link is made in both directions: the bone knows its dependent.
  EXPECT_EQ(loaded.FindNode("b1")->NumDependents(), 1);
  EXPECT_EQ(skin->GetWSModifier(1)->IsEnabled(), FALSE);
}

TEST_F(SceneFilePlugins, ANodeOutsideTheSceneIsNotSavedAndSaysSo) {
  testing_support::Owned<Node> loose(new Node("loose"));
  Scene original;
  Node* skin = original.CreateNode("skin", new host::TriObject(host::MakeGrid(1.0f, 1.0f, 1, 1)));
  AddTagger(skin, 1.0f, {loose.get()});
  Bytes bytes;
  const SceneFileResult r = host::SaveSceneToBytes(original, bytes);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.warnings, std::vector<std::string>{"node 'loose' is not in the scene; references to it are not saved"});

  Scene loaded;
  LoadInto(loaded, bytes, directory);
  Tagger* t = dynamic_cast<Tagger*>(loaded.FindNode("skin")->GetWSModifier(0));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->slots.size(), 1u);
  EXPECT_EQ(t->slots[0], nullptr);
}

struct SaveFaultCase {
  const char* what;
  SaveMode mode;
  const char* error;
};
void PrintTo(const SaveFaultCase& c, std::ostream* os) { *os << c.what; }

class SceneFilePluginSaveFaults : public SceneFileTest, public ::testing::WithParamInterface<SaveFaultCase> {};

TEST_P(SceneFilePluginSaveFaults, FailTheSaveAndLeaveTheBytesAlone) {
  Scene original;
  BuildRiggedScene(original);
  Tagger::saveMode = GetParam().mode;
  Bytes bytes = {1, 2, 3};
  const SceneFileResult r = host::SaveSceneToBytes(original, bytes);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneFilePluginSaveFaults,
    ::testing::Values(SaveFaultCase{"SaveAnswersAnError", SaveMode::Fail,
                                    "class 0x51A6E001,0x0000C0DE (Tagger) failed to save its record (result 2)"},
                      SaveFaultCase{"SaveWritesOutsideAChunk", SaveMode::Malformed,
                                    "class 0x51A6E001,0x0000C0DE (Tagger) wrote a malformed record: byte offset 0: "
                                    "Write of 8 bytes with no chunk open"}),
    [](const ::testing::TestParamInfo<SaveFaultCase>& info) { return std::string(info.param.what); });

TEST_F(SceneFilePlugins, ALoadThatFailsRefusesTheFileAndLeavesNothingBehind) {
  Scene original;
  BuildRiggedScene(original);
  const Bytes bytes = Save(original);
  Scene target;
  BuildHostScene(target);
  const std::string before = Describe(target);
  const int alive = Tagger::alive;

  Tagger::failLoad = true;
  const SceneFileResult r = host::LoadSceneFromBytes(target, bytes, directory);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(StartsWith(r.error, "byte offset ")) << r.error;
  EXPECT_NE(r.error.find("class 0x51A6E001,0x0000C0DE (Tagger) could not load its record"), std::string::npos)
      << r.error;
  EXPECT_EQ(Describe(target), before);
  EXPECT_EQ(Tagger::alive, alive);
}

TEST_F(SceneFilePlugins, AShortRecordIsRefusedWhereTheObjectFoundItShort) {
  Scene original;
  BuildRiggedScene(original);
  Tagger::saveMode = SaveMode::Short;
  const Bytes bytes = Save(original);
  Tagger::saveMode = SaveMode::Normal;

  // Where the short chunk's payload is: just after its header, "01 0A 04 00 00 00".
  const unsigned char header[] = {0x01, 0x0A, 0x04, 0x00, 0x00, 0x00};
  const auto at = std::search(bytes.begin(), bytes.end(), header, header + sizeof header);
  ASSERT_NE(at, bytes.end());
  const size_t payload = static_cast<size_t>(at - bytes.begin()) + sizeof header;

  Scene target;
  const SceneFileResult r = host::LoadSceneFromBytes(target, bytes, directory);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "byte offset " + std::to_string(payload) +
                         ": class 0x51A6E001,0x0000C0DE (Tagger) could not load its record: chunk 0x0A01 ends "
                         "after 4 of the 8 bytes read");
  EXPECT_EQ(target.NumNodes(), 0);
}

// ---------------------------------------------------------------------------------------------------

using SceneFileUnknownClass = SceneFileTest;

// The ghost modifier (a class the loading directory lacks) holds a bone and a modifier that nothing
// else holds: the ghost is left out with that modifier, the rest loads.
TEST_F(SceneFileUnknownClass, IsLeftOutWithAWarningAndTheRestLoads) {
  Tagger* orphan = AddTagger(nullptr, 3.0f, {});  // owned by the ghost
  Scene original;
  BuildRiggedScene(original);
  Node* skin = original.FindNode("skin");
  AddTagger(skin, 2.0f, {original.FindNode("b1"), orphan}, kGhostClassID);
  const Bytes bytes = Save(original);

  host::ClassDirectory withoutGhost;
  withoutGhost.Add(&taggerDesc, "tagger.dlm");
  const int alive = Tagger::alive;
  Scene loaded;
  const SceneFileResult r = host::LoadSceneFromBytes(loaded, bytes, withoutGhost);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.warnings,
            std::vector<std::string>{"class 0x6A05D1F2,0x1B2C3D4E is provided by no loaded module; left out"});

  ASSERT_EQ(loaded.NumNodes(), 3);
  Node* loadedSkin = loaded.FindNode("skin");
  ASSERT_EQ(loadedSkin->NumWSModifiers(), 2);  // the two that have their class
  EXPECT_EQ(loadedSkin->GetWSModifier(0)->ClassID(), kTaggerClassID);
  EXPECT_EQ(loadedSkin->GetWSModifier(1)->ClassID(), kTaggerClassID);
  EXPECT_EQ(loaded.FindNode("b1")->NumDependents(), 1);  // only the first modifier holds it now
  EXPECT_EQ(Tagger::alive, alive + 2);  // the orphan went with the ghost
}

// ---------------------------------------------------------------------------------------------------
// Damaged files

// The documented chunk ids of the format, to find the parts a case damages.
constexpr USHORT kSceneDataChunk = 0x0002;
constexpr USHORT kNodeRecord = 0x0100;
constexpr USHORT kControllerRecord = 0x0101;
constexpr USHORT kMeshRecord = 0x0102;
constexpr USHORT kPrimitiveRecord = 0x0103;
constexpr USHORT kIdentityPart = 0x0010;
constexpr USHORT kReferencesPart = 0x0011;
constexpr USHORT kNamePart = 0x0020;
constexpr USHORT kParentPart = 0x0021;
constexpr USHORT kPositionKeysPart = 0x0030;
constexpr USHORT kFacesPart = 0x0041;
constexpr USHORT kParametersPart = 0x0050;

using testing_support::Chunk;

std::vector<Chunk> Parse(const Bytes& b) { return testing_support::ParseScene(b); }

Bytes Write(const std::vector<Chunk>& top) {
  const Bytes b = testing_support::WriteScene(top);
  EXPECT_FALSE(b.empty());
  return b;
}

// The records of a parsed file, and the node record of a given name.
std::vector<Chunk>& Records(std::vector<Chunk>& top) { return top[0].children; }
Chunk* NodeRecord(std::vector<Chunk>& top, const char* name) {
  for (Chunk& c : Records(top))
    if (c.id == kNodeRecord && std::string(c.Find(kNamePart)->payload.begin(), c.Find(kNamePart)->payload.end()) == name)
      return &c;
  return nullptr;
}
Chunk* FirstRecord(std::vector<Chunk>& top, USHORT kind) {
  for (Chunk& c : Records(top))
    if (c.id == kind) return &c;
  return nullptr;
}
uint32_t HandleOf(Chunk* record) { return record->Find(kIdentityPart)->U32(0); }

struct DamagedRecordCase {
  const char* what;
  std::function<void(std::vector<Chunk>&)> damage;
  const char* error;  // found in the message
};
void PrintTo(const DamagedRecordCase& c, std::ostream* os) { *os << c.what; }

class SceneFileDamagedRecords : public SceneFileTest, public ::testing::WithParamInterface<DamagedRecordCase> {};

TEST_P(SceneFileDamagedRecords, AreRefusedWithWhatAndWhereAndTheSceneUntouched) {
  Scene original;
  BuildHostScene(original);
  BuildRiggedScene(original);
  std::vector<Chunk> tree = Parse(Save(original));
  ASSERT_EQ(tree.size(), 1u);
  GetParam().damage(tree);
  const Bytes bytes = Write(tree);

  Scene target;
  BuildRiggedScene(target);
  const std::string before = Describe(target);
  const int alive = Tagger::alive;
  const SceneFileResult r = host::LoadSceneFromBytes(target, bytes, directory);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(StartsWith(r.error, "byte offset ")) << r.error;
  EXPECT_NE(r.error.find(GetParam().error), std::string::npos) << r.error;
  EXPECT_EQ(r.notASceneFile, std::string(GetParam().what) == "NotASceneFile") << r.error;
  // The offset a user is told is the one the account gives.
  EXPECT_TRUE(StartsWith(r.error, "byte offset " + std::to_string(r.faultAt) + ":")) << r.faultAt << ": " << r.error;
  EXPECT_EQ(Describe(target), before);
  EXPECT_EQ(Tagger::alive, alive);
}

// A version 1 file, without checksums, with the same damage is refused the same way: the older
// format is read as it always was.
TEST_P(SceneFileDamagedRecords, AreRefusedTheSameInAVersion1File) {
  Scene original;
  BuildHostScene(original);
  BuildRiggedScene(original);
  std::vector<Chunk> tree = Parse(Save(original));
  tree[0].children[0].SetU32(4, 1);
  GetParam().damage(tree);
  const Bytes bytes = Write(tree);

  Scene target;
  BuildRiggedScene(target);
  const std::string before = Describe(target);
  const SceneFileResult r = host::LoadSceneFromBytes(target, bytes, directory);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(GetParam().error), std::string::npos) << r.error;
  EXPECT_TRUE(StartsWith(r.error, "byte offset " + std::to_string(r.faultAt) + ":")) << r.faultAt << ": " << r.error;
  EXPECT_EQ(Describe(target), before);
}

// A version 2 file whose version byte says 1 holds checksums that version 1 has not: the damage is the
// header's, and the message says so at the version's byte rather than at the first checksum.
TEST_F(SceneFileTest, AVersionByteLoweredIsReportedAtTheHeader) {
  Scene original;
  BuildRiggedScene(original);
  Bytes bytes = Save(original);
  const unsigned char magic[] = {'H', 'C', 'S', 'F'};
  const auto found = std::search(bytes.begin(), bytes.end(), std::begin(magic), std::end(magic));
  ASSERT_NE(found, bytes.end());
  const size_t versionAt = static_cast<size_t>(found - bytes.begin()) + sizeof magic;
  ASSERT_EQ(bytes[versionAt], 2);
  bytes[versionAt] = 1;

  Scene target;
  const SceneFileResult r = host::LoadSceneFromBytes(target, bytes, directory);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.faultAt, versionAt) << r.error;
  EXPECT_TRUE(StartsWith(r.error, "byte offset " + std::to_string(versionAt) + ": the header's format version is 1"))
      << r.error;
  EXPECT_NE(r.error.find("the header's version is damaged"), std::string::npos) << r.error;
}

// A scene data chunk with the given payload, put right after the header (or at the end).
void PutSceneData(std::vector<Chunk>& t, const Bytes& payload, bool atEnd = false, bool container = false) {
  Chunk data;
  data.id = kSceneDataChunk;
  data.container = container;
  if (container) {
    data.children.emplace_back();
    data.children.back().id = 1;
    data.children.back().payload = payload;
  } else {
    data.payload = payload;
  }
  std::vector<Chunk>& level = t[0].children;
  level.insert(atEnd ? level.end() : level.begin() + 1, data);
}

// Scene data entries as the file spells them: a count, then length-prefixed keys and values.
Bytes DataPayload(uint32_t count, std::initializer_list<std::string> texts) {
  Bytes b(4);
  PutU32(b.data(), count);
  for (const std::string& t : texts) {
    unsigned char n[4];
    PutU32(n, static_cast<uint32_t>(t.size()));
    b.insert(b.end(), n, n + 4);
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneFileDamagedRecords,
    ::testing::Values(
        DamagedRecordCase{"SceneDataEndsInsideAnEntry",
                          [](std::vector<Chunk>& t) { PutSceneData(t, DataPayload(2, {"a", "1"})); },
                          "the scene data chunk ends inside entry 1 of the 2 it announces"},
        DamagedRecordCase{"SceneDataLengthPastItsChunk",
                          [](std::vector<Chunk>& t) {
                            Bytes b = DataPayload(1, {"a", "1"});
                            PutU32(&b[4], 0xFFFFFFFFu);
                            PutSceneData(t, b);
                          },
                          "the scene data chunk ends inside entry 0 of the 1 it announces"},
        DamagedRecordCase{"SceneDataKeyEmpty", [](std::vector<Chunk>& t) { PutSceneData(t, DataPayload(1, {"", "1"})); },
                          "entry 0 of the scene data has no key"},
        DamagedRecordCase{"SceneDataKeyTwice",
                          [](std::vector<Chunk>& t) { PutSceneData(t, DataPayload(2, {"a", "1", "a", "2"})); },
                          "the scene data holds a key twice (entry 1)"},
        DamagedRecordCase{"SceneDataBytesAfterItsEntries",
                          [](std::vector<Chunk>& t) {
                            Bytes b = DataPayload(0, {});
                            b.insert(b.end(), {1, 2, 3});
                            PutSceneData(t, b);
                          },
                          "the scene data chunk holds 3 bytes after its entries"},
        DamagedRecordCase{"SceneDataTooShortForItsCount", [](std::vector<Chunk>& t) { PutSceneData(t, Bytes{1, 0}); },
                          "the scene data chunk is too short to hold its count"},
        DamagedRecordCase{"SceneDataHoldingChunks", [](std::vector<Chunk>& t) { PutSceneData(t, DataPayload(0, {}), false, true); },
                          "the scene data chunk holds chunks where its values belong"},
        DamagedRecordCase{"SceneDataAfterTheRecords",
                          [](std::vector<Chunk>& t) { PutSceneData(t, DataPayload(0, {}), true); },
                          "chunk 0x0002 is no kind of record"},
        DamagedRecordCase{"NotASceneFile", [](std::vector<Chunk>& t) { t[0].children[0].payload[0] = 'X'; },
                          "not a scene file: the header does not carry the scene file's signature"},
        DamagedRecordCase{"AnotherFormatVersion", [](std::vector<Chunk>& t) { t[0].children[0].SetU32(4, 3); },
                          "format version 3 is not one this host reads (it reads versions 1 to 2)"},
        DamagedRecordCase{"RecordCountOff",
                          [](std::vector<Chunk>& t) {
                            Chunk& h = t[0].children[0];
                            h.SetU32(8, h.U32(8) + 1);
                          },
                          "records, the file holds"},
        DamagedRecordCase{"NoHeaderFirst",
                          [](std::vector<Chunk>& t) { t[0].children.erase(t[0].children.begin()); },
                          "the file chunk does not start with the scene header"},
        DamagedRecordCase{"DataAfterTheFileChunk",
                          [](std::vector<Chunk>& t) {
                            Chunk extra;
                            extra.id = 0x0001;
                            t.push_back(extra);
                          },
                          "data follows the end of the file chunk"},
        DamagedRecordCase{"ParentLoop",
                          [](std::vector<Chunk>& t) {
                            NodeRecord(t, "root")->Find(kParentPart)->SetU32(0, HandleOf(NodeRecord(t, "hand")));
                          },
                          "is its own ancestor"},
        DamagedRecordCase{"ParentIsNoNode",
                          [](std::vector<Chunk>& t) {
                            NodeRecord(t, "root")->Find(kParentPart)->SetU32(0, HandleOf(FirstRecord(t, kMeshRecord)));
                          },
                          "which is no node"},
        DamagedRecordCase{"ReferenceToNoRecord",
                          [](std::vector<Chunk>& t) { NodeRecord(t, "arm")->Find(kReferencesPart)->SetU32(8, 999); },
                          "reference 1 of the node record with handle 1 names handle 999, which no record has"},
        DamagedRecordCase{"NodeWithoutAController",
                          [](std::vector<Chunk>& t) { NodeRecord(t, "arm")->Find(kReferencesPart)->SetU32(4, 0xFFFFFFFFu); },
                          "the node record with handle 1 has no transform controller: its reference 0 is empty"},
        DamagedRecordCase{"ControllerInTheObjectSlot",
                          [](std::vector<Chunk>& t) {
                            Chunk* refs = NodeRecord(t, "arm")->Find(kReferencesPart);
                            refs->SetU32(8, refs->U32(4));
                          },
                          "names a transform controller, which cannot fill that slot of a node"},
        DamagedRecordCase{"MeshInTheModifierSlot",
                          [](std::vector<Chunk>& t) {
                            Chunk* refs = NodeRecord(t, "skin")->Find(kReferencesPart);
                            refs->SetU32(12, HandleOf(FirstRecord(t, kMeshRecord)));
                          },
                          "names a mesh, which cannot fill that slot of a node"},
        DamagedRecordCase{"FaceOutsideTheMesh",
                          [](std::vector<Chunk>& t) { FirstRecord(t, kMeshRecord)->Find(kFacesPart)->SetU32(4, 10000); },
                          "face 0 of the mesh record with handle"},
        DamagedRecordCase{"SecondRecordWithAHandle",
                          [](std::vector<Chunk>& t) {
                            Records(t).push_back(*FirstRecord(t, kControllerRecord));
                            Chunk& h = t[0].children[0];
                            h.SetU32(8, h.U32(8) + 1);
                          },
                          "a second record has handle"},
        DamagedRecordCase{"MeshClaimingAnotherClass",
                          [](std::vector<Chunk>& t) { FirstRecord(t, kMeshRecord)->Find(kIdentityPart)->SetU32(8, 0x77); },
                          "which is not the host's mesh"},
        DamagedRecordCase{"PrimitiveOfNoKnownClass",
                          [](std::vector<Chunk>& t) {
                            FirstRecord(t, kPrimitiveRecord)->Find(kIdentityPart)->SetU32(8, 0x99);
                          },
                          "which is no primitive of the host"},
        DamagedRecordCase{"PrimitiveWithTooManyParameters",
                          [](std::vector<Chunk>& t) {
                            Chunk* params = FirstRecord(t, kPrimitiveRecord)->Find(kParametersPart);
                            params->SetU32(4, 3);
                            params->payload.insert(params->payload.end(), 4, 0);
                          },
                          "holds 3 parameters; its class has 2"},
        DamagedRecordCase{"KeyCountAndSizeDisagree",
                          [](std::vector<Chunk>& t) {
                            Chunk* keys = FirstRecord(t, kControllerRecord)->Find(kPositionKeysPart);
                            keys->SetU32(0, keys->U32(0) + 1);
                          },
                          "entries but holds"},
        // The count still fits what the bytes hold in whole entries: the byte over is what is wrong.
        DamagedRecordCase{"CountedPartOneByteLongerThanItsEntries",
                          [](std::vector<Chunk>& t) {
                            FirstRecord(t, kMeshRecord)->Find(kFacesPart)->payload.push_back(0);
                          },
                          "the faces chunk announces"},
        DamagedRecordCase{"PartOfTheWrongSize",
                          [](std::vector<Chunk>& t) { FirstRecord(t, kMeshRecord)->Find(kIdentityPart)->payload.resize(12); },
                          "the identity chunk holds 12 bytes, not 16"},
        DamagedRecordCase{"CountCutShort",
                          [](std::vector<Chunk>& t) { FirstRecord(t, kMeshRecord)->Find(kReferencesPart)->payload.resize(3); },
                          "the references chunk is too short to hold its count"},
        DamagedRecordCase{"ParametersWithoutTheirFlags",
                          [](std::vector<Chunk>& t) {
                            FirstRecord(t, kPrimitiveRecord)->Find(kParametersPart)->payload.resize(2);
                          },
                          "the parameters chunk is too short to hold its flags"},
        DamagedRecordCase{"ParametersWithoutTheirCount",
                          [](std::vector<Chunk>& t) {
                            FirstRecord(t, kPrimitiveRecord)->Find(kParametersPart)->payload.resize(6);
                          },
                          "the parameters chunk is too short to hold its count"},
        DamagedRecordCase{"ParameterCountAndSizeDisagree",
                          [](std::vector<Chunk>& t) {
                            Chunk* params = FirstRecord(t, kPrimitiveRecord)->Find(kParametersPart);
                            params->SetU32(4, params->U32(4) + 1);
                          },
                          "the parameters chunk announces 3 values but holds 8 bytes for them"},
        DamagedRecordCase{"ValuesHeldAsChunks",
                          [](std::vector<Chunk>& t) {
                            Chunk* name = NodeRecord(t, "arm")->Find(kNamePart);
                            name->container = true;
                            name->children.push_back(Chunk{});
                          },
                          "chunk 0x0020 of the node record holds chunks where its values belong"},
        DamagedRecordCase{"NameWithAZeroByte",
                          [](std::vector<Chunk>& t) { NodeRecord(t, "arm")->Find(kNamePart)->payload.push_back(0); },
                          "the node's name holds a zero byte"},
        DamagedRecordCase{"TheHandleOfAnEmptyReference",
                          [](std::vector<Chunk>& t) {
                            FirstRecord(t, kMeshRecord)->Find(kIdentityPart)->SetU32(0, 0xFFFFFFFFu);
                          },
                          "a record has the handle that marks an empty reference"},
        DamagedRecordCase{"PartMissing",
                          [](std::vector<Chunk>& t) {
                            std::vector<Chunk>& parts = NodeRecord(t, "arm")->children;
                            for (size_t i = 0; i < parts.size(); ++i)
                              if (parts[i].id == kNamePart) parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
                          },
                          "the node record lacks its chunk 0x0020"},
        DamagedRecordCase{"PartTwice",
                          [](std::vector<Chunk>& t) {
                            Chunk* rec = FirstRecord(t, kControllerRecord);
                            rec->children.push_back(*rec->Find(kPositionKeysPart));
                          },
                          "holds chunk 0x0030 twice"},
        DamagedRecordCase{"PartThatDoesNotBelong",
                          [](std::vector<Chunk>& t) {
                            Chunk odd;
                            odd.id = 0x7777;
                            FirstRecord(t, kMeshRecord)->children.push_back(odd);
                          },
                          "chunk 0x7777 does not belong in the mesh record"},
        DamagedRecordCase{"NoKindOfRecord", [](std::vector<Chunk>& t) { Records(t)[3].id = 0x0199; },
                          "chunk 0x0199 is no kind of record"}),
    [](const ::testing::TestParamInfo<DamagedRecordCase>& info) { return std::string(info.param.what); });

// A node whose controller is of a class that no loaded module provides would stand nowhere: the file
// is refused, naming the node's record and what it lacks.
TEST_F(SceneFileUnknownClass, ANodeWhoseControllerIsLeftOutIsRefused) {
  Scene original;
  BuildRiggedScene(original);
  AddTagger(original.FindNode("skin"), 2.0f, {}, kGhostClassID);
  std::vector<Chunk> tree = Parse(Save(original));
  Chunk* ghost = nullptr;
  for (Chunk& c : Records(tree))
    if (c.id == 0x0180 && c.Find(kIdentityPart)->U32(8) == kGhostClassID.PartA()) ghost = &c;
  ASSERT_NE(ghost, nullptr);
  Chunk* skin = NodeRecord(tree, "skin");
  skin->Find(kReferencesPart)->SetU32(4, HandleOf(ghost));

  host::ClassDirectory withoutGhost;
  withoutGhost.Add(&taggerDesc, "tagger.dlm");
  Scene target;
  target.CreateNode("keep", nullptr);
  const SceneFileResult r = host::LoadSceneFromBytes(target, Write(tree), withoutGhost);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("the node record with handle " + std::to_string(HandleOf(skin)) +
                         " has no transform controller: its reference 0 names class 0x6A05D1F2,0x1B2C3D4E, which is left out"),
            std::string::npos)
      << r.error;
  EXPECT_TRUE(StartsWith(r.error, "byte offset " + std::to_string(r.faultAt) + ":")) << r.error;
  EXPECT_EQ(NodeNames(target), std::vector<std::string>{"keep"});
}

using SceneFileDamage = SceneFileTest;

TEST_F(SceneFileDamage, TruncationAtEveryByteIsRefusedAndTheSceneUntouched) {
  Scene original;
  BuildRiggedScene(original);
  const Bytes bytes = Save(original);
  Scene target;
  BuildHostScene(target);
  const std::vector<std::string> names = NodeNames(target);
  const int alive = Tagger::alive;
  for (size_t n = 0; n < bytes.size(); ++n) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const SceneFileResult r = host::LoadSceneFromBytes(target, cut, directory);
    ASSERT_FALSE(r.ok) << "cut at " << n;
    ASSERT_TRUE(StartsWith(r.error, "byte offset ")) << "cut at " << n << ": " << r.error;
    // A person is told where the file ran out, and what should have followed.
    ASSERT_EQ(r.faultAt, n) << r.error;
    ASSERT_EQ(r.expected.empty(), n == 0) << "cut at " << n << ": " << r.expected;
    ASSERT_EQ(NodeNames(target), names) << "cut at " << n;
  }
  EXPECT_EQ(Tagger::alive, alive);
}

// Offsets of every chunk header in a sound stream, outermost first.
void Headers(const Bytes& b, size_t at, size_t end, std::vector<size_t>& out) {
  while (at + 6 <= end) {
    out.push_back(at);
    const uint32_t length = GetU32(&b[at + 2]);
    const size_t payload = length & 0x7FFFFFFFu;
    if ((length & 0x80000000u) != 0) Headers(b, at + 6, at + 6 + payload, out);
    at += 6 + payload;
  }
}

TEST_F(SceneFileDamage, AFlippedLengthByteOfAnyChunkIsRefused) {
  Scene original;
  BuildRiggedScene(original);
  const Bytes bytes = Save(original);
  std::vector<size_t> headers;
  Headers(bytes, 0, bytes.size(), headers);
  ASSERT_GT(headers.size(), 20u);

  Scene target;
  target.CreateNode("keep", nullptr);
  for (size_t h : headers) {
    for (size_t k = 0; k < 4; ++k) {
      Bytes b = bytes;
      b[h + 2 + k] ^= 0xFF;
      const SceneFileResult r = host::LoadSceneFromBytes(target, b, directory);
      ASSERT_FALSE(r.ok) << "chunk at " << h << ", length byte " << k;
      ASSERT_TRUE(StartsWith(r.error, "byte offset ")) << r.error;
      // The top byte makes the length run past everything: the fault is that very chunk.
      if (k == 3) {
        EXPECT_TRUE(StartsWith(r.error, "byte offset " + std::to_string(h) + ": ")) << h << ": " << r.error;
      }
      ASSERT_EQ(NodeNames(target), std::vector<std::string>{"keep"});
    }
  }
}

TEST_F(SceneFileDamage, WhatIsNoSceneFileSaysSo) {
  Scene target;
  target.CreateNode("keep", nullptr);
  const SceneFileResult empty = host::LoadSceneFromBytes(target, Bytes{}, directory);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.error, "byte offset 0: not a scene file: it is empty");
  EXPECT_TRUE(empty.notASceneFile);

  const std::string text = "just some text\n";
  const SceneFileResult words = host::LoadSceneFromBytes(target, Bytes(text.begin(), text.end()), directory);
  EXPECT_FALSE(words.ok);
  EXPECT_TRUE(StartsWith(words.error, "byte offset 0: chunk 0x756A claims")) << words.error;
  EXPECT_TRUE(words.notASceneFile);

  const SceneFileResult other = host::LoadSceneFromBytes(target, Bytes{0x55, 0x44, 0, 0, 0, 0}, directory);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.error, "byte offset 0: not a scene file: it starts with chunk 0x4455, not the file chunk 0x4353");
  EXPECT_TRUE(other.notASceneFile);
  EXPECT_EQ(NodeNames(target), std::vector<std::string>{"keep"});
}

// ---------------------------------------------------------------------------------------------------
// Files on disk

long Pid() {
#if defined(_WIN32)
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

Bytes ReadFile(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return b;
}

class SceneFileOnDisk : public SceneFileTest {
 protected:
  void SetUp() override {
    SceneFileTest::SetUp();
    path = ::testing::TempDir() + "scene_file_test_" + std::to_string(Pid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".hcs";
    std::remove(path.c_str());
  }
  void TearDown() override {
    std::remove(path.c_str());
    SceneFileTest::TearDown();
  }
  std::string TempOf(const std::string& p) const { return p + ".tmp-" + std::to_string(Pid()); }

  std::string path;
};

TEST_F(SceneFileOnDisk, HoldsTheSceneBytesAndLoadsBack) {
  Scene original;
  BuildHostScene(original);
  BuildRiggedScene(original);
  const SceneFileResult saved = host::SaveScene(original, path);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(ReadFile(path), Save(original));
  EXPECT_FALSE(Exists(TempOf(path)));

  Scene loaded;
  const SceneFileResult r = host::LoadScene(loaded, path, directory);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(Describe(loaded), Describe(original));
}

TEST_F(SceneFileOnDisk, ASaveReplacesTheFileThatWasThere) {
  Scene first;
  BuildHostScene(first);
  ASSERT_TRUE(host::SaveScene(first, path).ok);
  Scene second;
  BuildRiggedScene(second);
  const SceneFileResult r = host::SaveScene(second, path);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ReadFile(path), Save(second));
}

TEST_F(SceneFileOnDisk, AFailedSaveLeavesThePreviousFileByteForByte) {
  Scene first;
  BuildHostScene(first);
  ASSERT_TRUE(host::SaveScene(first, path).ok);
  const Bytes before = ReadFile(path);
  ASSERT_FALSE(before.empty());

  Scene second;
  BuildRiggedScene(second);
  Tagger::saveMode = SaveMode::Fail;
  const SceneFileResult r = host::SaveScene(second, path);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("failed to save its record"), std::string::npos) << r.error;
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_FALSE(Exists(TempOf(path)));
}

TEST_F(SceneFileOnDisk, ASaveIntoAFolderThatIsNotThereFails) {
  const std::string missing = ::testing::TempDir() + "no_such_folder_" + std::to_string(Pid()) + "/scene.hcs";
  Scene s;
  BuildHostScene(s);
  const SceneFileResult r = host::SaveScene(s, missing);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cannot create"), std::string::npos) << r.error;
  EXPECT_FALSE(Exists(missing));
}

// A scene file staged with a run's other files goes in place with them at the set's commit; one that
// cannot be saved keeps every file of the set from going in place.
class SceneFileStaged : public SceneFileTest {
 protected:
  void SetUp() override {
    SceneFileTest::SetUp();
    folder = ::testing::TempDir() + "scene_file_test_" + std::to_string(Pid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    SceneFileTest::TearDown();
  }
  bool FolderIsEmpty() const { return std::filesystem::is_empty(folder); }

  std::string folder;
};

TEST_F(SceneFileStaged, GoesInPlaceAtTheCommitAndLoadsBack) {
  Scene original;
  BuildHostScene(original);
  BuildRiggedScene(original);
  const std::string path = folder + "/arm.scn";
  host::StagedFiles files(folder);
  const SceneFileResult staged = host::StageScene(original, files, "arm.scn");
  ASSERT_TRUE(staged.ok) << staged.error;
  EXPECT_FALSE(Exists(path));
  const host::StagedFilesResult committed = files.Commit();
  ASSERT_TRUE(committed.ok) << committed.error;
  EXPECT_EQ(ReadFile(path), Save(original));

  Scene loaded;
  const SceneFileResult r = host::LoadScene(loaded, path, directory);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(Describe(loaded), Describe(original));
}

TEST_F(SceneFileStaged, ASceneThatCannotBeSavedFailsItsSet) {
  Scene s;
  BuildRiggedScene(s);
  {
    host::StagedFiles files(folder);
    ASSERT_TRUE(files.Stage("arm.glb", "new", 3).ok);
    Tagger::saveMode = SaveMode::Fail;
    const SceneFileResult r = host::StageScene(s, files, "arm.scn");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("failed to save its record"), std::string::npos) << r.error;
    EXPECT_FALSE(files.Commit().ok);
  }
  EXPECT_TRUE(FolderIsEmpty());
}

TEST_F(SceneFileOnDisk, LoadingAFileThatIsNotThereFailsAndKeepsTheScene) {
  Scene target;
  target.CreateNode("keep", nullptr);
  const SceneFileResult r = host::LoadScene(target, path, directory);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cannot open " + path), std::string::npos) << r.error;
  EXPECT_EQ(NodeNames(target), std::vector<std::string>{"keep"});
}

}  // namespace
