// The glTF binary's compact morph targets, read back as a viewer reads them (the vertex codec decoded,
// the integers by glTF's rule, each target at its time's weight): every frame's points within the
// tolerance of the points the run evaluated, exactly where nothing moved and where a frame kept its
// floats; the normals within their quantising error of the floats'; each file accepted by the Khronos
// validator without an error or a warning. And --no-compact: the targets as floats, shown at 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host_program.h"
#include "mesh_reading.h"

namespace {

using app_testing::ReadFile;
using app_testing::RunHost;
using app_testing::TempDir;
using app_testing::Vec3;
using nlohmann::json;

// A grid held by a large box that does not move, bent at one edge by a sphere that first rises a little
// and then flies far off: few points move (sparse targets), and the last frame moves too far for the
// integers (floats).
const char kHeldGrid[] = R"({
  "name": "held",
  "frames": {"first": 0, "last": 3},
  "nodes": [
    {"name": "skin", "object": {"type": "grid", "width": 10, "length": 10, "nx": 20, "ny": 20}},
    {"name": "hold", "object": {"type": "box", "length": 10.2, "width": 8, "height": 2},
     "keys": [{"frame": 0, "position": [-1, 0, -1]}]},
    {"name": "tip", "object": {"type": "sphere", "radius": 0.8},
     "keys": [{"frame": 0, "position": [4.5, 0, 0]}, {"frame": 2, "position": [4.5, 0, 1]},
              {"frame": 3, "position": [4.5, 0, 3000]}]}
  ],
  "modifier": {"class": "Ossivane", "node": "skin", "bones": ["hold", "tip"]}
})";

struct CompactCase {
  const char* name;
  const char* scene;  // a file of scenes/ or tests/app/assets (copied), or empty for kHeldGrid
  bool asset;
  // What the file must hold besides quantised targets: compressed views (where the targets are dense),
  // sparse targets, frames that keep their floats.
  bool compressed, sparse, floats;
};
void PrintTo(const CompactCase& c, std::ostream* os) { *os << c.name; }

const CompactCase kCases[] = {
    {"arm", "arm.json", false, true, false, false},
    {"tail", "tail.json", false, true, false, false},
    {"plank", "plank.json", false, true, false, false},
    {"lamp", "lamp.json", true, true, false, false},
    {"held", "", false, false, true, true},
};

// The points of an OBJ file the run wrote, which reads back to the very floats it evaluated.
std::vector<Vec3> ObjPoints(const std::filesystem::path& path) {
  std::vector<Vec3> out;
  std::istringstream text(ReadFile(path));
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("v ", 0) != 0) continue;
    const char* p = line.c_str() + 2;
    char* end = nullptr;
    Vec3 v{};
    for (float& c : v) {
      c = std::strtof(p, &end);
      p = end;
    }
    out.push_back(v);
  }
  return out;
}

// The host's z-up coordinates in glTF's y-up ones.
Vec3 Gltf(const Vec3& host) { return {host[0], host[2], -host[1]}; }

struct Outputs {
  app_testing::Written compact, floats;
  std::vector<std::vector<Vec3>> frames;  // the evaluated points of each frame, in glTF's axes
  std::filesystem::path glb;
};

// Runs the case twice, compact (with --obj) and with --no-compact, and reads back both files.
void RunCase(const CompactCase& c, const TempDir& dir, Outputs& out) {
  std::string desc;
  if (*c.scene == '\0') {
    desc = dir.Write("held.json", kHeldGrid).string();
  } else if (c.asset) {
    for (const auto& e : std::filesystem::directory_iterator(OSSIVANE_TEST_ASSETS))
      if (e.path().extension() != ".cpp") std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
    desc = (dir / c.scene).string();
  } else {
    desc = std::string(OSSIVANE_SCENES_DIR) + "/" + c.scene;
  }
  const std::string name = c.name;
  const app_testing::Outcome compact =
      RunHost({"run", desc, "--out", (dir / "c").string(), "--bake", "--meshopt", "--obj", "--quiet"});
  ASSERT_EQ(compact.status, 0) << compact.err;
  const app_testing::Outcome floats = RunHost({"run", desc, "--out", (dir / "f").string(), "--no-compact", "--quiet"});
  ASSERT_EQ(floats.status, 0) << floats.err;
  out.glb = dir / "c" / (name + ".glb");
  std::string error;
  ASSERT_TRUE(app_testing::ReadWritten(out.glb.string(), out.compact, error)) << error;
  ASSERT_TRUE(app_testing::ReadWritten((dir / "f" / (name + ".glb")).string(), out.floats, error)) << error;
  std::vector<std::string> objs;
  for (const std::string& f : app_testing::FilesIn(dir / "c"))
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".obj") == 0) objs.push_back(f);
  // In frame order: NAME_frameN.obj.
  std::sort(objs.begin(), objs.end(), [&](const std::string& a, const std::string& b) {
    return std::atoi(a.c_str() + name.size() + 6) < std::atoi(b.c_str() + name.size() + 6);
  });
  for (const std::string& f : objs) {
    std::vector<Vec3> points = ObjPoints(dir / "c" / f);
    for (Vec3& p : points) p = Gltf(p);
    out.frames.push_back(points);
  }
}

// Each case runs once for the suite's tests.
class CompactGlb : public ::testing::TestWithParam<CompactCase> {
 protected:
  struct Ran {
    TempDir dir;
    Outputs out;
  };
  static void TearDownTestSuite() { ran.clear(); }
  // The case's outputs, run the first time they are asked for.
  static const Ran& Of(const CompactCase& c) {
    std::unique_ptr<Ran>& r = ran[c.name];
    if (!r) {
      r = std::make_unique<Ran>();
      RunCase(c, r->dir, r->out);
    }
    return *r;
  }
  static std::map<std::string, std::unique_ptr<Ran>> ran;
};
std::map<std::string, std::unique_ptr<CompactGlb::Ran>> CompactGlb::ran;

TEST_P(CompactGlb, ReadsBackAsEveryFramesPointsWithinTheTolerance) {
  const CompactCase& c = GetParam();
  const Outputs& out = Of(c).out;
  ASSERT_FALSE(out.frames.empty()) << "the case did not run";
  EXPECT_EQ(out.compact.compressed, c.compressed);
  // The rest mesh, as the still round trip needs it: the same bits in both files.
  std::vector<Vec3> rest;
  for (size_t q = 0; q < out.compact.primitives.size(); ++q)
    for (size_t i = 0; i < out.compact.primitives[q].vertices.size(); ++i) {
      rest.push_back(out.compact.primitives[q].vertices[i].pos);
      EXPECT_EQ(std::memcmp(rest.back().data(), out.floats.primitives[q].vertices[i].pos.data(), sizeof(Vec3)), 0);
    }
  ASSERT_EQ(rest.size(), out.frames.at(0).size());
  // The mesh's size: its largest extent along an axis. The tolerance is 2^-14 of it.
  float size = 0.0f;
  for (int a = 0; a < 3; ++a) {
    float lo = rest[0][a], hi = rest[0][a];
    for (const Vec3& p : rest) lo = std::min(lo, p[a]), hi = std::max(hi, p[a]);
    size = std::max(size, hi - lo);
  }
  const float tolerance = size / 16384.0f;
  ASSERT_EQ(out.compact.targetWeights.size(), out.frames.size());
  // How each frame's targets are stored, as their position accessors say: every primitive's target of
  // a frame is stored alike, but one that does not move holds no data.
  const std::string bytes = ReadFile(out.glb);
  uint32_t length = 0;
  std::memcpy(&length, bytes.data() + 12, 4);
  const json j = json::parse(bytes.substr(20, length));
  size_t sparse = 0, quantisedFrames = 0, floatFrames = 0;
  for (const json& a : j["accessors"]) sparse += a.contains("sparse") && a["type"] == "VEC3";
  float worst = 0.0f;
  for (size_t k = 0; k < out.frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    bool holds = false, quantised = false, floats = false;
    for (const json& prim : j["meshes"][0]["primitives"]) {
      const json& position = j["accessors"][prim["targets"][k]["POSITION"].get<size_t>()];
      const bool data = position.contains("bufferView") || position.contains("sparse");
      holds = holds || data;
      quantised = quantised || (data && position["componentType"] == 5122);
      floats = floats || (data && position["componentType"] == 5126);
    }
    EXPECT_FALSE(quantised && floats) << "the primitives of one frame are stored alike";
    quantisedFrames += quantised;
    floatFrames += floats;
    const float w = out.compact.targetWeights[k];
    if (!holds) {
      EXPECT_EQ(w, 0.0f);
    }
    if (floats) {
      EXPECT_EQ(w, 1.0f);
    }
    size_t point = 0;
    for (size_t q = 0; q < out.compact.primitives.size(); ++q) {
      const app_testing::Primitive& p = out.compact.primitives[q];
      for (size_t i = 0; i < p.vertices.size(); ++i, ++point) {
        const Vec3& evaluated = out.frames[k][point];
        for (int a = 0; a < 3; ++a) {
          const float offset = p.positionOffsets[k][i][a];
          const float read = rest[point][a] + offset;
          // What did not move reads back exactly; floats hold the very offsets.
          if (evaluated[a] == rest[point][a]) {
            EXPECT_EQ(offset, 0.0f) << "point " << point;
          }
          if (!quantised) {
            EXPECT_EQ(offset, evaluated[a] - rest[point][a]) << "point " << point;
            continue;
          }
          // The sum a viewer makes rounds once more, by half a unit in the last place of the point.
          const float sum = std::ldexp(1.0f, std::ilogb(std::max(std::fabs(evaluated[a]), 1e-30f)) - 24);
          EXPECT_LE(std::fabs(read - evaluated[a]), tolerance + sum) << "point " << point;
          worst = std::max(worst, std::fabs(read - evaluated[a]));
        }
        // The normals, against the floats of the same frame: quantised, within half a step of the
        // frame's weight and a few units in its last place.
        const float normalBound = quantised ? w / 65534.0f + std::ldexp(w, -22) : 0.0f;
        for (int a = 0; a < 3; ++a)
          EXPECT_LE(std::fabs(p.normalOffsets[k][i][a] - out.floats.primitives[q].normalOffsets[k][i][a]), normalBound)
              << "point " << point;
      }
    }
  }
  EXPECT_LT(worst / size, 1e-4f);
  EXPECT_GT(quantisedFrames, 0u);
  EXPECT_EQ(floatFrames > 0, c.floats);
  // Sparse targets are accessors over zeros that list the points that move.
  EXPECT_EQ(sparse > 0, c.sparse);
  std::printf("[ compact  ] %s: %zu of %zu frames quantised, largest position error %.3g of the mesh's size\n", c.name,
              quantisedFrames, out.frames.size(), static_cast<double>(worst / size));
}

TEST_P(CompactGlb, PassesTheKhronosValidatorWithoutErrorsOrWarnings) {
  const Outputs& out = Of(GetParam()).out;
  ASSERT_FALSE(out.frames.empty()) << "the case did not run";
  const app_testing::Outcome v =
      app_testing::Run(OSSIVANE_NODE, {OSSIVANE_VALIDATE_SCRIPT, OSSIVANE_GLTF_VALIDATOR, out.glb.string()});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_NE(v.out.find(": 0 errors, 0 warnings"), std::string::npos) << v.out;
}

TEST_P(CompactGlb, WithoutCompactionHoldsTheFloatsShownAtOne) {
  const Ran& r = Of(GetParam());
  const Outputs& out = r.out;
  ASSERT_FALSE(out.frames.empty()) << "the case did not run";
  EXPECT_FALSE(out.floats.compressed);
  for (float w : out.floats.targetWeights) EXPECT_EQ(w, 1.0f);
  // Each target holds the offsets of the evaluated points from the rest points, as floats.
  size_t point = 0;
  for (const app_testing::Primitive& p : out.floats.primitives)
    for (size_t i = 0; i < p.vertices.size(); ++i, ++point)
      for (size_t k = 0; k < out.frames.size(); ++k)
        for (int a = 0; a < 3; ++a)
          EXPECT_EQ(p.positionOffsets[k][i][a], out.frames[k][point][a] - p.vertices[i].pos[a]) << point;
  const std::string bytes = ReadFile(r.dir / "f" / (std::string(GetParam().name) + ".glb"));
  EXPECT_EQ(bytes.find("EXT_meshopt_compression"), std::string::npos);
  EXPECT_EQ(bytes.find("KHR_mesh_quantization"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Scenes, CompactGlb, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CompactCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
