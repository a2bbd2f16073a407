// The strongest bone of each point as the weight map estimates it from the motion, gathered frame by
// frame as the stream hands the frames over, against the measure over a whole sampling as first
// written: the same bone for every point, ties and all.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "pictures/motion_estimate.h"

namespace {

// The loop over a whole sampling: for each point and bone, the sum over frames of the squared
// distance between the point and where the bone's motion takes its first position.
std::vector<int> WholeSampling(const std::vector<std::vector<Point3>>& points,
                               const std::vector<app::BoneShape>& bones) {
  const size_t frames = points.size();
  std::vector<int> out(points[0].size(), -1);
  for (size_t i = 0; i < points[0].size(); ++i) {
    const Point3 start = points[0][i];
    std::vector<double> residual(bones.size());
    for (size_t b = 0; b < bones.size(); ++b) {
      double sum = 0.0;
      for (size_t k = 1; k < frames; ++k) {
        const Matrix3 m = Inverse(bones[b].tms[0]) * bones[b].tms[k];
        const Point3& p = points[k][i];
        const float dx = p.x - (start.x * m.m[0].x + start.y * m.m[1].x + start.z * m.m[2].x + m.m[3].x);
        const float dy = p.y - (start.x * m.m[0].y + start.y * m.m[1].y + start.z * m.m[2].y + m.m[3].y);
        const float dz = p.z - (start.x * m.m[0].z + start.y * m.m[1].z + start.z * m.m[2].z + m.m[3].z);
        sum += static_cast<double>(dx * dx + dy * dy + dz * dz);
      }
      residual[b] = sum;
    }
    double best = std::numeric_limits<double>::infinity(), second = best;
    int which = -1;
    for (size_t b = 0; b < bones.size(); ++b) {
      if (residual[b] < best) {
        second = best;
        best = residual[b];
        which = static_cast<int>(b);
      } else if (residual[b] < second) {
        second = residual[b];
      }
    }
    if (bones.size() > 1 && !(second - best > 1e-9 * (1.0 + second))) which = -1;
    out[i] = which;
  }
  return out;
}

Matrix3 Moved(float x, float y, float z, float turn) {
  Matrix3 m = RotateZMatrix(turn);
  m.SetTrans(Point3(x, y, z));
  return m;
}

TEST(MotionEstimate, GatheredFrameByFrameIsThatOfTheWholeSampling) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  const struct {
    const char* label;
    size_t bones, frames, points;
    bool still;
  } cases[] = {
      {"nothing moves", 3, 5, 40, true},
      {"one frame", 4, 1, 40, false},
      {"one bone", 1, 6, 40, false},
      {"as many bones as a vector", 8, 7, 57, false},
      {"more bones than a vector", 19, 9, 101, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<app::BoneShape> bones(c.bones);
    for (app::BoneShape& b : bones)
      for (size_t k = 0; k < c.frames; ++k)
        b.tms.push_back(c.still ? Matrix3() : Moved(any(random), any(random), any(random), any(random)));
    std::vector<std::vector<Point3>> points(c.frames);
    for (size_t i = 0; i < c.points; ++i) {
      const Point3 start(any(random), any(random), any(random));
      // Most points follow a bone rigidly, the rest wander.
      const size_t follows = i % (c.bones + 1);
      for (size_t k = 0; k < c.frames; ++k)
        points[k].push_back(c.still || follows == c.bones
                                ? (k == 0 || c.still ? start : Point3(any(random), any(random), any(random)))
                                : start * Inverse(bones[follows].tms[0]) * bones[follows].tms[k]);
    }
    app::MotionEstimate gathered;
    gathered.Begin(bones, c.points);
    for (size_t k = 0; k < c.frames; ++k) gathered.Add(static_cast<int>(k), points[k]);
    const std::vector<int> got = gathered.Strongest();
    EXPECT_EQ(got, WholeSampling(points, bones));
    if (c.still) {
      EXPECT_EQ(got, std::vector<int>(c.points, c.bones > 1 ? -1 : 0));
    }
  }
}

}  // namespace
