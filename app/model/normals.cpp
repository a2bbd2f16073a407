#include "model/normals.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace app {

namespace {

using Vec = std::array<double, 3>;

Vec ToVec(const Point3& p) { return {p.x, p.y, p.z}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Point3 Unit(const Vec& v) {
  const double len = std::sqrt(Dot(v, v));
  if (!(len > 0.0) || !std::isfinite(len)) return Point3();
  return Point3(static_cast<float>(v[0] / len), static_cast<float>(v[1] / len), static_cast<float>(v[2] / len));
}

// Faces whose normals are found together before they are added up: their normals' storage.
constexpr size_t kFaceBlock = 1 << 18;
constexpr size_t kFaceChunk = 8192, kPointChunk = 16384;

// GroupNormals with the group sums in the caller's storage, three doubles a group. workers find the
// faces' normals of a block together; the sums add them up in the faces' order, so that the bits are
// the same for any number of threads.
void SumGroupNormals(const std::vector<Point3>& points, const std::vector<host::Face>& faces,
                     const std::vector<int>& smoothing, int groups, std::vector<double>& sums,
                     std::vector<Vec>& faceNormals, std::vector<Point3>& out, Workers* workers) {
  sums.assign(3 * static_cast<size_t>(groups), 0.0);
  faceNormals.resize(std::min(faces.size(), kFaceBlock));
  for (size_t block = 0; block < faces.size(); block += kFaceBlock) {
    const size_t n = std::min(kFaceBlock, faces.size() - block);
    ForEachChunk(workers, n, kFaceChunk, [&](size_t first, size_t last) {
      for (size_t i = first; i < last; ++i) {
        const host::Face& f = faces[block + i];
        const Vec a = ToVec(points[static_cast<size_t>(f.v[0])]);
        const Vec b = ToVec(points[static_cast<size_t>(f.v[1])]);
        const Vec c = ToVec(points[static_cast<size_t>(f.v[2])]);
        // The cross product's length is twice the face's area: that is the weighting.
        faceNormals[i] = Cross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]});
      }
    });
    for (size_t i = 0; i < n; ++i) {
      const Vec& fn = faceNormals[i];
      for (int v : faces[block + i].v) {
        double* s = &sums[3 * static_cast<size_t>(smoothing[static_cast<size_t>(v)])];
        for (int k = 0; k < 3; ++k) s[k] += fn[k];
      }
    }
  }
  out.resize(points.size());
  ForEachChunk(workers, points.size(), kPointChunk, [&](size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      const double* s = &sums[3 * static_cast<size_t>(smoothing[i])];
      out[i] = Unit(Vec{s[0], s[1], s[2]});
    }
  });
}

}  // namespace

void GroupNormals(const std::vector<Point3>& points, const std::vector<host::Face>& faces,
                  const std::vector<int>& smoothing, int groups, std::vector<Point3>& out) {
  std::vector<double> sums;
  std::vector<Vec> faceNormals;
  SumGroupNormals(points, faces, smoothing, groups, sums, faceNormals, out, nullptr);
}

NormalFollower::NormalFollower(const std::vector<Point3>& rest, const std::vector<Point3>& restNormals,
                               const std::vector<host::Face>& faces, const std::vector<int>& smoothing, int groups)
    : restNormals(restNormals), faces(faces), smoothing(smoothing), groups(groups) {
  SumGroupNormals(rest, faces, smoothing, groups, sums, faceNormals, recomputedRest, nullptr);
}

void NormalFollower::At(const std::vector<Point3>& points, std::vector<Point3>& shown, Workers* workers) {
  SumGroupNormals(points, faces, smoothing, groups, sums, faceNormals, recomputed, workers);
  shown.resize(points.size());
  ForEachChunk(workers, points.size(), kPointChunk, [&](size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) shown[i] = FollowNormal(restNormals[i], recomputedRest[i], recomputed[i]);
  });
}

Point3 FollowNormal(const Point3& n, const Point3& rest, const Point3& now) {
  if (rest == now || rest == Point3() || now == Point3()) return n;
  const Vec a = ToVec(rest), b = ToVec(now), x = ToVec(n);
  const Vec v = Cross(a, b);
  const double c = Dot(a, b);
  Vec turned;
  if (c > -1.0 + 1e-12) {
    // Rodrigues' formula with the axis and sine folded into v = a x b:
    // x + v x x + v x (v x x) / (1 + c).
    const Vec vx = Cross(v, x);
    const Vec vvx = Cross(v, vx);
    for (int k = 0; k < 3; ++k) turned[k] = x[k] + vx[k] + vvx[k] / (1.0 + c);
  } else {
    // Opposite normals: half a turn about an axis across a.
    Vec k = std::fabs(a[0]) < 0.9 ? Cross(a, Vec{1.0, 0.0, 0.0}) : Cross(a, Vec{0.0, 1.0, 0.0});
    const double len = std::sqrt(Dot(k, k));
    for (double& e : k) e /= len;
    const double kx = Dot(k, x);
    for (int i = 0; i < 3; ++i) turned[i] = 2.0 * kx * k[i] - x[i];
  }
  return Unit(turned);
}

}  // namespace app
