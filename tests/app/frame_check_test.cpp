// The frame check that keeps a frame holding NaN or an infinity out of every output: a coordinate
// that is infinite counts as a NaN does, and the largest finite values, tiny ones and negative zero do
// not. The offsets from the rest points, which the glTF file holds, are checked the same way, since
// two finite points can lie further apart than single precision reaches.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "stream/frame_source.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

TEST(FrameCheck, CountsEveryPointWithACoordinateThatIsNotFinite) {
  const std::vector<Point3> finite = {Point3(0, 0, 0), Point3(kMax, -kMax, kTiny), Point3(-0.0f, 1, -kTiny)};
  EXPECT_EQ(app::NonFinitePoints(finite), 0u);
  const struct {
    const char* what;
    Point3 p;
  } bad[] = {{"+inf in x", Point3(kInf, 0, 0)},
             {"-inf in y", Point3(0, -kInf, 0)},
             {"+inf in z", Point3(0, 0, kInf)},
             {"NaN in x", Point3(kNaN, 0, 0)},
             {"NaN in z", Point3(0, 0, kNaN)}};
  for (const auto& c : bad) {
    std::vector<Point3> points = finite;
    points.insert(points.begin() + 1, c.p);
    EXPECT_EQ(app::NonFinitePoints(points), 1u) << c.what;
  }
}

TEST(FrameCheck, CountsEveryOffsetFromTheRestPointsThatIsNotFinite) {
  // Each point finite, and each offset too but the first (2 * max overflows) and the third (NaN).
  const std::vector<Point3> rest = {Point3(-kMax, 0, 0), Point3(1, 2, 3), Point3(0, kNaN, 0), Point3(0, 0, kMax)};
  const std::vector<Point3> points = {Point3(kMax, 0, 0), Point3(4, 5, 6), Point3(0, 1, 0), Point3(0, 0, 0)};
  EXPECT_EQ(app::NonFinitePoints(points), 0u);
  EXPECT_EQ(app::NonFiniteOffsets(points, rest), 2u);
  EXPECT_EQ(app::NonFiniteOffsets(rest, rest), 1u) << "NaN - NaN is NaN";
  // The one pass a frame's evaluation takes counts both, as the two do.
  size_t badPoints = 9, badOffsets = 9;
  app::CountNonFinite(points, rest, badPoints, badOffsets);
  EXPECT_EQ(badPoints, 0u);
  EXPECT_EQ(badOffsets, 2u);
  app::CountNonFinite(rest, rest, badPoints, badOffsets);
  EXPECT_EQ(badPoints, 1u);
  EXPECT_EQ(badOffsets, 1u);
}

}  // namespace
