// The pictures as outputs of the frame stream: which frames the contact sheet shows and what each cell
// holds (the mesh, the bones' outlines), the weight map drawn from measured weights and from the motion,
// and how both refuse a stream they cannot draw.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "grid_run.h"
#include "pictures/canvas.h"
#include "pictures/motion_estimate.h"
#include "pictures/pictures.h"
#include "support/memory_sink.h"

namespace {

// The drawing libraries keep their font caches for the life of the process; given back at the end, as
// the program does, so that the leak check sees only what the tests themselves hold.
class ReleasePictureCaches : public ::testing::Environment {
 public:
  void TearDown() override { app::ReleasePictureCaches(); }
};
const ::testing::Environment* const kReleaseCaches = ::testing::AddGlobalTestEnvironment(new ReleasePictureCaches);

using app::Frame;
using app::RunInfo;

// The files the outputs wrote, by name.
struct Written {
  std::map<std::string, std::string> files;
  std::string refusal;  // non-empty: every write fails with this error
  app::OutputWriter Writer() {
    return [this](const std::string& name, const std::function<bool(host::FileSink&)>& produce, std::string& error) {
      if (!refusal.empty()) {
        error = refusal;
        return false;
      }
      testing_support::MemorySink sink;
      if (!produce(sink)) return false;
      files[name] = sink.bytes;
      return true;
    };
  }
};

// A decoded PNG.
struct Picture {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{nullptr, cairo_surface_destroy};
  explicit Picture(const std::string& png) {
    struct Reader {
      const std::string* bytes;
      size_t at = 0;
    } reader{&png};
    surface.reset(cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
          auto* r = static_cast<Reader*>(closure);
          if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
          std::copy(r->bytes->begin() + static_cast<std::ptrdiff_t>(r->at),
                    r->bytes->begin() + static_cast<std::ptrdiff_t>(r->at + length), data);
          r->at += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader));
  }
  bool Ok() const { return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS; }
  int Width() const { return cairo_image_surface_get_width(surface.get()); }
  int Height() const { return cairo_image_surface_get_height(surface.get()); }
  app::Pixel At(int x, int y) const {
    const unsigned char* row =
        cairo_image_surface_get_data(surface.get()) + y * cairo_image_surface_get_stride(surface.get());
    return reinterpret_cast<const app::Pixel*>(row)[x] & 0xFFFFFFu;
  }
  // The mean x of the pixels of the box that satisfy test.
  template <typename Test>
  double MeanX(int x0, int y0, int x1, int y1, Test test) const {
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (test(At(x, y))) {
          sum += x;
          ++n;
        }
    return n > 0 ? sum / n : -1.0;
  }
  // How many pixels of the box [x0, x1) x [y0, y1) satisfy test.
  template <typename Test>
  int Count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(At(x, y));
    return n;
  }
};

int R(app::Pixel p) { return static_cast<int>((p >> 16) & 0xFF); }
int G(app::Pixel p) { return static_cast<int>((p >> 8) & 0xFF); }
int B(app::Pixel p) { return static_cast<int>(p & 0xFF); }
const app::Pixel kPaper = app::ToPixel(app::kPaper);

// A small run: a square grid of points in the xy plane (none on x = 0), lifted at frame k by k / 10 where x > 0; a ball
// bone at its left, a box bone at its right, each with its transform at every frame.
struct GridRun {
  RunInfo info;
  std::vector<std::vector<Point3>> frames;

  explicit GridRun(int count, int side = 10) {
    app_testing::MakeSquareGrid(side, count, info);
    info.restNormals.assign(info.rest.size(), Point3(0, 0, 1));
    host::Mesh mesh;
    mesh.verts = info.rest;
    mesh.faces = info.faces;
    info.asset = std::make_shared<const app::Asset>(app::PlainAsset(mesh));
    app::BoneShape ball;
    ball.name = "ball";
    ball.kind = app::BoneShape::Kind::Sphere;
    ball.radius = 1.5f;
    app::BoneShape block;
    block.name = "block";
    block.kind = app::BoneShape::Kind::Box;
    block.box = Box3(Point3(-1, -1, 0), Point3(1, 1, 1));
    for (int k = 0; k < count; ++k) {
      std::vector<Point3> f = info.rest;
      for (Point3& p : f)
        if (p.x > 0.0f) p.z += 0.1f * k;
      Box3 offsets;
      for (size_t i = 0; i < f.size(); ++i) {
        info.bounds += f[i];
        if (!(f[i] == info.rest[i])) offsets += f[i] - info.rest[i];
      }
      info.offsetBounds.push_back(offsets);
      frames.push_back(f);
      ball.tms.push_back(TransMatrix(Point3(-3, 0, 0)));
      block.tms.push_back(TransMatrix(Point3(3, 0, 0.1f * k)));
    }
    info.bones = {ball, block};
  }

  // Begin, every frame, End; false at the first refusal.
  bool Feed(app::FrameSink& sink, std::string& error, int frames = -1) const {
    if (!sink.Begin(info, error)) return false;
    const int n = frames < 0 ? static_cast<int>(this->frames.size()) : frames;
    for (int k = 0; k < n; ++k)
      if (!sink.Add(Frame{k, &this->frames[static_cast<size_t>(k)], &info.restNormals}, error)) return false;
    return sink.End(error);
  }
};

TEST(SheetShownFrames, AreEveryFrameUpToSixteenThenSixteenSpreadEvenlyEndsIncluded) {
  struct Case {
    int sampled;
    std::vector<int> shown;
  };
  const Case cases[] = {
      {1, {0}},
      {3, {0, 1, 2}},
      {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {17, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16}},
      {100, {0, 7, 13, 20, 26, 33, 40, 46, 53, 59, 66, 73, 79, 86, 92, 99}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::SheetShownFrames(c.sampled), c.shown) << c.sampled << " frames";
}

TEST(ContactSheet, ShowsEachShownFrameInItsCellWithItsBones) {
  const GridRun run(20);
  Written out;
  std::string error;
  ASSERT_TRUE(run.Feed(*app::MakeContactSheet(out.Writer(), "grid_frames.png"), error)) << error;
  ASSERT_EQ(out.files.count("grid_frames.png"), 1u);
  const Picture png(out.files["grid_frames.png"]);
  ASSERT_TRUE(png.Ok());
  EXPECT_EQ(png.Width(), 4 * app::kCellSize);
  EXPECT_EQ(png.Height(), 4 * app::kCellSize);
  const int c = app::kCellSize;
  for (int cell = 0; cell < 16; ++cell) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    const int x = (cell % 4) * c, y = (cell / 4) * c;
    // The skin, in the skin colour shaded: reddish browns.
    EXPECT_GT(png.Count(x, y, x + c, y + c, [](app::Pixel p) { return R(p) > G(p) + 20 && G(p) > B(p) + 10; }), 5000);
    // The ball's outline in the first bone's red, the box's in the second's blue.
    EXPECT_GT(png.Count(x, y, x + c, y + c, [](app::Pixel p) { return R(p) > 180 && G(p) < 120 && B(p) < 120; }), 40);
    EXPECT_GT(png.Count(x, y, x + c, y + c, [](app::Pixel p) { return B(p) > 180 && R(p) < 120; }), 40);
  }
}

TEST(ContactSheet, FollowsTheMotionFromCellToCell) {
  // The lifted half of the grid rises: in the last cell its top reaches higher than in the first.
  const GridRun run(16);
  Written out;
  std::string error;
  ASSERT_TRUE(run.Feed(*app::MakeContactSheet(out.Writer(), "s.png"), error)) << error;
  const Picture png(out.files["s.png"]);
  auto top = [&](int cell) {
    const int x0 = (cell % 4) * app::kCellSize, y0 = (cell / 4) * app::kCellSize;
    for (int y = y0 + 40; y < y0 + app::kCellSize; ++y)
      for (int x = x0 + 1; x < x0 + app::kCellSize - 1; ++x)
        if (png.At(x, y) != kPaper && R(png.At(x, y)) > G(png.At(x, y)) + 20 && G(png.At(x, y)) > B(png.At(x, y)))
          return y - y0;
    return app::kCellSize;
  };
  EXPECT_LT(top(15), top(0) - 10);
}

TEST(ContactSheet, FitsItsCellsToTheExtentItIsGiven) {
  // An extent twice the frames' own: the mesh takes half the cell each way, a quarter of the pixels.
  const GridRun run(16);
  app::FrameExtent own, twice;
  for (const auto& f : run.frames) {
    own.Add(f);
    std::vector<Point3> doubled = f;
    for (Point3& p : doubled) p = p * 2.0f;
    twice.Add(doubled);
  }
  Written a, b;
  std::string error;
  ASSERT_TRUE(run.Feed(*app::MakeContactSheet(a.Writer(), "s.png", own), error)) << error;
  ASSERT_TRUE(run.Feed(*app::MakeContactSheet(b.Writer(), "s.png", twice), error)) << error;
  const Picture fitted(a.files["s.png"]), smaller(b.files["s.png"]);
  auto skin = [](app::Pixel p) { return R(p) > G(p) + 20 && G(p) > B(p) + 10 && G(p) > 100; };
  const int c = app::kCellSize;
  const double ratio = static_cast<double>(smaller.Count(0, 0, c, c, skin)) / fitted.Count(0, 0, c, c, skin);
  EXPECT_NEAR(ratio, 0.25, 0.05);
}

TEST(ContactSheet, RefusesAStreamItCannotDrawAndWritesNothing) {
  struct Case {
    const char* name;
    void (*spoil)(GridRun&);
    int frames;           // how many frames come; -1 for all
    const char* refusal;  // the writer's error, when it fails
    const char* says;
  };
  const Case cases[] = {
      {"a face naming a point the skin lacks", [](GridRun& r) { r.info.faces[3].v[1] = 999; }, -1, "",
       "names point 999"},
      {"a frame of fewer points", [](GridRun& r) { r.frames[4].pop_back(); }, -1, "", "frame 4 has 99 points"},
      {"the run stopping before its last frame", nullptr, 7, "", "7 of its 10 frames came"},
      {"a file that cannot be written", nullptr, -1, "cannot write s.png: disk full", "disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridRun run(10);
    if (c.spoil != nullptr) c.spoil(run);
    Written out;
    out.refusal = c.refusal;
    std::string error;
    EXPECT_FALSE(run.Feed(*app::MakeContactSheet(out.Writer(), "s.png"), error, c.frames));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_TRUE(out.files.empty());
  }
}

// Bone 0 weighs 1 on the points left of x = 0, bone 1 on the others.
app::BoneWeights HalfAndHalf(const RunInfo& info) {
  app::BoneWeights w;
  w.bones = 2;
  w.points = info.rest.size();
  w.values.assign(2 * w.points, 0.0f);
  for (size_t i = 0; i < w.points; ++i) w.values[(info.rest[i].x < 0.0f ? 0 : 1) * w.points + i] = 1.0f;
  w.missing.clear();
  return w;
}

TEST(WeightMap, ColoursEachFaceByItsStrongestBoneAndDrawsEachBonesWeight) {
  const GridRun run(5);
  Written out;
  std::string error;
  ASSERT_TRUE(run.Feed(*app::MakeWeightMap(out.Writer(), "w.png", HalfAndHalf(run.info)), error)) << error;
  const Picture png(out.files["w.png"]);
  ASSERT_TRUE(png.Ok());
  EXPECT_EQ(png.Width(), app::kWeightMapWidth);
  EXPECT_EQ(png.Height(), app::kWeightMapHeight);
  // The map: the half of the grid at negative x in the first bone's red, the other in the second's
  // blue, as many pixels each, the red to the left (the camera's right runs along +x).
  const int v = app::kWeightMapView;
  auto red = [](app::Pixel p) { return R(p) > G(p) + 60 && R(p) > B(p) + 60; };
  auto blue = [](app::Pixel p) { return B(p) > R(p) + 60 && B(p) > G(p) + 20; };
  const int reds = png.Count(0, 0, v, v, red), blues = png.Count(0, 0, v, v, blue);
  EXPECT_GT(reds, 30000);
  EXPECT_NEAR(reds, blues, reds / 10);
  EXPECT_LT(png.MeanX(0, 0, v, v, red), png.MeanX(0, 0, v, v, blue) - 100);
  // The heat maps, two cells of 320 side by side: each bright (yellow) on its own bone's half, dark on
  // the other.
  const int x0 = app::kWeightMapView + app::kWeightMapLegend, cell = app::kWeightMapHeat / 2;
  auto yellow = [](app::Pixel p) { return R(p) > 150 && G(p) > 150 && B(p) < 100; };
  auto dark = [](app::Pixel p) { return R(p) < 90 && G(p) < 60 && B(p) > R(p) - 20 && B(p) < 140; };
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE("bone " + std::to_string(b));
    const int left = x0 + b * cell;
    EXPECT_GT(png.Count(left, 0, left + cell, cell, yellow), 5000);
    EXPECT_NEAR(png.Count(left, 0, left + cell, cell, yellow), png.Count(left, 0, left + cell, cell, dark), 2500);
    const double mean = png.MeanX(left, 0, left + cell, cell, yellow) - left;
    if (b == 0) {
      EXPECT_LT(mean, cell / 2 - 30);
    } else {
      EXPECT_GT(mean, cell / 2 + 30);
    }
  }
  // No third cell: there are two bones.
  EXPECT_EQ(png.Count(x0, cell, x0 + cell, 2 * cell, [](app::Pixel p) { return p != kPaper; }), 0);
}

// A run draws the map before its passes, from the first frame, so that it can let the weights go: the
// file must be the one the stream would have written, and a map that could not be drawn must refuse
// the stream with its reason.
TEST(WeightMap, DrawnAtOnceWritesTheStreamsBytesOrRefusesTheStream) {
  const GridRun run(5);
  const app::BoneWeights w = HalfAndHalf(run.info);
  Written streamed, drawn;
  std::string error;
  ASSERT_TRUE(run.Feed(*app::MakeWeightMap(streamed.Writer(), "w.png", w), error)) << error;
  ASSERT_TRUE(app::WeightMapDrawsAtOnce(run.info, w));
  app::DrawnPicture picture = app::DrawWeightMap(run.info, "w.png", w, run.frames[0]);
  ASSERT_TRUE(picture.drawn) << picture.error;
  ASSERT_TRUE(run.Feed(*app::MakeDrawnPicture(drawn.Writer(), "w.png", std::move(picture)), error)) << error;
  ASSERT_EQ(drawn.files.count("w.png"), 1u);
  EXPECT_EQ(drawn.files["w.png"], streamed.files["w.png"]);

  // Weights it cannot show are left to the stream, which estimates from the motion.
  app::BoneWeights other = w;
  other.points -= 1;
  other.values.resize(2 * other.points);
  EXPECT_FALSE(app::WeightMapDrawsAtOnce(run.info, other));
  EXPECT_FALSE(app::WeightMapDrawsAtOnce(run.info, app::BoneWeights::Unknown("no rig")));

  std::vector<Point3> shorter = run.frames[0];
  shorter.pop_back();
  const app::DrawnPicture failed = app::DrawWeightMap(run.info, "w.png", w, shorter);
  EXPECT_FALSE(failed.drawn);
  EXPECT_TRUE(failed.png.empty());
  EXPECT_EQ(failed.error, "cannot draw w.png: frame 0 has 99 points, the skin 100");
  Written none;
  EXPECT_FALSE(run.Feed(*app::MakeDrawnPicture(none.Writer(), "w.png", failed), error));
  EXPECT_EQ(error, failed.error);
  EXPECT_TRUE(none.files.empty());
}

TEST(WeightMap, WithoutMeasuredWeightsShowsTheBoneTheMotionFollowsAndNoHeatMaps) {
  // The box bone rises with the right half of the grid: the motion says those points follow it.
  const GridRun run(5);
  Written out;
  std::string error;
  ASSERT_TRUE(run.Feed(*app::MakeWeightMap(out.Writer(), "w.png", app::BoneWeights::Unknown("no rig")), error))
      << error;
  const Picture png(out.files["w.png"]);
  ASSERT_TRUE(png.Ok());
  const int v = app::kWeightMapView;
  auto blue = [](app::Pixel p) { return B(p) > R(p) + 60 && B(p) > G(p) + 20; };
  EXPECT_GT(png.Count(v / 2 + 40, 0, v, v, blue), 10000);
  const int x0 = v + app::kWeightMapLegend;
  EXPECT_EQ(png.Count(x0, 0, x0 + app::kWeightMapHeat, v, [](app::Pixel p) { return p != kPaper; }), 0);
}

TEST(WeightMap, RefusesWeightsOfAnotherSkinAndEstimatesInstead) {
  const GridRun run(5);
  app::BoneWeights w = HalfAndHalf(run.info);
  w.points -= 1;
  w.values.resize(2 * w.points);
  Written out;
  std::string error;
  ASSERT_TRUE(run.Feed(*app::MakeWeightMap(out.Writer(), "w.png", w), error)) << error;
  const Picture png(out.files["w.png"]);
  const int x0 = app::kWeightMapView + app::kWeightMapLegend;
  EXPECT_EQ(png.Count(x0, 0, x0 + app::kWeightMapHeat, app::kWeightMapView, [](app::Pixel p) { return p != kPaper; }),
            0);
}

TEST(StrongestOfWeights, NamesTheHeaviestBoneAndNoneOnATie) {
  app::BoneWeights w;
  w.bones = 3;
  w.points = 4;
  // Per point: a clear winner, a tie at the top, nothing at all, a winner among small weights.
  w.values = {0.7f, 0.5f, 0.0f, 0.01f,  //
              0.2f, 0.5f, 0.0f, 0.02f,  //
              0.1f, 0.0f, 0.0f, 0.0f};
  w.missing.clear();
  EXPECT_EQ(app::StrongestOfWeights(w), (std::vector<int>{0, -1, -1, 1}));
  EXPECT_EQ(app::StrongestOfWeights(app::BoneWeights::Unknown("none")), std::vector<int>());
}

}  // namespace
