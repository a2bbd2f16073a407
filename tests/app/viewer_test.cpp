// The viewer page's files as a run writes them: the side file (what the page reads beside the glb:
// bones, their transforms, the module's weights), the page itself, and the viewer's code staged beside
// them. The page's behaviour in a browser is tested by tests/app/viewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "host_program.h"
#include "support/memory_sink.h"
#include "viewer/side_file.h"
#include "viewer/viewer_page.h"
#include "viewer/viewer_sink.h"

namespace {

using json = nlohmann::json;

using Sink = testing_support::MemorySink;

// The files an output wrote, by name.
struct Written {
  std::map<std::string, std::string> files;
  app::OutputWriter Writer() {
    return [this](const std::string& name, const std::function<bool(host::FileSink&)>& produce, std::string& error) {
      Sink sink;
      if (!produce(sink)) {
        if (error.empty()) error = "cannot write " + name;
        return false;
      }
      files[name] = sink.bytes;
      return true;
    };
  }
};

uint32_t Word(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// A side file read back: its header, and its data block.
struct Side {
  json head;
  std::string data;
  explicit Side(const std::string& bytes) {
    EXPECT_EQ(bytes.compare(0, 8, "OSVIEWER"), 0);
    EXPECT_EQ(Word(bytes, 8), app::kViewerFileVersion);
    const uint32_t length = Word(bytes, 12);
    EXPECT_EQ(length % 4, 0u);
    head = json::parse(bytes.substr(16, length));
    data = bytes.substr(16 + length);
  }
  float Float(size_t at) const {
    float f;
    std::memcpy(&f, data.data() + at, 4);
    return f;
  }
};

// Two bones over a strip of four points: a sphere that has moved up by 2 (host z) at the second frame,
// and a box; weights 1, 0.5, 0.25, 0 for the sphere, the rest for the box.
struct StripRun {
  app::RunInfo info;
  app::BoneWeights weights;
  StripRun() {
    info.name = "strip";
    info.frames = app::FrameRange{3, 5, 2};
    info.rest = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0), Point3(3, 0, 0)};
    info.faces = {{{0, 1, 2}}, {{1, 3, 2}}};
    info.restNormals.assign(4, Point3(0, 0, 1));
    host::Mesh mesh;
    mesh.verts = info.rest;
    mesh.faces = info.faces;
    info.asset = std::make_shared<const app::Asset>(app::PlainAsset(mesh));
    info.bounds = Box3(Point3(0, -1, 0), Point3(3, 1, 2));
    app::BoneShape ball;
    ball.name = "ball";
    ball.kind = app::BoneShape::Kind::Sphere;
    ball.radius = 0.8f;
    Matrix3 moved;
    moved.SetTrans(Point3(0, 0, 2));
    ball.tms = {Matrix3(), moved};
    app::BoneShape block;
    block.name = "block";
    block.box = Box3(Point3(-1, -2, 0), Point3(1, 2, 3));
    block.tms = {Matrix3(), Matrix3()};
    info.bones = {ball, block};
    weights.bones = 2;
    weights.points = 4;
    weights.values = {1.0f, 0.5f, 0.25f, 0.0f, 0.0f, 0.5f, 0.75f, 1.0f};
    weights.missing.clear();
  }
};

TEST(ViewerFile, HoldsTheBonesTheirMotionInTheGlbsAxesAndTheWeights) {
  const StripRun run;
  Sink sink;
  ASSERT_TRUE(app::WriteViewerFile(sink, run.info, run.weights, "strip.glb"));
  const Side side(sink.bytes);
  const json& h = side.head;
  EXPECT_EQ(h["name"], "strip");
  EXPECT_EQ(h["glb"], "strip.glb");
  EXPECT_EQ(h["frames"], json::parse(R"({"first": 3, "step": 2, "count": 2})"));
  EXPECT_EQ(h["points"], 4);
  EXPECT_EQ(h["primitives"], json::parse(R"([{"firstPoint": 0, "points": 4}])"));
  // The host's z-up box, turned to glTF's y-up: (x, y, z) is (x, z, -y) there.
  EXPECT_EQ(h["bounds"], json::parse(R"({"min": [0, 0, -1], "max": [3, 2, 1]})"));
  ASSERT_EQ(h["bones"].size(), 2u);
  EXPECT_EQ(h["bones"][0]["shape"], "sphere");
  EXPECT_DOUBLE_EQ(h["bones"][0]["radius"].get<double>(), 0.8) << "written as the float's shortest decimal";
  EXPECT_EQ(h["bones"][1]["shape"], "box");
  EXPECT_EQ(h["bones"][1]["min"], json::parse("[-1, -2, 0]")) << "a box stays in the bone's own coordinates";
  EXPECT_EQ(h["bones"][1]["max"], json::parse("[1, 2, 3]"));

  // Each offset lies in the data block, aligned for a typed view, and the arrays do not overlap.
  const uint64_t transforms = h["transforms"]["offset"], strongest = h["strongest"]["offset"],
                 weights = h["weights"]["offset"];
  for (uint64_t at : {transforms, strongest, weights}) EXPECT_EQ(at % 4, 0u);
  EXPECT_EQ(h["transforms"]["bytes"], 2 * 2 * 12 * 4);
  EXPECT_EQ(h["strongest"]["bytes"], 4 * 4);
  EXPECT_EQ(h["weights"]["bytes"], 2 * 4);
  EXPECT_LE(weights + 8, side.data.size());

  // The ball at its second frame: from its own coordinates (the host's) to the glb's, so its y axis
  // goes to glTF's -z and its z axis to glTF's y; its origin at host (0, 0, 2), glTF (0, 2, 0).
  const size_t second = transforms + (0 * 2 + 1) * 48;
  const float expected[12] = {1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 2, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(side.Float(second + 4 * static_cast<size_t>(i)), expected[i]) << i;

  // Weights as bytes, bone by bone; the strongest bone per point, none where two share the most.
  const unsigned char bytes[8] = {255, 128, 64, 0, 0, 128, 191, 255};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(static_cast<unsigned char>(side.data[weights + i]), bytes[i]) << i;
  const int32_t strong[4] = {0, -1, 1, 1};
  for (size_t i = 0; i < 4; ++i) {
    int32_t b;
    std::memcpy(&b, side.data.data() + strongest + 4 * i, 4);
    EXPECT_EQ(b, strong[i]) << i;
  }
}

struct UnknownWeightsCase {
  const char* name;
  std::function<void(app::BoneWeights&)> spoil;
  const char* says;
};
void PrintTo(const UnknownWeightsCase& c, std::ostream* os) { *os << c.name; }

class UnknownWeights : public ::testing::TestWithParam<UnknownWeightsCase> {};

// Weights that were not measured, or that are for another rig, are not shown: the file says why, and
// holds the transforms alone.
TEST_P(UnknownWeights, AreSaidToBeUnknownWithTheReason) {
  StripRun run;
  GetParam().spoil(run.weights);
  Sink sink;
  ASSERT_TRUE(app::WriteViewerFile(sink, run.info, run.weights, "strip.glb"));
  const Side side(sink.bytes);
  EXPECT_EQ(side.head["weights"]["known"], false);
  EXPECT_NE(side.head["weights"]["missing"].get<std::string>().find(GetParam().says), std::string::npos)
      << side.head["weights"];
  EXPECT_FALSE(side.head.contains("strongest"));
  EXPECT_EQ(side.data.size(), 2u * 2 * 48);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnknownWeights,
                         ::testing::Values(UnknownWeightsCase{"not_measured",
                                                              [](app::BoneWeights& w) {
                                                                w = app::BoneWeights::Unknown("a bone has a modifier");
                                                              },
                                                              "a bone has a modifier"},
                                           UnknownWeightsCase{"other_points",
                                                              [](app::BoneWeights& w) {
                                                                w.points = 3;
                                                                w.values.resize(6);
                                                              },
                                                              "for 2 bones and 3 points, the run has 2 and 4"},
                                           UnknownWeightsCase{"other_bones",
                                                              [](app::BoneWeights& w) {
                                                                w.bones = 1;
                                                                w.values.resize(4);
                                                              },
                                                              "for 1 bones and 4 points"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ViewerFile, FitsTheSizeTheRunCheckCountsOn) {
  StripRun run;
  run.info.name = std::string(200, '"');
  for (app::BoneShape& b : run.info.bones) b.name = std::string(64, '\x01');
  Sink sink;
  ASSERT_TRUE(app::WriteViewerFile(sink, run.info, run.weights, run.info.name + ".glb"));
  EXPECT_LE(sink.bytes.size(), app::ViewerFileBytesAtMost(4, 1, 2, 2, run.info.name.size()));
}

// The arm's side file as the program writes it: the module's own weights, which it normalises, so each
// point's weights sum to one (255, give or take the rounding of each), and the strongest bone is the
// one of most weight.
TEST(ViewerFile, OfTheDemosArmHoldsTheModulesWeights) {
  app_testing::TempDir dir;
  const app_testing::Outcome o = app_testing::RunHost(
      {"run", std::string(OSSIVANE_SCENES_DIR) + "/arm.json", "--out", dir.Path().string(), "--quiet"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Side side(app_testing::ReadFile(dir / "arm_viewer.bin"));
  const json& h = side.head;
  ASSERT_EQ(h["weights"]["known"], true) << h["weights"];
  EXPECT_EQ(h["bones"].size(), 3u);
  EXPECT_EQ(h["bones"][1]["name"], "forearm");
  EXPECT_EQ(h["bones"][1]["shape"], "cylinder");
  const size_t points = h["points"], bones = h["bones"].size();
  const size_t weights = h["weights"]["offset"], strongest = h["strongest"]["offset"];
  std::vector<size_t> led(bones, 0);
  for (size_t i = 0; i < points; ++i) {
    int sum = 0, most = -1;
    for (size_t b = 0; b < bones; ++b) {
      const int w = static_cast<unsigned char>(side.data[weights + b * points + i]);
      sum += w;
      most = std::max(most, w);
    }
    EXPECT_NEAR(sum, 255, 2) << "point " << i;
    int32_t strong;
    std::memcpy(&strong, side.data.data() + strongest + 4 * i, 4);
    if (strong >= 0) {
      EXPECT_GE(static_cast<unsigned char>(side.data[weights + static_cast<size_t>(strong) * points + i]), most - 1)
          << "point " << i;
      ++led[static_cast<size_t>(strong)];
    }
  }
  for (size_t b = 0; b < bones; ++b) EXPECT_GT(led[b], points / 10) << "bone " << b << " leads a part of the arm";
}

// A name is text in the page, never markup; filled in one pass, so that a name holding another
// field's mark stays as it is.
TEST(ViewerPage, NamesItsFilesAndEscapesTheScenesName) {
  const std::string page = app::ViewerPage("<b>&\"'@GLB@", "a&b.glb", "a&b_viewer.bin");
  EXPECT_NE(page.find("<title>&lt;b&gt;&amp;&quot;&#39;@GLB@ - Ossivane viewer</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("data-glb=\"a&amp;b.glb\" data-side=\"a&amp;b_viewer.bin\""), std::string::npos) << page;
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // Everything the page loads lies beside it.
  EXPECT_NE(page.find("src=\"viewer.js\""), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos) << "nothing from the network";
}

// The sink writes the page, its side file and the viewer's code, which it reads from the program's
// copy; a copy it cannot read is named.
TEST(ViewerSink, WritesThePageItsSideFileAndTheViewersCode) {
  const StripRun run;
  app_testing::TempDir code;
  code.Write("viewer.js", "// the entry\n");
  code.Write("three.module.js", std::string(200000, 'x'));
  Written out;
  std::string error;
  const app::ViewerWeights weights = app::ViewerWeightsOf(run.weights);
  app::ViewerSink sink(out.Writer(), "strip", weights, code.Path().string(), {"three.module.js", "viewer.js"});
  ASSERT_TRUE(sink.Begin(run.info, error)) << error;
  ASSERT_TRUE(sink.End(error)) << error;
  std::vector<std::string> names;
  for (const auto& f : out.files) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"strip.html", "strip_viewer.bin", "three.module.js", "viewer.js"}));
  EXPECT_EQ(out.files["three.module.js"], std::string(200000, 'x'));
  EXPECT_EQ(out.files["viewer.js"], "// the entry\n");
  EXPECT_NE(out.files["strip.html"].find("data-side=\"strip_viewer.bin\""), std::string::npos);

  Written again;
  app::ViewerSink missing(again.Writer(), "strip", weights, code.Path().string(), {"gone.js"});
  ASSERT_TRUE(missing.Begin(run.info, error)) << error;
  EXPECT_FALSE(missing.End(error));
  EXPECT_EQ(error, "cannot read " + (code.Path() / "gone.js").string() + ": No such file or directory");
}

}  // namespace
