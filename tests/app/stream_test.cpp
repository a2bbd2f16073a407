// The run as a stream of frames: a long sampling whose glTF binary grows with the frames (not their
// square) and still validates, the outputs --no-pictures leaves out, and the summary a run ends with.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/byte_size.h"
#include "host_program.h"

namespace {

using app_testing::FilesIn;
using app_testing::RunHost;
using app_testing::TempDir;
using nlohmann::json;

// A grid of 25 points bent by one moving sphere, a box beside it.
const char kSmall[] = R"({
  "name": "small",
  "frames": {"first": 0, "last": 2},
  "nodes": [
    {"name": "skin", "object": {"type": "grid", "width": 4, "length": 4, "nx": 4, "ny": 4}},
    {"name": "a", "object": {"type": "sphere", "radius": 1},
     "keys": [{"frame": 0, "position": [-2, 0, 0]}, {"frame": 9999, "position": [-2, 0, 3]}]},
    {"name": "b", "object": {"type": "box", "length": 1, "width": 1, "height": 1},
     "keys": [{"frame": 0, "position": [2, 0, 0]}]}
  ],
  "modifier": {"class": "Ossivane", "node": "skin", "bones": ["a", "b"]}
})";

// Ten thousand frames of 25 points: each frame adds one morph target (its accessors, views and 600
// bytes of offsets), while a table of weights would add a row of ten thousand.
TEST(LongSampling, GrowsWithTheFramesNotTheirSquareAndValidates) {
  TempDir dir;
  const std::string desc = dir.Write("small.json", kSmall).string();
  const app_testing::Outcome o =
      RunHost({"run", desc, "--out", (dir / "out").string(), "--frames", "0:9999", "--quiet"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::filesystem::path glb = dir / "out" / "small.glb";
  constexpr uintmax_t kFrames = 10000, kPerFrame = 25 * 24 + 2000;
  EXPECT_LT(std::filesystem::file_size(glb), kFrames * kPerFrame);
  const app_testing::Outcome v =
      app_testing::Run(OSSIVANE_NODE, {OSSIVANE_VALIDATE_SCRIPT, OSSIVANE_GLTF_VALIDATOR, glb.string()});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_NE(v.out.find(": 0 errors, 0 warnings"), std::string::npos) << v.out;
  EXPECT_EQ(FilesIn(dir / "out"),
            app_testing::WithViewer({"small.glb", "small.scn", "small_frames.png", "small_weights.png"}, {"small"}));
}

struct NoPicturesCase {
  const char* command;
  std::vector<std::string> written;
};
void PrintTo(const NoPicturesCase& c, std::ostream* os) { *os << c.command; }

class NoPictures : public ::testing::TestWithParam<NoPicturesCase> {};

TEST_P(NoPictures, LeavesBothPicturesOutAndWritesTheRest) {
  const NoPicturesCase& c = GetParam();
  TempDir dir;
  const std::string desc = dir.Write("small.json", kSmall).string();
  std::vector<std::string> args{c.command};
  if (std::string(c.command) == "run") args.push_back(desc);
  if (std::string(c.command) == "load") {
    ASSERT_EQ(RunHost({"run", desc, "--out", (dir / "saved").string(), "--quiet"}).status, 0);
    args.push_back((dir / "saved" / "small.scn").string());
  }
  if (std::string(c.command) == "demo") args.insert(args.end(), {"--scenes", dir.Path().string()});
  args.insert(args.end(), {"--out", (dir / "out").string(), "--no-pictures", "--obj"});
  const app_testing::Outcome o = RunHost(args);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(FilesIn(dir / "out"), app_testing::WithViewer(c.written, {"small"}));
  EXPECT_EQ(o.out.find(".png"), std::string::npos) << o.out;
}

const std::vector<std::string> kSmallOutputs{"small.glb", "small.scn", "small_frame0.obj", "small_frame1.obj",
                                             "small_frame2.obj"};
INSTANTIATE_TEST_SUITE_P(Commands, NoPictures,
                         ::testing::Values(NoPicturesCase{"run", kSmallOutputs}, NoPicturesCase{"load", kSmallOutputs},
                                           NoPicturesCase{"demo", kSmallOutputs}),
                         [](const auto& info) { return std::string(info.param.command); });

// One line per output with its size as the file has it, the OBJ files together, then what the skin's
// proof found, then the run's time.
TEST(Summary, NamesEveryOutputWithItsSizeThenTheTime) {
  TempDir dir;
  const std::string desc = dir.Write("small.json", kSmall).string();
  const std::filesystem::path out = dir / "out";
  const app_testing::Outcome o = RunHost({"run", desc, "--out", out.string(), "--obj"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "") << "standard error is no terminal: no progress";
  std::vector<std::string> lines;
  std::istringstream text(o.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u) << o.out;
  const char* files[] = {"small.glb",         "small.html",       "small_frames.png",
                         "small_weights.png", "small_viewer.bin", "small.scn"};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(lines[i], "wrote " + (out / files[i]).string() + " (" +
                            app::FormatByteSize(std::filesystem::file_size(out / files[i])) + ")");
  uintmax_t objs = 0;
  for (int k = 0; k < 3; ++k) objs += std::filesystem::file_size(out / ("small_frame" + std::to_string(k) + ".obj"));
  EXPECT_EQ(lines[6],
            "wrote 3 OBJ files " + (out / "small_frame*.obj").string() + " (" + app::FormatByteSize(objs) + ")");
  // The viewer's code, the same for every run, in one line.
  const std::vector<std::string> code = app_testing::WithViewer({}, {});
  uintmax_t codeBytes = 0;
  for (const std::string& f : code) codeBytes += std::filesystem::file_size(out / f);
  EXPECT_EQ(lines[7], "wrote the viewer's code beside the page, " + std::to_string(code.size()) + " files in " +
                          out.string() + " (" + app::FormatByteSize(codeBytes) + ")");
  EXPECT_EQ(lines[8].rfind("small.glb: skinned, ", 0), 0u) << lines[8];
  EXPECT_NE(lines[8].find("; every frame within "), std::string::npos) << lines[8];
  EXPECT_EQ(lines[9].rfind("small: ", 0), 0u) << lines[9];
  EXPECT_NE(lines[9].find(" s, of which the modifier's evaluations "), std::string::npos) << lines[9];
}

}  // namespace
