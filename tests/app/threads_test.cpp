// The run's outputs with any number of threads: every file the same, byte for byte, whether the
// program's own work runs on the calling thread alone or beside the evaluation with helpers, and
// whether the frames are evaluated on the run's own modifier instance alone or on several at once
// (one a thread, each with its own copy of the scene: the description built again, the scene file
// loaded again). The grid is large enough that a frame's work is cut into several pieces. A run that
// fails at a frame fails there, with the same words, however many instances evaluate the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_program.h"

namespace {

using app_testing::FilesIn;
using app_testing::ReadFile;
using app_testing::RunHost;
using app_testing::TempDir;

// 22,801 points bent by a sphere that moves further each frame, a box holding one edge.
const char kLargeGrid[] = R"({
  "name": "large",
  "frames": {"first": 0, "last": 4},
  "nodes": [
    {"name": "skin", "object": {"type": "grid", "width": 10, "length": 10, "nx": 150, "ny": 150}},
    {"name": "hold", "object": {"type": "box", "length": 10.2, "width": 3, "height": 2},
     "keys": [{"frame": 0, "position": [0, -4, 0]}]},
    {"name": "tip", "object": {"type": "sphere", "radius": 3},
     "keys": [{"frame": 0, "position": [0, 4, 0]}, {"frame": 4, "position": [1, 4, 2]}]}
  ],
  "modifier": {"class": "Ossivane", "node": "skin", "bones": ["hold", "tip"]}
})";

struct ThreadsCase {
  const char* name;
  const char* scene;  // a file of scenes/, or empty for kLargeGrid
  bool compact;
  bool load = false;  // the scene file a run of the scene wrote, loaded
  int frames = 5;     // the frames the scene samples: no more instances than these
};
void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

class Threads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(Threads, GiveTheSameBytesForAnyNumber) {
  const ThreadsCase& c = GetParam();
  TempDir dir;
  std::string input = *c.scene != '\0' ? std::string(OSSIVANE_SCENES_DIR) + "/" + c.scene
                                       : dir.Write("large.json", kLargeGrid).string();
  if (c.load) {
    const app_testing::Outcome o = RunHost({"run", input, "--out", (dir / "saved").string(), "--quiet"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> saved = FilesIn(dir / "saved");
    const auto scn = std::find_if(saved.begin(), saved.end(), [](const std::string& f) {
      return f.size() > 4 && f.compare(f.size() - 4, 4, ".scn") == 0;
    });
    ASSERT_NE(scn, saved.end());
    input = (dir / "saved" / *scn).string();
  }
  std::vector<std::string> names;
  for (const char* threads : {"1", "2", "5"}) {
    std::vector<std::string> args{c.load ? "load" : "run", input,     "--out",     (dir / threads).string(),
                                  "--obj",                   "--verbose", "--threads", threads,
                                  "--instances",             threads};
    if (!c.compact) args.push_back("--no-compact");
    const app_testing::Outcome o = RunHost(args);
    ASSERT_EQ(o.status, 0) << threads << ": " << o.err;
    const int instances = std::min(std::stoi(threads), c.frames);
    EXPECT_NE(o.err.find("the frames are evaluated on " + std::to_string(instances) + " modifier instance"),
              std::string::npos)
        << threads << ": " << o.err;
    if (names.empty()) {
      names = FilesIn(dir / threads);
      ASSERT_FALSE(names.empty());
      continue;
    }
    ASSERT_EQ(FilesIn(dir / threads), names) << threads;
    for (const std::string& f : names)
      EXPECT_TRUE(ReadFile(dir / threads / f) == ReadFile(dir / "1" / f)) << f << " with " << threads << " threads";
  }
}

// Frames 1 to 5 are not finite (each a product of two interpolated values near 1e20), frame 1 the
// first: on five instances at once they fail together, and the run names frame 1 and writes nothing.
TEST(ThreadsFailing, StopAtTheFirstFailingFrameForAnyNumber) {
  const char kOverflowing[] = R"({
    "name": "overflowing",
    "frames": {"first": 0, "last": 6},
    "nodes": [
      {"name": "lift", "keys": [{"frame": 0, "scale": [1e20, 1e20, 1e20]}, {"frame": 6, "scale": [1, 1, 1]}]},
      {"name": "skin", "parent": "lift", "object": {"type": "grid", "width": 2, "length": 2, "nx": 4, "ny": 4},
       "keys": [{"frame": 0, "position": [1, 0, 0]}, {"frame": 6, "position": [1e20, 0, 0]}]},
      {"name": "ball", "object": {"type": "sphere", "radius": 1}}
    ],
    "modifier": {"class": "Ossivane", "node": "skin", "bones": ["ball"]}
  })";
  TempDir dir;
  const std::string desc = dir.Write("overflowing.json", kOverflowing).string();
  std::string first;
  for (const char* threads : {"1", "2", "5"}) {
    const app_testing::Outcome o =
        RunHost({"run", desc, "--out", (dir / threads).string(), "--threads", threads, "--instances", threads});
    EXPECT_EQ(o.status, 1) << threads;
    EXPECT_NE(o.err.find("frame 1: "), std::string::npos) << threads << ": " << o.err;
    EXPECT_TRUE(FilesIn(dir / threads).empty()) << threads;
    if (first.empty()) first = o.err;
    EXPECT_EQ(o.err, first) << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Threads,
                         ::testing::Values(ThreadsCase{"large_compact", "", true},
                                           ThreadsCase{"large_floats", "", false},
                                           ThreadsCase{"arm_compact", "arm.json", true, false, 11},
                                           ThreadsCase{"large_loaded", "", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The module says once that it drops a bone it cannot measure: each copy drops it too as it builds
// its weights, silently, and the outputs are those of one instance.
TEST(ThreadsMessages, AreSaidOnceForAnyNumber) {
  const char kLit[] = R"({
    "name": "lit",
    "frames": {"first": 0, "last": 6},
    "nodes": [
      {"name": "skin", "object": {"type": "grid", "width": 2, "length": 2, "nx": 4, "ny": 4}},
      {"name": "ball", "object": {"type": "sphere", "radius": 1},
       "keys": [{"frame": 0, "position": [0, 0, 0]}, {"frame": 6, "position": [0, 0, 1]}]},
      {"name": "lamp", "object": {"type": "light"}}
    ],
    "modifier": {"class": "Ossivane", "node": "skin", "bones": ["ball", "lamp"]}
  })";
  TempDir dir;
  const std::string desc = dir.Write("lit.json", kLit).string();
  for (const char* threads : {"1", "5"}) {
    const app_testing::Outcome o =
        RunHost({"run", desc, "--out", (dir / threads).string(), "--threads", threads, "--instances", threads});
    ASSERT_EQ(o.status, 0) << threads << ": " << o.err;
    const std::string said = "[Bone selection error] I don't know how to deal with objects like lamp";
    const size_t at = o.err.find(said);
    EXPECT_NE(at, std::string::npos) << threads << ": " << o.err;
    EXPECT_EQ(o.err.find(said, at + 1), std::string::npos) << threads << ": said more than once: " << o.err;
  }
  for (const std::string& f : FilesIn(dir / "1"))
    EXPECT_TRUE(ReadFile(dir / "5" / f) == ReadFile(dir / "1" / f)) << f;
}

}  // namespace
