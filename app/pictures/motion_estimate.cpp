/*
 * Scores how well each bone's motion alone would carry each point from its place at frame 0, and
 * picks the bone with the smallest summed squared error. Begin stores the inverse transforms and
 * zeroes the sums, Add accumulates them, and Strongest reads them without changing anything. The
 * bones are held by pointer, so they must outlive the calls to Add.
 */
#include "pictures/motion_estimate.h"

#include <limits>

namespace app {

void MotionEstimate::Begin(const std::vector<BoneShape>& b, size_t points) {
  bones = &b;
  back.clear();
  for (const BoneShape& s : b) back.push_back(s.tms.empty() ? Matrix3() : Inverse(s.tms[0]));
  start.clear();
  residual.assign(points * b.size(), 0.0);
}

void MotionEstimate::Add(int k, const std::vector<Point3>& points) {
  if (k == 0) {
    // Later frames are compared with these points, so frame 0 has to come first; without it the
    // loops below add nothing.
    start = points;
    return;
  }
  const size_t nb = back.size();
  for (size_t b = 0; b < nb; ++b) {
    const std::vector<Matrix3>& tms = (*bones)[b].tms;
    if (static_cast<size_t>(k) >= tms.size()) continue;
    // Points are row vectors, so this first takes a point into the bone's space at frame 0, then
    // out again at frame k.
    const Matrix3 m = back[b] * tms[static_cast<size_t>(k)];
    for (size_t i = 0; i < start.size() && i < points.size(); ++i) {
      // Written out, as the measure was first written, so that its sums are the same bits.
      const Point3 s = start[i], p = points[i];
      const float dx = p.x - (s.x * m.m[0].x + s.y * m.m[1].x + s.z * m.m[2].x + m.m[3].x);
      const float dy = p.y - (s.x * m.m[0].y + s.y * m.m[1].y + s.z * m.m[2].y + m.m[3].y);
      const float dz = p.z - (s.x * m.m[0].z + s.y * m.m[1].z + s.z * m.m[2].z + m.m[3].z);
      residual[i * nb + b] += static_cast<double>(dx * dx + dy * dy + dz * dz);
    }
  }
}

std::vector<int> MotionEstimate::Strongest() const {
  const size_t nb = back.size();
  // With no bones there are no residuals to count by, so the points of frame 0 give the size and
  // the result is -1 throughout.
  const size_t n = nb == 0 ? start.size() : residual.size() / nb;
  std::vector<int> out(n, -1);
  for (size_t i = 0; i < n; ++i) {
    double best = std::numeric_limits<double>::infinity(), second = best;
    int which = -1;
    for (size_t b = 0; b < nb; ++b) {
      const double r = residual[i * nb + b];
      if (r < best) {
        second = best;
        best = r;
        which = static_cast<int>(b);
      } else if (r < second) {
        second = r;
      }
    }
    // A residual that another bone matches tells nothing about which bone moves the point.
    if (nb > 1 && !(second - best > 1e-9 * (1.0 + second))) which = -1;
    out[i] = which;
  }
  return out;
}

}  // namespace app
