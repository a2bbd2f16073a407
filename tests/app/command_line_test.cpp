// ossivane-host's command line: the help of the program and of each command, the version, and the
// options each command takes or refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "host_program.h"

namespace {

using app_testing::FilesIn;
using app_testing::RunHost;
using app_testing::TempDir;

struct HelpCase {
  std::vector<std::string> args;
  std::vector<std::string> shows;
  std::vector<std::string> hides;  // what belongs to other commands
};

TEST(CommandLine, EachCommandsHelpListsItsOwnOptionsOnly) {
  const HelpCase cases[] = {
      {{"--help"},
       {"Usage: ossivane-host [OPTIONS] COMMAND", "demo", "run", "load", "classes", "--version"},
       {"--out", "--frames", "--scenes"}},
      {{"run", "--help"},
       {"Usage: ossivane-host run [OPTIONS] SCENE.json", "--out DIR", "--frames FIRST:LAST:STEP", "--obj",
        "--no-pictures", "--bake", "--meshopt", "--influences N", "--no-compact", "--threads N", "--instances N", "--max-output SIZE", "--plugins DIR",
        "--verbose", "--quiet"},
       {"--scenes", "FILE.scn", "--version"}},
      {{"load", "--help"},
       {"Usage: ossivane-host load [OPTIONS] FILE.scn", "--out DIR", "--frames", "--obj", "--no-pictures",
        "--max-output SIZE"},
       {"--scenes", "SCENE.json"}},
      {{"demo", "--help"},
       {"Usage: ossivane-host demo [OPTIONS]", "--scenes DIR", "--out DIR", "--frames", "--no-pictures",
        "--max-output SIZE"},
       {"SCENE.json", "FILE.scn"}},
      {{"classes", "--help"},
       {"Usage: ossivane-host classes [OPTIONS]", "--plugins DIR", "--quiet"},
       {"--out", "--frames", "--obj", "--scenes", "--no-pictures", "--no-compact", "--threads", "--instances",
        "--max-output"}},
      // Asking for help anywhere on a command's line shows it, whatever else the line holds.
      {{"run", "missing.json", "--fast", "-h"}, {"Usage: ossivane-host run"}, {"--scenes"}},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    TempDir dir;
    const app_testing::Outcome o = RunHost(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    for (const std::string& s : c.shows) EXPECT_NE(o.out.find(s), std::string::npos) << s << "\n" << o.out;
    for (const std::string& h : c.hides) EXPECT_EQ(o.out.find(h), std::string::npos) << h << "\n" << o.out;
  }
}

TEST(CommandLine, VersionIsTheProjectsOnOneLine) {
  const app_testing::Outcome o = RunHost({"--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, std::string("ossivane-host ") + OSSIVANE_VERSION + "\n");
  EXPECT_EQ(o.err, "");
}

struct WrongCase {
  const char* label;
  std::vector<std::string> args;
  const char* what;  // part of the one line on standard error
};

// A wrong command line ends with status 1 and one line naming what is wrong, before anything runs.
TEST(CommandLine, WrongWordsAreNamedWithStatusOne) {
  TempDir dir;
  const std::string probe = dir.Write("probe.json", "{}").string();
  const std::string out = (dir / "out").string();
  const WrongCase cases[] = {
      {"unknown option of a command", {"run", probe, "--fast", "--out", out}, "unknown option --fast"},
      {"option of another command", {"classes", "--out", out}, "unknown option --out"},
      {"option before the command", {"--quiet", "run", probe, "--out", out}, "--quiet: options follow the command"},
      {"frames not numbers", {"run", probe, "--frames", "1:x:1", "--out", out}, "--frames: \"1:x:1\" is not"},
      {"frames too many", {"run", probe, "--frames", "1:2:3:4", "--out", out}, "--frames: "},
      {"frames beyond an int", {"run", probe, "--frames", "0:99999999999", "--out", out}, "--frames: "},
      {"frames out of the time line",
       {"run", probe, "--frames", "0:20000000", "--out", out},
       "--frames: 0:20000000: the frames are out of the host's time range"},
      {"frames without a value", {"run", probe, "--out", out, "--frames"}, "--frames: "},
      {"max-output not a size",
       {"run", probe, "--max-output", "lots", "--out", out},
       "--max-output: \"lots\" is not a size"},
      {"max-output of nothing", {"run", probe, "--max-output", "0", "--out", out}, "--max-output: \"0\" is not a size"},
      {"threads of none",
       {"run", probe, "--threads", "0", "--out", out},
       "--threads: \"0\" is not a number of threads"},
      {"instances of none",
       {"run", probe, "--instances", "0", "--out", out},
       "--instances: \"0\" is not a number of instances"},
      {"threads not a number", {"run", probe, "--threads", "all", "--out", out}, "--threads: \"all\" is not a number"},
      {"threads too many", {"run", probe, "--threads", "99999", "--out", out}, "--threads: \"99999\" is not a number"},
      {"out without a value", {"run", probe, "--out"}, "--out: "},
      {"verbose and quiet", {"run", probe, "--verbose", "--quiet", "--out", out}, "--verbose excludes --quiet"},
      {"two files", {"run", probe, probe, "--out", out}, "unexpected argument"},
      {"load without a file", {"load", "--out", out}, "load needs a file"},
      {"merge without parts", {"merge", out + ".glb"}, "merge needs files (ossivane-host merge OUT.glb PART.glb...)"},
      {"meshopt without the bake", {"run", probe, "--meshopt", "--out", out}, "--meshopt compresses the bake's"},
      {"influences of none", {"run", probe, "--influences", "0", "--out", out}, "--influences: \"0\" is not a number"},
      {"influences and the bake", {"run", probe, "--influences", "4", "--bake", "--out", out}, "--influences is the skin's"},
      // The words are printed as they are printed everywhere: one line, bytes that are no UTF-8 escaped.
      {"option that is not UTF-8", {"run", probe, "--f\xe4st", "--out", out}, "unknown option --f\\xe4st"},
      {"command that is not UTF-8", {"d\xe4nce"}, "unknown command d\\xe4nce"},
  };
  for (const WrongCase& c : cases) {
    SCOPED_TRACE(c.label);
    const app_testing::Outcome o = RunHost(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("ossivane-host: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.what), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"probe.json"});
  }
}

}  // namespace
