// The skinned glTF binary of real runs, played back by the tests' own reader as a client plays it and
// compared with the module's frames (--obj), frame for frame: demo scenes, a skin that itself moves
// and turns, and a range of that shot's frames, which must be those of the whole shot. Where a bone
// shears, the run says so in one line and writes the bake. Ranges of one shot merge into the file of
// one run over them all, byte for byte; what cannot be merged is refused, naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/byte_size.h"
#include "host_program.h"
#include "mesh_reading.h"

namespace {

using app_testing::ReadFile;
using app_testing::RunHost;
using app_testing::TempDir;

// A tube whose node moves and turns while a cylinder and a sphere under it bend it; the sphere grows.
// A track holds its first key before it: the cylinder is turned by 10 degrees at frame 0 already.
const char kMoving[] = R"({
  "name": "moving",
  "frames": {"first": 0, "last": 9, "step": 1},
  "nodes": [
    {"name": "skin", "object": {"type": "tube", "radius": 1, "length": 8, "sides": 12, "rings": 16},
     "keys": [{"frame": 0, "position": [0, 0, 0]},
              {"frame": 9, "position": [2, 1, 0.5], "rotation": {"axis": [0, 0, 1], "angle": 40}}]},
    {"name": "base", "object": {"type": "cylinder", "radius": 0.8, "height": 4},
     "keys": [{"frame": 0, "position": [0, 0, 0]}, {"frame": 9, "rotation": {"axis": [0, 1, 0], "angle": 10}}]},
    {"name": "tip", "parent": "base", "object": {"type": "sphere", "radius": 1},
     "keys": [{"frame": 0, "position": [0, 0, 6], "rotation": {"axis": [1, 0, 0], "angle": 0}},
              {"frame": 9, "position": [1, 0, 6], "rotation": {"axis": [1, 0, 0], "angle": 50}, "scale": [1.2, 1.2, 1.2]}]}
  ],
  "modifier": {"class": "Ossivane", "node": "skin", "bones": ["base", "tip"]}
})";

struct PlayCase {
  const char* name;
  const char* scene;   // a demo scene's file name, or none for kMoving
  const char* frames;  // --frames, or none for the description's
  std::vector<std::string> bones;
};

const PlayCase kPlayCases[] = {
    {"arm", "arm.json", nullptr, {"upper_arm", "forearm", "hand"}},
    {"tail", "tail.json", nullptr, {"root", "middle", "tip"}},
    {"arm_one_frame", "arm.json", "8:8:1", {"upper_arm", "forearm", "hand"}},
    {"moving", nullptr, nullptr, {"base", "tip"}},
    {"moving_from_4", nullptr, "4:9:1", {"base", "tip"}},
};

class SkinPlays : public ::testing::TestWithParam<PlayCase> {};

// Every frame the client's skinning gives is the module's, within a millionth of the mesh's size.
TEST_P(SkinPlays, EveryFrameAsTheModulesFrame) {
  const PlayCase& c = GetParam();
  TempDir dir;
  const std::string desc = c.scene != nullptr ? std::string(OSSIVANE_SCENES_DIR) + "/" + c.scene
                                              : dir.Write("moving.json", kMoving).string();
  std::vector<std::string> args{"run", desc, "--out", (dir / "out").string(), "--obj", "--no-pictures", "--no-viewer"};
  if (c.frames != nullptr) args.insert(args.end(), {"--frames", c.frames});
  const app_testing::Outcome o = RunHost(args);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string stem = c.scene != nullptr ? std::filesystem::path(c.scene).stem().string() : std::string("moving");
  EXPECT_NE(o.out.find(stem + ".glb: skinned, "), std::string::npos) << o.out;
  const app_testing::Outcome v = app_testing::Run(OSSIVANE_NODE, {OSSIVANE_VALIDATE_SCRIPT, OSSIVANE_GLTF_VALIDATOR,
                                                                  (dir / "out" / (stem + ".glb")).string()});
  EXPECT_NE(v.out.find(": 0 errors, 0 warnings"), std::string::npos) << v.out;
  app_testing::Played played;
  std::string error;
  ASSERT_TRUE(app_testing::PlaySkin((dir / "out" / (stem + ".glb")).string(), played, error)) << error;
  EXPECT_EQ(played.joints, c.bones);
  ASSERT_FALSE(played.frames.empty());
  ASSERT_EQ(played.points.size(), played.frames.size());
  float size = 0.0f;
  for (size_t k = 0; k < played.frames.size(); ++k) {
    const std::vector<app_testing::Vec3> module = app_testing::ObjPointsInGltf(
        (dir / "out" / (stem + "_frame" + std::to_string(played.frames[k]) + ".obj")).string());
    ASSERT_EQ(module.size(), played.points[k].size()) << "frame " << played.frames[k];
    if (k == 0)
      for (int a = 0; a < 3; ++a) {
        float lo = 1e30f, hi = -1e30f;
        for (const auto& p : module) lo = std::min(lo, p[a]), hi = std::max(hi, p[a]);
        size = std::max(size, hi - lo);
      }
    double worst = 0.0;
    for (size_t i = 0; i < module.size(); ++i) {
      double d = 0.0;
      for (int a = 0; a < 3; ++a) d += std::pow(double(played.points[k][i][a]) - double(module[i][a]), 2);
      worst = std::max(worst, std::sqrt(d));
    }
    EXPECT_LT(worst, 1e-6 * size) << "frame " << played.frames[k];
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SkinPlays, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A range of the frames of a shot whose skin moves is evaluated as the whole shot is: the module's
// weights are built at frame 0, where the skin rests, whatever frame the range starts at.
TEST(SkinRanges, ARangeHasTheFramesOfTheWholeShot) {
  TempDir dir;
  const std::string desc = dir.Write("moving.json", kMoving).string();
  for (const char* range : {"0:9:1", "4:9:1"}) {
    const app_testing::Outcome o = RunHost({"run", desc, "--out", (dir / range).string(), "--frames", range, "--obj",
                                            "--no-pictures", "--no-viewer", "--quiet"});
    ASSERT_EQ(o.status, 0) << o.err;
  }
  for (int f = 4; f <= 9; ++f) {
    const std::string obj = "moving_frame" + std::to_string(f) + ".obj";
    EXPECT_EQ(ReadFile(dir / "4:9:1" / obj), ReadFile(dir / "0:9:1" / obj)) << obj;
  }
}

// The bone under a parent scaled unevenly shears once it turns: the run says where, and writes the
// bake, which plays right.
// So does a bone scaled to nothing along an axis at a sampled frame (finite, and the module follows
// it; a joint's pose cannot say it).
TEST(SkinShears, SaysWhichBoneAndFrameAndWritesTheBake) {
  const struct {
    const char* name;
    const char* patch;
    const char* says;
  } cases[] = {
      {"shear", R"([{"op": "add", "path": "/nodes/1/keys/0/scale", "value": [1, 1, 2]}])",
       "the bone \"tip\" at frame 1 moves by more than a translation, rotation and scale (it shears: "},
      {"flat", R"([{"op": "add", "path": "/nodes/2/keys/0/scale", "value": [1, 1, 1]},
                   {"op": "replace", "path": "/nodes/2/keys/1/scale", "value": [1, 0, 1]}])",
       "the bone \"tip\" at frame 9 is scaled to nothing along an axis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const nlohmann::json desc = nlohmann::json::parse(kMoving).patch(nlohmann::json::parse(c.patch));
    const app_testing::Outcome o = RunHost({"run", dir.Write("moving.json", desc.dump()).string(), "--out",
                                            (dir / "out").string(), "--no-pictures", "--no-viewer"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("moving.glb is the bake, not a skin: " + std::string(c.says)), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    app_testing::Written w;
    std::string error;
    ASSERT_TRUE(app_testing::ReadWritten((dir / "out" / "moving.glb").string(), w, error)) << error;
    ASSERT_FALSE(w.primitives.empty());
    EXPECT_EQ(w.primitives[0].positionOffsets.size(), 10u) << "a morph target a frame";
  }
}

// Runs kMoving (patched) over range into dir/out, its skinned file alone, and answers the file.
std::filesystem::path RunRange(const TempDir& dir, const std::string& out, const std::string& range,
                               const nlohmann::json& patch = nlohmann::json::array(),
                               const std::vector<std::string>& extra = {}) {
  const nlohmann::json desc = nlohmann::json::parse(kMoving).patch(patch);
  std::vector<std::string> args{"run",           dir.Write(out + ".json", desc.dump()).string(),
                                "--out",         (dir / out).string(),
                                "--frames",      range,
                                "--no-pictures", "--no-viewer",
                                "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  const app_testing::Outcome o = RunHost(args);
  EXPECT_EQ(o.status, 0) << o.err;
  return dir / out / "moving.glb";
}

// Two ranges, given in either order, join into the bytes of one run over both.
TEST(SkinMerge, JoinsRangesIntoTheFileOfOneRunOverThem) {
  TempDir dir;
  const std::filesystem::path whole = RunRange(dir, "whole", "0:9:1");
  const std::filesystem::path early = RunRange(dir, "early", "0:4:1"), late = RunRange(dir, "late", "5:9:1");
  for (const bool reversed : {false, true}) {
    const std::string out = (dir / (reversed ? "reversed.glb" : "merged.glb")).string();
    const app_testing::Outcome o =
        RunHost({"merge", out, (reversed ? late : early).string(), (reversed ? early : late).string()});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "wrote " + out + " (" + app::FormatByteSize(std::filesystem::file_size(out)) +
                         "), frames 0:9:1 of 2 files\n");
    EXPECT_TRUE(ReadFile(out) == ReadFile(whole)) << "not the bytes of the run over 0:9";
  }
}

// What cannot be joined is refused in one line naming the file, and the output is left as it was.
TEST(SkinMerge, RefusesWhatIsNotOneShotsRanges) {
  TempDir dir;
  const std::filesystem::path early = RunRange(dir, "early", "0:4:1");
  const std::filesystem::path late = RunRange(dir, "late", "5:9:1");
  const std::filesystem::path gap = RunRange(dir, "gap", "6:9:1");
  const std::filesystem::path overlap = RunRange(dir, "overlap", "4:9:1");
  const std::filesystem::path other =
      RunRange(dir, "other", "5:9:1", nlohmann::json::parse(R"([{"op": "replace", "path": "/nodes/2/keys/0/position",
                                                                 "value": [0, 0, 5]}])"));
  const std::filesystem::path stepped = RunRange(dir, "stepped", "5:9:2");
  const std::filesystem::path bake = RunRange(dir, "bake", "5:9:1", nlohmann::json::array(), {"--bake"});
  const std::string bytes = ReadFile(late);
  const std::filesystem::path truncated = dir.Write("truncated.glb", bytes.substr(0, bytes.size() - 100));
  std::string flipped = bytes;
  flipped[20] = '[';
  const std::filesystem::path damaged = dir.Write("damaged.glb", flipped);
  const struct {
    const char* name;
    std::filesystem::path part;
    const char* says;
  } cases[] = {
      {"another rig", other, ": holds another rig than "},
      {"a gap", gap, ": its frames 6:9:1 leave a gap after frame 4 (no part has frame 5)"},
      {"an overlap", overlap, ": its frames 4:9:1 overlap those before them (up to frame 4)"},
      {"another step", stepped, ": samples every 2 frames (5:9:2), "},
      {"a bake", bake, ": is not a skinned glTF file of ossivane-host"},
      {"a truncated file", truncated, ": is a damaged or truncated glTF binary"},
      {"damaged JSON", damaged, ": is not a skinned glTF file of ossivane-host"},
  };
  const std::filesystem::path out = dir.Write("out.glb", "before");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const app_testing::Outcome o = RunHost({"merge", out.string(), early.string(), c.part.string()});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind("ossivane-host: " + c.part.string() + c.says, 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(ReadFile(out), "before");
  }
}

// The largest distance, over the frames, from the file's skin as played to the module's frames, and
// the mesh's size; each frame read from dir/out/moving_frameN.obj.
struct PlayedError {
  double worst = 0.0, size = 0.0;
};
PlayedError ErrorOf(const std::filesystem::path& out, const std::string& stem) {
  PlayedError e;
  app_testing::Played played;
  std::string error;
  EXPECT_TRUE(app_testing::PlaySkin((out / (stem + ".glb")).string(), played, error)) << error;
  for (size_t k = 0; k < played.frames.size(); ++k) {
    const std::vector<app_testing::Vec3> module =
        app_testing::ObjPointsInGltf((out / (stem + "_frame" + std::to_string(played.frames[k]) + ".obj")).string());
    if (k == 0)
      for (int a = 0; a < 3; ++a) {
        float lo = 1e30f, hi = -1e30f;
        for (const auto& p : module) lo = std::min(lo, p[a]), hi = std::max(hi, p[a]);
        e.size = std::max(e.size, double(hi) - double(lo));
      }
    for (size_t i = 0; i < module.size() && i < played.points[k].size(); ++i) {
      double d = 0.0;
      for (int a = 0; a < 3; ++a) d += std::pow(double(played.points[k][i][a]) - double(module[i][a]), 2);
      e.worst = std::max(e.worst, std::sqrt(d));
    }
  }
  return e;
}

// --influences N keeps each point's N strongest weights: the file has the sets N needs, the summary
// says how far that moves the points, which is how far a client's playing of it is from the module's
// frames; at N or more than the most a point has, the file is the one every influence gives.
TEST(SkinInfluences, KeepTheStrongestAndSayWhatThatCosts) {
  TempDir dir;
  const std::string blob = std::string(OSSIVANE_SCENES_DIR) + "/blob.json";
  auto run = [&](const std::string& out, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"run", blob, "--out", (dir / out).string(), "--obj", "--no-pictures", "--no-viewer"};
    args.insert(args.end(), extra.begin(), extra.end());
    const app_testing::Outcome o = RunHost(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return o;
  };
  const app_testing::Outcome all = run("all", {});
  EXPECT_EQ(all.out.find("keeping"), std::string::npos) << all.out;
  const app_testing::Outcome eight = run("eight", {"--influences", "8"});
  EXPECT_TRUE(ReadFile(dir / "eight" / "blob.glb") == ReadFile(dir / "all" / "blob.glb"));
  for (const int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    const std::string out = "n" + std::to_string(n);
    const app_testing::Outcome o = run(out, {"--influences", std::to_string(n)});
    const std::string said = "; keeping " + std::to_string(n) + " of up to 4 influences moves points by up to ";
    const size_t at = o.out.find(said);
    ASSERT_NE(at, std::string::npos) << o.out;
    const double reported = std::strtod(o.out.c_str() + at + said.size(), nullptr);
    app_testing::Played played;
    std::string error;
    ASSERT_TRUE(app_testing::PlaySkin((dir / out / "blob.glb").string(), played, error)) << error;
    EXPECT_EQ(played.sets, 1);
    const PlayedError e = ErrorOf(dir / out, "blob");
    // The summary's two digits, and the played frames' own rounding.
    EXPECT_GT(reported, 1e-4);
    EXPECT_NEAR(e.worst / e.size, reported, 0.05 * reported + 1e-6) << "played " << e.worst / e.size;
  }
}

}  // namespace
