#include "pictures/bone_outline.h"

#include <cmath>

namespace app {

namespace {

constexpr int kCircleSteps = 72;
constexpr double kTau = 6.283185307179586;

struct Vec2 {
  double x, y;
};

// A vector of the bone's own coordinates as the picture shows it: linear, so taken as the difference of
// two placed points.
Vec2 Screen(const Matrix3& tm, const Point3& v, const Camera& cam, const Placement& place) {
  const ScreenPoint o = place.Place(cam, tm.GetTrans());
  const ScreenPoint p = place.Place(cam, tm.GetTrans() + VectorTransform(tm, v));
  return {static_cast<double>(p.x) - o.x, static_cast<double>(p.y) - o.y};
}

Polyline Ball(const BoneShape& s, const Matrix3& tm, const Camera& cam, const Placement& place) {
  // The ball's image is the ellipse { u A : |u| <= r }, A's rows the images of the bone's axes; its
  // boundary point in direction v is S v / sqrt(v' S v), S = r² A'A.
  double sxx = 0.0, sxy = 0.0, syy = 0.0;
  const Point3 axes[3] = {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};
  for (const Point3& axis : axes) {
    const Vec2 a = Screen(tm, axis, cam, place);
    sxx += a.x * a.x;
    sxy += a.x * a.y;
    syy += a.y * a.y;
  }
  const double r2 = static_cast<double>(s.radius) * s.radius;
  const ScreenPoint c = place.Place(cam, tm.GetTrans());
  Polyline line;
  line.closed = true;
  for (int i = 0; i < kCircleSteps; ++i) {
    const double t = kTau * i / kCircleSteps, vx = std::cos(t), vy = std::sin(t);
    const double qx = r2 * (sxx * vx + sxy * vy), qy = r2 * (sxy * vx + syy * vy);
    const double along = vx * qx + vy * qy;
    if (!(along > 0.0)) return {};
    const double k = 1.0 / std::sqrt(along);
    line.points.push_back({static_cast<float>(c.x + qx * k), static_cast<float>(c.y + qy * k), 0.0f});
  }
  return line;
}

Polyline Circle(float radius, float z, const Matrix3& tm, const Camera& cam, const Placement& place) {
  Polyline line;
  line.closed = true;
  for (int i = 0; i < kCircleSteps; ++i) {
    const double t = kTau * i / kCircleSteps;
    const Point3 p(static_cast<float>(radius * std::cos(t)), static_cast<float>(radius * std::sin(t)), z);
    line.points.push_back(place.Place(cam, p * tm));
  }
  return line;
}

void Cylinder(const BoneShape& s, const Matrix3& tm, const Camera& cam, const Placement& place,
              std::vector<Polyline>& out) {
  out.push_back(Circle(s.radius, 0.0f, tm, cam, place));
  out.push_back(Circle(s.radius, s.height, tm, cam, place));
  // The side lines touch the end circles where the circle's tangent runs along the axis' image:
  // -sin t (a x d) + cos t (b x d) = 0, with a, b, d the images of x, y and the axis.
  const Vec2 a = Screen(tm, Point3(1, 0, 0), cam, place), b = Screen(tm, Point3(0, 1, 0), cam, place);
  const Vec2 d = Screen(tm, Point3(0, 0, s.height), cam, place);
  const double ad = a.x * d.y - a.y * d.x, bd = b.x * d.y - b.y * d.x;
  if (std::fabs(ad) + std::fabs(bd) < 1e-9) return;  // seen along its axis: the circles say it all
  const double t = std::atan2(bd, ad);
  for (const double side : {t, t + kTau / 2.0}) {
    const float x = static_cast<float>(s.radius * std::cos(side)), y = static_cast<float>(s.radius * std::sin(side));
    out.push_back(
        Polyline{{place.Place(cam, Point3(x, y, 0.0f) * tm), place.Place(cam, Point3(x, y, s.height) * tm)}, false});
  }
}

void Box(const Box3& box, const Matrix3& tm, const Camera& cam, const Placement& place, std::vector<Polyline>& out) {
  if (box.IsEmpty()) return;
  ScreenPoint corner[8];
  for (int c = 0; c < 8; ++c) {
    const Point3 p((c & 1) ? box.pmax.x : box.pmin.x, (c & 2) ? box.pmax.y : box.pmin.y,
                   (c & 4) ? box.pmax.z : box.pmin.z);
    corner[c] = place.Place(cam, p * tm);
  }
  // Corners differing in one bit share an edge.
  for (int c = 0; c < 8; ++c)
    for (int bit = 1; bit < 8; bit <<= 1)
      if ((c & bit) == 0) out.push_back(Polyline{{corner[c], corner[c | bit]}, false});
}

}  // namespace

std::vector<Polyline> BoneOutline(const BoneShape& shape, const Matrix3& tm, const Camera& cam,
                                  const Placement& place) {
  std::vector<Polyline> out;
  switch (shape.kind) {
    case BoneShape::Kind::Sphere: {
      Polyline ball = Ball(shape, tm, cam, place);
      if (!ball.points.empty()) out.push_back(std::move(ball));
      break;
    }
    case BoneShape::Kind::Cylinder: Cylinder(shape, tm, cam, place, out); break;
    case BoneShape::Kind::Box: Box(shape.box, tm, cam, place, out); break;
  }
  return out;
}

}  // namespace app
