// The demo end to end: every bundled scene gives a glTF file that the Khronos validator accepts, with
// one morph target per sampled frame, pictures of the expected size and a scene file.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "host_program.h"

namespace {

using app_testing::FilesIn;
using app_testing::ReadFile;
using app_testing::RunHost;

struct SceneCase {
  const char* name;
  int frames;  // how many frames its description samples
};
// The contact sheet has four columns of 320 x 320 cells; the weight map is 1600 x 640 (the map, its
// legend, the bones' heat maps).
const SceneCase kScenes[] = {{"arm", 11}, {"blob", 11}, {"plank", 13}, {"tail", 11}};

class DemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new app_testing::TempDir;
    demo = new app_testing::Outcome(RunHost({"demo", "--out", (dir->Path() / "out").string()}));
    // The bake, compressed, beside it: its glTF files alone.
    bake = new app_testing::Outcome(RunHost({"demo", "--out", (dir->Path() / "bake").string(), "--bake", "--meshopt",
                                             "--no-pictures", "--no-viewer", "--quiet"}));
  }
  static void TearDownTestSuite() {
    delete demo;
    delete bake;
    delete dir;
  }
  void SetUp() override {
    ASSERT_EQ(demo->status, 0) << demo->err;
    ASSERT_EQ(bake->status, 0) << bake->err;
  }
  static std::filesystem::path Out(const std::string& name) { return dir->Path() / "out" / name; }
  static std::filesystem::path Baked(const std::string& name) { return dir->Path() / "bake" / name; }

  static app_testing::TempDir* dir;
  static app_testing::Outcome* demo;
  static app_testing::Outcome* bake;
};
app_testing::TempDir* DemoTest::dir = nullptr;
app_testing::Outcome* DemoTest::demo = nullptr;
app_testing::Outcome* DemoTest::bake = nullptr;

TEST_F(DemoTest, WritesEveryOutputOfEverySceneAndNothingElse) {
  std::vector<std::string> expected;
  for (const SceneCase& s : kScenes)
    for (const char* suffix : {".glb", ".scn", "_frames.png", "_weights.png"}) {
      expected.push_back(std::string(s.name) + suffix);
      EXPECT_NE(demo->out.find("wrote " + Out(expected.back()).string()), std::string::npos) << expected.back();
    }
  std::vector<std::string> stems;
  for (const SceneCase& s : kScenes) {
    stems.push_back(s.name);
    EXPECT_NE(demo->out.find("wrote " + Out(stems.back() + ".html").string()), std::string::npos) << stems.back();
  }
  // No temporary file is left behind; the viewer's code is there once for all pages, written once, with
  // the first page, and announced once.
  EXPECT_EQ(FilesIn(dir->Path() / "out"), app_testing::WithViewer(expected, stems));
  const std::string code = "wrote the viewer's code beside the page";
  const size_t first = demo->out.find(code);
  EXPECT_LT(first, demo->out.find("== ", demo->out.find("== ") + 3)) << demo->out;
  EXPECT_EQ(demo->out.find(code, first + 1), std::string::npos) << demo->out;
}

TEST_F(DemoTest, GltfFilesPassTheKhronosValidatorWithoutErrors) {
  std::vector<std::string> args{OSSIVANE_VALIDATE_SCRIPT, OSSIVANE_GLTF_VALIDATOR};
  for (const SceneCase& s : kScenes) {
    args.push_back(Out(std::string(s.name) + ".glb").string());
    args.push_back(Baked(std::string(s.name) + ".glb").string());
  }
  const app_testing::Outcome v = app_testing::Run(OSSIVANE_NODE, args);
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  for (const SceneCase& s : kScenes)
    for (const std::filesystem::path& glb : {Out(std::string(s.name) + ".glb"), Baked(std::string(s.name) + ".glb")})
      EXPECT_NE(v.out.find(glb.string() + ": 0 errors"), std::string::npos) << v.out;
}

// The JSON chunk of a glTF binary.
nlohmann::json GlbJson(const std::string& bytes) {
  uint32_t length = 0, type = 0;
  if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0) return nullptr;
  std::memcpy(&length, bytes.data() + 12, 4);
  std::memcpy(&type, bytes.data() + 16, 4);
  if (type != 0x4E4F534Au || 20 + static_cast<size_t>(length) > bytes.size()) return nullptr;
  return nlohmann::json::parse(bytes.substr(20, length), nullptr, false);
}

// The 32-bit words of a view of a glTF binary's BIN chunk.
std::vector<uint32_t> ViewWords(const std::string& bytes, const nlohmann::json& j, int view, size_t count) {
  uint32_t jsonLength = 0;
  std::memcpy(&jsonLength, bytes.data() + 12, 4);
  const size_t bin = 20 + static_cast<size_t>(jsonLength) + 8;
  const size_t at = bin + j["bufferViews"][view].value("byteOffset", size_t{0});
  std::vector<uint32_t> words(count);
  if (at + 4 * count <= bytes.size()) std::memcpy(words.data(), bytes.data() + at, 4 * count);
  return words;
}

// The skin: the scene's bones as its joints, named after them, each moved at every sampled frame.
TEST_F(DemoTest, GltfIsASkinOfTheBonesKeyedAtEverySampledFrame) {
  for (const SceneCase& s : kScenes) {
    SCOPED_TRACE(s.name);
    const nlohmann::json desc =
        nlohmann::json::parse(ReadFile(std::string(OSSIVANE_SCENES_DIR) + "/" + s.name + ".json"), nullptr, true, true);
    const nlohmann::json j = GlbJson(ReadFile(Out(std::string(s.name) + ".glb")));
    ASSERT_TRUE(j.is_object());
    EXPECT_FALSE(j.contains("extensionsUsed"));
    EXPECT_FALSE(j["meshes"][0]["primitives"][0].contains("targets"));
    ASSERT_EQ(j["skins"].size(), 1u);
    const nlohmann::json& joints = j["skins"][0]["joints"];
    const nlohmann::json& bones = desc["modifier"]["bones"];
    ASSERT_EQ(joints.size(), bones.size());
    for (size_t b = 0; b < bones.size(); ++b) EXPECT_EQ(j["nodes"][joints[b].get<size_t>()]["name"], bones[b]);
    EXPECT_EQ(j["accessors"][j["skins"][0]["inverseBindMatrices"].get<size_t>()]["count"], bones.size());
    const nlohmann::json& anim = j["animations"][0];
    EXPECT_EQ(anim["channels"].size(), 3 * bones.size()) << "translation, rotation and scale for each joint";
    for (const nlohmann::json& sampler : anim["samplers"]) {
      EXPECT_EQ(sampler["interpolation"], "LINEAR");
      EXPECT_EQ(j["accessors"][sampler["input"].get<size_t>()]["count"], s.frames);
      EXPECT_EQ(j["accessors"][sampler["output"].get<size_t>()]["count"], s.frames);
    }
    const nlohmann::json& frames = desc["frames"];
    EXPECT_EQ(anim["extras"]["frames"],
              (nlohmann::json{{"first", frames["first"]}, {"last", frames["last"]}, {"step", frames["step"]}}));
    EXPECT_NE(demo->out.find(std::string(s.name) + ".glb: skinned, " + std::to_string(bones.size()) + " joints"),
              std::string::npos)
        << demo->out;
  }
}

TEST_F(DemoTest, BakeAnimatesOneMorphTargetPerSampledFrameStepByStep) {
  for (const SceneCase& s : kScenes) {
    SCOPED_TRACE(s.name);
    const std::string bytes = ReadFile(Baked(std::string(s.name) + ".glb"));
    const nlohmann::json j = GlbJson(bytes);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["meshes"][0]["primitives"][0]["targets"].size(), static_cast<size_t>(s.frames));
    const nlohmann::json& sampler = j["animations"][0]["samplers"][0];
    EXPECT_EQ(sampler["interpolation"], "STEP");
    EXPECT_EQ(j["animations"][0]["channels"][0]["target"]["path"], "weights");
    EXPECT_EQ(j["accessors"][sampler["input"].get<int>()]["count"], s.frames);
    // Each time shows exactly one target: a frames x frames table of weights, stored as the weight of
    // each time's target (a sparse accessor over zeros), one at k * frames + k. The targets are compact:
    // each frame's is shown at the weight its stored values were divided by, 0 for the first sampled
    // frame, which is the rest mesh (compact_glb_test.cpp reads them back).
    const nlohmann::json& weights = j["accessors"][sampler["output"].get<int>()];
    EXPECT_EQ(weights["count"], s.frames * s.frames);
    EXPECT_FALSE(weights.contains("bufferView"));
    ASSERT_TRUE(weights.contains("sparse"));
    EXPECT_EQ(weights["sparse"]["count"], s.frames);
    const std::vector<uint32_t> at = ViewWords(bytes, j, weights["sparse"]["indices"]["bufferView"], s.frames);
    const std::vector<uint32_t> shown = ViewWords(bytes, j, weights["sparse"]["values"]["bufferView"], s.frames);
    for (int k = 0; k < s.frames; ++k) {
      EXPECT_EQ(at[static_cast<size_t>(k)], static_cast<uint32_t>(k * s.frames + k));
      float w = 0.0f;
      std::memcpy(&w, &shown[static_cast<size_t>(k)], sizeof w);
      if (k == 0) {
        EXPECT_EQ(w, 0.0f) << "the rest mesh moves nothing";
      } else {
        EXPECT_TRUE(w > 0.0f && std::isfinite(w)) << k << ": " << w;
      }
    }
    // A viewer that does not play the animation shows the first sampled frame, at its weight.
    EXPECT_EQ(j["meshes"][0]["weights"][0].get<double>(), 0.0);
  }
}

TEST_F(DemoTest, PicturesDecodeAtTheirSize) {
  for (const SceneCase& s : kScenes) {
    const int rows = (s.frames + 3) / 4;
    const struct {
      std::string file;
      int width, height;
    } pictures[] = {{std::string(s.name) + "_frames.png", 4 * 320, rows * 320},
                    {std::string(s.name) + "_weights.png", 1600, 640}};
    for (const auto& p : pictures) {
      SCOPED_TRACE(p.file);
      std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> png(cairo_image_surface_create_from_png(
                                                                                 Out(p.file).c_str()),
                                                                             cairo_surface_destroy);
      ASSERT_EQ(cairo_surface_status(png.get()), CAIRO_STATUS_SUCCESS);
      EXPECT_EQ(cairo_image_surface_get_width(png.get()), p.width);
      EXPECT_EQ(cairo_image_surface_get_height(png.get()), p.height);
    }
  }
}

}  // namespace
