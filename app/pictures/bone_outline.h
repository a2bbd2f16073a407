// A bone's outline as the pictures' camera sees it: the lines that show its solid's extent, in picture
// pixels. A ball is its silhouette (an ellipse, however its transform scales or shears it); a cylinder
// its two end circles and the two side lines that join them on its silhouette; a box its twelve edges.
#pragma once

#include <vector>

#include "pictures/camera.h"
#include "sdk/matrix3.h"
#include "stream/frame_sink.h"

namespace app {

struct Polyline {
  std::vector<ScreenPoint> points;  // depth unused
  bool closed = false;
};

// The outline of shape placed by tm (its object transform at the frame drawn). None for an empty box
// or a solid that the transform flattens to nothing.
std::vector<Polyline> BoneOutline(const BoneShape& shape, const Matrix3& tm, const Camera& cam, const Placement& place);

}  // namespace app
