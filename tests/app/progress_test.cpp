// The progress of a run's long stages: drawn on standard error when it is a terminal, each stage on
// one line redrawn in place and cleared when it ends; nothing with --quiet (nor when standard error is
// no terminal: every other test).
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "host_program.h"

namespace {

using app_testing::TempDir;
using nlohmann::json;

// Long enough that sampling and writing its frames each take more than a quarter of a second.
const char kLong[] = R"({
  "name": "long",
  "frames": {"first": 0, "last": 599},
  "nodes": [
    {"name": "skin", "object": {"type": "grid", "width": 4, "length": 4, "nx": 49, "ny": 49}},
    {"name": "a", "object": {"type": "sphere", "radius": 1},
     "keys": [{"frame": 0, "position": [-1, 0, 0]}, {"frame": 599, "position": [-1, 0, 2]}]},
    {"name": "b", "object": {"type": "cylinder", "radius": 0.5, "height": 2},
     "keys": [{"frame": 0, "position": [1, 0, 0]}]}
  ],
  "modifier": {"class": "Ossivane", "node": "skin", "bones": ["a", "b"]}
})";

// Every stage drawn at once, however fast the machine runs it, for the length of one test.
class DrawnAtOnce {
 public:
  DrawnAtOnce() { setenv("OSSIVANE_PROGRESS_AFTER_MS", "0", 1); }
  ~DrawnAtOnce() { unsetenv("OSSIVANE_PROGRESS_AFTER_MS"); }
};

TEST(Progress, IsDrawnOnATerminalOnly) {
  TempDir dir;
  const std::string path = dir.Write("long.json", kLong).string();
  DrawnAtOnce atOnce;
  const app_testing::Outcome shown =
      app_testing::RunHostOnTerminal({"run", path, "--out", (dir / "shown").string(), "--no-pictures"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  for (const char* bar : {"\rchecking the frames [", "\rwriting the frames [", "] 600/600, "})
    EXPECT_NE(shown.err.find(bar), std::string::npos) << bar << "\n" << shown.err;
  // Every stage is drawn over and cleared: the terminal is left with no text on its line.
  EXPECT_EQ(shown.err.find('\n'), std::string::npos) << shown.err;
  const size_t last = shown.err.find_last_of('\r');
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(shown.err.substr(last), "\r");
  EXPECT_NE(shown.out.find("wrote "), std::string::npos);

  const app_testing::Outcome quiet =
      app_testing::RunHostOnTerminal({"run", path, "--out", (dir / "quiet").string(), "--no-pictures", "--quiet"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
