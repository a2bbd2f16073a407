// ossivane-host run and load: descriptions, paths that are no file to read and damaged scene files
// refused with a message naming the file, the place and the fault, before anything is written; scenes
// saved by run that load to the same points; meshes read from files; output names that stay inside
// the out folder; and the exit statuses.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "host_program.h"
#include "support/scene_chunks.h"

namespace {

using app_testing::FilesIn;
using app_testing::ReadFile;
using app_testing::RunHost;
using app_testing::TempDir;
using nlohmann::json;

// A small rig that runs: a grid deformed by a sphere and a box, the box linked under the sphere.
const char kProbe[] = R"({
  "name": "probe",
  "frames": {"first": 0, "last": 2, "step": 1},
  "nodes": [
    {"name": "skin", "object": {"type": "grid", "width": 4, "length": 4, "nx": 4, "ny": 4}},
    {"name": "a", "object": {"type": "sphere", "radius": 1},
     "keys": [{"frame": 0, "position": [-2, 0, 0]}, {"frame": 2, "position": [-2, 0, 1]}]},
    {"name": "b", "parent": "a", "object": {"type": "box", "length": 1, "width": 1, "height": 1},
     "keys": [{"frame": 0, "position": [4, 0, 0]}]}
  ],
  "modifier": {"class": "Ossivane", "node": "skin", "bones": ["a", "b"]}
})";

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(RunProbe, TheUnchangedProbeRuns) {
  TempDir dir;
  const app_testing::Outcome o = RunHost({"run", dir.Write("probe.json", kProbe).string(), "--out", (dir / "out").string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(FilesIn(dir / "out"), app_testing::WithViewer({"probe.glb", "probe.scn", "probe_frames.png", "probe_weights.png"},
                                                         {"probe"}));
}

TEST(RunProbe, LeavesTheViewerOutWhenAsked) {
  TempDir dir;
  const app_testing::Outcome o = RunHost(
      {"run", dir.Write("probe.json", kProbe).string(), "--out", (dir / "out").string(), "--no-viewer"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{"probe.glb", "probe.scn", "probe_frames.png", "probe_weights.png"}));
  EXPECT_EQ(o.out.find("viewer"), std::string::npos) << o.out;
}

// How a refused input is made: a JSON patch on the probe, a text of its own, or a path made (or
// chosen) in the test's folder. A path left empty cannot be made on this machine.
struct Input {
  const char* command;  // run or load
  const char* patch;
  const char* text;
  std::string (*make)(const TempDir&);
};
Input Patched(const char* patch) { return Input{"run", patch, nullptr, nullptr}; }
Input Written(const char* text) { return Input{"run", nullptr, text, nullptr}; }
Input Made(const char* command, std::string (*make)(const TempDir&)) { return Input{command, nullptr, nullptr, make}; }

std::string Folder(const TempDir& dir) {
  std::filesystem::create_directories(dir / "folder.json");
  return (dir / "folder.json").string();
}
std::string Fifo(const TempDir& dir) {
  const std::string p = (dir / "fifo.json").string();
  return mkfifo(p.c_str(), 0644) == 0 ? p : "";
}
std::string Socket(const TempDir& dir) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = (dir / "socket.json").string();
  if (p.size() >= sizeof addr.sun_path) return "";
  std::strcpy(addr.sun_path, p.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) close(fd);  // the socket's file stays
  return bound ? p : "";
}
std::string CharacterDevice(const TempDir&) { return "/dev/null"; }
std::string Missing(const TempDir& dir) { return (dir / "missing.json").string(); }
// A file without read permission. Root reads any file of its own, but not a sysctl that may only be
// written.
std::string Unreadable(const TempDir& dir) {
  if (geteuid() != 0) {
    const std::filesystem::path p = dir.Write("locked.json", kProbe);
    std::filesystem::permissions(p, std::filesystem::perms::none);
    return p.string();
  }
  const char* writeOnly = "/proc/sys/vm/drop_caches";
  return access(writeOnly, F_OK) == 0 ? writeOnly : "";
}
std::string UnreadableMesh(const TempDir& dir) {
  const std::string mesh = Unreadable(dir);
  if (mesh.empty()) return "";
  json desc = json::parse(kProbe);
  desc["nodes"][0]["object"] = {{"type", "mesh"}, {"file", mesh}};
  return dir.Write("probe.json", desc.dump()).string();
}
std::string JunkScene(const TempDir& dir) { return dir.Write("junk.scn", "not a scene file at all").string(); }
// A real scene file (the fuzz seed rig) cut short at byte 1000.
std::string CutScene(const TempDir& dir) {
  const std::string whole =
      ReadFile(std::filesystem::path(OSSIVANE_SCENES_DIR) / ".." / "fuzz" / "corpus" / "scene_file" / "rig.scn");
  return dir.Write("cut.scn", whole.substr(0, 1000)).string();
}
std::string MissingScene(const TempDir& dir) { return (dir / "missing.scn").string(); }

struct BadCase {
  const char* label;
  Input input;
  int status;
  const char* where;  // what the message names first after the file: the JSON path, the frame, or nothing
  const char* what;   // part of what it says is wrong
};

const BadCase kBadCases[] = {
    {"unknown node", Patched(R"([{"op": "replace", "path": "/modifier/node", "value": "nobody"}])"), 2, "modifier.node",
     "\"nobody\" names no node"},
    {"missing mesh file",
     Patched(R"([{"op": "replace", "path": "/nodes/0/object", "value": {"type": "mesh", "file": "gone.obj"}}])"), 2,
     "nodes[0].object.file", "no mesh file"},
    {"unknown up axis",
     Patched(
         R"([{"op": "replace", "path": "/nodes/0/object", "value": {"type": "mesh", "file": "gone.obj", "up": "x"}}])"),
     2, "nodes[0].object.up", "the up axis is \"y\" or \"z\", not \"x\""},
    {"wrong type", Patched(R"([{"op": "replace", "path": "/nodes/1/keys/0/position", "value": "left"}])"), 2,
     "nodes[1].keys[0].position", "expected an array of 3 numbers, found a string"},
    {"short vector", Patched(R"([{"op": "replace", "path": "/nodes/1/keys/0/position", "value": [1, 2]}])"), 2,
     "nodes[1].keys[0].position", "expected an array of 3 numbers"},
    {"number not finite as a float",
     Patched(R"([{"op": "replace", "path": "/nodes/1/keys/1/position/2", "value": 1e39}])"), 2,
     "nodes[1].keys[1].position[2]", "not finite"},
    {"bone naming no node", Patched(R"([{"op": "add", "path": "/modifier/bones/-", "value": "ghost"}])"), 2,
     "modifier.bones[2]", "the bone \"ghost\" names no node"},
    {"bone named twice", Patched(R"([{"op": "add", "path": "/modifier/bones/-", "value": "a"}])"), 2,
     "modifier.bones[2]", "named twice"},
    {"bone that is the skin", Patched(R"([{"op": "replace", "path": "/modifier/bones/0", "value": "skin"}])"), 2,
     "modifier.bones[0]", "is the node the modifier deforms"},
    {"parent naming no node", Patched(R"([{"op": "replace", "path": "/nodes/2/parent", "value": "nobody"}])"), 2,
     "nodes[2].parent", "the parent \"nobody\" names no node"},
    {"parent cycle", Patched(R"([{"op": "add", "path": "/nodes/1/parent", "value": "b"}])"), 2, "nodes[",
     "the parents form a cycle"},
    {"duplicate node name", Patched(R"([{"op": "replace", "path": "/nodes/2/name", "value": "a"}])"), 2,
     "nodes[2].name", "duplicate node name \"a\" (also nodes[1])"},
    {"unknown field", Patched(R"([{"op": "add", "path": "/nodes/1/colour", "value": "red"}])"), 2, "nodes[1].colour",
     "unknown field"},
    {"missing field", Patched(R"([{"op": "remove", "path": "/nodes/1/object/radius"}])"), 2, "nodes[1].object",
     "missing field \"radius\""},
    {"unknown object type", Patched(R"([{"op": "replace", "path": "/nodes/1/object/type", "value": "torus"}])"), 2,
     "nodes[1].object.type", "unknown object type \"torus\""},
    {"fractional count", Patched(R"([{"op": "replace", "path": "/nodes/0/object/nx", "value": 2.5}])"), 2,
     "nodes[0].object.nx", "expected a whole number"},
    {"negative size", Patched(R"([{"op": "replace", "path": "/nodes/1/object/radius", "value": -1}])"), 2,
     "nodes[1].object.radius", "greater than 0"},
    {"key setting nothing", Patched(R"([{"op": "replace", "path": "/nodes/2/keys/0", "value": {"frame": 3}}])"), 2,
     "nodes[2].keys[0]", "at least one of position, rotation, scale"},
    {"two keys at one frame",
     Patched(R"([{"op": "add", "path": "/nodes/1/keys/-", "value": {"frame": 0, "scale": [1, 1, 1]}}])"), 2,
     "nodes[1].keys[2]", "a second key at the frame of nodes[1].keys[0]"},
    {"zero rotation axis",
     Patched(R"([{"op": "add", "path": "/nodes/2/keys/0/rotation", "value": {"axis": [0, 0, 0], "angle": 10}}])"), 2,
     "nodes[2].keys[0].rotation.axis", "must not be zero"},
    {"skin without geometry", Patched(R"([{"op": "replace", "path": "/nodes/0/object", "value": {"type": "light"}}])"),
     2, "modifier.node", "holds no geometry"},
    {"frames backwards", Patched(R"([{"op": "replace", "path": "/frames/last", "value": -1}])"), 2, "frames.last",
     "comes before the first"},
    {"unknown modifier class", Patched(R"([{"op": "replace", "path": "/modifier/class", "value": "Bendy"}])"), 2,
     "modifier.class", "no loaded world-space modifier is named \"Bendy\""},
    {"no bones", Patched(R"([{"op": "replace", "path": "/modifier/bones", "value": []}])"), 2, "modifier.bones",
     "at least one bone"},

    // Transforms the module could not work with, computed as the host computes them.
    {"singular bone at frame 0", Patched(R"([{"op": "add", "path": "/nodes/2/keys/0/scale", "value": [0, 1, 1]}])"), 2,
     "nodes[2].keys[0].scale", "the bone \"b\" has a singular rest transform at frame 0 (scale 0 on x)"},
    {"singular parent of a bone",
     Patched(
         R"([{"op": "add", "path": "/nodes/-", "value": {"name": "holder", "keys": [{"frame": 0, "scale": [1, 0, 1]}]}},
                 {"op": "add", "path": "/nodes/2/parent", "value": "holder"}])"),
     2, "nodes[3].keys[0].scale",
     "the bone \"b\" has a singular rest transform at frame 0 (its parent \"holder\" has scale 0 on y)"},
    {"bone too small to invert",
     Patched(R"([{"op": "add", "path": "/nodes/2/keys/0/scale", "value": [1e-30, 1e-30, 1e-30]}])"), 2,
     "nodes[2].keys[0].scale", "(its scale is too small to invert in single precision)"},
    {"overflow once composed with a parent",
     Patched(R"([{"op": "add", "path": "/nodes/1/keys/0/scale", "value": [10, 10, 10]},
                 {"op": "replace", "path": "/nodes/2/keys/0/position", "value": [3e38, 0, 0]}])"),
     2, "nodes[2].keys[0].position",
     "the bone \"b\" is not finite at frame 0: its position overflows single precision once composed with its parents"},
    {"overflow at a later key", Patched(R"([{"op": "add", "path": "/nodes/1/keys/0/scale", "value": [10, 10, 10]},
                 {"op": "add", "path": "/nodes/2/keys/-", "value": {"frame": 2, "position": [0, 0, -3e38]}}])"),
     2, "nodes[2].keys[1].position", "the bone \"b\" is not finite at frame 2"},
    {"overflow between keys at frame 0", Patched(R"([{"op": "replace", "path": "/nodes/2/keys",
                  "value": [{"frame": -1, "position": [-3e38, 0, 0]}, {"frame": 1, "position": [3e38, 0, 0]}]}])"),
     2, "nodes[2].keys[0].position", "its position overflows single precision between its keys"},
    {"skin points not finite", Patched(R"([{"op": "replace", "path": "/nodes/0/object/width", "value": 40},
                 {"op": "add", "path": "/nodes/0/keys", "value": [{"frame": 0, "scale": [1e38, 1, 1]}]}])"),
     2, "nodes[0].keys[0]", "the points of \"skin\" are not finite at frame 0"},
    {"bone moving too far from its rest pose",
     Patched(R"([{"op": "add", "path": "/nodes/1/keys/0/scale", "value": [1e-13, 1, 1]},
                 {"op": "add", "path": "/nodes/1/keys/1/scale", "value": [1e30, 1, 1]}])"),
     2, "nodes[1].keys[1]", "the bone \"a\" moves too far from its rest pose at frame 2"},
    {"bone motion taking the points too far",
     Patched(R"([{"op": "add", "path": "/nodes/1/keys/0/scale", "value": [1, 1, 1]},
                 {"op": "add", "path": "/nodes/1/keys/1/scale", "value": [1e38, 1, 1]}])"),
     2, "nodes[1].keys[1]",
     "the motion of the bone \"a\" at frame 2 takes the points of \"skin\" past single precision"},
    // Finite at every key, but not between them: frame 1 of the probe holds a product of two
    // interpolated values, 5e19 * 5e19. Sampled, refused, and nothing written.
    {"points not finite between keys", Patched(R"([{"op": "add", "path": "/nodes/-",
                  "value": {"name": "lift", "keys": [{"frame": 0, "scale": [1e20, 1e20, 1e20]}, {"frame": 2, "scale": [1, 1, 1]}]}},
                 {"op": "add", "path": "/nodes/0/parent", "value": "lift"},
                 {"op": "add", "path": "/nodes/0/keys",
                  "value": [{"frame": 0, "position": [1, 0, 0]}, {"frame": 2, "position": [1e20, 0, 0]}]}])"),
     1, "frame 1", "25 points of \"skin\" are not finite; nothing was written"},
    // Every point finite, but the skin, scaled near the limit, turns half round: the glTF file's
    // offsets from the first frame would overflow.
    {"offsets from the first frame not finite", Patched(R"([{"op": "add", "path": "/nodes/0/keys",
                  "value": [{"frame": 0, "scale": [1e38, 1e38, 1e38], "rotation": {"axis": [0, 0, 1], "angle": 0}},
                            {"frame": 2, "rotation": {"axis": [0, 0, 1], "angle": 180}}]}])"),
     1, "frame 1",
     "points of \"skin\" are too far from where they are at frame 0 for single precision; nothing was written"},
    // Names the host would cut short at a NUL, printed escaped.
    {"NUL in a node name", Patched(R"([{"op": "replace", "path": "/nodes/0/name", "value": "sk\u0000in"}])"), 2,
     "nodes[0].name", "the name \"sk\\x00in\" holds a NUL character"},
    {"NUL in a parent name", Patched(R"([{"op": "replace", "path": "/nodes/2/parent", "value": "a\u0000"}])"), 2,
     "nodes[2].parent", "the name \"a\\x00\" holds a NUL character"},
    {"NUL in a bone name", Patched(R"([{"op": "replace", "path": "/modifier/bones/1", "value": "b\u0000b"}])"), 2,
     "modifier.bones[1]", "the name \"b\\x00b\" holds a NUL character"},
    {"NUL in the scene name", Patched(R"([{"op": "replace", "path": "/name", "value": "\u0000"}])"), 2, "name",
     "the name \"\\x00\" holds a NUL character"},
    {"NUL in the class name", Patched(R"([{"op": "replace", "path": "/modifier/class", "value": "Ossi\u0000vane"}])"),
     2, "modifier.class", "holds a NUL character"},
    {"NUL in a mesh file name",
     Patched(R"([{"op": "replace", "path": "/nodes/0/object", "value": {"type": "mesh", "file": "a.obj\u0000.png"}}])"),
     2, "nodes[0].object.file", "the file name \"a.obj\\x00.png\" holds a NUL character"},
    // Text that is no description.
    {"invalid UTF-8 in a name", Written("{\"nodes\": [\n  {\"name\": \"sk\xffin\"}\n]}"), 2, "",
     "not valid UTF-8 at line 2, column 15 (the byte \\xff)"},
    {"invalid UTF-8 in the text", Written("{\"nodes\": []}\n\xc0\x80"), 2, "",
     "not valid UTF-8 at line 2, column 1 (the byte \\xc0)"},
    {"syntax error", Written("{\n  \"nodes\": [\n    {\"name\": \"a\",}\n  ]\n}\n"), 2, "",
     "not valid JSON: parse error at line 3"},
    {"number out of range", Written("{\n  \"nodes\": [{\"name\": \"a\", \"keys\": [{\"frame\": 1e999}]}]\n}\n"), 2, "",
     "the number is not finite (at line 2, column"},
    {"not an object", Written("[1, 2, 3]"), 2, "", "expected an object, found an array"},
    // Paths that are no file to read.
    {"description is a directory", Made("run", Folder), 2, "", "is a directory"},
    {"description is a FIFO", Made("run", Fifo), 2, "", "is a FIFO"},
    {"description is a character device", Made("run", CharacterDevice), 2, "", "is a character device"},
    {"description is a socket", Made("run", Socket), 2, "", "is a socket"},
    {"description missing", Made("run", Missing), 2, "", "no such file"},
    {"description unreadable", Made("run", Unreadable), 2, "", "permission denied"},
    {"mesh file is a directory",
     Patched(R"([{"op": "replace", "path": "/nodes/0/object", "value": {"type": "mesh", "file": "."}}])"), 2,
     "nodes[0].object.file", "is a directory"},
    {"mesh file is a character device",
     Patched(R"([{"op": "replace", "path": "/nodes/0/object", "value": {"type": "mesh", "file": "/dev/null"}}])"), 2,
     "nodes[0].object.file", "the mesh file /dev/null is a character device"},
    {"mesh file unreadable", Made("run", UnreadableMesh), 2, "nodes[0].object.file", "permission denied"},
    {"scene file is a directory", Made("load", Folder), 2, "", "is a directory"},
    {"scene file is a FIFO", Made("load", Fifo), 2, "", "is a FIFO"},
    {"scene file is a character device", Made("load", CharacterDevice), 2, "", "is a character device"},
    {"scene file damaged", Made("load", JunkScene), 2, "", "is not a scene file (byte offset 0: "},
    {"scene file cut short", Made("load", CutScene), 2, "",
     "the scene file is damaged or truncated at byte 1000: expected "},
    {"scene file missing", Made("load", MissingScene), 2, "", "no such file"},
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

// Refused with its status and one line "ossivane-host: FILE: WHERE: WHAT", and nothing written.
TEST_P(BadInput, IsRefusedWithOneLineNamingFileAndFaultBeforeAnythingIsWritten) {
  const BadCase& c = GetParam();
  TempDir dir;
  std::string path;
  if (c.input.patch != nullptr)
    path = dir.Write("probe.json", json::parse(kProbe).patch(json::parse(c.input.patch)).dump(2)).string();
  if (c.input.text != nullptr) path = dir.Write("broken.json", c.input.text).string();
  if (c.input.make != nullptr) path = c.input.make(dir);
  if (path.empty()) GTEST_SKIP() << "this machine cannot make the input";
  const app_testing::Outcome o = RunHost({c.input.command, path, "--out", (dir / "out").string()});
  EXPECT_EQ(o.status, c.status) << o.err;
  EXPECT_EQ(o.err.rfind("ossivane-host: " + path + ": " + c.where, 0), 0u) << o.err;
  EXPECT_NE(o.err.find(c.what), std::string::npos) << o.err;
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kBadCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(OtherFailures, EndWithStatusOneAndOneLine) {
  TempDir dir;
  const std::string probe = dir.Write("probe.json", kProbe).string();
  std::filesystem::create_directories(dir / "no-plugins");
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* what;
  } cases[] = {
      {"no command", {}, "no command given"},
      {"unknown command", {"dance"}, "unknown command dance"},
      {"unknown option", {"demo", "--fast"}, "unknown option --fast"},
      {"run without a file", {"run"}, "run needs a file"},
      {"frames backwards", {"run", probe, "--frames", "5:1:1"}, "--frames: 5:1:1"},
      {"frames not numbers", {"run", probe, "--frames", "a:b"}, "FIRST:LAST:STEP"},
      {"no plug-in", {"run", probe, "--plugins", (dir / "no-plugins").string()}, "no world-space modifier is loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", (dir / "out").string()});
    const app_testing::Outcome o = RunHost(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("ossivane-host: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.what), std::string::npos) << o.err;
    EXPECT_EQ(Lines(o.err), 1) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
}

std::vector<std::string> ObjFiles(const std::filesystem::path& folder) {
  std::vector<std::string> objs;
  for (const std::string& f : FilesIn(folder))
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".obj") == 0) objs.push_back(f);
  return objs;
}

TEST(SavedScene, LoadsToTheSamePointsBitForBit) {
  TempDir dir;
  const app_testing::Outcome run = RunHost({"run", std::string(OSSIVANE_SCENES_DIR) + "/arm.json", "--out",
                                            (dir / "run").string(), "--obj", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const app_testing::Outcome load = RunHost({"load", (dir / "run" / "arm.scn").string(), "--out", (dir / "load").string(),
                                             "--obj", "--frames", "0:40:4", "--quiet"});
  ASSERT_EQ(load.status, 0) << load.err;
  const std::vector<std::string> objs = ObjFiles(dir / "run");
  ASSERT_EQ(objs.size(), 11u);
  EXPECT_EQ(ObjFiles(dir / "load"), objs);
  for (const std::string& f : objs) EXPECT_EQ(ReadFile(dir / "load" / f), ReadFile(dir / "run" / f)) << f;
  // The points written are the deformation, not the rest mesh.
  EXPECT_NE(ReadFile(dir / "run" / "arm_frame0.obj").substr(20), ReadFile(dir / "run" / "arm_frame40.obj").substr(20));
}

// What load samples: what --frames says; else the frames the run that saved the scene sampled, which
// the scene file keeps; else, for a scene file that does not keep them, every frame of its keys.
struct LoadFramesCase {
  const char* name;
  const char* scene;  // plank: saved by a run of plank.json (frames 0 to 24, step 2); keyless: a scene
                      // file the host saved without sampled frames (the fuzz seed rig, keys 0 to 20)
  std::vector<std::string> extra;
  size_t objs;
  const char* firstObj;
  const char* lastObj;
};
void PrintTo(const LoadFramesCase& c, std::ostream* os) { *os << c.name; }

class LoadFrames : public ::testing::TestWithParam<LoadFramesCase> {};

TEST_P(LoadFrames, AreTheSavedRunsUnlessToldOtherwise) {
  const LoadFramesCase& c = GetParam();
  TempDir dir;
  std::filesystem::path scn;
  if (std::string(c.scene) == "plank") {
    ASSERT_EQ(RunHost(
                  {"run", std::string(OSSIVANE_SCENES_DIR) + "/plank.json", "--out", (dir / "run").string(), "--quiet"})
                  .status,
              0);
    scn = dir / "run" / "plank.scn";
  } else {
    scn = std::filesystem::path(OSSIVANE_SCENES_DIR) / ".." / "fuzz" / "corpus" / "scene_file" / "rig.scn";
  }
  std::vector<std::string> args{"load", scn.string(), "--out", (dir / "load").string(), "--obj", "--quiet"};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  const app_testing::Outcome load = RunHost(args);
  ASSERT_EQ(load.status, 0) << load.err;
  const std::vector<std::string> objs = ObjFiles(dir / "load");
  EXPECT_EQ(objs.size(), c.objs);
  const std::string stem = scn.stem().string();
  EXPECT_TRUE(std::filesystem::exists(dir / "load" / (stem + "_frame" + c.firstObj + ".obj")));
  EXPECT_TRUE(std::filesystem::exists(dir / "load" / (stem + "_frame" + c.lastObj + ".obj")));
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFrames,
                         ::testing::Values(LoadFramesCase{"SavedByARun", "plank", {}, 13u, "0", "24"},
                                           LoadFramesCase{"ToldOtherwise", "plank", {"--frames", "3:5"}, 3u, "3", "5"},
                                           LoadFramesCase{"NotKeptInTheFile", "keyless", {}, 21u, "0", "20"}),
                         [](const ::testing::TestParamInfo<LoadFramesCase>& info) {
                           return std::string(info.param.name);
                         });

// --verbose says which frames a run samples and which are the shot's own, before the size check, so
// that a scheduler splitting a shot (scripts/slurm-submit.sh) learns both from the program even when the
// size check stops it there.
struct ShotFramesCase {
  const char* name;
  bool describedFrames;  // the description's frames 1:2:1; else none, and the keys span 0:2
  std::vector<std::string> extra;
  const char* line;
};
void PrintTo(const ShotFramesCase& c, std::ostream* os) { *os << c.name; }
class ShotFrames : public ::testing::TestWithParam<ShotFramesCase> {};

TEST_P(ShotFrames, AreSaidBeforeTheSizeCheck) {
  const ShotFramesCase& c = GetParam();
  TempDir dir;
  json desc = json::parse(kProbe);
  if (c.describedFrames)
    desc["frames"] = {{"first", 1}, {"last", 2}, {"step", 1}};
  else
    desc.erase("frames");
  const std::string path = dir.Write("probe.json", desc.dump()).string();
  std::vector<std::string> args{"run", path, "--out", (dir / "out").string(), "--verbose", "--max-output", "1"};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  const app_testing::Outcome o = RunHost(args);
  EXPECT_EQ(o.status, 2) << o.err;
  const size_t said = o.err.find(path + ": " + c.line);
  EXPECT_NE(said, std::string::npos) << o.err;
  EXPECT_LT(said, o.err.find("more than --max-output allows")) << o.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShotFrames,
    ::testing::Values(
        ShotFramesCase{"Described", true, {}, "samples frames 1:2:1 of the shot's 1:2:1 (its description's frames)"},
        ShotFramesCase{"KeysSpan", false, {}, "samples frames 0:2:1 of the shot's 0:2:1 (its keys' span)"},
        // Beyond the shot's end a run samples the bones held still; the line shows it.
        ShotFramesCase{"ToldPastTheEnd", true, {"--frames", "2:5"},
                       "samples frames 2:5:1 of the shot's 1:2:1 (its description's frames)"}),
    [](const ::testing::TestParamInfo<ShotFramesCase>& info) { return std::string(info.param.name); });

TEST(LoadFrames, KeptDamagedAreRefusedNamingThem) {
  TempDir dir;
  ASSERT_EQ(RunHost(
                {"run", std::string(OSSIVANE_SCENES_DIR) + "/plank.json", "--out", (dir / "run").string(), "--quiet"})
                .status,
            0);
  // The value is damaged where it was written, so the file's checksums are sound: only the host
  // program can tell what is wrong with it.
  const std::string saved = ReadFile(dir / "run" / "plank.scn");
  std::vector<testing_support::Chunk> tree =
      testing_support::ParseScene(std::vector<unsigned char>(saved.begin(), saved.end()));
  ASSERT_EQ(tree.size(), 1u);
  testing_support::Chunk* data = tree[0].Find(0x0002);  // the scene data chunk
  ASSERT_NE(data, nullptr);
  std::string payload(data->payload.begin(), data->payload.end());
  const size_t at = payload.find("0:24:2");
  ASSERT_NE(at, std::string::npos);
  payload.replace(at, 6, "9:1:-1");
  data->payload.assign(payload.begin(), payload.end());
  const std::vector<unsigned char> bytes = testing_support::WriteScene(tree);
  dir.Write("damaged.scn", std::string(bytes.begin(), bytes.end()));
  const app_testing::Outcome load = RunHost({"load", (dir / "damaged.scn").string(), "--out", (dir / "load").string()});
  EXPECT_EQ(load.status, 2);
  EXPECT_NE(load.err.find("the sampled frames the scene file keeps (ossivane-host.frames) are damaged"),
            std::string::npos)
      << load.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "load"));
}

TEST(MeshFile, IsReadThroughAssimpRelativeToTheDescription) {
  TempDir dir;
  dir.Write("models/plank.obj", ReadFile(std::string(OSSIVANE_SCENES_DIR) + "/meshes/plank.obj"));
  json desc = json::parse(kProbe);
  desc["nodes"][0]["object"] = {{"type", "mesh"}, {"file", "../models/plank.obj"}};
  const std::string path = dir.Write("rigs/probe.json", desc.dump()).string();
  const app_testing::Outcome o = RunHost({"run", path, "--out", (dir / "out").string(), "--obj", "--frames", "0:0:1", "--quiet"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The file's quads, split into triangles, around points shared between faces as the file shares them.
  const std::string obj = ReadFile(dir / "out" / "probe_frame0.obj");
  int points = 0, faces = 0;
  for (size_t at = 0; at < obj.size(); at = obj.find('\n', at) + 1) {
    points += obj.compare(at, 2, "v ") == 0;
    faces += obj.compare(at, 2, "f ") == 0;
    if (obj.find('\n', at) == std::string::npos) break;
  }
  EXPECT_EQ(points, 306);
  EXPECT_EQ(faces, 608);
}

TEST(OutputNames, StayInsideTheOutFolder) {
  TempDir dir;
  json desc = json::parse(kProbe);
  desc["name"] = "../../escape/../me";
  const std::string path = dir.Write("probe.json", desc.dump()).string();
  const app_testing::Outcome o = RunHost({"run", path, "--out", (dir / "out").string(), "--quiet"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"out", "probe.json"}));
  const std::vector<std::string> written = FilesIn(dir / "out");
  EXPECT_EQ(written.size(), app_testing::WithViewer({"a", "b", "c", "d"}, {"me"}).size());
  for (const std::string& f : written) EXPECT_EQ(f.find('/'), std::string::npos) << f;
}

// A file name is whatever bytes the file system holds. Printed, it stays one line of text; as the
// scene's default name, it is that printed text, since the outputs carry the name inside them.
TEST(FileNames, ThatAreNotUtf8AreRunAndPrintedEscaped) {
  TempDir dir;
  json desc = json::parse(kProbe);
  desc.erase("name");
  const std::string good = dir.Write("pr\xffobe.json", desc.dump()).string();
  const app_testing::Outcome o = RunHost({"run", good, "--out", (dir / "out").string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(FilesIn(dir / "out"), app_testing::WithViewer({"pr_xffobe.glb", "pr_xffobe.scn", "pr_xffobe_frames.png",
                                                          "pr_xffobe_weights.png"},
                                                         {"pr_xffobe"}));
  EXPECT_EQ(o.out.find('\xff'), std::string::npos) << o.out;

  desc["nodes"][1]["colour"] = "red";
  const std::string bad = dir.Write(
                                 "b\xe4"
                                 "d.json",
                                 desc.dump())
                              .string();
  const app_testing::Outcome refused = RunHost({"run", bad, "--out", (dir / "out2").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "ossivane-host: " + (dir / "b\\xe4d.json").string() +
                             ": nodes[1].colour: unknown field (expected one of: name, parent, object, keys)\n");
}

TEST(Classes, ListsTheModulesClassLikeAPluginManager) {
  const app_testing::Outcome o = RunHost({"classes"});
  ASSERT_EQ(o.status, 0) << o.err;
  const size_t line = o.out.find("Ossivane.dlm");
  ASSERT_NE(line, std::string::npos) << o.out;
  const std::string row = o.out.substr(line, o.out.find('\n', line) - line);
  for (const char* field : {"Ossivane", "Gildry Plugins", "0x00000820", "(0x74305EB3, 0x02A5108E)"})
    EXPECT_NE(row.find(field), std::string::npos) << row;
}

// Every input on which the fuzz target of `load` (fuzz/host_load_fuzzer.cpp) once failed, through the
// program itself: it ends, in one line when it refuses, and never with a signal.
TEST(LoadFuzzFindings, EndWithAStatusAndAtMostOneLine) {
  const std::vector<std::string> findings = FilesIn(OSSIVANE_LOAD_FINDINGS);
  ASSERT_FALSE(findings.empty());
  for (const std::string& name : findings) {
    SCOPED_TRACE(name);
    TempDir dir;
    const app_testing::Outcome o =
        RunHost({"load", std::string(OSSIVANE_LOAD_FINDINGS) + "/" + name, "--out", (dir / "out").string(), "--quiet"});
    ASSERT_GE(o.status, 0) << o.err;
    if (o.status != 0) {
      EXPECT_EQ(o.err.rfind("ossivane-host: ", 0), 0u) << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
}

}  // namespace
