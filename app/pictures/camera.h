// How the pictures look at the scene: one orthographic camera for every picture, and the placing of
// what it sees into a box of pixels.
#pragma once

#include <vector>

#include "sdk/box3.h"
#include "sdk/point3.h"

namespace app {

// Orthographic, from the front right and a little above, z up.
struct Camera {
  Point3 right, up, eye;  // eye: towards the viewer
  Camera();
  // Picture coordinates before placing: x to the right, y up, depth towards the viewer.
  void Project(const Point3& p, float& x, float& y, float& depth) const {
    x = DotProd(p, right);
    y = DotProd(p, up);
    depth = DotProd(p, eye);
  }
  // The direction the pictures are lit from: the viewer's, a little from the right and above, so that
  // faces turned squarely to the viewer are not all equally bright.
  Point3 Light() const;
};

// A point placed in a picture: x to the right and y down, in pixels; depth towards the viewer, in scene
// units (the larger, the nearer).
struct ScreenPoint {
  float x, y, depth;
};

// Places projected coordinates into a box of the picture, keeping the aspect: the scene's extent along
// the camera's right and up axes is scaled to fit the box and centred in it.
class Placement {
 public:
  // Grows the extent to hold a projected point, or a scene point, or the eight corners of a box (which
  // hold everything inside it, whatever it turns out to be).
  void Add(float x, float y);
  void Add(const Camera& cam, const Point3& p);
  void Add(const Camera& cam, const Box3& box);
  // Grows the extent to hold every sum of a point of a's extent and one of b's.
  void AddSum(const Placement& a, const Placement& b);
  // Keeps only what lies in another placement's extent as well (both must hold something).
  void Intersect(const Placement& other);
  // Fixes the scale and offsets for a box of the picture: left, top, width and height in pixels.
  void Into(double left, double top, double width, double height);
  // A placement for a picture drawn at factor times the resolution (supersampling).
  Placement Scaled(double factor) const;

  bool Empty() const { return !any; }
  double Scale() const { return scale; }
  ScreenPoint Place(const Camera& cam, const Point3& p) const {
    float x, y, d;
    cam.Project(p, x, y, d);
    return {static_cast<float>(ox + x * scale), static_cast<float>(oy - y * scale), d};
  }
  // Places every point; the per-point multiply-adds are folded into three rows so that the loop over a
  // million points is three dot products each.
  void PlaceAll(const Camera& cam, const std::vector<Point3>& points, std::vector<ScreenPoint>& out) const;

 private:
  double scale = 1.0, ox = 0.0, oy = 0.0;
  double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
  bool any = false;
};

// The extent, as the camera sees it, that holds every point of every frame of a run from what the run
// measured before its frames (frame_sink.h's RunInfo): the points of frame k are the rest points plus
// offsets within offsetBounds[k], and every point lies in bounds; the tighter of the two holds them.
// Without one box per frame, bounds alone.
Placement ExtentOfFrames(const Camera& cam, const Box3& bounds, const std::vector<Point3>& rest,
                         const std::vector<Box3>& offsetBounds, int frames);

}  // namespace app
