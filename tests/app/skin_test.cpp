// The skin's parts fed as a run feeds them: a joint's motion split into translation, rotation and
// scale (or refused where it shears), the proof that rebuilds every frame from the file's floats and
// refuses a skin with a fault in it, and the skin's sink, which writes nothing when the proof fails.
#include "glb/skin_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "glb/glb_container.h"
#include "grid_run.h"
#include "host_program.h"
#include "memory_writer.h"
#include "mesh_reading.h"
#include "support/memory_sink.h"

namespace {

using app::Affine4;
using app::JointPose;
using app::RunInfo;

// A glTF matrix T * R * S * H: H a shear of x by y (0 for none); the rotation about axis by angle.
Affine4 Compose(const double t[3], const double axis[3], double angle, const double s[3], double shear = 0.0) {
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double x = axis[0] / n, y = axis[1] / n, z = axis[2] / n, c = std::cos(angle), si = std::sin(angle);
  const double r[3][3] = {{c + x * x * (1 - c), x * y * (1 - c) - z * si, x * z * (1 - c) + y * si},
                          {y * x * (1 - c) + z * si, c + y * y * (1 - c), y * z * (1 - c) - x * si},
                          {z * x * (1 - c) - y * si, z * y * (1 - c) + x * si, c + z * z * (1 - c)}};
  const double h[3][3] = {{1, shear, 0}, {0, 1, 0}, {0, 0, 1}};
  Affine4 a;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double v = 0.0;
      for (int k = 0; k < 3; ++k) v += r[i][k] * s[k] * h[k][j];
      a.m[i][j] = v;
    }
    a.m[i][3] = t[i];
  }
  return a;
}

struct PoseCase {
  const char* name;
  double t[3], axis[3], angle, s[3], shear;
  bool pose;  // a translation, rotation and scale
};

const PoseCase kPoseCases[] = {
    {"identity", {0, 0, 0}, {0, 0, 1}, 0.0, {1, 1, 1}, 0.0, true},
    {"moved and turned", {3, -2, 7.5}, {1, 2, 3}, 2.0, {1, 1, 1}, 0.0, true},
    {"turned half a turn", {0, 1, 0}, {0, 1, 0}, 3.14159265358979, {1, 1, 1}, 0.0, true},
    {"scaled unevenly in its own axes", {1, 0, 0}, {1, 0, 0}, 0.7, {0.5, 2, 3}, 0.0, true},
    {"mirrored", {0, 0, 2}, {0, 0, 1}, 0.3, {-1, 1, 1}, 0.0, true},
    {"mirrored twice, a turn", {0, 0, 0}, {0, 0, 1}, 0.0, {-1, -1, 1}, 0.0, true},
    {"sheared", {0, 0, 0}, {0, 1, 0}, 0.5, {1, 1, 1}, 0.05, false},
    {"sheared a little past the tolerance", {0, 0, 0}, {0, 0, 1}, 0.0, {1, 1, 1}, 3e-5, false},
    {"flattened", {0, 0, 0}, {0, 0, 1}, 0.2, {1, 0, 1}, 0.0, false},
    {"flattened but for rounding", {0, 0, 0}, {1, 1, 0}, 0.2, {1, 1e-9, 1}, 0.0, false},
    {"thin, not flat", {0, 0, 0}, {1, 1, 0}, 0.2, {1, 1e-4, 1}, 0.0, true},
};

class SkinPose : public ::testing::TestWithParam<PoseCase> {};

// A pose's matrix, as a client builds it from the floats, is the transform it was split from.
TEST_P(SkinPose, SplitsATransformIntoWhatRebuildsIt) {
  const PoseCase& c = GetParam();
  const Affine4 a = Compose(c.t, c.axis, c.angle, c.s, c.shear);
  JointPose pose;
  double shear = 0.0;
  ASSERT_EQ(app::DecomposePose(a, pose, shear), c.pose) << "shear " << shear;
  if (!c.pose) return;
  EXPECT_GE(pose.r[3], 0.0f) << "the rotation's sign is the frame's own";
  EXPECT_NEAR(std::sqrt(pose.r[0] * pose.r[0] + pose.r[1] * pose.r[1] + pose.r[2] * pose.r[2] + pose.r[3] * pose.r[3]),
              1.0f, 1e-6f);
  float m[16];
  app::PoseMatrix(pose, m);
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 4; ++col) EXPECT_NEAR(m[col * 4 + r], a.m[r][col], 1e-5 * (1.0 + std::fabs(a.m[r][col])));
}

INSTANTIATE_TEST_SUITE_P(Poses, SkinPose, ::testing::ValuesIn(kPoseCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// A grid skinned to two bones, the weight moving from one to the other along x; the skin itself
// turns and moves over the frames and the bones turn about z, so every motion the skin folds in is
// there. The module's frames are computed as the module computes them, in single precision: each
// point carried by the skin's motion, moved by each bone's and blended by the weights.
struct TwoBoneGrid {
  RunInfo info;
  app::BoneWeights weights;
  std::vector<std::vector<Point3>> frames;

  explicit TwoBoneGrid(int count) {
    app_testing::MakeSquareGrid(9, count, info);
    host::Mesh mesh;
    mesh.verts = info.rest;
    mesh.faces = info.faces;
    info.asset = std::make_shared<const app::Asset>(app::PlainAsset(mesh));
    info.restNormals = info.asset->normals;
    info.bones.resize(2);
    info.bones[0].name = "left";
    info.bones[1].name = "right";
    const Point3 at[2] = {Point3(-3, 0, 0), Point3(3, 0.5f, 0)};
    info.skinAtZero = Matrix3();
    info.boneTMs.assign(2, {});
    for (int b = 0; b < 2; ++b) info.bonesAtZero.push_back(TransMatrix(at[b]));
    for (int k = 0; k < count; ++k) {
      info.skinTMs.push_back(RotateZMatrix(0.1f * static_cast<float>(k)) * TransMatrix(Point3(0.5f * k, 0, 0.25f * k)));
      for (int b = 0; b < 2; ++b)
        info.boneTMs[b].push_back(RotateZMatrix((b == 0 ? -0.2f : 0.3f) * static_cast<float>(k)) *
                                  TransMatrix(at[b] + Point3(0, 0, 0.1f * k)));
    }
    weights.bones = 2;
    weights.points = info.rest.size();
    weights.missing.clear();
    for (int b = 0; b < 2; ++b)
      for (const Point3& p : info.rest) {
        const float right = std::min(1.0f, std::max(0.0f, (p.x + 4.0f) / 8.0f));
        weights.values.push_back(b == 0 ? 1.0f - right : right);
      }
    for (int k = 0; k < count; ++k) {
      const Matrix3 carry = Inverse(info.skinAtZero) * info.skinTMs[static_cast<size_t>(k)];
      std::vector<Point3> f;
      for (size_t i = 0; i < info.rest.size(); ++i) {
        const Point3 p = info.rest[i] * carry;
        double acc[3] = {0, 0, 0};
        for (int b = 0; b < 2; ++b) {
          const Point3 moved = p * (Inverse(info.bonesAtZero[b]) * info.boneTMs[b][static_cast<size_t>(k)]);
          for (int c = 0; c < 3; ++c) acc[c] += static_cast<double>(moved[c]) * weights.At(b, i);
        }
        f.emplace_back(static_cast<float>(acc[0]), static_cast<float>(acc[1]), static_cast<float>(acc[2]));
      }
      frames.push_back(f);
    }
  }
};

struct SkinParts {
  app::SkinInfluences influences;
  app::SkinBind bind;
  app::SkinAnimation anim;
};

void MakeParts(const TwoBoneGrid& g, SkinParts& s) {
  std::string why;
  ASSERT_TRUE(app::MakeInfluences(g.weights, 0, s.influences, why)) << why;
  ASSERT_TRUE(app::MakeJoints(g.info, s.bind, s.anim, why)) << why;
}

double ProofError(const TwoBoneGrid& g, const SkinParts& s) {
  app::SkinProof proof(g.info, g.info.rest, s.influences, s.bind, s.anim, nullptr);
  for (int k = 0; k < g.info.frames.Count(); ++k) proof.Check(k, g.frames[static_cast<size_t>(k)], nullptr);
  return proof.Error();
}

TEST(SkinProof, FindsTheSkinWhereTheModulePutsEveryFrame) {
  const TwoBoneGrid g(4);
  SkinParts s;
  MakeParts(g, s);
  EXPECT_EQ(s.influences.sets, 1);
  EXPECT_EQ(s.influences.most, 2);
  EXPECT_LT(ProofError(g, s), 1e-6);
}

// Each fault is one wrong number, or two swapped, in what the file would hold.
struct Fault {
  const char* name;
  std::function<void(SkinParts&)> apply;
};

TEST(SkinProof, RefusesASkinWithAFaultInIt) {
  const TwoBoneGrid g(4);
  // Point 10 is at x = -3: seven eighths the left bone's.
  const size_t joints = 2, point = 10;
  const Fault faults[] = {
      {"an inverse bind matrix moved", [](SkinParts& s) { s.bind.inverseBinds[16 + 12] += 0.01f; }},
      {"a joint's pose from the frame before",
       [&](SkinParts& s) { s.anim.poses[2 * joints + 1] = s.anim.poses[1 * joints + 1]; }},
      {"a rotation turned the other way",
       [&](SkinParts& s) {
         for (int c = 0; c < 3; ++c) s.anim.poses[3 * joints].r[c] *= -1.0f;
       }},
      {"a point's two joints swapped",
       [&](SkinParts& s) { std::swap(s.influences.joints[point * 4], s.influences.joints[point * 4 + 1]); }},
      {"a scale read as one", [&](SkinParts& s) { s.anim.poses[1 * joints].s[0] = 1.001f; }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    SkinParts s;
    MakeParts(g, s);
    ASSERT_LT(ProofError(g, s), 1e-6);
    f.apply(s);
    EXPECT_GT(ProofError(g, s), app::kSkinTolerance);
  }
}

// Fed the module's frames, the sink writes a skin a client plays as those frames; fed a frame that a
// wrong matrix moved (the module's, not the skin's, at fault here: the proof tells them apart all the
// same), it stops the run in the first pass, before any file is begun.
TEST(SkinSink, WritesTheProvedSkinAndNothingWhenTheProofFails) {
  const TwoBoneGrid g(4);
  for (const bool faulty : {false, true}) {
    SCOPED_TRACE(faulty ? "faulty frame" : "the module's frames");
    app_testing::MemoryWriter w;
    app::SkinSink sink(w.Writer(), "grid.glb", g.weights);
    std::string error;
    bool surveyed = true;
    std::vector<Point3> points;
    for (int k = 0; k < g.info.frames.Count() && surveyed; ++k) {
      points = g.frames[static_cast<size_t>(k)];
      if (faulty && k == 2)
        for (Point3& p : points) p = p * RotateZMatrix(1e-3f);
      surveyed = sink.Survey(g.info, app::Frame{k, &points, nullptr}, error);
    }
    if (faulty) {
      EXPECT_FALSE(surveyed);
      EXPECT_EQ(error.rfind("frame 2: the skinned grid.glb would put a point ", 0), 0u) << error;
      EXPECT_NE(error.find("nothing was written"), std::string::npos) << error;
      EXPECT_TRUE(w.asked.empty());
      continue;
    }
    ASSERT_TRUE(surveyed) << error;
    EXPECT_TRUE(sink.Skinned());
    ASSERT_TRUE(sink.Begin(g.info, error)) << error;
    for (int k = 0; k < g.info.frames.Count(); ++k)
      ASSERT_TRUE(sink.Add(app::Frame{k, &g.frames[static_cast<size_t>(k)], &g.info.restNormals}, error)) << error;
    ASSERT_TRUE(sink.End(error)) << error;
    // Played back by the tests' own reader, in double precision, every frame is the module's.
    app_testing::TempDir dir;
    const std::filesystem::path file = dir.Write("grid.glb", w.placed);
    app_testing::Played played;
    ASSERT_TRUE(app_testing::PlaySkin(file.string(), played, error)) << error;
    EXPECT_EQ(played.joints, (std::vector<std::string>{"left", "right"}));
    ASSERT_EQ(played.points.size(), g.frames.size());
    for (size_t k = 0; k < g.frames.size(); ++k)
      for (size_t i = 0; i < g.frames[k].size(); ++i) {
        const Point3& m = g.frames[k][i];
        const app_testing::Vec3& p = played.points[k][i];
        // glTF's axes: (x, z, -y) of the host's.
        EXPECT_NEAR(p[0], m.x, 1e-5);
        EXPECT_NEAR(p[1], m.z, 1e-5);
        EXPECT_NEAR(p[2], -m.y, 1e-5);
      }
    const app_testing::Outcome v =
        app_testing::Run(OSSIVANE_NODE, {OSSIVANE_VALIDATE_SCRIPT, OSSIVANE_GLTF_VALIDATOR, file.string()});
    EXPECT_NE(v.out.find(": 0 errors, 0 warnings"), std::string::npos) << v.out;
  }
}

// A glTF binary of json and bin, as the program lays one out.
std::string Glb(const std::string& json, const std::string& bin) {
  testing_support::MemorySink sink;
  EXPECT_TRUE(app::GlbBegin(sink, json, bin.size()));
  sink.bytes += bin;
  EXPECT_TRUE(app::GlbEnd(sink, bin.size()));
  return sink.bytes;
}

// A skinned file read back for merging is checked whole before anything of it is used: numbers that
// point outside its buffer, counts beyond it and indices past its arrays are refused, never followed.
TEST(SkinRead, TakesBackAWholeFileAndRefusesNumbersThatPointOutsideIt) {
  const TwoBoneGrid g(4);
  app_testing::MemoryWriter w;
  app::SkinSink sink(w.Writer(), "grid.glb", g.weights);
  std::string error;
  for (int k = 0; k < g.info.frames.Count(); ++k)
    ASSERT_TRUE(sink.Survey(g.info, app::Frame{k, &g.frames[static_cast<size_t>(k)], nullptr}, error)) << error;
  ASSERT_TRUE(sink.Begin(g.info, error) && sink.End(error)) << error;
  const std::string file = w.placed;
  uint32_t jsonLength = 0;
  std::memcpy(&jsonLength, file.data() + 12, 4);
  const nlohmann::json j = nlohmann::json::parse(file.substr(20, jsonLength));
  const std::string bin = file.substr(20 + jsonLength + 8);

  app::SkinnedPart part;
  ASSERT_TRUE(app::ReadSkinned(file, part, error)) << error;
  EXPECT_EQ(part.anim.frames.Count(), 4);
  EXPECT_EQ(part.anim.joints, 2u);
  SkinParts s;
  MakeParts(g, s);
  ASSERT_EQ(part.anim.poses.size(), s.anim.poses.size());
  for (size_t i = 0; i < s.anim.poses.size(); ++i)
    EXPECT_EQ(std::memcmp(&part.anim.poses[i], &s.anim.poses[i], sizeof(JointPose)), 0) << i;

  const size_t lastView = j["bufferViews"].size() - 1, lastAccessor = j["accessors"].size() - 1;
  const struct {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
  } cases[] = {
      {"a view far past the buffer",
       [&](nlohmann::json& e) { e["bufferViews"][lastView]["byteOffset"] = uint64_t{1} << 63; }},
      {"an offset below zero", [&](nlohmann::json& e) { e["accessors"][lastAccessor]["byteOffset"] = -8; }},
      {"more frames than the buffer holds",
       [](nlohmann::json& e) { e["animations"][0]["extras"]["frames"]["last"] = 2147483647; }},
      {"frames beyond an int",
       [](nlohmann::json& e) { e["animations"][0]["extras"]["frames"]["first"] = -(int64_t{1} << 40); }},
      {"a sampler's input past the accessors",
       [](nlohmann::json& e) { e["animations"][0]["samplers"][0]["input"] = uint64_t{1} << 40; }},
      {"a buffer longer than its chunk", [&](nlohmann::json& e) { e["buffers"][0]["byteLength"] = bin.size() + 4; }},
      {"a channel's keys one short", [&](nlohmann::json& e) { e["accessors"][lastAccessor]["count"] = 3; }},
      {"a channel on another node", [](nlohmann::json& e) { e["animations"][0]["channels"][0]["target"]["node"] = 0; }},
      {"no frames said", [](nlohmann::json& e) { e["animations"][0].erase("extras"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json e = j;
    c.edit(e);
    std::string why;
    EXPECT_FALSE(app::ReadSkinned(Glb(e.dump(), bin), part, why));
    EXPECT_EQ(why.rfind("is damaged", 0), 0u) << why;
  }
}

}  // namespace
