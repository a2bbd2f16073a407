// What load gives back of a mesh file's skin: a scene saved by run records the mesh file its skin was
// read from, and load reads its normals, texture coordinates, colours and materials from it again,
// so that its glTF binary is the run's. When the file was moved, changed or cannot be read, load says
// so in one line and writes the scene's mesh alone; a damaged record is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "host_program.h"
#include "inputs/mesh_file.h"
#include "inputs/mesh_record.h"
#include "mesh_reading.h"
#include "support/scene_chunks.h"

namespace {

using app_testing::Outcome;
using app_testing::ReadFile;
using app_testing::RunHost;
using app_testing::TempDir;

const std::string kScenes = OSSIVANE_SCENES_DIR;

app_testing::Written ReadGlb(const std::filesystem::path& p) {
  app_testing::Written w;
  std::string error;
  EXPECT_TRUE(app_testing::ReadWritten(p.string(), w, error)) << error;
  return w;
}

// The demo's textured tail, its description and mesh file copied into dir, run into dir/run.
void RunTail(const TempDir& dir) {
  dir.Write("tail.json", ReadFile(kScenes + "/tail.json"));
  dir.Write("meshes/tail.glb", ReadFile(kScenes + "/meshes/tail.glb"));
  const Outcome run = RunHost({"run", (dir / "tail.json").string(), "--out", (dir / "run").string(), "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
}

TEST(LoadedMeshFile, GivesBackTheRunsGlbByteForByte) {
  TempDir dir;
  RunTail(dir);
  const app_testing::Written ran = ReadGlb(dir / "run" / "tail.glb");
  ASSERT_EQ(ran.materials.size(), 2u);
  ASSERT_EQ(ran.images, 1u);
  const Outcome load = RunHost({"load", (dir / "run" / "tail.scn").string(), "--out", (dir / "load").string()});
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(load.err, "");
  // Every output of the frames is the run's: the glTF binary with its materials and texture, the
  // pictures, the page's side file.
  for (const char* f : {"tail.glb", "tail_frames.png", "tail_weights.png", "tail_viewer.bin"})
    EXPECT_TRUE(ReadFile(dir / "load" / f) == ReadFile(dir / "run" / f)) << f;
  const app_testing::Written loaded = ReadGlb(dir / "load" / "tail.glb");
  EXPECT_EQ(loaded.materials.size(), 2u);
  EXPECT_EQ(loaded.images, 1u);

  // Saved again in a folder elsewhere, the record still finds the file, from there.
  const std::filesystem::path deeper = dir / "a" / "b" / "c";
  ASSERT_EQ(RunHost({"load", (dir / "load" / "tail.scn").string(), "--out", deeper.string(), "--quiet"}).status, 0);
  const Outcome again = RunHost({"load", (deeper / "tail.scn").string(), "--out", (dir / "again").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(ReadFile(dir / "again" / "tail.glb") == ReadFile(dir / "run" / "tail.glb"));
}

// What happens to the mesh file after the run, and what load then says of it.
struct GoneCase {
  const char* label;
  void (*change)(const TempDir& dir);
  const char* why;  // after "the mesh file PATH "
};

const GoneCase kGoneCases[] = {
    {"moved", [](const TempDir& d) { std::filesystem::rename(d / "meshes", d / "models"); }, "was moved or removed"},
    {"changed in size",
     [](const TempDir& d) { d.Write("meshes/tail.glb", ReadFile(d / "meshes" / "tail.glb") + "more"); },
     "changed since the scene was saved (57152 bytes, then 57148)"},
    {"changed in a byte",
     [](const TempDir& d) {
       std::string bytes = ReadFile(d / "meshes" / "tail.glb");
       bytes[bytes.size() / 2] ^= 1;
       d.Write("meshes/tail.glb", bytes);
     },
     "changed since the scene was saved (its SHA-256 is not the one recorded)"},
    {"a folder now",
     [](const TempDir& d) {
       std::filesystem::remove(d / "meshes" / "tail.glb");
       std::filesystem::create_directory(d / "meshes" / "tail.glb");
     },
     "cannot be read: it is a directory"},
};

class GoneMeshFile : public ::testing::TestWithParam<GoneCase> {};

TEST_P(GoneMeshFile, IsToldInOneLineAndTheSceneIsWrittenAsItHoldsIt) {
  TempDir dir;
  RunTail(dir);
  GetParam().change(dir);
  const std::string scn = (dir / "run" / "tail.scn").string();
  const Outcome load = RunHost({"load", scn, "--out", (dir / "load").string(), "--no-viewer", "--no-pictures"});
  ASSERT_EQ(load.status, 0) << load.err;
  const std::string file = (dir / "run" / ".." / "meshes" / "tail.glb").lexically_normal().string();
  EXPECT_EQ(load.err, "ossivane-host: " + scn +
                          ": the normals, texture coordinates, colours and materials of \"tail\" are not read again, "
                          "only its points and faces: the mesh file " +
                          file + " " + GetParam().why +
                          (std::string(GetParam().label) == "moved" ? " (no such file or directory)\n" : "\n"));
  const app_testing::Written w = ReadGlb(dir / "load" / "tail.glb");
  EXPECT_TRUE(w.materials.empty());
  EXPECT_EQ(w.images, 0u);
  ASSERT_FALSE(w.primitives.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GoneMeshFile, ::testing::ValuesIn(kGoneCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// The record damaged where it was written, so that the file's checksums are sound: refused whole, with
// nothing written.
TEST(LoadedMeshFile, DamagedRecordIsRefusedNamingIt) {
  TempDir dir;
  RunTail(dir);
  const struct {
    const char* label;
    std::string (*damage)(std::string record);
    const char* why;
  } cases[] = {
      {"hash not hex",
       [](std::string r) {
         const size_t at = r.find("\"sha256\":\"") + 10;
         return r.replace(at, 64, std::string(64, 'z'));
       },
       "entry 0: the SHA-256 is not 64 lower-case hex digits"},
      {"a field missing", [](std::string r) { return r.replace(r.find("\"node\""), 6, "\"nude\""); },
       "entry 0: expected node, file, up and sha256 as strings and bytes as a count"},
      {"not JSON", [](std::string r) { return r.replace(0, 2, "{["); }, "it is not a JSON array"},
  };
  const std::string saved = ReadFile(dir / "run" / "tail.scn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<testing_support::Chunk> tree =
        testing_support::ParseScene(std::vector<unsigned char>(saved.begin(), saved.end()));
    ASSERT_EQ(tree.size(), 1u);
    testing_support::Chunk* data = tree[0].Find(0x0002);  // the scene data chunk
    ASSERT_NE(data, nullptr);
    std::string payload(data->payload.begin(), data->payload.end());
    const size_t at = payload.find("[{\"bytes\"");
    ASSERT_NE(at, std::string::npos);
    const size_t end = payload.find("}]", at) + 2;
    const std::string damaged = c.damage(payload.substr(at, end - at));
    ASSERT_EQ(damaged.size(), end - at);
    payload.replace(at, end - at, damaged);
    data->payload.assign(payload.begin(), payload.end());
    const std::vector<unsigned char> bytes = testing_support::WriteScene(tree);
    const std::string scn = dir.Write("damaged.scn", std::string(bytes.begin(), bytes.end())).string();
    const Outcome load = RunHost({"load", scn, "--out", (dir / "load").string()});
    EXPECT_EQ(load.status, 2);
    EXPECT_EQ(load.err, "ossivane-host: " + scn +
                            ": the mesh files the scene file keeps (ossivane-host.mesh-files) are damaged: " + c.why +
                            "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "load"));
  }
}

// The file is the recorded one, but the scene's mesh is not what it gives (another program's edit of
// the scene, or a reader that now reads the file otherwise): the attributes would not fit the points.
TEST(RecordedAsset, IsNotTakenForAMeshItDoesNotGive) {
  const std::string path = kScenes + "/meshes/plank.obj";
  app::MeshFile read;
  std::string error;
  ASSERT_TRUE(app::ReadMeshFile(path, app::UpAxis::FromFile, read, error)) << error;
  const app::AssetSource& s = read.asset.source;
  EXPECT_EQ(s.path, path);
  EXPECT_EQ(s.sha256.size(), 64u);
  const app::MeshFileEntry entry{"plank", path, app::UpAxis::FromFile, s.bytes, s.sha256};
  const struct {
    const char* label;
    void (*change)(host::Mesh& m);
    const char* why;
  } cases[] = {
      {"the same", [](host::Mesh&) {}, ""},
      {"a point fewer", [](host::Mesh& m) { m.verts.pop_back(); }, "points and"},
      {"a face turned", [](host::Mesh& m) { std::swap(m.faces[0].v[1], m.faces[0].v[2]); }, "or other faces"},
      {"a point moved", [](host::Mesh& m) { m.verts[3].z += 0.5f; }, "its points are not the scene's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host::Mesh mesh = read.mesh;
    c.change(mesh);
    app::Asset asset;
    std::vector<std::string> warnings;
    std::string why;
    const bool same = *c.why == '\0';
    EXPECT_EQ(app::ReadRecordedAsset(entry, mesh, asset, warnings, why), same) << why;
    if (same) {
      EXPECT_EQ(asset.normals, read.asset.normals);
      EXPECT_EQ(asset.texCoords, read.asset.texCoords);
    } else {
      EXPECT_EQ(why.rfind("the mesh file " + path + " no longer gives the scene's mesh of \"plank\"", 0), 0u) << why;
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

}  // namespace
