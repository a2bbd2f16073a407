#include "model/asset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "model/normals.h"

namespace app {

namespace {
// Normals closer than this (the cosine of about 0.8 degrees) are one normal written twice, as files
// do on either side of a texture seam; farther apart, they are a hard edge.
constexpr float kSameNormal = 0.9999f;

// A zero normal stands for none given: such points at one position are one group of their own.
bool Same(const Point3& a, const Point3& b) {
  if (a == Point3() || b == Point3()) return a == b;
  return DotProd(a, b) > kSameNormal;
}

// A total order of coordinates, for points that are not all numbers (a scene file may hold any bits):
// numbers as they compare, then every NaN, told apart by its bits. A NaN compared as a number is
// neither less, greater nor equal, which no sort can work with, and a point equal to nothing is never
// even at its own position.
int Compare(float a, float b) {
  const bool nanA = std::isnan(a), nanB = std::isnan(b);
  if (!nanA && !nanB) return a < b ? -1 : (b < a ? 1 : 0);
  if (nanA != nanB) return nanA ? 1 : -1;
  uint32_t ua = 0, ub = 0;
  std::memcpy(&ua, &a, sizeof ua);
  std::memcpy(&ub, &b, sizeof ub);
  return ua < ub ? -1 : (ub < ua ? 1 : 0);
}

int Compare(const Point3& a, const Point3& b) {
  if (const int x = Compare(a.x, b.x)) return x;
  if (const int y = Compare(a.y, b.y)) return y;
  return Compare(a.z, b.z);
}
}  // namespace

void FindSmoothingGroups(const host::Mesh& mesh, const std::vector<Point3>* normals, Asset& asset) {
  const std::vector<Point3>& p = mesh.verts;
  std::vector<size_t> order(p.size());
  std::iota(order.begin(), order.end(), size_t{0});
  auto less = [&](size_t a, size_t b) { return Compare(p[a], p[b]) < 0; };
  std::stable_sort(order.begin(), order.end(), less);
  asset.smoothing.assign(p.size(), 0);
  int groups = 0;
  std::vector<std::pair<Point3, int>> here;  // the groups at the current position, by normal
  for (size_t at = 0; at < order.size();) {
    size_t end = at;
    while (end < order.size() && Compare(p[order[end]], p[order[at]]) == 0) ++end;
    here.clear();
    for (size_t k = at; k < end; ++k) {
      const size_t i = order[k];
      int group = -1;
      for (const auto& [n, g] : here)
        if (normals == nullptr || Same(n, (*normals)[i])) group = g;
      if (group < 0) {
        group = groups++;
        here.emplace_back(normals == nullptr ? Point3() : (*normals)[i], group);
      }
      asset.smoothing[i] = group;
    }
    at = end;
  }
  asset.smoothingGroups = groups;
}

Asset PlainAsset(const host::Mesh& mesh) {
  Asset a;
  FindSmoothingGroups(mesh, nullptr, a);
  GroupNormals(mesh.verts, mesh.faces, a.smoothing, a.smoothingGroups, a.normals);
  Part part;
  part.points = mesh.verts.size();
  part.faces = mesh.faces.size();
  a.parts.push_back(part);
  return a;
}

bool Fits(const Asset& asset, const host::Mesh& mesh) {
  const size_t n = mesh.verts.size();
  if (asset.normals.size() != n || asset.smoothing.size() != n) return false;
  for (const auto& set : asset.texCoords)
    if (set.size() != n) return false;
  for (const auto& set : asset.colours)
    if (set.size() != n) return false;
  size_t points = 0, faces = 0;
  for (const Part& part : asset.parts) {
    if (part.firstPoint != points || part.firstFace != faces) return false;
    points += part.points;
    faces += part.faces;
  }
  return points == n && faces == mesh.faces.size();
}

}  // namespace app
