// Real mesh files through the host program: a textured glTF, a Collada file of several materials in a
// node hierarchy, an OBJ with normals, texture coordinates and a material file, the same bar as an FBX
// file (tests/app/assets).
// Still, each comes back as it went in: its points, normals, texture coordinates, vertex colours and
// materials, one primitive per material. Bent, the output passes the Khronos validator and its normals
// are those of the bent surface. Also: the up axis, texture paths that may not be followed, and the
// messages for files that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "host_program.h"
#include "mesh_reading.h"

namespace {

using app_testing::ReadFile;
using app_testing::RunHost;
using app_testing::TempDir;
using app_testing::Vec3;
using nlohmann::json;

const std::string kAssets = OSSIVANE_TEST_ASSETS;

struct AssetCase {
  const char* scene;  // tests/app/assets/SCENE.json, which names the mesh file
  const char* file;
  bool exact;  // no arithmetic between the file and the output: the same bits
};
const AssetCase kAssetCases[] = {{"column", "column.gltf", true},
                                 {"lamp", "lamp.dae", false},
                                 {"bar", "bar.obj", false},
                                 {"bar_fbx", "bar.fbx", false}};

std::string CaseName(const ::testing::TestParamInfo<AssetCase>& info) { return info.param.scene; }

float Diff(const Vec3& a, const Vec3& b) {
  return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Unit(const Vec3& v) {
  const float l = std::sqrt(Dot(v, v));
  return l > 0 ? Vec3{v[0] / l, v[1] / l, v[2] / l} : v;
}

void CopyAssets(const TempDir& dir) {
  for (const auto& e : std::filesystem::directory_iterator(kAssets))
    if (e.path().extension() != ".cpp") std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
}

// Runs a scene of the assets copied into dir, its description patched, and reads the glTF it writes.
app_testing::Written RunScene(const TempDir& dir, const std::string& scene, const std::vector<std::string>& extra,
                              const json& patch = json::array()) {
  const json desc = json::parse(ReadFile(dir / (scene + ".json")), nullptr, true, true).patch(patch);
  std::vector<std::string> args{"run", dir.Write(scene + ".json", desc.dump()).string(), "--out",
                                (dir / "out").string(), "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  const app_testing::Outcome o = RunHost(args);
  EXPECT_EQ(o.status, 0) << o.err;
  app_testing::Written w;
  std::string error;
  EXPECT_TRUE(app_testing::ReadWritten((dir / "out" / (desc["name"].get<std::string>() + ".glb")).string(), w, error))
      << error;
  return w;
}

app_testing::Written RunAsset(const TempDir& dir, const std::string& scene, const std::vector<std::string>& extra) {
  CopyAssets(dir);
  return RunScene(dir, scene, extra);
}

class StillAsset : public ::testing::TestWithParam<AssetCase> {};

// With bones that do not move, every point of every mesh of the file comes back where it was, with its
// normal, texture coordinates and colours, in a primitive whose material is the file's.
TEST_P(StillAsset, ComesBackWithItsPointsAttributesAndMaterials) {
  const AssetCase& c = GetParam();
  TempDir dir;
  const app_testing::Written out = RunAsset(dir, c.scene, {"--frames", "0:0:1", "--bake", "--meshopt"});
  std::vector<app_testing::Read> in;
  std::string error;
  ASSERT_TRUE(app_testing::ReadInput(kAssets + "/" + c.file, false, in, error)) << error;
  EXPECT_FALSE(out.nodeTurned) << "coordinates are written turned, not the node";
  // One primitive per material of the file.
  ASSERT_EQ(out.primitives.size(), in.size());
  for (const app_testing::Read& mesh : in) {
    SCOPED_TRACE(mesh.material.name);
    const app_testing::Primitive* prim = nullptr;
    for (const auto& p : out.primitives)
      if (p.material >= 0 && out.materials[static_cast<size_t>(p.material)].name == mesh.material.name) prim = &p;
    ASSERT_NE(prim, nullptr) << "no primitive has the material";
    const app_testing::MaterialInfo& mat = out.materials[static_cast<size_t>(prim->material)];
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(mat.baseColour[k], mesh.material.baseColour[k]);
    EXPECT_EQ(mat.baseColourTexture.image, mesh.material.baseColourTexture.image);
    ASSERT_EQ(prim->vertices.size(), mesh.vertices.size());
    // At rest the offsets are zero, the normals' too: exactly, not nearly.
    for (const Vec3& d : prim->positionOffsets[0]) EXPECT_EQ(d, (Vec3{0, 0, 0}));
    for (const Vec3& d : prim->normalOffsets[0]) EXPECT_EQ(d, (Vec3{0, 0, 0}));
    std::vector<bool> used(prim->vertices.size(), false);
    for (const app_testing::Vertex& v : mesh.vertices) {
      // The written vertex that matches it best, each written vertex used once.
      size_t best = prim->vertices.size();
      float bestDiff = 1e30f;
      for (size_t i = 0; i < prim->vertices.size(); ++i) {
        if (used[i]) continue;
        const app_testing::Vertex& w = prim->vertices[i];
        float d = Diff(w.pos, v.pos) + Diff(w.normal, v.normal);
        for (size_t t = 0; t < v.uv.size() && t < w.uv.size(); ++t)
          d += std::fabs(w.uv[t][0] - v.uv[t][0]) + std::fabs(w.uv[t][1] - v.uv[t][1]);
        if (d < bestDiff) {
          bestDiff = d;
          best = i;
        }
      }
      ASSERT_LT(best, prim->vertices.size());
      used[best] = true;
      const app_testing::Vertex& w = prim->vertices[best];
      if (c.exact) {
        EXPECT_EQ(std::memcmp(w.pos.data(), v.pos.data(), sizeof(Vec3)), 0) << "not the same bits";
      } else {
        EXPECT_LE(Diff(w.pos, v.pos), 1e-6f * (1.0f + std::fabs(v.pos[0]) + std::fabs(v.pos[1]) + std::fabs(v.pos[2])));
      }
      EXPECT_LE(Diff(w.normal, v.normal), 1e-6f);
      ASSERT_EQ(w.uv.size(), v.uv.size());
      // assimp turns v upside down as it reads and the program turns it back: an error of at most
      // half a step of the floats near 1.
      for (size_t t = 0; t < v.uv.size(); ++t)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(w.uv[t][k], v.uv[t][k], 0x1p-24f);
      ASSERT_EQ(w.colour.size(), v.colour.size());
      for (size_t t = 0; t < v.colour.size(); ++t)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(w.colour[t][k], v.colour[t][k]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Assets, StillAsset, ::testing::ValuesIn(kAssetCases), CaseName);

class BentAsset : public ::testing::TestWithParam<AssetCase> {};

// The skin (the default), the bake and the compressed bake.
TEST_P(BentAsset, PassesTheKhronosValidatorWithoutErrorsOrWarnings) {
  const std::vector<std::string> forms[] = {{}, {"--bake"}, {"--bake", "--meshopt"}};
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form.empty() ? "skin" : form.back());
    TempDir dir;
    RunAsset(dir, GetParam().scene, form);
    const std::string glb = (dir / "out" / (std::string(GetParam().scene) + ".glb")).string();
    const app_testing::Outcome v =
        app_testing::Run(OSSIVANE_NODE, {OSSIVANE_VALIDATE_SCRIPT, OSSIVANE_GLTF_VALIDATOR, glb});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_NE(v.out.find(": 0 errors, 0 warnings"), std::string::npos) << v.out;
  }
}

// The normal shown at the last frame is the normal of the bent surface: the area-weighted sum of the
// faces around the point, over the points at its position with its rest normal (a seam's points
// smooth together, a hard edge's do not). The points a seam splits move together.
TEST_P(BentAsset, ShowsTheNormalsOfTheBentSurfaceAndKeepsSeamsClosed) {
  TempDir dir;
  const app_testing::Written out = RunAsset(dir, GetParam().scene, {"--bake", "--meshopt"});
  struct Point {
    Vec3 rest, now, restNormal, shown;
  };
  std::vector<Point> pts;
  std::vector<std::array<size_t, 3>> faces;
  for (const auto& p : out.primitives) {
    const size_t base = pts.size();
    ASSERT_GE(p.positionOffsets.size(), 2u);
    const size_t last = p.positionOffsets.size() - 1;
    for (size_t i = 0; i < p.vertices.size(); ++i)
      pts.push_back({p.vertices[i].pos, Add(p.vertices[i].pos, p.positionOffsets[last][i]), p.vertices[i].normal,
                     Unit(Add(p.vertices[i].normal, p.normalOffsets[last][i]))});
    for (size_t f = 0; f + 2 < p.indices.size(); f += 3)
      faces.push_back({base + p.indices[f], base + p.indices[f + 1], base + p.indices[f + 2]});
  }
  std::vector<Vec3> faceNormal;
  for (const auto& f : faces)
    faceNormal.push_back(Cross(Sub(pts[f[1]].now, pts[f[0]].now), Sub(pts[f[2]].now, pts[f[0]].now)));
  bool bent = false;
  for (size_t i = 0; i < pts.size(); ++i) {
    Vec3 sum{0, 0, 0};
    for (size_t f = 0; f < faces.size(); ++f)
      for (size_t k : faces[f])
        if (pts[k].rest == pts[i].rest && Dot(pts[k].restNormal, pts[i].restNormal) > 0.9999f)
          sum = Add(sum, faceNormal[f]);
    EXPECT_GT(Dot(Unit(sum), pts[i].shown), std::cos(0.05f * 3.14159265f / 180.0f)) << "point " << i;
    bent = bent || Dot(pts[i].shown, pts[i].restNormal) < 0.99f;
    for (size_t k = i + 1; k < pts.size(); ++k) {
      if (pts[k].rest == pts[i].rest) {
        EXPECT_EQ(pts[k].now, pts[i].now) << "points " << i << " and " << k;
      }
    }
  }
  EXPECT_TRUE(bent) << "the last frame does not bend the surface";
}

INSTANTIATE_TEST_SUITE_P(Assets, BentAsset, ::testing::ValuesIn(kAssetCases), CaseName);

}  // namespace

namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;

struct UpCase {
  const char* label;
  const char* scene;
  const char* file;
  Edits edits;     // changes to the file's text
  const char* up;  // the description's "up", or none
  bool zUp;        // the file's coordinates are taken as z-up: glTF's are (x, z, -y)
};
const Edits kColladaZUp{{"<up_axis>Y_UP</up_axis>", "<up_axis>Z_UP</up_axis>"}};
// An FBX file's axes as a z-up tool writes them: up +z, front -y.
const Edits kFbxZUp{{"\"UpAxis\", \"int\", \"Integer\", \"\", 1", "\"UpAxis\", \"int\", \"Integer\", \"\", 2"},
                    {"\"FrontAxis\", \"int\", \"Integer\", \"\", 2", "\"FrontAxis\", \"int\", \"Integer\", \"\", 1"},
                    {"\"FrontAxisSign\", \"int\", \"Integer\", \"\", 1",
                     "\"FrontAxisSign\", \"int\", \"Integer\", \"\", -1"}};
const UpCase kUpCases[] = {
    {"glTF is y-up", "column", "column.gltf", {}, nullptr, false},
    {"OBJ told z up", "bar", "bar.obj", {}, "z", true},
    {"Collada saying Z_UP", "lamp", "lamp.dae", kColladaZUp, nullptr, true},
    {"Collada saying Z_UP told y up", "lamp", "lamp.dae", kColladaZUp, "y", false},
    {"FBX saying y up", "bar_fbx", "bar.fbx", {}, nullptr, false},
    {"FBX saying z up", "bar_fbx", "bar.fbx", kFbxZUp, nullptr, true},
};

class UpAxis : public ::testing::TestWithParam<UpCase> {};

// Every point the file writes comes out where its up axis puts it: the file's own axis, or the one
// the description names.
TEST_P(UpAxis, PutsTheFilesPointsWhereItsUpAxisSays) {
  const UpCase& c = GetParam();
  TempDir dir;
  CopyAssets(dir);
  std::string text = ReadFile(dir / c.file);
  for (const auto& [from, to] : c.edits) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  dir.Write(c.file, text);
  json patch = json::array();
  if (c.up != nullptr) patch.push_back({{"op", "add"}, {"path", "/nodes/0/object/up"}, {"value", c.up}});
  const app_testing::Written out = RunScene(dir, c.scene, {"--frames", "0:0:1"}, patch);
  std::vector<app_testing::Read> in;
  std::string error;
  ASSERT_TRUE(app_testing::ReadInput((dir / c.file).string(), /*rawUp=*/true, in, error)) << error;
  std::vector<Vec3> written;
  for (const auto& p : out.primitives)
    for (const auto& v : p.vertices) written.push_back(v.pos);
  size_t points = 0;
  for (const app_testing::Read& mesh : in)
    for (const app_testing::Vertex& v : mesh.vertices) {
      ++points;
      const Vec3 want = c.zUp ? Vec3{v.pos[0], v.pos[2], -v.pos[1]} : v.pos;
      float nearest = 1e30f;
      for (const Vec3& w : written) nearest = std::min(nearest, Diff(w, want));
      EXPECT_LE(nearest, 1e-6f) << "(" << want[0] << ", " << want[1] << ", " << want[2] << ")";
    }
  EXPECT_EQ(written.size(), points);
}

INSTANTIATE_TEST_SUITE_P(Files, UpAxis, ::testing::ValuesIn(kUpCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// A texture the material file names but the program may not or cannot read is left out with one
// warning line; the run goes on and the material keeps its colour.
TEST(TexturePath, ThatCannotBeFollowedIsLeftOutWithAWarning) {
  TempDir outside;
  const std::string secret = outside.Write("secret.png", ReadFile(kAssets + "/bar_grain.png")).string();
  const struct {
    const char* label;
    std::string path;  // as the material file gives it
    const char* why;
  } cases[] = {
      {"leaving the folder", "../" + std::filesystem::path(outside.Path()).filename().string() + "/secret.png",
       "the path leaves the mesh file's folder"},
      {"absolute", secret, "an absolute path may name any file"},
      {"missing", "gone.png", "no such file"},
      {"a link leading out", "link.png", "the file lies outside the mesh file's folder"},
      {"not an image", "bar.obj", "it is not a PNG or JPEG image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    CopyAssets(dir);
    std::filesystem::create_symlink(secret, dir / "link.png");
    std::string mtl = ReadFile(dir / "bar.mtl");
    mtl.replace(mtl.find("bar_grain.png"), std::strlen("bar_grain.png"), c.path);
    dir.Write("bar.mtl", mtl);
    const std::string desc = (dir / "bar.json").string();
    const app_testing::Outcome o = RunHost({"run", desc, "--out", (dir / "out").string()});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.rfind("ossivane-host: " + desc + ": nodes[0].object.file: the base colour texture \"" + c.path +
                              "\" of material \"wood\" is left out: " + c.why,
                          0),
              0u)
        << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    app_testing::Written w;
    std::string error;
    ASSERT_TRUE(app_testing::ReadWritten((dir / "out" / "bar.glb").string(), w, error)) << error;
    EXPECT_EQ(w.images, 0u);
    ASSERT_EQ(w.materials.size(), 1u);
    EXPECT_FLOAT_EQ(w.materials[0].baseColour[0], 0.9f);
  }
}

// A mesh file the program cannot use is refused in its own words, naming the file, with assimp's
// reason after them: one line, status 2, nothing written.
TEST(MeshFileRefusal, SaysWhyInTheProgramsWordsThenAssimps) {
  const struct {
    const char* label;
    const char* file;
    const char* text;
    const char* what;
  } cases[] = {
      {"unknown format", "mesh.xyz", "just words\n", "the file is not a mesh format the program reads (assimp: "},
      {"damaged FBX", "mesh.fbx", "this is not an fbx file at all, just words\n",
       "the file is damaged or is not what its name says (assimp: "},
      {"lines only", "mesh.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n", "the file holds no triangle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string mesh = dir.Write(c.file, c.text).string();
    json desc = json::parse(ReadFile(kAssets + "/bar.json"), nullptr, true, true);
    desc["nodes"][0]["object"]["file"] = c.file;
    const std::string path = dir.Write("scene.json", desc.dump()).string();
    const app_testing::Outcome o = RunHost({"run", path, "--out", (dir / "out").string()});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind("ossivane-host: " + path + ": nodes[0].object.file: cannot read the mesh file " + mesh +
                              ": " + c.what,
                          0),
              0u)
        << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
}

}  // namespace
