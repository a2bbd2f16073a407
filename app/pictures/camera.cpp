#include "pictures/camera.h"

#include <algorithm>
#include <cmath>

namespace app {

Camera::Camera() {
  eye = Normalize(Point3(0.55f, -1.0f, 0.45f));
  right = Normalize(CrossProd(Point3(0, 0, 1), eye));
  up = CrossProd(eye, right);
}

Point3 Camera::Light() const { return Normalize(eye + right * 0.35f + up * 0.5f); }

void Placement::Add(float x, float y) {
  if (!any) {
    minX = maxX = x;
    minY = maxY = y;
    any = true;
  }
  minX = std::min(minX, static_cast<double>(x));
  maxX = std::max(maxX, static_cast<double>(x));
  minY = std::min(minY, static_cast<double>(y));
  maxY = std::max(maxY, static_cast<double>(y));
}

void Placement::Add(const Camera& cam, const Point3& p) {
  float x, y, d;
  cam.Project(p, x, y, d);
  Add(x, y);
}

void Placement::Add(const Camera& cam, const Box3& box) {
  if (box.IsEmpty()) return;
  for (int c = 0; c < 8; ++c)
    Add(cam, Point3((c & 1) ? box.pmax.x : box.pmin.x, (c & 2) ? box.pmax.y : box.pmin.y,
                    (c & 4) ? box.pmax.z : box.pmin.z));
}

void Placement::AddSum(const Placement& a, const Placement& b) {
  if (!a.any || !b.any) return;
  // Widened by a little: a point is its rest point plus its offset only up to the rounding of the sum.
  const double slack = 1e-6 * (std::fabs(a.minX) + std::fabs(a.maxX) + std::fabs(a.minY) + std::fabs(a.maxY) +
                               std::fabs(b.minX) + std::fabs(b.maxX) + std::fabs(b.minY) + std::fabs(b.maxY));
  Add(static_cast<float>(a.minX + b.minX - slack), static_cast<float>(a.minY + b.minY - slack));
  Add(static_cast<float>(a.maxX + b.maxX + slack), static_cast<float>(a.maxY + b.maxY + slack));
}

void Placement::Intersect(const Placement& other) {
  if (!any || !other.any) return;
  minX = std::max(minX, other.minX);
  maxX = std::min(maxX, other.maxX);
  minY = std::max(minY, other.minY);
  maxY = std::min(maxY, other.maxY);
  if (minX > maxX) minX = maxX = (minX + maxX) / 2.0;
  if (minY > maxY) minY = maxY = (minY + maxY) / 2.0;
}

void Placement::Into(double left, double top, double width, double height) {
  const double w = std::max(maxX - minX, 1e-6), h = std::max(maxY - minY, 1e-6);
  scale = std::min(width / w, height / h);
  ox = left + (width - w * scale) / 2.0 - minX * scale;
  oy = top + (height - h * scale) / 2.0 + maxY * scale;
}

Placement Placement::Scaled(double factor) const {
  Placement p = *this;
  p.scale *= factor;
  p.ox *= factor;
  p.oy *= factor;
  return p;
}

void Placement::PlaceAll(const Camera& cam, const std::vector<Point3>& points, std::vector<ScreenPoint>& out) const {
  // In double: a scene far from its origin would otherwise lose its pixels to the large offsets.
  const double rx[3] = {cam.right.x * scale, cam.right.y * scale, cam.right.z * scale};
  const double ry[3] = {-cam.up.x * scale, -cam.up.y * scale, -cam.up.z * scale};
  const double e[3] = {cam.eye.x, cam.eye.y, cam.eye.z};
  out.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const Point3& p = points[i];
    out[i].x = static_cast<float>(ox + p.x * rx[0] + p.y * rx[1] + p.z * rx[2]);
    out[i].y = static_cast<float>(oy + p.x * ry[0] + p.y * ry[1] + p.z * ry[2]);
    out[i].depth = static_cast<float>(p.x * e[0] + p.y * e[1] + p.z * e[2]);
  }
}

Placement ExtentOfFrames(const Camera& cam, const Box3& bounds, const std::vector<Point3>& rest,
                         const std::vector<Box3>& offsetBounds, int frames) {
  Placement box;
  box.Add(cam, bounds);
  if (rest.empty() || offsetBounds.size() != static_cast<size_t>(frames)) return box;
  Placement still;
  for (const Point3& p : rest) still.Add(cam, p);
  Placement moving;
  for (const Box3& offsets : offsetBounds) {
    Placement shift;
    if (offsets.IsEmpty()) {
      shift.Add(0.0f, 0.0f);
    } else {
      shift.Add(cam, offsets);
    }
    moving.AddSum(still, shift);
  }
  moving.Intersect(box);
  return moving;
}

}  // namespace app
