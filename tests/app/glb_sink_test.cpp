// The glTF binary's sink with compact targets, fed as the stream feeds it: a file of exactly the
// planned bytes whose every view decodes, the same bytes whatever threads share the encoding, and a
// frame that encodes otherwise than the first pass found refused before it is written.
#include "glb/glb_sink.h"

#include <gtest/gtest.h>

#include <memory>

#include "glb/glb_container.h"
#include "grid_run.h"
#include "mesh_reading.h"
#include "model/normals.h"

namespace {

using app::Frame;
using app::RunInfo;

// Collects a file in memory: "in place" once its producer answered true.
struct MemoryWriter {
  std::string placed;
  app::OutputWriter Writer() {
    return [this](const std::string&, const std::function<bool(host::FileSink&)>& produce, std::string& error) {
      struct Sink final : host::FileSink {
        std::string bytes;
        bool Write(const void* data, size_t size) override {
          bytes.append(static_cast<const char*>(data), size);
          return true;
        }
      } sink;
      if (!produce(sink)) {
        error = "not written";
        return false;
      }
      placed = sink.bytes;
      return true;
    };
  }
};

// A grid bent up at one side, more each frame, and its frames' normals; the compact targets laid out as
// the first pass lays them out (planned), from the frames as that pass saw them (surveyed).
struct BentGrid {
  RunInfo info;
  std::vector<std::vector<Point3>> frames, normals, surveyed;
  app::GlbTargets planned;

  BentGrid(int side, int count) {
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
        if (p.x > 0.0f) p.z += 0.05f * static_cast<float>(k) * p.x * p.x;
      std::vector<Point3> n;
      follower.At(f, n);
      frames.push_back(f);
      normals.push_back(n);
    }
    surveyed = frames;
    Plan(nullptr);
  }

  void Plan(app::Workers* workers) {
    app::GlbTargets& t = planned;
    t = app::GlbTargets{};
    const app::TargetMesh mesh{&info.rest, &info.restNormals, info.asset.get(), app::PrimitiveParts(*info.asset),
                               app::CompactTolerance(info.rest)};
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

TEST(CompactGlbSink, WritesThePlannedBytesWhoseViewsDecode) {
  const BentGrid grid(120, 4);  // 14,400 points
  MemoryWriter w;
  std::string error;
  {
    app::GlbSink sink(w.Writer(), "grid.glb", true);
    ASSERT_TRUE(grid.Feed(sink, error)) << error;
  }
  app::GlbDocument doc;
  ASSERT_TRUE(app::MakeGlbDocument(grid.info, &grid.planned, doc, error)) << error;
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
  grid.Plan(&workers);
  std::string one, many, error;
  for (app::Workers* with : {static_cast<app::Workers*>(nullptr), &workers}) {
    MemoryWriter w;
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
  MemoryWriter w;
  std::string error;
  {
    app::GlbSink sink(w.Writer(), "grid.glb", true);
    EXPECT_FALSE(grid.Feed(sink, error));
  }
  EXPECT_EQ(error, "frame 2: the modifier gave other points when the frame was evaluated again; the run stopped there");
  EXPECT_TRUE(w.placed.empty());
}

}  // namespace
