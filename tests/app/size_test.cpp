// The size check: runs that would not fit refused up front from the description alone, in one line
// naming what they would need and what lowers it; the counts and layouts the check works from, against
// what the host builds and what the program writes; and which refusal a run gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "glb/glb_container.h"
#include "host_program.h"
#include "hostcore/mesh.h"
#include "hostcore/scene.h"
#include "inputs/description.h"
#include "inputs/rig.h"
#include "inputs/scene_load.h"
#include "inputs/transforms.h"
#include "model/frame_range.h"
#include "run/run_size.h"

namespace {

using app_testing::ReadFile;
using app_testing::RunHost;
using app_testing::TempDir;
using nlohmann::json;

const char kProbe[] = R"({
  "name": "probe",
  "frames": {"first": 0, "last": 2},
  "nodes": [
    {"name": "skin", "object": {"type": "grid", "width": 4, "length": 4, "nx": 4, "ny": 4}},
    {"name": "a", "object": {"type": "sphere", "radius": 1},
     "keys": [{"frame": 0, "position": [-2, 0, 0]}, {"frame": 2, "position": [-2, 0, 1]}]},
    {"name": "b", "object": {"type": "box", "length": 1, "width": 1, "height": 1},
     "keys": [{"frame": 0, "position": [4, 0, 0]}]}
  ],
  "modifier": {"class": "Ossivane", "node": "skin", "bones": ["a", "b"]}
})";

struct TooLarge {
  const char* label;
  const char* command;  // run, or load: a scene saved by a run of the probe
  const char* patch;    // on the probe
  std::vector<std::string> options;
  std::vector<std::string> says;
  std::vector<std::string> saysNot;
};
void PrintTo(const TooLarge& c, std::ostream* os) { *os << c.label; }

const TooLarge kTooLarge[] = {
    {"tube of 400 million points",
     "run",
     R"([{"op": "replace", "path": "/nodes/0/object",
          "value": {"type": "tube", "radius": 1, "length": 10, "sides": 4096, "rings": 100000}}])",
     {},
     {"the run needs about ", " of memory and ", " is available: ",
      "use a smaller mesh (nodes[0].object, 409600000 points)", "leave out the pictures (--no-pictures, "},
     {}},
    {"tube of 400 million points without pictures",
     "run",
     R"([{"op": "replace", "path": "/nodes/0/object",
          "value": {"type": "tube", "radius": 1, "length": 10, "sides": 4096, "rings": 100000}}])",
     {"--no-pictures"},
     {" of memory and ", "use a smaller mesh (nodes[0].object, 409600000 points)"},
     {"--no-pictures"}},
    {"10,000 frames of a 90,000-point mesh, baked",
     "run",
     R"([{"op": "replace", "path": "/nodes/0/object", "value": {"type": "grid", "width": 4, "length": 4, "nx": 299, "ny": 299}},
         {"op": "replace", "path": "/frames/last", "value": 9999}])",
     {"--bake"},
     {"probe.glb would take ", ", more than a glTF binary can hold (4.00 GiB): ",
      "sample fewer frames (--frames, 10000 now) or use a smaller mesh (nodes[0].object, 90000 points)"},
     {}},
    {"outputs beyond --max-output",
     "run",
     "[]",
     {"--no-pictures", "--no-viewer", "--max-output", "1K"},
     {"the outputs would take ", "(probe.glb ", "), more than --max-output allows (1.00 KiB): ",
      "sample fewer frames (--frames, 3 now), use a smaller mesh (nodes[0].object, 25 points) or raise --max-output"},
     {"--obj", "--no-pictures"}},
    {"pictures beyond --max-output",
     "run",
     "[]",
     {"--no-viewer", "--max-output", "100K"},
     {"_weights.png ", "leave out the pictures (--no-pictures) or raise --max-output"},
     {"--obj"}},
    {"OBJ files beyond --max-output",
     "run",
     "[]",
     {"--obj", "--no-pictures", "--no-viewer", "--max-output", "4K"},
     {"3 OBJ files ", "leave out the OBJ files (without --obj) or raise --max-output"},
     {"--no-pictures", "--no-viewer"}},
    {"viewer beyond --max-output",
     "run",
     "[]",
     {"--no-pictures", "--max-output", "1M"},
     {"(the viewer's code ", "leave out the viewer page (--no-viewer) or raise --max-output"},
     {"--obj", "--no-pictures"}},
    {"loaded scene beyond --max-output",
     "load",
     "[]",
     {"--frames", "0:9999", "--no-pictures", "--max-output", "1M"},
     {"more than --max-output allows (1.00 MiB): ", "use a smaller mesh (the scene file's mesh, 25 points)",
      "(--frames, 10000 now)"},
     {}},
};

class SizeCheck : public ::testing::TestWithParam<TooLarge> {};

// Refused with status 2 and one line "ossivane-host: FILE: WHAT", before anything is built or written.
TEST_P(SizeCheck, RefusesARunThatWouldNotFitInOneLineBeforeAnythingIsBuilt) {
  const TooLarge& c = GetParam();
  TempDir dir;
  std::string input = dir.Write("probe.json", json::parse(kProbe).patch(json::parse(c.patch)).dump()).string();
  if (std::string(c.command) == "load") {
    ASSERT_EQ(RunHost({"run", input, "--out", (dir / "saved").string(), "--quiet"}).status, 0);
    input = (dir / "saved" / "probe.scn").string();
  }
  std::vector<std::string> args{c.command, input, "--out", (dir / "out").string()};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const app_testing::Outcome o = RunHost(args);
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_EQ(o.err.rfind("ossivane-host: " + input + ": ", 0), 0u) << o.err;
  for (const std::string& s : c.says) EXPECT_NE(o.err.find(s), std::string::npos) << s << "\n" << o.err;
  for (const std::string& s : c.saysNot) EXPECT_EQ(o.err.find(s), std::string::npos) << s << "\n" << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeCheck, ::testing::ValuesIn(kTooLarge), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// A description holding the skin's object alone, as the check reads it.
app::SceneDescription SkinOnly(app::ObjectKind kind, std::vector<float> size, std::vector<int> count) {
  app::SceneDescription d;
  app::NodeDesc skin;
  skin.name = "skin";
  skin.object.kind = kind;
  std::copy(size.begin(), size.end(), skin.object.size);
  std::copy(count.begin(), count.end(), skin.object.count);
  d.nodes.push_back(skin);
  d.modifier.node = "skin";
  d.modifier.bones = {"a", "b", "c"};
  return d;
}

TEST(RunShape, CountsThePointsAndFacesTheHostGenerates) {
  using K = app::ObjectKind;
  const struct {
    K kind;
    std::vector<float> size;
    std::vector<int> count;
    std::function<host::Mesh()> make;
  } cases[] = {
      {K::Tube, {1, 5}, {16, 16}, [] { return host::MakeTube(1, 5, 16, 16); }},
      {K::Tube, {1, 5}, {3, 2}, [] { return host::MakeTube(1, 5, 3, 2); }},
      {K::Grid, {4, 4}, {7, 3}, [] { return host::MakeGrid(4, 4, 7, 3); }},
      {K::Grid, {4, 4}, {1, 1}, [] { return host::MakeGrid(4, 4, 1, 1); }},
      {K::UVSphere, {2}, {16, 8}, [] { return host::MakeUVSphere(2, 16, 8); }},
      {K::UVSphere, {2}, {3, 2}, [] { return host::MakeUVSphere(2, 3, 2); }},
      {K::Sphere, {1}, {16}, [] { return std::unique_ptr<host::Primitive>(host::CreateSphere(1, 16))->GetMesh(0); }},
      {K::Sphere, {1}, {5}, [] { return std::unique_ptr<host::Primitive>(host::CreateSphere(1, 5))->GetMesh(0); }},
      {K::GeoSphere,
       {1},
       {0},
       [] { return std::unique_ptr<host::Primitive>(host::CreateGeoSphere(1, 0))->GetMesh(0); }},
      {K::GeoSphere,
       {1},
       {3},
       [] { return std::unique_ptr<host::Primitive>(host::CreateGeoSphere(1, 3))->GetMesh(0); }},
      {K::Cylinder,
       {1, 3},
       {18},
       [] { return std::unique_ptr<host::Primitive>(host::CreateCylinder(1, 3, 18))->GetMesh(0); }},
      {K::Box, {1, 2, 3}, {}, [] { return std::unique_ptr<host::Primitive>(host::CreateBox(1, 2, 3))->GetMesh(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const host::Mesh built = c.make();
    const app::RunShape shape = app::ShapeOfDescription(SkinOnly(c.kind, c.size, c.count), app::FrameRange{0, 9, 1});
    EXPECT_EQ(shape.points, built.verts.size());
    EXPECT_EQ(shape.faces, built.faces.size());
    EXPECT_EQ(shape.bones, 3u);
    EXPECT_EQ(shape.glb.frames, 10u);
    EXPECT_EQ(shape.meshField, "nodes[0].object");
  }
}

// The morph targets of a glTF binary's mesh: how many each primitive has (the frames that move), and
// whether any is sparse.
struct TargetsSeen {
  uint64_t targets = 0;
  bool sparse = false;
};

// The BIN chunk and the JSON text of a glTF binary.
bool GlbChunks(const std::string& bytes, uint64_t& json, uint64_t& bin, uint64_t& byteLength,
               TargetsSeen* seen = nullptr) {
  uint32_t jsonLength = 0, binLength = 0;
  if (bytes.size() < 28) return false;
  std::memcpy(&jsonLength, bytes.data() + 12, 4);
  if (20 + static_cast<size_t>(jsonLength) + 8 > bytes.size()) return false;
  std::memcpy(&binLength, bytes.data() + 20 + jsonLength, 4);
  const std::string text = bytes.substr(20, jsonLength);
  json = text.find_last_not_of(' ') + 1;
  bin = binLength;
  const nlohmann::json j = json::parse(text);
  byteLength = j["buffers"][0]["byteLength"].get<uint64_t>();
  if (seen != nullptr) {
    const nlohmann::json& primitive = j["meshes"][0]["primitives"][0];
    *seen = TargetsSeen{primitive.contains("targets") ? primitive["targets"].size() : 0, false};
    for (const nlohmann::json& a : j["accessors"])
      seen->sparse = seen->sparse || (a.contains("sparse") && a["type"] == "VEC3");
  }
  return true;
}

// The plain bake's buffer where no target is sparse: the plan's, without the frames that have no
// target (and their entries in the weights' table).
uint64_t DenseFloatsBytes(const app::GlbShape& shape, uint64_t targets) {
  return app::Aligned4(app::GlbFixedBytes(shape, targets)) + targets * app::GlbFrameBytes(shape);
}

// Each example and test scene, run: its glTF buffer has exactly the planned layout, and no output is
// larger than the check counted.
TEST(OutputSizes, AreWhatTheCheckCountedOn) {
  std::vector<std::string> scenes;
  for (const char* s : {"arm", "blob", "plank", "tail"})
    scenes.push_back(std::string(OSSIVANE_SCENES_DIR) + "/" + s + ".json");
  TempDir assets;
  for (const auto& e : std::filesystem::directory_iterator(OSSIVANE_TEST_ASSETS)) {
    if (e.path().extension() == ".cpp") continue;
    std::filesystem::copy_file(e.path(), assets / e.path().filename().string());
    if (e.path().extension() == ".json") scenes.push_back((assets / e.path().filename().string()).string());
  }
  // The skin (the default), the bake and the compact bake.
  for (const char* form : {"skin", "--bake", "--meshopt"})
    for (const std::string& path : scenes) {
      SCOPED_TRACE(path + " (" + form + ")");
      const bool skin = std::string(form) == "skin", compact = std::string(form) == "--meshopt";
      app::SceneDescription desc;
      app::DescriptionError bad;
      ASSERT_TRUE(app::ReadDescription(path, desc, bad)) << bad.Message();
      const app::FrameRange frames = desc.frames ? *desc.frames : app::KeySpan(desc);
      app::Options o;
      o.obj = true;
      o.bake = !skin;
      o.compact = compact;
      o.viewerFiles = (std::filesystem::path(OSSIVANE_HOST_BIN).parent_path() / "viewer").string();
      const std::vector<std::string> code = app_testing::FilesIn(o.viewerFiles);
      app::RunShape shape = app::ShapeOfDescription(desc, frames);
      const app::RunSize size = app::SizeOf(shape, o, desc.name);
      TempDir out;
      std::vector<std::string> args{"run", path, "--out", out.Path().string(), "--obj", "--quiet"};
      if (!skin) args.push_back("--bake");
      if (compact) args.push_back("--meshopt");
      ASSERT_EQ(RunHost(args).status, 0);
      uint64_t json = 0, bin = 0, byteLength = 0;
      TargetsSeen seen;
      ASSERT_TRUE(GlbChunks(ReadFile(out / (desc.name + ".glb")), json, bin, byteLength, &seen));
      // Baked targets take at most every frame's floats; the plain bake's dense ones take exactly those
      // of the frames that move (the first, the rest mesh, does not).
      shape.glb.compact = compact;
      if (skin) {
        EXPECT_LE(byteLength, app::SkinBinBytesAtMost(shape.glb, shape.bones, 0));
        EXPECT_LE(json, app::SkinJsonBytesAtMost(shape.glb, shape.bones, 0, shape.boneNameBytes));
      } else {
        EXPECT_LE(byteLength, app::GlbBinBytes(shape.glb));
        EXPECT_LT(seen.targets, shape.glb.frames);
        if (!compact && !seen.sparse) {
          EXPECT_EQ(byteLength, DenseFloatsBytes(shape.glb, seen.targets));
        }
      }
      EXPECT_EQ(bin, app::Aligned4(byteLength));
      if (!skin) {
        EXPECT_LE(json, app::GlbJsonBytesAtMost(shape.glb));
      }
      uint64_t objs = 0, codeBytes = 0, total = 0;
      for (const std::string& f : app_testing::FilesIn(out.Path())) {
        const uint64_t bytes = std::filesystem::file_size(out / f);
        total += bytes;
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".obj") == 0) {
          objs += bytes;
          continue;
        }
        if (std::find(code.begin(), code.end(), f) != code.end()) {
          codeBytes += bytes;
          continue;
        }
        const auto counted =
            std::find_if(size.outputs.begin(), size.outputs.end(), [&](const auto& o) { return o.name == f; });
        ASSERT_NE(counted, size.outputs.end()) << f;
        EXPECT_LE(bytes, counted->bytes) << f;
      }
      EXPECT_LE(objs, size.objBytes);
      EXPECT_GT(objs, 0u);
      const auto counted = std::find_if(size.outputs.begin(), size.outputs.end(),
                                        [](const auto& o) { return o.name == app::RunSize::kViewerCodeOutput; });
      ASSERT_NE(counted, size.outputs.end());
      EXPECT_EQ(codeBytes, counted->bytes);
      EXPECT_GT(codeBytes, 0u);
      // And all of them together, as the check weighs them against --max-output and the free space.
      EXPECT_LE(total, size.outputBytes);
    }
}

// The description of a run over a grid skin of (nx+1) x (ny+1) points and three sphere bones, frames 0
// to last.
json GridRun(int nx, int ny, int last) {
  json d = {{"name", "big"}, {"frames", {{"first", 0}, {"last", last}}}};
  d["nodes"] = json::array(
      {{{"name", "skin"}, {"object", {{"type", "grid"}, {"width", 4}, {"length", 4}, {"nx", nx}, {"ny", ny}}}}});
  d["modifier"] = {{"class", "Ossivane"}, {"node", "skin"}, {"bones", json::array()}};
  for (int b = 0; b < 3; ++b) {
    const std::string name = "bone" + std::to_string(b);
    d["nodes"].push_back(
        {{"name", name},
         {"object", {{"type", "sphere"}, {"radius", 1}}},
         {"keys", json::array({{{"frame", 0}, {"position", {b, 0, 0}}}, {{"frame", last}, {"position", {b, 0, 1}}}})}});
    d["modifier"]["bones"].push_back(name);
  }
  return d;
}

// Where the estimate is close, a glTF binary of float targets and the scene file alone: the outputs'
// total, which the check weighs against --max-output and the free space, still bounds what is written.
TEST(OutputSizes, AddUpToNoMoreThanTheCheckCounted) {
  TempDir dir;
  const std::string path = dir.Write("big.json", GridRun(99, 99, 40).dump()).string();
  app::SceneDescription desc;
  app::DescriptionError bad;
  ASSERT_TRUE(app::ReadDescription(path, desc, bad)) << bad.Message();
  app::Options o;
  o.bake = true;
  o.pictures = false;
  o.viewer = false;
  const app::RunSize size = app::SizeOf(app::ShapeOfDescription(desc, *desc.frames), o, desc.name);
  ASSERT_EQ(RunHost({"run", path, "--out", (dir / "out").string(), "--no-compact", "--no-pictures", "--no-viewer",
                     "--quiet"})
                .status,
            0);
  uint64_t total = 0;
  for (const std::string& f : app_testing::FilesIn(dir / "out")) total += std::filesystem::file_size(dir / "out" / f);
  EXPECT_LE(total, size.outputBytes);
  EXPECT_GT(total, 0u);
}

// A run's measured peak against the check's estimate of it: the estimate is on the high side, so a
// run it lets through never needs more. A million points, so that what grows with the mesh outweighs
// what any run holds, and two threads, so that the machine's cores do not change what is held.
// AddressSanitizer's quarantine, which keeps freed memory from being used again, is turned off in the
// run: the shadow memory and red zones it still adds stay well inside the estimate's margin.
TEST(MemoryEstimate, IsNoLessThanARunsMeasuredPeak) {
  TempDir dir;
  const std::string path = dir.Write("big.json", GridRun(999, 999, 2).dump()).string();
  app::SceneDescription desc;
  app::DescriptionError bad;
  ASSERT_TRUE(app::ReadDescription(path, desc, bad)) << bad.Message();
  app::Options o;
  o.viewerFiles = (std::filesystem::path(OSSIVANE_HOST_BIN).parent_path() / "viewer").string();
  const app::RunSize size = app::SizeOf(app::ShapeOfDescription(desc, *desc.frames), o, desc.name);

  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string before = asan != nullptr ? asan : "";
  setenv("ASAN_OPTIONS", (before + (before.empty() ? "" : ":") + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
  const app_testing::Outcome run = RunHost({"run", path, "--out", (dir / "out").string(), "--threads", "2", "--quiet"});
  if (asan != nullptr) {
    setenv("ASAN_OPTIONS", before.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  ASSERT_EQ(run.status, 0) << run.err;
  const uint64_t peak = static_cast<uint64_t>(run.peakKiB) * 1024;
  EXPECT_LE(peak, size.memory) << "measured " << peak / (1 << 20) << " MiB, estimated " << size.memory / (1 << 20)
                               << " MiB";
}

// A loaded scene whose skin's mesh file is read again is counted with its parts, attributes and
// images: its glTF buffer is the run's, and exactly what the check planned.
TEST(OutputSizes, OfALoadedSceneCountTheMeshFileReadAgain) {
  TempDir dir;
  ASSERT_EQ(RunHost({"run", std::string(OSSIVANE_SCENES_DIR) + "/tail.json", "--out", (dir / "run").string(),
                     "--no-compact", "--quiet"})
                .status,
            0);
  const std::string scn = (dir / "run" / "tail.scn").string();
  const app::PluginSet plugins((std::filesystem::path(OSSIVANE_HOST_BIN).parent_path() / "plugins").string());
  app::LoadedScene loaded;
  std::string error;
  ASSERT_TRUE(app::LoadSceneFile(scn, plugins.Directory(), std::nullopt, loaded, error)) << error;
  ASSERT_NE(loaded.rig.asset, nullptr);
  auto* geom = dynamic_cast<host::HostGeom*>(loaded.rig.skin->GetObjectRef());
  ASSERT_NE(geom, nullptr);
  app::RunShape shape = app::ShapeOfMesh(geom->GetMesh(0), loaded.rig.bones.size(), loaded.frames,
                                         std::filesystem::file_size(scn), loaded.rig.asset.get());
  // The bake's buffer, which the run wrote with --no-compact.
  shape.glb.compact = false;
  uint64_t json = 0, bin = 0, byteLength = 0;
  TargetsSeen seen;
  ASSERT_TRUE(GlbChunks(ReadFile(dir / "run" / "tail.glb"), json, bin, byteLength, &seen));
  ASSERT_FALSE(seen.sparse);
  EXPECT_EQ(byteLength, DenseFloatsBytes(shape.glb, seen.targets));
  EXPECT_LE(json, app::GlbJsonBytesAtMost(shape.glb));
}

// Which refusal a run of a million points gets, by the room it has and its options.
TEST(SizeRefusal, NamesTheFirstLimitTheRunWouldPassAndWhatLowersIt) {
  app::RunShape shape;
  shape.meshField = "nodes[3].object";
  shape.sceneRecords = 4096;
  shape.points = 1000000;
  shape.faces = 2000000;
  shape.bones = 16;
  shape.glb.parts = {{1000000, 2000000, 0, 0}};
  shape.glb.frames = 100;
  const uint64_t GiB = uint64_t{1} << 30;
  const struct {
    const char* label;
    std::optional<uint64_t> memory, disk;
    uint64_t frames;
    bool obj;
    uint64_t maxOutput;
    const char* says;  // empty: fits
    bool bake = false;
  } cases[] = {
      {"fits", 64 * GiB, 64 * GiB, 100, false, 4 * GiB, ""},
      {"memory and disk unknown", std::nullopt, std::nullopt, 100, false, 4 * GiB, ""},
      {"little memory", GiB / 4, 64 * GiB, 100, false, 4 * GiB,
       " of memory and 256 MiB is available: use a smaller mesh (nodes[3].object, 1000000 points) or leave out the "
       "pictures"},
      {"little memory, and more frames than a glTF binary holds", GiB / 4, 64 * GiB, 1000, false, 4 * GiB,
       " of memory and "},
      {"more frames than a baked glTF binary holds", 64 * GiB, 64 * GiB, 1000, false, 64 * GiB,
       "probe.glb would take 22.4 GiB, more than a glTF binary can hold (4.00 GiB): sample fewer frames (--frames, "
       "1000 now)",
       true},
      // The skin grows with the frames by its keys alone.
      {"10,000 frames skinned", 64 * GiB, 64 * GiB, 10000, false, 4 * GiB, ""},
      {"OBJ files beyond --max-output", 64 * GiB, 64 * GiB, 100, true, 4 * GiB,
       "), more than --max-output allows (4.00 GiB): sample fewer frames (--frames, 100 now), use a smaller mesh "
       "(nodes[3].object, 1000000 points), leave out the OBJ files (without --obj) or raise --max-output"},
      {"a small disk", 64 * GiB, GiB, 100, false, 4 * GiB,
       ") and the disk of out has 1.00 GiB free: sample fewer frames (--frames, 100 now), use a smaller mesh "
       "(nodes[3].object, 1000000 points) or write them to another disk (--out)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    app::RunShape s = shape;
    s.glb.frames = c.frames;
    app::Options o;
    o.obj = c.obj;
    o.maxOutput = c.maxOutput;
    o.bake = c.bake;
    const std::string line = app::SizeRefusal(s, app::SizeOf(s, o, "probe"), app::Room{c.memory, c.disk}, o);
    if (*c.says == '\0') {
      EXPECT_EQ(line, "");
    } else {
      EXPECT_NE(line.find(c.says), std::string::npos) << line;
    }
  }
}

// The frames a run samples by default are known before its scene is built, and are those of the
// scene it builds.
TEST(KeySpan, OfADescriptionIsThatOfItsScene) {
  const struct {
    const char* label;
    std::vector<std::vector<double>> keys;  // per node, the frames of its keys
  } cases[] = {
      {"no keys", {{}, {}}},
      {"one key", {{5}, {}}},
      {"between nodes", {{-3, 2}, {7.25}}},
      {"fractional", {{0.4, 10.6}}},
      {"longer than a run samples", {{0, 20000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    app::SceneDescription desc;
    host::Scene scene;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      app::NodeDesc n;
      n.name = "n" + std::to_string(i);
      for (double f : c.keys[i]) {
        app::KeyDesc k;
        k.t = static_cast<TimeValue>(std::lround(f * TICKS_PER_FRAME));
        k.position = Point3(0, 0, 0);
        n.keys.push_back(k);
      }
      app::SetKeys(n, *scene.CreateNode(n.name.c_str(), nullptr)->GetTMController());
      desc.nodes.push_back(n);
    }
    const app::FrameRange a = app::KeySpan(desc), b = app::KeySpan(scene);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.last, b.last);
    EXPECT_EQ(a.step, b.step);
  }
}

// A scene file may key a node at any tick a TimeValue holds; the frames sampled from its keys stay
// where the host's time can reach them, and every one of them converts to ticks without overflow.
TEST(KeySpan, OfKeysAtTheTickLimitsStaysInTheHostsTime) {
  const struct {
    const char* label;
    std::vector<TimeValue> ticks;
    int first, last;
  } cases[] = {
      {"earliest tick", {std::numeric_limits<TimeValue>::min(), 0}, -10000000, -9990001},
      {"latest tick", {std::numeric_limits<TimeValue>::max()}, 10000000, 10000000},
      {"both ends", {std::numeric_limits<TimeValue>::max(), std::numeric_limits<TimeValue>::min()}, -10000000,
       -9990001},
      {"within", {-160, 320}, -1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host::Scene scene;
    host::TransformController& tmc = *scene.CreateNode("n", nullptr)->GetTMController();
    for (TimeValue t : c.ticks) tmc.SetPositionKey(t, Point3(0, 0, 0));
    const app::FrameRange r = app::KeySpan(scene);
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.last, c.last);
    EXPECT_TRUE(app::RangeInHostTime(r));
    EXPECT_EQ(app::FrameTicks(r.first), static_cast<TimeValue>(c.first) * TICKS_PER_FRAME);
  }
}

TEST(FrameTicks, RefusesAndClampsFramesPastTheHostsTime) {
  EXPECT_TRUE(app::FrameInHostTime(10000000));
  EXPECT_TRUE(app::FrameInHostTime(-10000000));
  EXPECT_FALSE(app::FrameInHostTime(10000001));
  EXPECT_FALSE(app::FrameInHostTime(std::numeric_limits<int>::min()));
  EXPECT_EQ(app::FrameTicks(std::numeric_limits<int>::min()), -1600000000);
  EXPECT_EQ(app::FrameTicks(std::numeric_limits<int>::max()), 1600000000);
  EXPECT_FALSE(app::RangeInHostTime(app::FrameRange{-13421773, -13421772, 1}));
}

}  // namespace

namespace {

// The modifier instances a run may evaluate its frames on: as many as the memory left beside the
// run's own estimate holds, a copy's worth each, at most the ones wanted and at least one.
TEST(Instances, AreAsManyAsTheMemoryLeftHolds) {
  app::RunSize size;
  size.memory = 1000;
  size.instanceMemory = 300;
  const struct {
    const char* what;
    std::optional<uint64_t> room;
    unsigned wanted, expected;
  } cases[] = {
      {"room unknown", std::nullopt, 15, 15},
      {"room for the run alone", 1000, 15, 1},
      {"less room than the run's own estimate", 500, 15, 1},
      {"room for two copies, not three", 1000 + 899, 15, 3},
      {"room for exactly three copies", 1000 + 900, 15, 4},
      {"room for more than wanted", 100000, 8, 8},
      {"one wanted", 100000, 1, 1},
  };
  for (const auto& c : cases) {
    app::Room room;
    room.memory = c.room;
    EXPECT_EQ(app::InstancesFitting(size, room, c.wanted), c.expected) << c.what;
  }
}

// The verbose estimate counts every instance, and says what one alone needs.
TEST(Instances, AreCountedInTheVerboseEstimate) {
  app::RunSize size;
  size.memory = 100u << 20;
  size.instanceMemory = 10u << 20;
  app::Room room;
  EXPECT_EQ(app::SizeReport(size, room, 1).rfind("the run needs about 100 MiB of memory (unknown available)", 0), 0u)
      << app::SizeReport(size, room, 1);
  EXPECT_EQ(app::SizeReport(size, room, 4).rfind(
                "the run needs about 130 MiB of memory with up to 4 modifier instances (100 MiB on one; unknown available)", 0),
            0u)
      << app::SizeReport(size, room, 4);
}

}  // namespace
