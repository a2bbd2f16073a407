// The glTF binary's sink, both bakes, fed as the stream feeds it: a file of exactly the planned bytes
// whose every view decodes, with a target for each frame that moves and none for one that does not,
// every target accessor holding data, weights within [0, 1], the extensions its form asks for and no
// other, passing the Khronos validator; the same bytes whatever threads share the encoding; and a frame
// that encodes otherwise than the first pass found refused before it is written.
#include "glb/glb_sink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "glb/glb_container.h"
#include "grid_run.h"
#include "host_program.h"
#include "memory_writer.h"
#include "mesh_reading.h"
#include "model/normals.h"

namespace {

using app::Frame;
using app::RunInfo;

// A grid bent up where x > edge, more each frame from frame 1 (bend 0: it never moves), and its
// frames' normals; the targets laid out as the first pass lays them out (planned), from the frames as
// that pass saw them (surveyed).
struct BentGrid {
  RunInfo info;
  std::vector<std::vector<Point3>> frames, normals, surveyed;
  app::GlbTargets planned;

  BentGrid(int side, int count, float bend = 0.05f, float edge = 0.0f) {
    app_testing::MakeSquareGrid(side, count, info);
    host::Mesh mesh;
    mesh.verts = info.rest;
    mesh.faces = info.faces;
    info.asset = std::make_shared<const app::Asset>(app::PlainAsset(mesh));
    info.restNormals = info.asset->normals;
    app::NormalFollower follower(info.rest, info.restNormals, info.faces, info.asset->smoothing,
                                 info.asset->smoothingGroups);
    for (int k = 0; k < count; ++k) {
      std::vector<Point3> f = info.rest;
      for (Point3& p : f)
        if (p.x > edge) p.z += bend * static_cast<float>(k) * (p.x - edge) * (p.x - edge);
      std::vector<Point3> n;
      follower.At(f, n);
      frames.push_back(f);
      normals.push_back(n);
    }
    surveyed = frames;
    Plan(nullptr, true);
  }

  void Plan(app::Workers* workers, bool compact) {
    app::GlbTargets& t = planned;
    t = app::GlbTargets{};
    t.compact = compact;
    const app::TargetMesh mesh{&info.rest,
                               &info.restNormals,
                               info.asset.get(),
                               app::PrimitiveParts(*info.asset),
                               app::CompactTolerance(info.rest),
                               compact};
    t.tolerance = mesh.tolerance;
    for (size_t k = 0; k < frames.size(); ++k) {
      app::FrameTargets ft;
      app::EncodeFrame(mesh, frames[k], normals[k], workers, ft);
      t.weights.push_back(ft.scale.weight);
      for (const app::CompactTarget& c : ft.targets) t.layouts.push_back(app::LayoutOf(c));
    }
  }

  // Both passes, as a run feeds them.
  bool Feed(app::FrameSink& sink, std::string& error) const {
    for (size_t k = 0; k < surveyed.size(); ++k)
      if (!sink.Survey(info, Frame{static_cast<int>(k), &surveyed[k], &normals[k]}, error)) return false;
    if (!sink.Begin(info, error)) return false;
    for (size_t k = 0; k < frames.size(); ++k)
      if (!sink.Add(Frame{static_cast<int>(k), &frames[k], &normals[k]}, error)) return false;
    return sink.End(error);
  }
};

struct SinkCase {
  const char* name;
  bool compact;  // the meshopt bake, else the plain one
  float bend, edge;
  // What the file must hold: targets (frames that move, or the first alone where none does), sparse
  // and compressed ones, integers.
  size_t targets;
  bool sparse, compressed, quantised;
};
void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

const SinkCase kSinkCases[] = {
    {"MeshoptBake", true, 0.05f, 0.0f, 3, false, true, true},
    {"PlainBake", false, 0.05f, 0.0f, 3, false, false, false},
    {"PlainBakeOfAnEdge", false, 0.05f, 3.0f, 3, true, false, false},
    {"MeshoptBakeOfAnEdge", true, 0.05f, 3.0f, 3, true, false, true},
    {"PlainBakeThatNeverMoves", false, 0.0f, 0.0f, 1, true, false, false},
    {"MeshoptBakeThatNeverMoves", true, 0.0f, 0.0f, 1, true, false, false},
};

class GlbSinkForms : public ::testing::TestWithParam<SinkCase> {};

TEST_P(GlbSinkForms, WritesThePlannedFileEveryClientReads) {
  const SinkCase& c = GetParam();
  BentGrid grid(60, 4, c.bend, c.edge);  // 3,600 points
  app_testing::MemoryWriter w;
  std::string error;
  {
    app::GlbSink sink(w.Writer(), "grid.glb", c.compact);
    ASSERT_TRUE(grid.Feed(sink, error)) << error;
  }
  ASSERT_FALSE(w.placed.empty());
  // The size the plan bounds, and exactly the size the document says.
  uint32_t jsonBytes = 0;
  std::memcpy(&jsonBytes, w.placed.data() + 12, 4);
  const nlohmann::json j = nlohmann::json::parse(w.placed.substr(20, jsonBytes));
  app::GlbShape shape;
  shape.parts.push_back({grid.info.rest.size(), grid.info.faces.size(), 0, 0});
  shape.frames = grid.frames.size();
  shape.compact = c.compact;
  const uint64_t bin = j["buffers"][0]["byteLength"].get<uint64_t>();
  EXPECT_EQ(w.placed.size(), app::GlbFileBytes(jsonBytes, bin));
  EXPECT_LE(bin, app::GlbBinBytes(shape));
  EXPECT_LE(jsonBytes, app::GlbJsonBytesAtMost(shape));

  // A target for each frame that moves (frame 0 does not), each accessor of it with data.
  const nlohmann::json& targets = j["meshes"][0]["primitives"][0]["targets"];
  ASSERT_EQ(targets.size(), c.targets);
  bool sparse = false, quantised = false;
  for (const nlohmann::json& t : targets)
    for (const char* attribute : {"POSITION", "NORMAL"}) {
      SCOPED_TRACE(attribute);
      const nlohmann::json& a = j["accessors"][t[attribute].get<size_t>()];
      EXPECT_TRUE(a.contains("bufferView") || a.contains("sparse")) << a.dump();
      sparse = sparse || a.contains("sparse");
      quantised = quantised || a["componentType"] == 5122;
      EXPECT_FALSE(a.value("normalized", false));
    }
  EXPECT_EQ(sparse, c.sparse);
  EXPECT_EQ(quantised, c.quantised);
  // Weights within [0, 1]: the frames' own as planned, the first's 1 where nothing moves.
  for (const nlohmann::json& weight : j["meshes"][0]["weights"]) {
    EXPECT_GE(weight.get<double>(), 0.0);
    EXPECT_LE(weight.get<double>(), 1.0);
  }
  std::vector<std::string> extensions;
  if (j.contains("extensionsRequired")) extensions = j["extensionsRequired"].get<std::vector<std::string>>();
  std::vector<std::string> asked;
  if (c.compressed) asked.push_back("EXT_meshopt_compression");
  if (c.quantised) asked.push_back("KHR_mesh_quantization");
  EXPECT_EQ(extensions, asked);

  std::vector<unsigned char> plain;
  bool compressed = false;
  ASSERT_TRUE(app_testing::Uncompress({w.placed.begin(), w.placed.end()}, plain, compressed, error)) << error;
  EXPECT_EQ(compressed, c.compressed);
  // What a viewer shows at each sampled time: the frame's points.
  const app_testing::TempDir dir;
  const std::string path = (dir / "grid.glb").string();
  std::ofstream(path, std::ios::binary).write(w.placed.data(), static_cast<std::streamsize>(w.placed.size()));
  app_testing::Written read;
  ASSERT_TRUE(app_testing::ReadWritten(path, read, error)) << error;
  ASSERT_EQ(read.primitives.size(), 1u);
  const app_testing::Primitive& p = read.primitives[0];
  ASSERT_EQ(p.positionOffsets.size(), grid.frames.size());
  const float tolerance = c.quantised ? app::CompactTolerance(grid.info.rest) : 0.0f;
  for (size_t k = 0; k < grid.frames.size(); ++k)
    for (size_t i = 0; i < p.vertices.size(); ++i) {
      const Point3 d = grid.frames[k][i] - grid.info.rest[i];
      const float want[3] = {d.x, d.z, -d.y};  // in glTF's axes
      for (int a = 0; a < 3; ++a)
        ASSERT_LE(std::fabs(p.positionOffsets[k][i][a] - want[a]), tolerance) << "frame " << k << " point " << i;
    }
  const app_testing::Outcome v =
      app_testing::Run(OSSIVANE_NODE, {OSSIVANE_VALIDATE_SCRIPT, OSSIVANE_GLTF_VALIDATOR, path});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_NE(v.out.find(": 0 errors, 0 warnings"), std::string::npos) << v.out;
}

INSTANTIATE_TEST_SUITE_P(Forms, GlbSinkForms, ::testing::ValuesIn(kSinkCases),
                         [](const ::testing::TestParamInfo<SinkCase>& info) { return std::string(info.param.name); });

TEST(CompactGlbSink, WritesThePlannedBytesWhoseViewsDecode) {
  const BentGrid grid(120, 4);  // 14,400 points
  app_testing::MemoryWriter w;
  std::string error;
  {
    app::GlbSink sink(w.Writer(), "grid.glb", true);
    ASSERT_TRUE(grid.Feed(sink, error)) << error;
  }
  app::GlbDocument doc;
  ASSERT_TRUE(app::MakeGlbDocument(grid.info, grid.planned, doc, error)) << error;
  EXPECT_EQ(w.placed.size(), app::GlbFileBytes(doc.json.size(), doc.binBytes));
  EXPECT_LT(doc.binBytes, app::GlbBinBytes(doc.shape)) << "no smaller than the floats";
  std::vector<unsigned char> plain;
  bool compressed = false;
  ASSERT_TRUE(app_testing::Uncompress({w.placed.begin(), w.placed.end()}, plain, compressed, error)) << error;
  EXPECT_TRUE(compressed);
}

TEST(CompactGlbSink, WritesTheSameBytesWithAnyNumberOfThreads) {
  BentGrid grid(120, 4);
  app::Workers workers(6);
  grid.Plan(&workers, true);
  std::string one, many, error;
  for (app::Workers* with : {static_cast<app::Workers*>(nullptr), &workers}) {
    app_testing::MemoryWriter w;
    {
      app::GlbSink sink(w.Writer(), "grid.glb", true, with);
      ASSERT_TRUE(grid.Feed(sink, error)) << error;
    }
    (with == nullptr ? one : many) = w.placed;
  }
  EXPECT_FALSE(one.empty());
  EXPECT_TRUE(one == many);
}

// The JSON is written before the frames: a frame that encodes to other bytes than the first pass found
// (the modifier gave other points) cannot be written, and the file is not put in place.
TEST(CompactGlbSink, RefusesAFrameThatIsNotTheOneMeasured) {
  BentGrid grid(40, 3);
  grid.frames[2][5].z += 0.25f;
  app_testing::MemoryWriter w;
  std::string error;
  {
    app::GlbSink sink(w.Writer(), "grid.glb", true);
    EXPECT_FALSE(grid.Feed(sink, error));
  }
  EXPECT_EQ(error, "frame 2: the modifier gave other points when the frame was evaluated again; the run stopped there");
  EXPECT_TRUE(w.placed.empty());
}

}  // namespace
