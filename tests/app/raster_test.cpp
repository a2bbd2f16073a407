// The pictures' geometry: the rasteriser's coverage (no gap, no pixel drawn twice along a shared edge,
// a mesh finer than the pixels still covering them), its depth test and its resolving; the bones'
// outlines against their solids; and the camera's fit to what a run measured before its frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "app_testing/scan_conversion.h"
#include "bone_outline.h"
#include "raster.h"
#include "view.h"

namespace {

using app::Raster;
using app::ScreenPoint;

constexpr int kSize = 40;

// Triangles tiling the square [lo, hi]² (corners off the pixel centres), as a grid of n x n cells each
// cut along a diagonal, with the shared inner points moved about so that the edges run at odd angles.
struct Tiling {
  std::vector<ScreenPoint> points;
  std::vector<host::Face> faces;
};

// onCentres: the inner points on pixel centres instead, so that edges run through pixel centres and
// which face owns such a centre is decided by the rule for edges.
Tiling Tile(float lo, float hi, int n, unsigned seed, bool onCentres = false) {
  Tiling t;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  const float step = (hi - lo) / n;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const bool inner = i > 0 && i < n && j > 0 && j < n;
      float x = lo + step * (i + (inner ? jitter(rng) : 0.0f)), y = lo + step * (j + (inner ? jitter(rng) : 0.0f));
      if (inner && onCentres) {
        x = std::floor(lo + step * i) + 0.5f;
        y = std::floor(lo + step * j) + 0.5f;
      }
      t.points.push_back({x, y, 1.0f});
    }
  auto at = [n](int i, int j) { return j * (n + 1) + i; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // Alternate diagonals, and both windings, as a real mesh has them.
      if ((i + j) % 2 == 0) {
        t.faces.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
        t.faces.push_back({{at(i, j), at(i, j + 1), at(i + 1, j + 1)}});
      } else {
        t.faces.push_back({{at(i + 1, j), at(i, j + 1), at(i, j)}});
        t.faces.push_back({{at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}});
      }
    }
  return t;
}

bool CentreInside(int x, int y, float lo, float hi) {
  const float cx = x + 0.5f, cy = y + 0.5f;
  return cx > lo && cx < hi && cy > lo && cy < hi;
}

struct TilingCase {
  const char* name;
  int cells;  // per side, over a square about 30 pixels wide
  bool onCentres;
};
const TilingCase kTilings[] = {{"large faces", 3, false},
                               {"faces of a few pixels", 12, false},
                               {"faces about a pixel", 30, false},
                               {"edges through pixel centres", 10, true}};

class Coverage : public ::testing::TestWithParam<TilingCase> {};

// Scan conversion alone: each pixel centre inside the square belongs to exactly one face.
TEST_P(Coverage, ScanConvertedFacesShareOutEveryPixelOnce) {
  const float lo = 5.3f, hi = 35.2f;
  const Tiling t = Tile(lo, hi, GetParam().cells, 7, GetParam().onCentres);
  std::vector<int> count(kSize * kSize, 0);
  Raster r;
  for (size_t f = 0; f < t.faces.size(); ++f) {
    r.Reset(kSize, kSize);
    const int* v = t.faces[f].v;
    app::ScanConvert(r, t.points[v[0]], t.points[v[1]], t.points[v[2]], static_cast<uint32_t>(f));
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) count[y * kSize + x] += r.FaceAt(x, y) != Raster::kNoFace;
  }
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      EXPECT_EQ(count[y * kSize + x], CentreInside(x, y, lo, hi) ? 1 : 0) << "pixel " << x << ", " << y;
}

// Faces and splats together: every pixel inside is covered, none outside but along the border, where
// a splat may land on the pixel of its centre.
TEST_P(Coverage, DrawnFacesCoverEveryPixelInside) {
  const float lo = 5.3f, hi = 35.2f;
  const Tiling t = Tile(lo, hi, GetParam().cells, 11, GetParam().onCentres);
  Raster r;
  r.Reset(kSize, kSize);
  r.DrawFaces(t.points, t.faces);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const bool seen = r.FaceAt(x, y) != Raster::kNoFace;
      if (CentreInside(x, y, lo, hi)) {
        EXPECT_TRUE(seen) << "pixel " << x << ", " << y;
      } else if (!CentreInside(x, y, lo - 1.0f, hi + 1.0f)) {
        EXPECT_FALSE(seen) << "pixel " << x << ", " << y;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Tilings, Coverage, ::testing::ValuesIn(kTilings),
                         [](const ::testing::TestParamInfo<TilingCase>& i) {
                           std::string n = i.param.name;
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

TEST(Raster, AMeshFinerThanThePixelsCoversThemWithoutGaps) {
  // A thousand faces a pixel: every one is splatted, and together they cover the square.
  const float lo = 10.0f, hi = 20.0f;
  const Tiling t = Tile(lo, hi, 200, 3);
  Raster r;
  r.Reset(kSize, kSize);
  r.DrawFaces(t.points, t.faces);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (CentreInside(x, y, lo, hi)) {
        EXPECT_NE(r.FaceAt(x, y), Raster::kNoFace) << "pixel " << x << ", " << y;
      }
}

TEST(Raster, AFaceSmallerThanAPixelIsDrawnOnThePixelCentreItHolds) {
  // It holds the centre of pixel (20, 20), though its own centre lies in pixel (21, 20): drawn on the
  // latter, it would leave a hole among larger neighbours that do not reach that centre.
  const std::vector<ScreenPoint> points{{20.45f, 20.5f, 1.0f}, {21.3f, 20.1f, 1.0f}, {21.3f, 20.9f, 1.0f}};
  Raster r;
  r.Reset(kSize, kSize);
  r.DrawFaces(points, {{{0, 1, 2}}});
  EXPECT_EQ(r.FaceAt(20, 20), 0u);
  EXPECT_EQ(r.FaceAt(21, 20), Raster::kNoFace);
}

TEST(Raster, AMeshDrawnInPartsAtOnceGivesWhatOneLoopGives) {
  // Overlapping faces at many depths, many of them equally near, so that which of two is seen depends
  // on the order they are drawn in.
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> at(0.0f, kSize), size(0.2f, 6.0f);
  std::uniform_int_distribution<int> depth(0, 20);
  std::vector<ScreenPoint> points;
  std::vector<host::Face> faces;
  for (int f = 0; f < 30000; ++f) {
    const float x = at(rng), y = at(rng), s = size(rng), d = static_cast<float>(depth(rng));
    const int i = static_cast<int>(points.size());
    points.push_back({x, y, d});
    points.push_back({x + s, y + s * 0.3f, d});
    points.push_back({x + s * 0.2f, y + s, d});
    faces.push_back({{i, i + 1, i + 2}});
  }
  Raster one, many;
  one.Reset(kSize, kSize);
  one.DrawFaces(points, faces, 1);
  many.Reset(kSize, kSize);
  many.DrawFaces(points, faces, 7);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) EXPECT_EQ(many.FaceAt(x, y), one.FaceAt(x, y)) << "pixel " << x << ", " << y;
}

TEST(Raster, TheNearerFaceIsSeenWhicheverComesFirst) {
  struct Case {
    const char* name;
    float a, b;  // the two faces' depths, face 0 first
  };
  const Case cases[] = {{"nearer first", 2.0f, 1.0f}, {"nearer last", 1.0f, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const float size : {20.0f, 0.4f}) {  // scan-converted, and splatted
      const float o = 10.2f;
      const std::vector<ScreenPoint> points{{o, o, c.a}, {o + size, o, c.a}, {o, o + size, c.a},
                                            {o, o, c.b}, {o + size, o, c.b}, {o, o + size, c.b}};
      const std::vector<host::Face> faces{{{0, 1, 2}}, {{3, 4, 5}}};
      Raster r;
      r.Reset(kSize, kSize);
      r.DrawFaces(points, faces);
      EXPECT_EQ(r.FaceAt(10, 10), c.a > c.b ? 0u : 1u) << "faces " << size << " pixels wide";
    }
  }
}

TEST(Raster, ResolvingAveragesEachBlockAndLeavesUntouchedPixelsAsTheyWere) {
  // A face over the left half of a 2 x 2 block of samples: the pixel is half its colour.
  Raster r;
  r.Reset(8, 8);
  app::ScanConvert(r, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 1.0f}, 0);
  app::ScanConvert(r, {0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 1.0f}, {0.0f, 2.0f, 1.0f}, 0);
  const app::Pixel keep = app::PackPixel(1, 2, 3);
  std::vector<app::Pixel> out(16, keep);
  r.Resolve(
      2, app::PackPixel(0, 0, 0), [](uint32_t) { return app::PackPixel(200, 100, 50); }, out.data(), 4);
  EXPECT_EQ(out[0], app::PackPixel(100, 50, 25));
  for (size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i], keep) << "pixel " << i;
}

// The outlines: their extent on the picture is the solid's, seen from the camera.
struct OutlineCase {
  const char* name;
  app::BoneShape::Kind kind;
  Matrix3 tm;
};

Matrix3 Sheared() {
  // A non-uniform scale after a rotation: the transform a child of a stretched parent gets.
  return RotateXMatrix(0.5f) * ScaleMatrix(Point3(2.0f, 1.0f, 0.5f)) * RotateZMatrix(0.7f) *
         TransMatrix(Point3(1, -2, 3));
}

// Points of the solid's surface, many of them: its extent on the picture, measured by brute force.
std::vector<Point3> Surface(const app::BoneShape& s) {
  std::vector<Point3> out;
  const int n = 400;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      const double u = 6.283185307179586 * i / n, v = static_cast<double>(j) / n;
      switch (s.kind) {
        case app::BoneShape::Kind::Sphere: {
          const double t = 3.141592653589793 * v;
          out.emplace_back(static_cast<float>(s.radius * std::sin(t) * std::cos(u)),
                           static_cast<float>(s.radius * std::sin(t) * std::sin(u)),
                           static_cast<float>(s.radius * std::cos(t)));
          break;
        }
        case app::BoneShape::Kind::Cylinder:
          out.emplace_back(static_cast<float>(s.radius * std::cos(u)), static_cast<float>(s.radius * std::sin(u)),
                           static_cast<float>(s.height * v));
          break;
        case app::BoneShape::Kind::Box:
          out.emplace_back(i % 2 ? s.box.pmax.x : s.box.pmin.x, j % 2 ? s.box.pmax.y : s.box.pmin.y,
                           (i / 2 + j / 2) % 2 ? s.box.pmax.z : s.box.pmin.z);
          break;
      }
    }
  return out;
}

class Outline : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(Outline, SpansWhatTheSolidSpansOnThePicture) {
  app::BoneShape s;
  s.kind = GetParam().kind;
  s.radius = 1.5f;
  s.height = 4.0f;
  s.box = Box3(Point3(-1, -2, 0), Point3(1, 2, 3));
  const app::Camera cam;
  app::Placement place;
  place.Add(cam, Box3(Point3(-10, -10, -10), Point3(10, 10, 10)));
  place.Into(0, 0, 320, 320);

  float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
  for (const Point3& p : Surface(s)) {
    const ScreenPoint q = place.Place(cam, p * GetParam().tm);
    lo[0] = std::min(lo[0], q.x), hi[0] = std::max(hi[0], q.x);
    lo[1] = std::min(lo[1], q.y), hi[1] = std::max(hi[1], q.y);
  }
  float olo[2] = {1e9f, 1e9f}, ohi[2] = {-1e9f, -1e9f};
  for (const app::Polyline& l : app::BoneOutline(s, GetParam().tm, cam, place))
    for (const ScreenPoint& q : l.points) {
      olo[0] = std::min(olo[0], q.x), ohi[0] = std::max(ohi[0], q.x);
      olo[1] = std::min(olo[1], q.y), ohi[1] = std::max(ohi[1], q.y);
    }
  // The outline's circles are polygons of 72 sides: within a tenth of a percent of the curve.
  for (int a = 0; a < 2; ++a) {
    const float tolerance = 0.002f * (hi[a] - lo[a]) + 0.01f;
    EXPECT_NEAR(olo[a], lo[a], tolerance) << "axis " << a;
    EXPECT_NEAR(ohi[a], hi[a], tolerance) << "axis " << a;
  }
}

const OutlineCase kOutlines[] = {
    {"ball", app::BoneShape::Kind::Sphere, TransMatrix(Point3(1, 2, 3))},
    {"sheared_ball", app::BoneShape::Kind::Sphere, Sheared()},
    {"cylinder", app::BoneShape::Kind::Cylinder, RotateYMatrix(0.9f)},
    {"sheared_cylinder", app::BoneShape::Kind::Cylinder, Sheared()},
    {"box", app::BoneShape::Kind::Box, RotateZMatrix(0.3f)},
    {"sheared_box", app::BoneShape::Kind::Box, Sheared()},
};
INSTANTIATE_TEST_SUITE_P(Solids, Outline, ::testing::ValuesIn(kOutlines),
                         [](const ::testing::TestParamInfo<OutlineCase>& i) { return std::string(i.param.name); });

TEST(Outline, AnEmptyBoxHasNone) {
  app::BoneShape s;  // a bone without geometry
  EXPECT_TRUE(app::BoneOutline(s, Matrix3(), app::Camera(), app::Placement()).empty());
}

// The camera's fit: it holds every point of every frame, from what was measured before the frames.
TEST(ExtentOfFrames, HoldsEveryPointOfEveryFrameAndNoMoreThanTheBounds) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> spread(-3.0f, 3.0f);
  std::vector<Point3> rest;
  for (int i = 0; i < 200; ++i) rest.emplace_back(spread(rng), spread(rng) * 0.2f, spread(rng) + 40.0f);
  std::vector<std::vector<Point3>> frames;
  Box3 bounds;
  std::vector<Box3> offsets;
  for (int k = 0; k < 6; ++k) {
    std::vector<Point3> f = rest;
    Box3 o;
    // Frame 0 does not move; the others move a part of the points.
    for (size_t i = 0; k > 0 && i < f.size(); i += 3) {
      f[i] += Point3(spread(rng), spread(rng), spread(rng)) * (0.3f * k);
      o += f[i] - rest[i];
    }
    for (const Point3& p : f) bounds += p;
    offsets.push_back(o);
    frames.push_back(f);
  }
  const app::Camera cam;
  app::Placement extent = app::ExtentOfFrames(cam, bounds, rest, offsets, 6);
  app::Placement box;
  box.Add(cam, bounds);
  extent.Into(0, 0, 100, 100);
  box.Into(0, 0, 100, 100);
  EXPECT_GE(extent.Scale(), box.Scale());
  for (const auto& f : frames)
    for (const Point3& p : f) {
      const ScreenPoint q = extent.Place(cam, p);
      EXPECT_GE(q.x, -1e-3f);
      EXPECT_LE(q.x, 100.001f);
      EXPECT_GE(q.y, -1e-3f);
      EXPECT_LE(q.y, 100.001f);
    }
}

}  // namespace
