// The stored morph targets of both bakes: what a reader makes of them is the offsets, within the
// tolerance where they are quantised and exactly where they are not, at a weight of at most 1; a
// target where nothing moves holds nothing, and one that must be there holds data.
#include "glb/compact_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using app::CompactOptions;
using app::CompactTarget;

struct TargetCase {
  const char* name;
  size_t points;
  std::function<Point3(size_t)> offset;  // of point i
  bool normals;
  float tolerance;
  bool quantise;  // the meshopt bake, else the plain one (floats, uncompressed)
  // What the encoding must choose.
  bool quantised, sparse;
  bool compressed;  // the dense views: where the codec makes them smaller
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class CompactTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(CompactTargets, ReadBackAsTheOffsetsWithinTheirError) {
  const TargetCase& c = GetParam();
  std::vector<Point3> offsets(c.points), normals(c.points);
  for (size_t i = 0; i < c.points; ++i) {
    offsets[i] = c.offset(i);
    // A normal turning by up to a right angle: offsets of unit vectors, up to about 1.4 long.
    const float a = offsets[i] == Point3() ? 0.0f : 1.5f * std::sin(0.01f * static_cast<float>(i));
    normals[i] = Point3(std::sin(a), 0.0f, std::cos(a) - 1.0f);
  }
  CompactOptions options;
  options.tolerance = c.tolerance;
  options.quantise = options.compress = c.quantise;
  const CompactTarget t = app::EncodeTarget(offsets.data(), c.normals ? normals.data() : nullptr, c.points, options);
  EXPECT_EQ(t.quantised, c.quantised);
  // Some clients cap a shape's weight at 1, or size its slider from it.
  EXPECT_GT(t.weight, 0.0f);
  EXPECT_LE(t.weight, 1.0f);
  EXPECT_EQ(t.positions.integers, c.quantised);
  EXPECT_FALSE(t.normals.integers) << "quantised normal offsets would have to be normalised";
  EXPECT_EQ(t.sparse, c.sparse);
  EXPECT_EQ(!t.positions.compressed.empty(), c.compressed) << "dense views are compressed where that saves bytes";
  if (!t.positions.compressed.empty()) {
    EXPECT_LT(t.positions.compressed.size(), t.positions.raw.size());
  }

  std::vector<Point3> read, readNormals;
  ASSERT_TRUE(app::DecodeTargetView(t, t.positions, c.points, read));
  if (c.normals) {
    ASSERT_TRUE(app::DecodeTargetView(t, t.normals, c.points, readNormals));
  }
  // The bound quantising promises, and the error the encoding reports, are what a reader sees.
  const float bound = t.quantised ? app::QuantisingError(t.weight) : 0.0f;
  float worst = 0.0f, worstNormal = 0.0f, largestStored = 0.0f;
  for (size_t i = 0; i < c.points; ++i)
    for (int k = 0; k < 3; ++k) {
      const float got = t.weight * read[i][k];
      worst = std::max(worst, std::fabs(got - offsets[i][k]));
      if (offsets[i][k] == 0.0f && (!c.normals || normals[i][k] == 0.0f)) {
        EXPECT_EQ(got, 0.0f) << i;
      }
      if (c.normals) worstNormal = std::max(worstNormal, std::fabs(t.weight * readNormals[i][k] - normals[i][k]));
      // The accessor's bounds hold what is stored: the integers themselves where quantised, else the
      // floats.
      const double stored = read[i][k];
      EXPECT_GE(stored, t.min[k]);
      EXPECT_LE(stored, t.max[k]);
      largestStored = std::max(largestStored, std::fabs(read[i][k]));
    }
  // The largest offset takes the largest integer: the step is no coarser than the frame needs.
  if (t.quantised) {
    EXPECT_EQ(largestStored, 32767.0f);
  }
  EXPECT_LE(worst, bound);
  EXPECT_LE(worst, options.tolerance) << "within the tolerance asked for";
  EXPECT_EQ(worst, t.positionError);
  if (c.normals) {
    EXPECT_EQ(worstNormal, t.normalError);
    // Compressed normals pass the exponential filter at a step of 2^-12 of a unit normal.
    EXPECT_EQ(t.normals.exponential, !t.normals.compressed.empty());
    const float step = t.normals.exponential ? std::ldexp(1.0f, -13) : 0.0f;
    EXPECT_LE(worstNormal, step + std::ldexp(1.0f, -21));
  }
}

Point3 Noise(size_t i) {
  uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
  auto next = [&h] {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    return static_cast<float>(h) / 4294967296.0f - 0.5f;
  };
  // Every byte of the floats changes from point to point, their exponents too.
  auto value = [&] { return std::ldexp(next(), static_cast<int>(h % 120) - 60); };
  const float x = value(), y = value(), z = value();
  return Point3(x, y, z);
}

Point3 Wave(size_t i) {
  const float u = static_cast<float>(i) * 0.001f;
  return Point3(0.3f * std::sin(u), 0.2f * std::cos(3.0f * u), 0.05f * u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompactTargets,
    ::testing::Values(
        TargetCase{"EveryPointMovesALittle", 5000, Wave, false, 1e-3f, true, true, false, true},
        TargetCase{"WithTurningNormals", 5000, Wave, true, 1e-3f, true, true, false, true},
        TargetCase{"FewPointsMove", 5000, [](size_t i) { return i % 10 == 3 ? Wave(i) : Point3(); }, true, 1e-3f, true,
                   true, true, false},
        TargetCase{"MotionTooLargeToQuantiseKeepsItsFloats", 5000,
                   [](size_t i) { return Wave(i) * 1000.0f; }, false, 1e-3f, true, false, false, true},
        // Within the tolerance, but its step would be above 1: shown at that weight it would be capped.
        TargetCase{"StepAboveOneKeepsItsFloats", 5000, [](size_t i) { return Wave(i) * 2e5f; }, false, 10.0f, true,
                   false, false, true},
        // The codec's own header and tail are larger than one point's values.
        TargetCase{"OnePointOfOne", 1, [](size_t) { return Point3(1.0f, -2.0f, 0.5f); }, false, 1e-3f, true, true,
                   false, false},
        // Floats without order to them: the codec would only add bytes.
        TargetCase{"NoiseTheCodecCannotShrinkKeepsItsBytes", 5000, Noise, false, 1e-3f, true, false, false, false},
        // The plain bake: floats, uncompressed, sparse where few points move (their normals included).
        TargetCase{"PlainBakeKeepsItsFloats", 5000, Wave, true, 1e-3f, false, false, false, false},
        TargetCase{"PlainBakeListsTheFewPointsThatMove", 441, [](size_t i) { return i < 37 ? Wave(i) : Point3(); },
                   true, 1e-3f, false, false, true, false},
        TargetCase{"PlainBakeOfAQuarterMovingIsSparse", 400, [](size_t i) { return i % 4 == 0 ? Wave(i) : Point3(); },
                   false, 1e-3f, false, false, true, false},
        TargetCase{"PlainBakeOfMoreThanAQuarterMovingIsDense", 399,
                   [](size_t i) { return i % 4 == 0 ? Wave(i) : Point3(); }, false, 1e-3f, false, false, false,
                   false}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST(CompactTargets, WhereNothingMovesHoldNothing) {
  const std::vector<Point3> still(100), normals(100);
  CompactOptions options;
  options.tolerance = 1e-3f;
  const CompactTarget t = app::EncodeTarget(still.data(), normals.data(), still.size(), options);
  EXPECT_EQ(t.weight, 0.0f);
  EXPECT_TRUE(t.positions.raw.empty());
  EXPECT_TRUE(t.normals.raw.empty());
  std::vector<Point3> read;
  ASSERT_TRUE(app::DecodeTargetView(t, t.positions, still.size(), read));
  for (const Point3& p : read) EXPECT_EQ(p, Point3());
}

// glTF gives a mesh one weight per target for all its primitives: each primitive's target is stored at
// its frame's scale, and one that stands still while another moves still holds data (some readers stop
// at an accessor without any): its first point, at zero.
TEST(CompactTargets, PrimitivesOfAFrameShareItsScale) {
  std::vector<Point3> small(3000), still(3000);
  for (size_t i = 0; i < small.size(); ++i) small[i] = Wave(i) * 0.01f;
  const float frameLargest = 0.3f;  // another primitive's
  const float tolerance = 1e-4f;
  const app::TargetScale scale = app::ScaleFor(frameLargest, 0.0f, tolerance);
  ASSERT_TRUE(scale.quantised);
  ASSERT_GE(static_cast<double>(scale.weight) * 32767.0, frameLargest);
  ASSERT_LT(static_cast<double>(scale.weight) * 32766.0, frameLargest);
  const CompactOptions options;
  const CompactTarget moving = app::EncodeTarget(small.data(), nullptr, small.size(), scale, options);
  EXPECT_EQ(moving.weight, scale.weight);
  EXPECT_LE(moving.positionError, app::QuantisingError(scale.weight));
  std::vector<Point3> read;
  ASSERT_TRUE(app::DecodeTargetView(moving, moving.positions, small.size(), read));
  for (size_t i = 0; i < small.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(moving.weight * read[i][k] - small[i][k]), tolerance) << i;

  for (const bool quantise : {true, false}) {
    SCOPED_TRACE(quantise ? "meshopt bake" : "plain bake");
    const app::TargetScale at = app::ScaleFor(frameLargest, 0.0f, tolerance, quantise);
    EXPECT_EQ(at.quantised, quantise);
    const CompactTarget standing = app::EncodeTarget(still.data(), still.data(), still.size(), at, options);
    EXPECT_EQ(standing.weight, at.weight);
    ASSERT_TRUE(standing.Holds());
    EXPECT_TRUE(standing.sparse);
    EXPECT_EQ(standing.indices.raw, std::vector<unsigned char>(4, 0)) << "the first point";
    EXPECT_EQ(standing.positions.count, 1u);
    EXPECT_EQ(standing.normals.count, 1u);
    ASSERT_TRUE(app::DecodeTargetView(standing, standing.positions, still.size(), read));
    for (const Point3& p : read) EXPECT_EQ(p, Point3());
  }

  // A frame whose motion is too large for the tolerance keeps floats at weight 1, as does one whose
  // points stand still while normals turn; one that does not move has weight 0.
  EXPECT_FALSE(app::ScaleFor(1e4f, 0.0f, tolerance).quantised);
  EXPECT_EQ(app::ScaleFor(1e4f, 0.0f, tolerance).weight, 1.0f);
  EXPECT_FALSE(app::ScaleFor(0.0f, 0.5f, tolerance).quantised);
  EXPECT_EQ(app::ScaleFor(0.0f, 0.5f, tolerance).weight, 1.0f);
  EXPECT_EQ(app::ScaleFor(0.0f, 0.0f, tolerance).weight, 0.0f);
  // Motion far below the mesh's units, whose normals divided by the step would overflow, keeps floats.
  EXPECT_FALSE(app::ScaleFor(1e-35f, 1.0f, tolerance).quantised);
}

// Shared out over threads, the work gives the same bytes as on one.
TEST(CompactTargets, AreTheSameBytesWithAnyNumberOfThreads) {
  const struct {
    const char* label;
    size_t points;
    Point3 (*offset)(size_t);
  } cases[] = {
      {"dense", 70000, Wave},
      {"sparse", 70000, [](size_t i) { return i % 7 == 0 ? Wave(i) : Point3(); }},
      {"floats", 70000, [](size_t i) { return Wave(i) * 1e4f; }},
  };
  app::Workers workers(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Point3> offsets(c.points), normals(c.points);
    for (size_t i = 0; i < c.points; ++i) {
      offsets[i] = c.offset(i);
      normals[i] = offsets[i] * 0.5f;
    }
    const float largest = app::LargestComponent(offsets.data(), c.points);
    EXPECT_EQ(app::LargestComponent(offsets.data(), c.points, &workers), largest);
    const app::TargetScale scale =
        app::ScaleFor(largest, app::LargestComponent(normals.data(), c.points), 1e-3f);
    const CompactOptions options;
    const CompactTarget one = app::EncodeTarget(offsets.data(), normals.data(), c.points, scale, options);
    const CompactTarget many = app::EncodeTarget(offsets.data(), normals.data(), c.points, scale, options, &workers);
    EXPECT_EQ(many.sparse, one.sparse);
    EXPECT_EQ(many.positions.raw, one.positions.raw);
    EXPECT_EQ(many.positions.compressed, one.positions.compressed);
    EXPECT_EQ(many.normals.raw, one.normals.raw);
    EXPECT_EQ(many.normals.compressed, one.normals.compressed);
    EXPECT_EQ(many.indices.raw, one.indices.raw);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(many.min[k], one.min[k]);
      EXPECT_EQ(many.max[k], one.max[k]);
    }
    EXPECT_EQ(many.positionError, one.positionError);
    EXPECT_EQ(many.normalError, one.normalError);
  }
}

TEST(CompactTargets, CompressedBytesThatDoNotDecodeAreRefused) {
  std::vector<Point3> offsets(1000);
  for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = Wave(i);
  CompactOptions options;
  options.tolerance = 1e-3f;
  CompactTarget t = app::EncodeTarget(offsets.data(), nullptr, offsets.size(), options);
  ASSERT_FALSE(t.positions.compressed.empty());
  t.positions.compressed.resize(t.positions.compressed.size() / 2);
  std::vector<Point3> read;
  EXPECT_FALSE(app::DecodeTargetView(t, t.positions, offsets.size(), read));
}

}  // namespace
