// The weights the pictures show, measured through the real Ossivane.dlm: the probe against the points'
// own response when the rig's bones themselves are moved (a sheared bone among them), a rig left as it
// was, the refusals; and the bones' shapes as the pictures draw them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "host_program.h"
#include "inputs/rig.h"
#include "run/weight_probe.h"
#include "stream/bone_shapes.h"

namespace {

using app_testing::TempDir;

constexpr TimeValue kFrame = TICKS_PER_FRAME;

// Each bone stands still but at its own frame, where a key moves it by one unit along its parent's x;
// at frame 60 every bone is back where it started. post hangs under a parent scaled unevenly and is
// turned, so that its transform is sheared.
const char kRig[] = R"({
  "name": "probe",
  "nodes": [
    {"name": "skin", "object": {"type": "grid", "width": 12, "length": 6, "nx": 24, "ny": 12}},
    {"name": "ball", "object": {"type": "sphere", "radius": 1.5},
     "keys": [{"frame": 0, "position": [-4, 0, 0.5]}, {"frame": 5, "position": [-4, 0, 0.5]},
              {"frame": 10, "position": [-3, 0, 0.5]}, {"frame": 15, "position": [-4, 0, 0.5]}]},
    {"name": "stretch", "keys": [{"frame": 0, "scale": [2, 1, 0.5]}]},
    {"name": "post", "parent": "stretch", "object": {"type": "cylinder", "radius": 0.6, "height": 3},
     "keys": [{"frame": 0, "position": [0, 0, -1], "rotation": {"axis": [1, 0, 0], "angle": 40}},
              {"frame": 15, "position": [0, 0, -1]}, {"frame": 20, "position": [1, 0, -1]},
              {"frame": 25, "position": [0, 0, -1]}]},
    {"name": "block", "object": {"type": "box", "length": 2, "width": 2, "height": 1},
     "keys": [{"frame": 0, "position": [4, 1, -0.5], "rotation": {"axis": [0, 0, 1], "angle": 20}},
              {"frame": 25, "position": [4, 1, -0.5]}, {"frame": 30, "position": [5, 1, -0.5]},
              {"frame": 35, "position": [4, 1, -0.5]}]},
    {"name": "knob", "object": {"type": "uv_sphere", "radius": 1, "segments": 8, "rings": 4},
     "keys": [{"frame": 0, "position": [1, -2, 0]}, {"frame": 35, "position": [1, -2, 0]},
              {"frame": 40, "position": [2, -2, 0]}, {"frame": 45, "position": [1, -2, 0]}]},
    {"name": "lamp", "object": {"type": "light"},
     "keys": [{"frame": 0, "position": [0, 2, 0]}, {"frame": 45, "position": [0, 2, 0]},
              {"frame": 50, "position": [1, 2, 0]}, {"frame": 55, "position": [0, 2, 0]}]}
  ],
  "modifier": {"class": "Ossivane", "node": "skin", "bones": ["ball", "post", "block", "knob", "lamp"]}
})";
// The frame at which each bone, in the modifier's order, is moved; and one at which none is.
const int kMovedAt[] = {10, 20, 30, 40, 50};
constexpr int kStill = 60;

std::string PluginFolder() { return (std::filesystem::path(OSSIVANE_HOST_BIN).parent_path() / "plugins").string(); }

std::vector<Point3> PointsAt(const app::Rig& rig, TimeValue t) {
  const ObjectState& os = rig.skin->EvalWorldState(t);
  std::vector<Point3> out;
  for (int i = 0; i < os.obj->NumPoints(); ++i) out.push_back(os.obj->GetPoint(i));
  return out;
}

class WeightProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(entry, nullptr) << "no Ossivane in " << PluginFolder();
    app::SceneDescription desc;
    app::DescriptionError bad;
    ASSERT_TRUE(app::ReadDescription(dir.Write("probe.json", kRig).string(), desc, bad)) << bad.Message();
    std::string error;
    ASSERT_TRUE(app::BuildRig(desc, *entry, scene, rig, error)) << error;
    ASSERT_EQ(rig.bones.size(), 5u);
  }

  app::PluginSet plugins{PluginFolder()};
  const host::ClassEntry* entry = plugins.FindModifier("Ossivane");
  TempDir dir;
  host::Scene scene;
  app::Rig rig;
};

TEST_F(WeightProbe, GivesTheWeightsTheRigsOwnBonesMoveThePointsBy) {
  // The rig itself: moving bone b alone by D moves each point by its weight for b times D.
  const std::vector<Point3> still = PointsAt(rig, kStill * kFrame);
  std::vector<std::vector<float>> expected;
  for (size_t b = 0; b < rig.bones.size(); ++b) {
    const TimeValue t = kMovedAt[b] * kFrame;
    const Point3 d = rig.bones[b]->GetObjectTM(t).GetTrans() - rig.bones[b]->GetObjectTM(kStill * kFrame).GetTrans();
    const std::vector<Point3> moved = PointsAt(rig, t);
    expected.emplace_back();
    for (size_t i = 0; i < moved.size(); ++i)
      expected.back().push_back(DotProd(moved[i] - still[i], d) / DotProd(d, d));
  }
  // The case is what it claims to be: post's transform at rest is sheared.
  const Matrix3 post = rig.bones[1]->GetObjectTM(0);
  EXPECT_GT(std::fabs(DotProd(post.m[1], post.m[2])), 0.1f);

  app::BoneWeights w;
  std::string error;
  ASSERT_TRUE(app::ProbeWeights(rig, *entry, w, error)) << error;
  ASSERT_TRUE(w.Known());
  ASSERT_EQ(w.bones, 5);
  ASSERT_EQ(w.points, still.size());
  for (int b = 0; b < w.bones; ++b) {
    SCOPED_TRACE(rig.bones[static_cast<size_t>(b)]->GetName());
    float most = 0.0f;
    for (size_t i = 0; i < w.points; ++i) {
      EXPECT_NEAR(w.At(b, i), expected[static_cast<size_t>(b)][i], 2e-5f) << "point " << i;
      most = std::max(most, w.At(b, i));
    }
    // Every bone with geometry holds some points; the lamp holds none.
    if (b < 4) {
      EXPECT_GT(most, 0.5f);
    }
    if (b == 4) {
      EXPECT_EQ(most, 0.0f);
    }
  }
}

TEST_F(WeightProbe, LeavesTheRigAsItWas) {
  const std::vector<Point3> before = PointsAt(rig, 20 * kFrame);
  const int nodes = scene.NumNodes();
  const std::vector<app::BoneShape> shapes = app::RigBoneShapes(rig, app::FrameRange{0, 60, 10});
  app::BoneWeights w;
  std::string error;
  ASSERT_TRUE(app::ProbeWeights(rig, *entry, w, error)) << error;
  rig.skin->InvalidateCache();
  const std::vector<Point3> after = PointsAt(rig, 20 * kFrame);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << "point " << i;
  EXPECT_EQ(scene.NumNodes(), nodes);
  // The objects the probe shared are still the bones'.
  const std::vector<app::BoneShape> again = app::RigBoneShapes(rig, app::FrameRange{0, 60, 10});
  for (size_t b = 0; b < shapes.size(); ++b) {
    EXPECT_EQ(again[b].radius, shapes[b].radius);
    EXPECT_EQ(again[b].height, shapes[b].height);
  }
}

TEST_F(WeightProbe, RefusesABoneDeformedByAModifierOfItsOwn) {
  rig.bones[2]->AddWSModifier(static_cast<Modifier*>(static_cast<ReferenceTarget*>(entry->desc->Create(FALSE))));
  app::BoneWeights w;
  std::string error;
  EXPECT_FALSE(app::ProbeWeights(rig, *entry, w, error));
  EXPECT_EQ(error, "the bone \"block\" is deformed by a modifier of its own");
  EXPECT_FALSE(w.Known());
}

TEST_F(WeightProbe, GivesNoWeightToBonesWithoutGeometry) {
  // Only the lamp left: nothing for the module to measure from, and no weight anywhere.
  rig.bones.erase(rig.bones.begin(), rig.bones.begin() + 4);
  app::BoneWeights w;
  std::string error;
  ASSERT_TRUE(app::ProbeWeights(rig, *entry, w, error)) << error;
  ASSERT_TRUE(w.Known());
  EXPECT_EQ(w.bones, 1);
  EXPECT_EQ(w.values, std::vector<float>(w.points, 0.0f));
  EXPECT_GT(w.points, 0u);
}

TEST_F(WeightProbe, BoneShapesAreTheSolidsTheBonesStandFor) {
  struct Expected {
    const char* name;
    app::BoneShape::Kind kind;
    float radius, height;
    Box3 box;  // for a box
  };
  const Expected expected[] = {
      {"ball", app::BoneShape::Kind::Sphere, 1.5f, 0.0f, Box3()},
      {"post", app::BoneShape::Kind::Cylinder, 0.6f, 3.0f, Box3()},
      {"block", app::BoneShape::Kind::Box, 0.0f, 0.0f, Box3(Point3(-1, -1, 0), Point3(1, 1, 1))},
      {"knob", app::BoneShape::Kind::Box, 0.0f, 0.0f, Box3(Point3(-1, -1, -1), Point3(1, 1, 1))},
      {"lamp", app::BoneShape::Kind::Box, 0.0f, 0.0f, Box3()},  // no geometry: an empty box
  };
  const app::FrameRange frames{0, 20, 5};
  const std::vector<app::BoneShape> shapes = app::RigBoneShapes(rig, frames);
  ASSERT_EQ(shapes.size(), 5u);
  for (size_t b = 0; b < shapes.size(); ++b) {
    const Expected& e = expected[b];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(shapes[b].name, e.name);
    EXPECT_EQ(shapes[b].kind, e.kind);
    EXPECT_EQ(shapes[b].radius, e.radius);
    EXPECT_EQ(shapes[b].height, e.height);
    EXPECT_EQ(shapes[b].box.IsEmpty(), e.box.IsEmpty());
    if (!e.box.IsEmpty())
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(shapes[b].box.pmin[a], e.box.pmin[a], 1e-5f) << "axis " << a;
        EXPECT_NEAR(shapes[b].box.pmax[a], e.box.pmax[a], 1e-5f) << "axis " << a;
      }
    ASSERT_EQ(shapes[b].tms.size(), 5u);
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(shapes[b].tms[static_cast<size_t>(k)], rig.bones[b]->GetObjectTM(frames.Frame(k) * kFrame));
  }
}

}  // namespace
